// ledgrix-bench: times the function library's queries against plain-SQL
// baselines, and the runner's report writing against the sqlite3 shell.
//
//   ledgrix-bench [--rows N] [--only SUBSTRING]... [--json] [--repeats K]
//                 [--compare OLD.so] [--memory-rows N] [--check-goals]
//
// Every query runs 5 times (--repeats) in this process, in turns with its
// baseline; a line shows the median time, the baseline's median over the
// same turns and their ratio, so the three columns agree. The machine's
// load average is shown before and after.
//
// --compare OLD.so loads another build's extension and this build's
// (ledgrix.so beside this program) into two connections on the same tables
// and times each function query with both, in turns with its baseline: the
// line shows both medians, new/old, and each one's ratio to the baseline.
//
// The line `memory` (--only memory) runs `SELECT rsmax(x*1.5), sigma(x*1.0)`
// and `SELECT max(x*1.5), sum(x*1.0)` over --memory-rows generated rows
// (default 20,000,000; ascending and descending x) each in a child process
// and shows each one's peak resident memory.
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "bench/fuzzy_join.h"
#include "bench/queries.h"
#include "bench/splitmix.h"
#include "runner/function_tables.h"
#include "runner/sqliteq.h"

namespace {

using ledgrix::bench::Query;

int kRepeats = 5;  // --repeats
constexpr int kPairs = 200000;

using Random = ledgrix::bench::SplitMix64;

void check(int rc, sqlite3* db, const char* what) {
    if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW) {
        std::fprintf(stderr, "ledgrix-bench: %s: %s\n", what, sqlite3_errmsg(db));
        std::exit(1);
    }
}

