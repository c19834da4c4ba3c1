#include "tests/support/run_dir.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <csignal>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "tests/support/sql_fixture.h"

extern char** environ;

namespace ledgrix::testing {

namespace fs = std::filesystem;

Snapshot snapshot(const std::string& dir) {
    Snapshot files;
    for (const auto& entry : fs::recursive_directory_iterator(dir)) {
        const std::string name = fs::relative(entry.path(), dir).string();
        if (entry.is_symlink()) {
            files[name] = "-> " + fs::read_symlink(entry.path()).string();
        } else if (entry.is_directory()) {
            files[name] = "<dir>";
        } else {
            files[name] = readFile(entry.path().string());
        }
    }
    return files;
}

std::string changes(const Snapshot& before, const Snapshot& after) {
    std::string lines;
    for (const auto& [name, bytes] : before) {
        const auto found = after.find(name);
        if (found == after.end()) {
            lines += "removed " + name + "\n";
        } else if (found->second != bytes) {
            lines += "changed " + name + " (" + std::to_string(found->second.size()) + " bytes, was " +
                     std::to_string(bytes.size()) + ")\n";
        }
    }
    for (const auto& [name, bytes] : after) {
        if (before.find(name) == before.end()) lines += "added " + name + "\n";
    }
    return lines;
}

void writeFile(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

void makeLedger(const std::string& path) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, "CREATE TABLE t(x); INSERT INTO t VALUES (1), (2), (3);", nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(db);
}

Outcome runIn(const std::string& dir, const std::string& args, const std::string& redirect) {
    const std::string captured = makeTempDir();
    const std::string command = "cd '" + dir + "' && '" LEDGRIX_RUN "' " + args + " " + redirect + " >'" +
                                captured + "/out' 2>'" + captured + "/err'";
    const int status = std::system(command.c_str());
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, readFile(captured + "/err"), readFile(captured + "/out")};
}

pid_t spawnRun(const std::string& dir, const std::vector<std::string>& args, const std::string& stdoutPath) {
    std::vector<std::string> words = {LEDGRIX_RUN};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 2, (dir + "/stderr.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (!stdoutPath.empty()) {
        posix_spawn_file_actions_addopen(&actions, 1, stdoutPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    }
    const std::string cwd = fs::current_path();
    fs::current_path(dir);
    pid_t pid = -1;
    posix_spawn(&pid, LEDGRIX_RUN, &actions, nullptr, argv.data(), environ);
    fs::current_path(cwd);
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

bool waitForExit(pid_t pid, int seconds, int& status) {
    for (int i = 0; i < seconds * 100; ++i) {
        if (waitpid(pid, &status, WNOHANG) == pid) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    return false;
}

bool waitForText(const std::string& path, const std::string& text) {
    for (int i = 0; i < 6000; ++i) {
        if (readFile(path).find(text) != std::string::npos) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

}  // namespace ledgrix::testing
