// Helpers for tests that run ledgrix-run in a directory of their own and
// compare every file in it before and after.
#pragma once

#include <sys/types.h>

#include <map>
#include <string>
#include <vector>

namespace ledgrix::testing {

// Every file under dir, by relative path: its bytes, "<dir>" for a
// directory, "-> target" for a symbolic link.
using Snapshot = std::map<std::string, std::string>;
Snapshot snapshot(const std::string& dir);

// The files that differ between two snapshots, one line each ("changed
// ledger.db-wal (4152 bytes, was 32992)", "added x", "removed y"); "" when
// none does. Readable where comparing snapshots whole would print databases.
std::string changes(const Snapshot& before, const Snapshot& after);

void writeFile(const std::string& path, const std::string& bytes);

// A real SQLite 3 database with one table t(x) holding 1, 2, 3.
void makeLedger(const std::string& path);

struct Outcome {
    int exitCode = -1;
    std::string stderrText;
    std::string stdoutText;
};

// Runs ledgrix-run with args (a shell word list) in dir; standard error and
// output are kept outside dir. redirect is added to the command (say "<&-").
Outcome runIn(const std::string& dir, const std::string& args, const std::string& redirect = "");

// ledgrix-run started in dir without waiting for it; its standard error
// goes to dir/stderr.txt, its standard output to stdoutPath when given.
pid_t spawnRun(const std::string& dir, const std::vector<std::string>& args, const std::string& stdoutPath = "");

// Waits at most `seconds` for the process to end and stores its wait status;
// a process still running then is killed (SIGKILL) and false returned, so
// that a run that ignores a stop cannot go on writing for ever.
bool waitForExit(pid_t pid, int seconds, int& status);

// Waits (at most 60 s) until the file holds text.
bool waitForText(const std::string& path, const std::string& text);

}  // namespace ledgrix::testing