void buildTables(sqlite3* db, long rows) {
    check(sqlite3_exec(db,
                       "PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF;"
                       "DROP TABLE IF EXISTS t; DROP TABLE IF EXISTS pairs;"
                       "CREATE TABLE t(r REAL, i INTEGER, s TEXT, g INTEGER);"
                       "CREATE TABLE pairs(a TEXT, b TEXT); BEGIN;",
                       nullptr, nullptr, nullptr),
          db, "create tables");
    Random random{20261212};
    sqlite3_stmt* insert = nullptr;
    check(sqlite3_prepare_v2(db, "INSERT INTO t VALUES(?1, ?2, ?3, ?4)", -1, &insert, nullptr), db,
          "prepare");
    for (long n = 0; n < rows; ++n) {
        const double amount = std::round(std::exp(5.0 + 2.0 * random.normal()) * 100.0) / 100.0;
        char text[64];
        std::snprintf(text, sizeof text, "%.2f", amount);
        sqlite3_bind_double(insert, 1, amount);
        sqlite3_bind_int64(insert, 2, static_cast<sqlite3_int64>(std::llround(amount)));
        sqlite3_bind_text(insert, 3, text, -1, SQLITE_TRANSIENT);
        sqlite3_bind_int64(insert, 4, static_cast<sqlite3_int64>(random.next() % 1000));
        check(sqlite3_step(insert), db, "insert t");
        sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    check(sqlite3_prepare_v2(db, "INSERT INTO pairs VALUES(?1, ?2)", -1, &insert, nullptr), db, "prepare");
    for (int n = 0; n < kPairs; ++n) {
        std::string a(8 + random.next() % 57, ' ');
        for (char& c : a) c = static_cast<char>('a' + random.next() % 26);
        std::string b = a;  // a variant: a few substitutions, insertions and deletions
        const int edits = static_cast<int>(random.next() % 6);
        for (int e = 0; e < edits && !b.empty(); ++e) {
            const std::size_t at = random.next() % b.size();
            const char c = static_cast<char>('a' + random.next() % 26);
            switch (random.next() % 3) {
                case 0: b[at] = c; break;
                case 1: if (b.size() < 64) b.insert(b.begin() + at, c); break;
                default: if (b.size() > 8) b.erase(b.begin() + at); break;
            }
        }
        sqlite3_bind_text(insert, 1, a.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(insert, 2, b.c_str(), -1, SQLITE_TRANSIENT);
        check(sqlite3_step(insert), db, "insert pairs");
        sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    check(sqlite3_exec(db, "COMMIT; ANALYZE;", nullptr, nullptr, nullptr), db, "commit");
}

// The batch line's SQL file: about `bytes` of small statements in one
// transaction, mostly INSERTs with a SELECT of one row every 100th line.
void writeBatchFile(const std::string& path, long bytes) {
    std::FILE* file = std::fopen(path.c_str(), "w");
    std::fputs("BEGIN;\nCREATE TABLE b(k INTEGER, v TEXT);\n", file);
    long written = 0;
    char line[128];
    for (long k = 0; written < bytes; ++k) {
        const int n = k % 100 == 99 ? std::snprintf(line, sizeof line, "SELECT k, v FROM b WHERE rowid = %ld;\n", k / 2 + 1)
                                    : std::snprintf(line, sizeof line, "INSERT INTO b VALUES (%ld, 'v%ld');\n", k, k * 7);
        std::fwrite(line, 1, static_cast<std::size_t>(n), file);
        written += n;
    }
    std::fputs("COMMIT;\n", file);
    std::fclose(file);
}

double median(std::vector<double> times) {
    std::sort(times.begin(), times.end());
    const std::size_t n = times.size();
    return n % 2 ? times[n / 2] : (times[n / 2 - 1] + times[n / 2]) / 2.0;
}

// Processor time (user and system) of this process and of the children it
// has waited for, in ms. On a machine shared with other work it tells what
// a run costs, where the wall time tells mostly how busy the machine was.
double processorMs() {
    struct rusage self {}, children {};
    getrusage(RUSAGE_SELF, &self);
    getrusage(RUSAGE_CHILDREN, &children);
    const auto ms = [](const timeval& t) { return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_usec) / 1e3; };
    return ms(self.ru_utime) + ms(self.ru_stime) + ms(children.ru_utime) + ms(children.ru_stime);
}

// Times the runs in turns, kRepeats times each, so that all see the same
// state of the machine; returns the median of each, and the median of each
// one's processor time in processorMedians when given.
std::vector<double> mediansInTurnsMs(const std::vector<std::function<void()>>& runs,
                                     std::vector<double>* processorMedians = nullptr) {
    std::vector<std::vector<double>> times(runs.size()), processor(runs.size());
    for (int k = 0; k < kRepeats; ++k) {
        for (std::size_t r = 0; r < runs.size(); ++r) {
            const double processorBefore = processorMs();
            const auto start = std::chrono::steady_clock::now();
            runs[r]();
            times[r].push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
            processor[r].push_back(processorMs() - processorBefore);
        }
    }
    std::vector<double> medians;
    for (auto& t : times) medians.push_back(median(t));
    if (processorMedians != nullptr) {
        processorMedians->clear();
        for (auto& t : processor) processorMedians->push_back(median(t));
    }
    return medians;
}

double medianMs(const std::function<void()>& run) { return mediansInTurnsMs({run})[0]; }

// A line and its baseline in turns; both medians (and both medians of
// processor time in processorMedians when given).
std::pair<double, double> alternatingMediansMs(const std::function<void()>& baseline,
                                               const std::function<void()>& run,
                                               std::vector<double>* processorMedians = nullptr) {
    const auto m = mediansInTurnsMs({baseline, run}, processorMedians);
    return {m[0], m[1]};
}

// The load averages of the last 1, 5 and 15 minutes.
std::string loadAverage() {
    std::FILE* file = std::fopen("/proc/loadavg", "r");
    if (file == nullptr) return "unknown";
    char text[128] = "";
    if (std::fgets(text, sizeof text, file) == nullptr) text[0] = '\0';
    std::fclose(file);
    double one = 0, five = 0, fifteen = 0;
    if (std::sscanf(text, "%lf %lf %lf", &one, &five, &fifteen) != 3) return "unknown";
    char shown[64];
    std::snprintf(shown, sizeof shown, "%.2f %.2f %.2f", one, five, fifteen);
    return shown;
}

// Loads an extension into a connection; exits with the engine's message
// when it cannot.
void loadExtension(sqlite3* db, const char* path) {
    sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_LOAD_EXTENSION, 1, nullptr);
    char* message = nullptr;
    if (sqlite3_load_extension(db, path, nullptr, &message) != SQLITE_OK) {
        std::fprintf(stderr, "ledgrix-bench: cannot load %s: %s\n", path, message ? message : "");
        std::exit(1);
    }
}

void runQuery(sqlite3* db, const char* sql) {
    sqlite3_stmt* statement = nullptr;
    check(sqlite3_prepare_v2(db, sql, -1, &statement, nullptr), db, sql);
    int rc;
    while ((rc = sqlite3_step(statement)) == SQLITE_ROW) {
    }
    check(rc, db, sql);
    sqlite3_finalize(statement);
}

struct Line {
    std::string name;
    double ms;
    std::string baseline;
    double ratio;
    double peakMiB = -1;      // measured for the fuzzy-join and memory lines only
    double baselineMs = -1;   // the baseline's median over the same turns
    double goal = 0;          // the ratio the line must not exceed (0: none)
    double processorRatio = -1;  // the ratio of processor times (the lines against the shell)
};

// The runner against the sqlite3 shell: a report of many rows must take at
// most 0.7 of the shell's time with -tabs (the runner writes in large
// chunks and spends no lock on the connection), a batch of many small
// statements at most the shell's time (the runner reads the SQL text once
// before it runs, for the names of attached databases). A missed goal is
// marked on its line, and with --check-goals ends the program with status 1.
// Beside it, the ratio of processor times (user and system, of this program
// and of the processes it runs): the figure to read on a busy machine.
constexpr double kReportGoal = 0.7;
constexpr double kBatchGoal = 1.0;

void printLine(const Line& line) {
    if (line.peakMiB >= 0 && line.ms < 0) {
        std::printf("%-34s %10.1f MiB peak\n", line.name.c_str(), line.peakMiB);
    } else {
        char goal[96] = "";
        if (line.goal > 0) {
            std::snprintf(goal, sizeof goal, "   goal <= %.2f %s   processor time %.2f", line.goal,
                          line.ratio <= line.goal ? "met" : "MISSED", line.processorRatio);
        }
        std::printf("%-34s %10.1f ms   %-26s %10.1f ms %6.2f%s\n", line.name.c_str(), line.ms, line.baseline.c_str(),
                    line.baselineMs, line.ratio, goal);
    }
    std::fflush(stdout);
}

// Peak resident memory (MiB) of a child process that opens an in-memory
// database, lets `prepare` register functions on it, and runs sql.
double childPeakMiB(const std::function<void(sqlite3*)>& prepare, const char* sql) {
    std::fflush(stdout);
    const pid_t child = fork();
    if (child == 0) {
        sqlite3* db = nullptr;
        sqlite3_open(":memory:", &db);
        prepare(db);
        runQuery(db, sql);
        sqlite3_close(db);
        _exit(0);
    }
    int status = 0;
    struct rusage usage {};
    if (child < 0 || wait4(child, &status, 0, &usage) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "ledgrix-bench: the memory child failed\n");
        return -1;
    }
    return static_cast<double>(usage.ru_maxrss) / 1024.0;  // ru_maxrss is in KiB
}

