// ledgrix-bench-postgres-run: ledgrix-run --engine postgres writing a large
// report against psql writing the same rows (psql -At -F TAB -c), on a
// server of its own (the tests' private server: a temporary folder, a Unix
// socket, no TCP port).
//
// The query: --rows rows (default 1,000,000) of an int8, a text and a
// float8, made by generate_series on the server. Each program writes to a
// file in the temporary folder; each line is the median wall time of
// --repeats runs (default 3), with the program's peak resident memory, and
// the ratio of the two. The machine's load average is printed first; the
// reports are checked to hold the same rows (ledgrix-run's has a header).
//
//   ledgrix-bench-postgres-run [--rows N] [--repeats K]
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/postgres/postgres_server.h"

extern char** environ;

namespace {

using ledgrix::testing::PostgresServer;

struct Timing {
    double seconds = 0;
    double peakMiB = 0;
};

// Runs argv with standard output to outPath; its wall time and peak memory.
Timing runProgram(const std::vector<std::string>& args, const std::string& outPath) {
    std::vector<char*> argv;
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) {
        throw std::runtime_error("cannot start " + args[0]);
    }
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        throw std::runtime_error(args[0] + " failed");
    }
    const std::chrono::duration<double> spent = std::chrono::steady_clock::now() - start;
    return {spent.count(), static_cast<double>(usage.ru_maxrss) / 1024.0};
}

Timing median(const std::vector<std::string>& args, const std::string& outPath, int repeats) {
    std::vector<Timing> times;
    for (int i = 0; i < repeats; ++i) times.push_back(runProgram(args, outPath));
    std::sort(times.begin(), times.end(), [](const Timing& a, const Timing& b) { return a.seconds < b.seconds; });
    return times[times.size() / 2];
}

std::string fileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace

int main(int argc, char** argv) {
    long rows = 1000000;
    int repeats = 3;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string option = argv[i];
        if (option == "--rows") rows = std::atol(argv[i + 1]);
        else if (option == "--repeats") repeats = std::max(1, std::atoi(argv[i + 1]));
    }
    try {
        std::printf("load average: %s", fileText("/proc/loadavg").c_str());
        PostgresServer server(LEDGRIX_PG_MODULE, LEDGRIX_PG_CONTROL, LEDGRIX_PG_SCRIPT);
        server.createDatabase("bench", true);
        const std::string conninfo = server.conninfo("bench");
        const std::string folder = server.socketFolder();
        const std::string query = "SELECT g AS n, 'row ' || g AS what, g * 0.25::float8 AS amount "
                                  "FROM generate_series(1, " + std::to_string(rows) + ") g";
        const std::string sqlPath = folder + "/q.sql";
        std::ofstream(sqlPath) << query << ";\n";
        const std::string report = folder + "/report.tab";
        const std::string psqlOut = folder + "/psql.tab";

        const Timing run = median({LEDGRIX_RUN, "--engine", "postgres", "--log-stem", folder + "/run.qvx", sqlPath,
                                   conninfo, report},
                                  "/dev/null", repeats);
        const Timing psql = median({"psql", "-X", "-At", "-F", "\t", "-c", query, conninfo}, psqlOut, repeats);

        const std::string written = fileText(report);
        const std::string reference = fileText(psqlOut);
        const bool same = written.size() > reference.size() &&
                          written.compare(written.find('\n') + 1, std::string::npos, reference) == 0;
        std::printf("%ld rows to a report: ledgrix-run --engine postgres %.3f s (peak %.1f MiB), "
                    "psql -At %.3f s (peak %.1f MiB): %.2fx%s\n",
                    rows, run.seconds, run.peakMiB, psql.seconds, psql.peakMiB, run.seconds / psql.seconds,
                    same ? "" : "  (the reports differ!)");
        return same ? 0 : 1;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "ledgrix-bench-postgres-run: %s\n", error.what());
        return 1;
    }
}
