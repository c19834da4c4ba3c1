#include "bench/fuzzy_join.h"

#include <malloc.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <tuple>
#include <vector>

#include "bench/peak_memory.h"
#include "runner/function_tables.h"
#include "tests/support/vendor_names.h"

namespace ledgrix::bench {
namespace {

void check(int rc, sqlite3* db, const char* what) {
    if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW) {
        std::fprintf(stderr, "ledgrix-bench: %s: %s\n", what, sqlite3_errmsg(db));
        std::exit(1);
    }
}

void makeTable(sqlite3* db, const std::string& table, std::size_t count, std::uint64_t seed) {
    check(sqlite3_exec(db, ("CREATE TABLE " + table + "(id INTEGER PRIMARY KEY, name TEXT); BEGIN").c_str(),
                       nullptr, nullptr, nullptr),
          db, "create");
    sqlite3_stmt* insert = nullptr;
    check(sqlite3_prepare_v2(db, ("INSERT INTO " + table + "(name) VALUES(?1)").c_str(), -1, &insert, nullptr), db,
          "prepare");
    for (const auto& g : testing::vendorNames(count, seed)) {
        sqlite3_bind_text(insert, 1, g.name.data(), static_cast<int>(g.name.size()), SQLITE_TRANSIENT);
        check(sqlite3_step(insert), db, "insert");
        sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    check(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), db, "commit");
}

using Triple = std::tuple<long long, long long, int>;  // id1, id2, distance

std::vector<Triple> triples(sqlite3* db, const std::string& sql, double& ms) {
    std::vector<Triple> out;
    sqlite3_stmt* statement = nullptr;
    const auto start = std::chrono::steady_clock::now();
    check(sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr), db, sql.c_str());
    int rc;
    while ((rc = sqlite3_step(statement)) == SQLITE_ROW) {
        out.emplace_back(sqlite3_column_int64(statement, 0), sqlite3_column_int64(statement, 1),
                         sqlite3_column_int(statement, 2));
    }
    check(rc, db, sql.c_str());
    sqlite3_finalize(statement);
    ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    return out;
}

double pairCount(double n) { return n * (n - 1) / 2; }

}  // namespace

bool runFuzzyJoinLines(const std::string& dir, int repeats, bool print, std::vector<FuzzyJoinLine>& lines) {
    const std::string path = dir + "/fuzzy.db";
    sqlite3* db = nullptr;
    check(sqlite3_open(path.c_str(), &db), db, "open");
    registerFunctions(db);
    check(sqlite3_exec(db, "PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF", nullptr, nullptr, nullptr), db, "pragma");
    if (print) std::fprintf(stderr, "ledgrix-bench: generating 20,000, 100,000 and 1,000,000 vendor names...\n");
    makeTable(db, "names20k", 20000, 1);
    makeTable(db, "names100k", 100000, 2);
    makeTable(db, "names1m", 1000000, 3);

    // The brute-force self-join, all pairs within 3 edits.
    if (print) std::fprintf(stderr, "ledgrix-bench: the self-join with ld on 20,000 names (about 200 million pairs)...\n");
    double bruteMs = 0;
    const auto brute = triples(db,
                               "SELECT a.id, b.id, ld(a.name, b.name) FROM names20k a JOIN names20k b"
                               " ON a.id < b.id WHERE ld(a.name, b.name) <= 3 ORDER BY a.id, b.id",
                               bruteMs);
    const double msPerPair = bruteMs / pairCount(20000);
    lines.push_back({"self-join ld<=3 20000", bruteMs, "self-join ld<=3 20000", 1.0, -1, -1});
    if (print) std::printf("%-34s %10.1f ms   %-26s %6.2f\n", "self-join ld<=3 20000", bruteMs, "", 1.0);

    bool identical = true;
    for (const int d : {1, 2, 3}) {
        double ms = 0;
        const auto found = triples(
            db, "SELECT id1, id2, distance FROM similar_pairs('SELECT id, name FROM names20k', " + std::to_string(d) + ")",
            ms);
        std::vector<Triple> expected;
        for (const Triple& t : brute) {
            if (std::get<2>(t) <= d) expected.push_back(t);
        }
        const bool same = found == expected;
        identical = identical && same;
        if (print) {
            std::printf("similar_pairs = self-join, 20000 names, d=%d: %s (%zu pairs)\n", d,
                        same ? "identical" : "DIFFERENT", expected.size());
        }
    }

    const struct {
        const char* table;
        double names;
        int d;
    } runs[] = {{"names20k", 20000, 1},   {"names20k", 20000, 2},   {"names20k", 20000, 3},
                {"names100k", 100000, 1}, {"names100k", 100000, 2}, {"names1m", 1000000, 1}};
    for (const auto& run : runs) {
        const std::string sql = std::string("SELECT count(*), sum(distance) FROM similar_pairs('SELECT id, name FROM ") +
                                run.table + "', " + std::to_string(run.d) + ")";
        malloc_trim(0);  // freed memory back to the system, so that the peak shows this join's own
        const double baseMiB = statusMiB("VmRSS");
        resetPeak();
        std::vector<double> times;
        for (int r = 0; r < repeats; ++r) {
            double ms = 0;
            triples(db, sql, ms);
            times.push_back(ms);
        }
        const double peakMiB = statusMiB("VmHWM");
        std::sort(times.begin(), times.end());
        const double ms = times[times.size() / 2];
        const double baseline = msPerPair * pairCount(run.names);
        char name[64];
        std::snprintf(name, sizeof name, "similar_pairs %.0f d=%d", run.names, run.d);
        lines.push_back({name, ms, "self-join scaled", ms / baseline, peakMiB, baseMiB});
        if (print) {
            std::printf("%-34s %10.1f ms   %-26s %6.4f   (self-join %.0f s, %.0fx; peak %.0f MiB, %.0f before)\n",
                        name, ms, "self-join scaled", ms / baseline, baseline / 1000, baseline / ms, peakMiB,
                        baseMiB);
            std::fflush(stdout);
        }
    }
    sqlite3_close(db);
    std::remove(path.c_str());
    return identical;
}

}  // namespace ledgrix::bench
