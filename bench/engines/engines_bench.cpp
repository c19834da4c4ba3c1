// ledgrix-bench-engines: the digit-analysis aggregates on DuckDB (1 and 2
// threads) against the same queries on SQLite, and against DuckDB's own
// sum() over the same grouping.
//
// A generated ledger of --rows rows (default 20,000,000): acct 0-99,
// lognormal amounts (splitmix64, the same on every machine), loaded into an
// in-memory DuckDB database through its appender and into an in-memory
// SQLite database in one transaction. Each query runs --repeats times
// (default 3) in turns across the engines; the median is printed with its
// ratio to the DuckDB 2-thread time, and each DuckDB result is checked
// against SQLite's, bit for bit. Usage:
//   ledgrix-bench-engines [--rows N] [--repeats K] [--skip-sqlite]
#include <sqlite3.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/splitmix.h"
#include "duckdb.h"
#include "duckdb/register_functions.h"
#include "runner/function_tables.h"
#include "tests/duckdb/engine_cases.h"

namespace {

using ledgrix::testing::DuckDbSession;
using ledgrix::testing::QueryResult;

[[noreturn]] void fail(const std::string& what) {
    std::fprintf(stderr, "ledgrix-bench-engines: %s\n", what.c_str());
    std::exit(1);
}

struct Ledger {
    std::vector<std::int64_t> acct;
    std::vector<double> amount;
};

Ledger makeLedger(std::int64_t rows) {
    Ledger ledger;
    ledger.acct.reserve(static_cast<std::size_t>(rows));
    ledger.amount.reserve(static_cast<std::size_t>(rows));
    ledgrix::bench::SplitMix64 random{20240601};
    for (std::int64_t i = 0; i < rows; ++i) {
        ledger.acct.push_back(static_cast<std::int64_t>(random.next() % 100));
        ledger.amount.push_back(std::round(std::exp(5.0 + 2.0 * random.normal()) * 100.0) / 100.0);
    }
    return ledger;
}

void loadDuckDb(duckdb_connection connection, const Ledger& ledger) {
    duckdb_result result;
    if (duckdb_query(connection, "CREATE TABLE ledger(acct BIGINT, amount DOUBLE)", &result) == DuckDBError) {
        fail(duckdb_result_error(&result));
    }
    duckdb_destroy_result(&result);
    duckdb_appender appender;
    if (duckdb_appender_create(connection, nullptr, "ledger", &appender) == DuckDBError) fail("appender");
    for (std::size_t i = 0; i < ledger.acct.size(); ++i) {
        duckdb_append_int64(appender, ledger.acct[i]);
        duckdb_append_double(appender, ledger.amount[i]);
        duckdb_appender_end_row(appender);
    }
    duckdb_appender_destroy(&appender);
}

void loadSqlite(sqlite3* db, const Ledger& ledger) {
    sqlite3_exec(db, "CREATE TABLE ledger(acct INTEGER, amount REAL); BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO ledger VALUES (?, ?)", -1, &insert, nullptr);
    for (std::size_t i = 0; i < ledger.acct.size(); ++i) {
        sqlite3_bind_int64(insert, 1, ledger.acct[i]);
        sqlite3_bind_double(insert, 2, ledger.amount[i]);
        sqlite3_step(insert);
        sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
}

double seconds(auto&& run) {
    const auto start = std::chrono::steady_clock::now();
    run();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

long peakMib() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024;
}

}  // namespace

int main(int argc, char** argv) {
    std::int64_t rows = 20000000;
    int repeats = 3;
    bool skipSqlite = false;
    for (int k = 1; k < argc; ++k) {
        if (std::strcmp(argv[k], "--rows") == 0 && k + 1 < argc) {
            rows = std::atoll(argv[++k]);
        } else if (std::strcmp(argv[k], "--repeats") == 0 && k + 1 < argc) {
            repeats = std::max(1, std::atoi(argv[++k]));
        } else if (std::strcmp(argv[k], "--skip-sqlite") == 0) {
            skipSqlite = true;
        } else {
            fail("usage: ledgrix-bench-engines [--rows N] [--repeats K] [--skip-sqlite]");
        }
    }

    const Ledger ledger = makeLedger(rows);
    DuckDbSession one(1), two(2);
    std::printf("rows %lld\n", static_cast<long long>(rows));
    const double duckLoad = seconds([&] {
        for (DuckDbSession* session : {&one, &two}) loadDuckDb(session->connection(), ledger);
    });
    std::printf("load duckdb (appender, both databases) %.2f s\n", duckLoad);
    sqlite3* db = nullptr;
    if (!skipSqlite) {
        sqlite3_open(":memory:", &db);
        ledgrix::registerFunctions(db);
        std::printf("load sqlite (one transaction) %.2f s\n", seconds([&] { loadSqlite(db, ledger); }));
    }

    const char* queries[] = {
        "SELECT acct, sum(amount) FROM ledger GROUP BY acct ORDER BY acct",
        "SELECT acct, benford_mad(amount, 'F1') FROM ledger GROUP BY acct ORDER BY acct",
        "SELECT acct, benford_test(amount, 'F2') FROM ledger GROUP BY acct ORDER BY acct",
        "SELECT acct, mantissa_arc(amount) FROM ledger GROUP BY acct ORDER BY acct",
        "SELECT max(m) FROM (SELECT benford_mad(amount, 'F1') OVER (ORDER BY rowid ROWS BETWEEN 99 PRECEDING AND CURRENT ROW) m FROM ledger)",
    };
    std::printf("%-110s %9s %9s %9s %8s %8s %s\n", "query", "duck2 s", "duck1 s", "sqlite s", "1t/2t", "sq/2t", "same");
    for (const char* sql : queries) {
        std::vector<double> t1, t2, ts;
        QueryResult r1, r2, rs;
        for (int k = 0; k < repeats; ++k) {
            t2.push_back(seconds([&] { r2 = two.query(sql); }));
            t1.push_back(seconds([&] { r1 = one.query(sql); }));
            if (db != nullptr) ts.push_back(seconds([&] { rs = ledgrix::testing::querySqlite(db, sql); }));
        }
        if (r1.error || r2.error) fail(std::string(sql) + ": " + r1.error.value_or(r2.error.value_or("")));
        // DuckDB's own sum() adds in another order than SQLite's.
        const bool ours = std::strstr(sql, "sum(") == nullptr;
        const char* same = !ours ? "-" : r1.rows == r2.rows && (db == nullptr || rs.rows == r2.rows) ? "yes" : "NO";
        const double m2 = median(t2), m1 = median(t1), ms = ts.empty() ? 0.0 : median(ts);
        std::printf("%-110s %9.3f %9.3f %9.3f %8.2f %8.1f %s\n", sql, m2, m1, ms, m1 / m2, ms / m2,
                    same);
    }
    std::printf("peak memory %ld MiB\n", peakMib());
    if (db != nullptr) sqlite3_close(db);
    return 0;
}