// The memory lines: the rsmax/sigma query and its max/sum baseline over
// generated rows, ascending and descending.
void runMemoryLines(long rows, const std::function<void(sqlite3*)>& prepare, std::vector<Line>& lines, bool print) {
    const std::string n = std::to_string(rows);
    const std::string up = "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < " + n + ") ";
    const std::string down = "WITH RECURSIVE c(x) AS (SELECT " + n + " UNION ALL SELECT x - 1 FROM c WHERE x > 1) ";
    const struct {
        const char* name;
        std::string sql;
    } cases[] = {
        {"memory max(x*1.5),sum(x*1.0)", up + "SELECT max(x * 1.5), sum(x * 1.0) FROM c"},
        {"memory rsmax(x*1.5),sigma(x*1.0)", up + "SELECT rsmax(x * 1.5), sigma(x * 1.0) FROM c"},
        {"memory descending max,sum", down + "SELECT max(x * 1.5), sum(x * 1.0) FROM c"},
        {"memory descending rsmax,sigma", down + "SELECT rsmax(x * 1.5), sigma(x * 1.0) FROM c"},
    };
    for (const auto& c : cases) {
        Line line{c.name, -1, "", 1.0, childPeakMiB(prepare, c.sql.c_str())};
        lines.push_back(line);
        if (print) printLine(line);
    }
}

}  // namespace

