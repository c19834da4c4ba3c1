// ledgrix-bench-engines: the library on DuckDB against the same queries on
// SQLite, in one run, side by side.
//
// A generated ledger of --rows rows (default 20,000,000): a row number i,
// acct 0-99, lognormal amounts and a vendor name (splitmix64, the same on
// every machine), loaded into an in-memory DuckDB database through its
// appender and into an in-memory SQLite database in one transaction. Lines:
//
//   grouped    GROUP BY acct with DuckDB's own sum(), benford, benford_test
//              F2, sigma, slope; and a 100-row moving sigma OVER a frame
//   files      benford_test F2 per account straight from a CSV file and
//              from a Parquet file on DuckDB, against SQLite's import of
//              the CSV file (the sqlite3 shell's .import into a typed
//              table) plus the same query
//   pairs      the fuzzy join on --names generated vendor names (default
//              100,000): DuckDB's similar_pairs aggregate against SQLite's
//              similar_pairs table function
//
//   own        lines that set the library's aggregate beside DuckDB's own
//              equivalent in the same query shape: a 100-row moving sigma
//              (ROWS BETWEEN 1 PRECEDING AND 98 FOLLOWING) against
//              stddev_samp over the same frame, and so rsmax and
//              benford_mad F2; seq_missing(i * 2) over a running frame
//              (ROWS UNBOUNDED PRECEDING) of the first 20,000 and 80,000
//              rows against max() over it; sigma, slope and benford_mad
//              ungrouped and in 5,000 groups against sum()
//
// Each query runs --repeats times (default 3) in turns: DuckDB with 2
// threads, with 1 thread, then SQLite. A line prints the medians, the
// ratios (1 thread over 2, SQLite over DuckDB's 2 threads, DuckDB's 2
// threads over its own sum()), whether the engines and DuckDB's thread
// counts gave the same rows (bit for bit; "-" where DuckDB's own arithmetic
// decides the result), and the
// process's resident high-water mark while the line ran. A line with
// DuckDB's own equivalent also prints its median (2 threads), the ratio of
// the library's time to it, and what each query added to the resident
// memory at its peak (high-water mark over the memory before it). Usage:
//   ledgrix-bench-engines [--rows N] [--names N] [--repeats K] [--skip-sqlite] [--dir DIR]
//                         [--only SUBSTRING]...
// --only runs the lines whose text contains one of the given texts (it may
// repeat), for a profile of one query.
#include <sqlite3.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "bench/splitmix.h"
#include "duckdb.h"
#include "bench/peak_memory.h"
#include "runner/function_tables.h"
#include "tests/duckdb/engine_cases.h"
#include "tests/support/vendor_names.h"

namespace {

using ledgrix::testing::DuckDbSession;
using ledgrix::testing::QueryResult;
using ledgrix::bench::resetPeak;
using ledgrix::bench::statusMiB;

[[noreturn]] void fail(const std::string& what) {
    std::fprintf(stderr, "ledgrix-bench-engines: %s\n", what.c_str());
    std::exit(1);
}

struct Ledger {
    std::vector<std::int64_t> acct;
    std::vector<double> amount;
    std::vector<std::uint16_t> vendor;  // index into vendors
    std::vector<std::string> vendors;
};

Ledger makeLedger(std::int64_t rows) {
    Ledger ledger;
    for (auto& generated : ledgrix::testing::vendorNames(2000, 7)) ledger.vendors.push_back(generated.name);
    ledger.acct.reserve(static_cast<std::size_t>(rows));
    ledger.amount.reserve(static_cast<std::size_t>(rows));
    ledger.vendor.reserve(static_cast<std::size_t>(rows));
    ledgrix::bench::SplitMix64 random{20240601};
    for (std::int64_t i = 0; i < rows; ++i) {
        ledger.acct.push_back(static_cast<std::int64_t>(random.next() % 100));
        ledger.amount.push_back(std::round(std::exp(5.0 + 2.0 * random.normal()) * 100.0) / 100.0);
        ledger.vendor.push_back(static_cast<std::uint16_t>(random.next() % ledger.vendors.size()));
    }
    return ledger;
}

void duckdbExec(duckdb_connection connection, const std::string& sql) {
    duckdb_result result;
    if (duckdb_query(connection, sql.c_str(), &result) == DuckDBError) {
        const std::string error = duckdb_result_error(&result);
        duckdb_destroy_result(&result);
        fail(sql + ": " + error);
    }
    duckdb_destroy_result(&result);
}

void loadDuckDb(duckdb_connection connection, const Ledger& ledger) {
    duckdbExec(connection, "CREATE TABLE ledger(i BIGINT, acct BIGINT, amount DOUBLE, vendor VARCHAR)");
    duckdb_appender appender;
    if (duckdb_appender_create(connection, nullptr, "ledger", &appender) == DuckDBError) fail("appender");
    for (std::size_t i = 0; i < ledger.acct.size(); ++i) {
        duckdb_append_int64(appender, static_cast<std::int64_t>(i + 1));
        duckdb_append_int64(appender, ledger.acct[i]);
        duckdb_append_double(appender, ledger.amount[i]);
        duckdb_append_varchar(appender, ledger.vendors[ledger.vendor[i]].c_str());
        duckdb_appender_end_row(appender);
    }
    duckdb_appender_destroy(&appender);
}

void sqliteExec(sqlite3* db, const std::string& sql) {
    char* error = nullptr;
    if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
        const std::string message = error != nullptr ? error : "?";
        sqlite3_free(error);
        fail(sql + ": " + message);
    }
}

void loadSqlite(sqlite3* db, const Ledger& ledger) {
    sqliteExec(db, "CREATE TABLE ledger(i INTEGER, acct INTEGER, amount REAL, vendor TEXT); BEGIN");
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO ledger VALUES (?, ?, ?, ?)", -1, &insert, nullptr);
    for (std::size_t i = 0; i < ledger.acct.size(); ++i) {
        sqlite3_bind_int64(insert, 1, static_cast<std::int64_t>(i + 1));
        sqlite3_bind_int64(insert, 2, ledger.acct[i]);
        sqlite3_bind_double(insert, 3, ledger.amount[i]);
        const std::string& vendor = ledger.vendors[ledger.vendor[i]];
        sqlite3_bind_text(insert, 4, vendor.data(), static_cast<int>(vendor.size()), SQLITE_STATIC);
        sqlite3_step(insert);
        sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    sqliteExec(db, "COMMIT");
}

double seconds(const std::function<void()>& run) {
    const auto start = std::chrono::steady_clock::now();
    run();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double median(std::vector<double> v) {
    if (v.empty()) return 0.0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

std::string loadAverage() {
    std::ifstream in("/proc/loadavg");
    double one = 0;
    in >> one;
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", one);
    return text;
}

// One line of the table: the same work on each engine, in turns.
struct Line {
    std::string name;
    std::function<QueryResult()> duckdb;      // run with the session's current threads
    std::function<QueryResult()> sqlite;      // empty: no SQLite side
    bool compare = true;                      // same rows expected, bit for bit
    std::function<QueryResult()> own;         // DuckDB's own equivalent; empty: none
};

struct Timing {
    double two = 0, one = 0, sqlite = 0, peak = 0;
    double own = 0, ownGrowth = 0, growth = 0;  // DuckDB's own equivalent (2 threads)
    std::string same;
};

// The median time of `repeats` runs with 2 threads, and what the runs
// added to the resident memory at their peak.
std::pair<double, double> timeWithPeak(DuckDbSession& duck, const std::function<QueryResult()>& query, int repeats) {
    duck.query("SET threads = 2");
    const double before = statusMiB("VmRSS");
    resetPeak();
    std::vector<double> times;
    for (int k = 0; k < repeats; ++k) times.push_back(seconds([&] { query(); }));
    return {median(times), statusMiB("VmHWM") - before};
}

Timing runLine(DuckDbSession& duck, const Line& line, int repeats, bool withSqlite) {
    std::vector<double> t1, t2, ts;
    QueryResult r1, r2, rs;
    double own = 0, ownGrowth = 0, growth = 0;
    if (line.own) {
        std::tie(own, ownGrowth) = timeWithPeak(duck, line.own, repeats);
        growth = timeWithPeak(duck, line.duckdb, 1).second;
    }
    resetPeak();
    for (int k = 0; k < repeats; ++k) {
        duck.query("SET threads = 2");
        t2.push_back(seconds([&] { r2 = line.duckdb(); }));
        duck.query("SET threads = 1");
        t1.push_back(seconds([&] { r1 = line.duckdb(); }));
        if (withSqlite && line.sqlite) ts.push_back(seconds([&] { rs = line.sqlite(); }));
    }
    duck.query("SET threads = 2");
    Timing timing{median(t2), median(t1), median(ts), statusMiB("VmHWM"), own, ownGrowth, growth, ""};
    const auto firstLine = [](const std::string& text) { return text.substr(0, text.find('\n')); };
    if (r2.error) {
        timing.same = "DuckDB: " + firstLine(*r2.error);
    } else if (!line.compare || ts.empty()) {
        timing.same = "-";
    } else if (r1.rows != r2.rows) {
        timing.same = "NO (1 and 2 threads differ)";
    } else if (rs.error) {
        timing.same = "SQLite: " + firstLine(*rs.error);
    } else {
        timing.same = rs.rows == r2.rows ? "yes" : "NO";
    }
    return timing;
}

// The CSV and Parquet files of the ledger, written by DuckDB.
void writeFiles(duckdb_connection connection, const std::string& dir) {
    duckdbExec(connection, "COPY (SELECT * FROM ledger ORDER BY i) TO '" + dir + "/ledger.csv' (HEADER)");
    duckdbExec(connection, "COPY (SELECT * FROM ledger ORDER BY i) TO '" + dir + "/ledger.parquet' (FORMAT parquet)");
}

// SQLite's road from the CSV file: the sqlite3 shell imports it into a
// typed table of a new database file, then the query runs there.
QueryResult sqliteFromCsv(const std::string& dir, const std::string& sql) {
    const std::string database = dir + "/imported.db";
    std::remove(database.c_str());
    const std::string command = "sqlite3 '" + database +
                                "' 'CREATE TABLE ledger(i INTEGER, acct INTEGER, amount REAL, vendor TEXT)'"
                                " '.import --csv --skip 1 " + dir + "/ledger.csv ledger'";
    if (std::system(command.c_str()) != 0) return {{}, "the sqlite3 shell's import failed"};
    sqlite3* db = nullptr;
    sqlite3_open(database.c_str(), &db);
    ledgrix::registerFunctions(db);
    QueryResult result = ledgrix::testing::querySqlite(db, sql);
    sqlite3_close(db);
    std::remove(database.c_str());
    return result;
}

void loadNames(DuckDbSession& duck, sqlite3* db, std::size_t count) {
    duckdbExec(duck.connection(), "CREATE TABLE names(id BIGINT, name VARCHAR)");
    duckdb_appender appender;
    if (duckdb_appender_create(duck.connection(), nullptr, "names", &appender) == DuckDBError) fail("appender");
    const auto names = ledgrix::testing::vendorNames(count, 2);
    for (std::size_t k = 0; k < names.size(); ++k) {
        duckdb_append_int64(appender, static_cast<std::int64_t>(k + 1));
        duckdb_append_varchar(appender, names[k].name.c_str());
        duckdb_appender_end_row(appender);
    }
    duckdb_appender_destroy(&appender);
    if (db == nullptr) return;
    sqliteExec(db, "CREATE TABLE names(id INTEGER PRIMARY KEY, name TEXT); BEGIN");
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO names VALUES (?, ?)", -1, &insert, nullptr);
    for (std::size_t k = 0; k < names.size(); ++k) {
        sqlite3_bind_int64(insert, 1, static_cast<std::int64_t>(k + 1));
        sqlite3_bind_text(insert, 2, names[k].name.data(), static_cast<int>(names[k].name.size()), SQLITE_STATIC);
        sqlite3_step(insert);
        sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    sqliteExec(db, "COMMIT");
}

}  // namespace

int main(int argc, char** argv) {
    std::int64_t rows = 20000000;
    std::size_t nameCount = 100000;
    int repeats = 3;
    bool skipSqlite = false;
    std::string dir = "/tmp/ledgrix-bench-engines";
    std::vector<std::string> only;
    for (int k = 1; k < argc; ++k) {
        if (std::strcmp(argv[k], "--rows") == 0 && k + 1 < argc) {
            rows = std::max<std::int64_t>(1, std::atoll(argv[++k]));
        } else if (std::strcmp(argv[k], "--names") == 0 && k + 1 < argc) {
            nameCount = static_cast<std::size_t>(std::max(2LL, std::atoll(argv[++k])));
        } else if (std::strcmp(argv[k], "--repeats") == 0 && k + 1 < argc) {
            repeats = std::max(1, std::atoi(argv[++k]));
        } else if (std::strcmp(argv[k], "--skip-sqlite") == 0) {
            skipSqlite = true;
        } else if (std::strcmp(argv[k], "--dir") == 0 && k + 1 < argc) {
            dir = argv[++k];
        } else if (std::strcmp(argv[k], "--only") == 0 && k + 1 < argc) {
            only.emplace_back(argv[++k]);
        } else {
            fail("usage: ledgrix-bench-engines [--rows N] [--names N] [--repeats K] [--skip-sqlite] [--dir DIR] "
                 "[--only SUBSTRING]...");
        }
    }
    mkdir(dir.c_str(), 0755);

    std::printf("load average before: %s\n", loadAverage().c_str());
    const Ledger ledger = makeLedger(rows);
    DuckDbSession duck(2);
    std::printf("rows %lld, names %zu, repeats %d\n", static_cast<long long>(rows), nameCount, repeats);
    std::printf("load duckdb (appender) %.2f s\n", seconds([&] { loadDuckDb(duck.connection(), ledger); }));
    sqlite3* db = nullptr;
    if (!skipSqlite) {
        sqlite3_open(":memory:", &db);
        ledgrix::registerFunctions(db);
        std::printf("load sqlite (one transaction) %.2f s\n", seconds([&] { loadSqlite(db, ledger); }));
    }
    std::printf("load names %.2f s\n", seconds([&] { loadNames(duck, db, nameCount); }));

    const auto same = [&](const std::string& sql) {
        return Line{sql, [&duck, sql] { return duck.query(sql); },
                    [db, sql] { return ledgrix::testing::querySqlite(db, sql); }, true};
    };
    const std::string grouped = " FROM ledger GROUP BY acct ORDER BY acct";
    std::vector<Line> lines = {
        Line{"SELECT acct, sum(amount)" + grouped, [&duck, grouped] { return duck.query("SELECT acct, sum(amount)" + grouped); },
             [db, grouped] { return ledgrix::testing::querySqlite(db, "SELECT acct, sum(amount)" + grouped); }, false},
        same("SELECT acct, benford(amount)" + grouped),
        same("SELECT acct, benford_test(amount, 'F2')" + grouped),
        same("SELECT acct, sigma(amount)" + grouped),
        same("SELECT acct, slope(i, amount)" + grouped),
        // Every frame holds at least 2 rows, so sigma has a value for each.
        same("SELECT count(*), min(s), max(s) FROM (SELECT sigma(amount) OVER (ORDER BY i ROWS BETWEEN 50 "
             "PRECEDING AND 49 FOLLOWING) AS s FROM ledger)"),
    };
    const std::string fileQuery = "SELECT acct, benford_test(amount, 'F2') FROM ledger GROUP BY acct ORDER BY acct";
    const std::string csv = "read_csv('" + dir + "/ledger.csv')";
    const std::string parquet = "read_parquet('" + dir + "/ledger.parquet')";
    auto fromFile = [&](const std::string& source) {
        const std::string sql = "SELECT acct, benford_test(amount, 'F2') FROM " + source + " GROUP BY acct ORDER BY acct";
        return Line{sql + "  (SQLite: .import + query)", [&duck, sql] { return duck.query(sql); },
                    [dir, fileQuery] { return sqliteFromCsv(dir, fileQuery); }, true};
    };
    lines.push_back(fromFile(csv));
    lines.push_back(fromFile(parquet));
    // The library's aggregates beside DuckDB's own in the same shape: the
    // moving frame never holds fewer than 2 rows.
    const auto beside = [&](const std::string& sql, const std::string& own) {
        Line line = same(sql);
        line.own = [&duck, own] { return duck.query(own); };
        return line;
    };
    const std::string frame = " OVER (ORDER BY i ROWS BETWEEN 1 PRECEDING AND 98 FOLLOWING) AS s FROM ledger)";
    lines.push_back(beside("SELECT count(*), min(s), max(s) FROM (SELECT sigma(amount)" + frame,
                           "SELECT count(*), min(s), max(s) FROM (SELECT stddev_samp(amount)" + frame));
    lines.push_back(beside("SELECT count(*), min(s), max(s) FROM (SELECT rsmax(amount)" + frame,
                           "SELECT count(*), min(s), max(s) FROM (SELECT stddev_samp(amount)" + frame));
    lines.push_back(beside("SELECT count(*), min(s), max(s) FROM (SELECT benford_mad(amount, 'F2')" + frame,
                           "SELECT count(*), min(s), max(s) FROM (SELECT stddev_samp(amount)" + frame));
    // A running frame: each row's record holds every number before it.
    const auto running = [](const std::string& aggregate, long rows) {
        return "SELECT count(*), max(s), sum(s) FROM (SELECT " + aggregate +
               " OVER (ORDER BY i ROWS UNBOUNDED PRECEDING) AS s FROM ledger WHERE i < " + std::to_string(rows) + ")";
    };
    for (const long rows : {20000L, 80000L}) {
        lines.push_back(beside(running("seq_missing(i * 2)", rows), running("max(i * 2)", rows)));
    }
    const std::string groups5000 = " FROM ledger GROUP BY g ORDER BY g";
    const std::string sumGrouped = "SELECT i % 5000 AS g, sum(amount)" + groups5000;
    lines.push_back(beside("SELECT sigma(amount) FROM ledger", "SELECT sum(amount) FROM ledger"));
    lines.push_back(beside("SELECT slope(i, amount) FROM ledger", "SELECT sum(amount) FROM ledger"));
    lines.push_back(beside("SELECT benford_mad(amount, 'F2') FROM ledger", "SELECT sum(amount) FROM ledger"));
    lines.push_back(beside("SELECT i % 5000 AS g, sigma(amount)" + groups5000, sumGrouped));
    lines.push_back(beside("SELECT i % 5000 AS g, slope(i, amount)" + groups5000, sumGrouped));
    lines.push_back(beside("SELECT i % 5000 AS g, benford_mad(amount, 'F2')" + groups5000, sumGrouped));
    lines.push_back(Line{
        "fuzzy join on " + std::to_string(nameCount) + " names, k=1",
        [&duck] {
            return duck.query("SELECT count(*), CAST(sum(p.distance) AS BIGINT) FROM (SELECT "
                              "unnest(similar_pairs(id, name, 1)) AS p FROM names)");
        },
        [db] {
            return ledgrix::testing::querySqlite(
                db, "SELECT count(*), sum(distance) FROM similar_pairs('SELECT id, name FROM names', 1)");
        },
        true});

    double sumTime = 0;
    const auto chosen = [&](const Line& line) {
        return only.empty() || std::any_of(only.begin(), only.end(), [&](const std::string& text) {
                   return line.name.find(text) != std::string::npos;
               });
    };
    if (std::any_of(lines.begin(), lines.end(), [&](const Line& line) {
            return chosen(line) && line.name.find("read_") != std::string::npos;
        })) {
        std::printf("write CSV and Parquet (DuckDB) %.2f s\n", seconds([&] { writeFiles(duck.connection(), dir); }));
    }
    std::printf("%-118s %9s %9s %9s %7s %7s %7s %8s %9s %7s %9s %9s  %s\n", "line", "duck2 s", "duck1 s",
                "sqlite s", "1t/2t", "sq/2t", "2t/sum", "peak MiB", "own s", "2t/own", "+MiB own", "+MiB ours",
                "same");
    for (const Line& line : lines) {
        if (!chosen(line)) continue;
        const Timing t = runLine(duck, line, repeats, db != nullptr);
        if (&line == &lines.front()) sumTime = t.two;  // DuckDB's own sum(), the first line
        if (line.own) {
            std::printf("%-118s %9.3f %9.3f %9.3f %7.2f %7.1f %7.2f %8.0f %9.3f %7.2f %9.0f %9.0f  %s\n",
                        line.name.c_str(), t.two, t.one, t.sqlite, t.one / t.two, t.sqlite / t.two,
                        sumTime > 0 ? t.two / sumTime : 0.0, t.peak, t.own, t.two / t.own, t.ownGrowth, t.growth,
                        t.same.c_str());
        } else {
            std::printf("%-118s %9.3f %9.3f %9.3f %7.2f %7.1f %7.2f %8.0f %9s %7s %9s %9s  %s\n", line.name.c_str(),
                        t.two, t.one, t.sqlite, t.one / t.two, t.sqlite / t.two, sumTime > 0 ? t.two / sumTime : 0.0,
                        t.peak, "", "", "", "", t.same.c_str());
        }
        std::fflush(stdout);
    }
    std::printf("load average after: %s\n", loadAverage().c_str());
    if (db != nullptr) sqlite3_close(db);
    return 0;
}