int main(int argc, char** argv) {
    long rows = 2000000;
    long batchMegabytes = 8;
    long memoryRows = 20000000;
    std::vector<std::string> only;  // --only, given any number of times
    std::string compare;  // another build's extension
    bool json = false;
    bool checkGoals = false;  // a missed goal makes the exit status 1
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--rows") && i + 1 < argc) {
            rows = std::atol(argv[++i]);
        } else if (!std::strcmp(argv[i], "--batch-mb") && i + 1 < argc) {
            batchMegabytes = std::atol(argv[++i]);
        } else if (!std::strcmp(argv[i], "--only") && i + 1 < argc) {
            only.push_back(argv[++i]);
        } else if (!std::strcmp(argv[i], "--json")) {
            json = true;
        } else if (!std::strcmp(argv[i], "--check-goals")) {
            checkGoals = true;
        } else if (!std::strcmp(argv[i], "--repeats") && i + 1 < argc && std::atoi(argv[i + 1]) > 0) {
            kRepeats = std::atoi(argv[++i]);
        } else if (!std::strcmp(argv[i], "--compare") && i + 1 < argc) {
            compare = argv[++i];
        } else if (!std::strcmp(argv[i], "--memory-rows") && i + 1 < argc) {
            memoryRows = std::atol(argv[++i]);
        } else {
            std::fprintf(stderr,
                         "usage: ledgrix-bench [--rows N] [--batch-mb N] [--only SUBSTRING] [--json] [--repeats K]\n"
                         "                     [--compare OLD.so] [--memory-rows N] [--check-goals]\n");
            return 64;
        }
    }
    const auto selected = [&](const std::string& name) {
        if (only.empty()) return true;
        for (const std::string& part : only) {
            if (name.find(part) != std::string::npos) return true;
        }
        return false;
    };
    // The load goes with the figures: on standard output, or beside the JSON.
    std::FILE* notes = json ? stderr : stdout;
    std::fprintf(notes, "load average before: %s\n", loadAverage().c_str());

    char dirTemplate[] = "/tmp/ledgrix-bench-XXXXXX";
    const std::string dir = mkdtemp(dirTemplate);
    const std::string dbPath = dir + "/bench.db";
    bool needTables = selected("report") && compare.empty();
    for (const Query& q : ledgrix::bench::queries()) needTables = needTables || selected(q.name);
    sqlite3* db = nullptr;
    check(sqlite3_open(dbPath.c_str(), &db), db, "open");
    if (needTables) {
        std::fprintf(stderr, "ledgrix-bench: building %ld rows and %d pairs...\n", rows, kPairs);
        buildTables(db, rows);
    }
    // With --compare both builds run as loadable extensions, each on its own
    // connection to the same tables.
    sqlite3* oldDb = nullptr;
    std::function<void(sqlite3*)> prepare = [](sqlite3* d) { ledgrix::registerFunctions(d); };
    if (compare.empty()) {
        ledgrix::registerFunctions(db);
    } else {
        loadExtension(db, LEDGRIX_EXTENSION_SO);
        check(sqlite3_open(dbPath.c_str(), &oldDb), oldDb, "open");
        loadExtension(oldDb, compare.c_str());
        check(sqlite3_exec(oldDb, "PRAGMA cache_size=-2000000", nullptr, nullptr, nullptr), oldDb, "cache");
        prepare = [](sqlite3* d) { loadExtension(d, LEDGRIX_EXTENSION_SO); };
    }
    check(sqlite3_exec(db, "PRAGMA cache_size=-2000000", nullptr, nullptr, nullptr), db, "cache");
    if (needTables) {
        for (sqlite3* d : {db, oldDb}) {
            if (d == nullptr) continue;
            runQuery(d, "SELECT count(*), sum(length(s)) FROM t");  // warm the page cache
            runQuery(d, "SELECT count(*), sum(length(a)) FROM pairs");
        }
    }

    // Which lines run: the selected ones and the baselines they need.
    std::map<std::string, const Query*> byName;
    for (const Query& q : ledgrix::bench::queries()) byName[q.name] = &q;
    std::map<std::string, bool> shown;
    for (const Query& q : ledgrix::bench::queries()) {
        if (!selected(q.name)) continue;
        shown[q.name] = true;
        if (q.baseline != nullptr) shown[q.baseline] = true;
    }
    const bool reportSelected = selected("report") && compare.empty();

    std::vector<Line> lines;
    if (!compare.empty()) {
        if (!json) {
            std::printf("%-34s %10s %10s %8s   %-26s %10s %8s %8s\n", "line", "old ms", "new ms", "new/old",
                        "baseline", "base ms", "old/base", "new/base");
        }
        if (json) std::printf("[\n");
        bool first = true;
        for (const Query& q : ledgrix::bench::queries()) {
            if (!selected(q.name) || q.baseline == nullptr) continue;
            const char* baseSql = byName.at(q.baseline)->sql;
            const auto m = mediansInTurnsMs(
                {[&] { runQuery(db, baseSql); }, [&] { runQuery(oldDb, q.sql); }, [&] { runQuery(db, q.sql); }});
            if (json) {
                std::printf("%s  {\"name\": \"%s\", \"old_ms\": %.1f, \"new_ms\": %.1f, \"new_over_old\": %.3f, "
                            "\"baseline\": \"%s\", \"baseline_ms\": %.1f, \"old_ratio\": %.3f, \"ratio\": %.3f}",
                            first ? "" : ",\n", q.name, m[1], m[2], m[2] / m[1], q.baseline, m[0], m[1] / m[0], m[2] / m[0]);
            } else {
                std::printf("%-34s %10.1f %10.1f %8.3f   %-26s %10.1f %8.3f %8.3f\n", q.name, m[1], m[2], m[2] / m[1],
                            q.baseline, m[0], m[1] / m[0], m[2] / m[0]);
                std::fflush(stdout);
            }
            first = false;
        }
        if (selected("memory")) {
            const auto oldPrepare = [&](sqlite3* d) { loadExtension(d, compare.c_str()); };
            std::vector<Line> oldLines, newLines;
            runMemoryLines(memoryRows, oldPrepare, oldLines, false);
            runMemoryLines(memoryRows, prepare, newLines, false);
            for (std::size_t k = 0; k < newLines.size(); ++k) {
                if (json) {
                    std::printf("%s  {\"name\": \"%s\", \"old_peak_mib\": %.1f, \"peak_mib\": %.1f}", first ? "" : ",\n",
                                newLines[k].name.c_str(), oldLines[k].peakMiB, newLines[k].peakMiB);
                } else {
                    std::printf("%-34s %10.1f %10.1f MiB peak (old, new)\n", newLines[k].name.c_str(), oldLines[k].peakMiB,
                                newLines[k].peakMiB);
                }
                first = false;
            }
        }
        if (json) std::printf("\n]\n");
        sqlite3_close(oldDb);
        sqlite3_close(db);
        std::fprintf(notes, "load average after: %s\n", loadAverage().c_str());
        std::remove(dbPath.c_str());
        std::remove(dir.c_str());
        return 0;
    }

    for (const Query& q : ledgrix::bench::queries()) {
        if (!shown.count(q.name)) continue;
        Line line{q.name, 0, q.baseline != nullptr ? q.baseline : q.name, 1.0};
        if (q.baseline == nullptr) {
            line.ms = line.baselineMs = medianMs([&] { runQuery(db, q.sql); });
        } else {
            const char* baseSql = byName.at(q.baseline)->sql;
            const auto [baseMs, lineMs] =
                alternatingMediansMs([&] { runQuery(db, baseSql); }, [&] { runQuery(db, q.sql); });
            line.ms = lineMs;
            line.baselineMs = baseMs;
            line.ratio = lineMs / baseMs;
        }
        lines.push_back(line);
        if (!json) printLine(line);
    }
    sqlite3_close(db);

    if (selected("memory")) runMemoryLines(memoryRows, prepare, lines, !json);

    if (reportSelected) {
        // The runner writing SELECT * FROM t, against the sqlite3 shell
        // writing the same rows as tab-separated text.
        const std::string report = dir + "/report.tab";
        const std::string shell = "sqlite3 -batch -init /dev/null -tabs " + dbPath +
                                  " 'SELECT * FROM t' > " + dir + "/shell.tab 2>/dev/null";
        std::vector<double> processor;
        const auto [theirs, ours] = alternatingMediansMs(
            [&] {
                if (std::system(shell.c_str()) != 0) std::fprintf(stderr, "ledgrix-bench: sqlite3 shell failed\n");
            },
            [&] { ledgrix::SQLiteQ(dir + "/bench.qvx", "SELECT * FROM t", report, dbPath, 9999999); }, &processor);
        lines.push_back({"sqlite3 -tabs", theirs, "sqlite3 -tabs", 1.0, -1, theirs});
        lines.push_back({"report", ours, "sqlite3 -tabs", ours / theirs, -1, theirs, kReportGoal, processor[1] / processor[0]});
        if (!json) {
            printLine(lines[lines.size() - 2]);
            Line shown = lines.back();
            shown.name = "report (" + std::to_string(rows) + " rows)";
            printLine(shown);
        }
    }

    if (selected("batch")) {
        // ledgrix-run on a file of many small statements, against the sqlite3
        // shell reading the same file; each turn starts from a new database.
        const std::string sqlFile = dir + "/batch.sql";
        const std::string batchDb = dir + "/batch.db";
        writeBatchFile(sqlFile, batchMegabytes << 20);
        const std::string shell = "sqlite3 -batch -init /dev/null " + batchDb + " < " + sqlFile + " > " + dir +
                                  "/batch.out 2>/dev/null";
        const std::string runner = "'" LEDGRIX_RUN "' --log-stem " + dir + "/batch.qvx " + sqlFile + " " + batchDb +
                                   " " + dir + "/batch.tab 2>/dev/null";
        const auto fresh = [&](const std::string& command) {
            std::remove(batchDb.c_str());
            std::remove((batchDb + "-journal").c_str());
            if (std::system(command.c_str()) != 0) std::fprintf(stderr, "ledgrix-bench: %s failed\n", command.c_str());
        };
        std::vector<double> processor;
        const auto [theirs, ours] = alternatingMediansMs([&] { fresh(shell); }, [&] { fresh(runner); }, &processor);
        const std::string name = "batch (" + std::to_string(batchMegabytes) + " MB)";
        lines.push_back({"sqlite3 < file", theirs, "sqlite3 < file", 1.0, -1, theirs});
        lines.push_back({"batch", ours, "sqlite3 < file", ours / theirs, -1, theirs, kBatchGoal, processor[1] / processor[0]});
        if (!json) {
            printLine(lines[lines.size() - 2]);
            Line shown = lines.back();
            shown.name = name;
            printLine(shown);
        }
        for (const char* leftover : {"/batch.sql", "/batch.db", "/batch.out", "/batch.tab", "/batch.log", "/batch.err"}) {
            std::remove((dir + leftover).c_str());
        }
    }

    bool fuzzyIdentical = true;
    if (selected("similar_pairs")) {
        // similar_pairs on generated vendor names against the self-join.
        std::vector<ledgrix::bench::FuzzyJoinLine> fuzzy;
        fuzzyIdentical = ledgrix::bench::runFuzzyJoinLines(dir, 3, !json, fuzzy);
        for (const auto& f : fuzzy) lines.push_back({f.name, f.ms, f.baseline, f.ratio, f.peakMiB, f.ms / f.ratio});
    }

    if (json) {
        std::printf("[\n");
        for (std::size_t k = 0; k < lines.size(); ++k) {
            const Line& l = lines[k];
            const char* comma = k + 1 < lines.size() ? "," : "";
            if (l.ms < 0) {  // a memory line
                std::printf("  {\"name\": \"%s\", \"peak_mib\": %.1f}%s\n", l.name.c_str(), l.peakMiB, comma);
                continue;
            }
            // The fuzzy-join lines carry their peak memory, and ratios far below 1.
            char tail[64] = "";
            if (l.peakMiB >= 0) std::snprintf(tail, sizeof tail, ", \"peak_mib\": %.0f", l.peakMiB);
            if (l.goal > 0) {
                std::snprintf(tail, sizeof tail, ", \"goal\": %.2f, \"goal_met\": %s, \"processor_ratio\": %.3f", l.goal,
                              l.ratio <= l.goal ? "true" : "false", l.processorRatio);
            }
            std::printf("  {\"name\": \"%s\", \"ms\": %.1f, \"baseline\": \"%s\", \"baseline_ms\": %.1f, \"ratio\": %.*f%s}%s\n",
                        l.name.c_str(), l.ms, l.baseline.c_str(), l.baselineMs, l.peakMiB >= 0 ? 4 : 3, l.ratio, tail,
                        comma);
        }
        std::printf("]\n");
    }
    std::fprintf(notes, "load average after: %s\n", loadAverage().c_str());
    std::remove(dbPath.c_str());
    std::remove((dir + "/report.tab").c_str());
    std::remove((dir + "/shell.tab").c_str());
    std::remove((dir + "/bench.log").c_str());
    std::remove((dir + "/bench.err").c_str());
    std::remove(dir.c_str());
    bool goalsMet = true;
    for (const Line& l : lines) goalsMet = goalsMet && (l.goal <= 0 || l.ratio <= l.goal);
    return fuzzyIdentical && (goalsMet || !checkGoals) ? 0 : 1;
}
