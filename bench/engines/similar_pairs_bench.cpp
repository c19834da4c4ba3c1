// ledgrix-bench-similar-pairs: the fuzzy-duplicate join on DuckDB (the
// similar_pairs aggregate, 1 and 2 threads) against SQLite's similar_pairs
// table on the same generated vendor names.
//
// --names N generated names (default 20,000; 10% planted near duplicates),
// loaded into both engines; for each max_distance 1, 2 and 3 the join runs
// --repeats times (default 3) in turns across the engines and the median
// is printed. Each DuckDB result is checked against SQLite's, row for row.
// Usage: ledgrix-bench-similar-pairs [--names N] [--repeats K]
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "runner/function_tables.h"
#include "tests/duckdb/engine_cases.h"
#include "tests/support/vendor_names.h"

namespace {

using ledgrix::testing::DuckDbSession;
using ledgrix::testing::QueryResult;

[[noreturn]] void fail(const std::string& what) {
    std::fprintf(stderr, "ledgrix-bench-similar-pairs: %s\n", what.c_str());
    std::exit(1);
}

template <typename Body>
double seconds(Body&& body) {
    const auto start = std::chrono::steady_clock::now();
    body();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

std::string insertStatement(std::size_t count) {
    std::string sql = "INSERT INTO names VALUES ";
    std::int64_t id = 0;
    for (const auto& name : ledgrix::testing::vendorNames(count, 20261213)) {
        if (id != 0) sql += ", ";
        sql += "(" + std::to_string(++id) + ", '";
        for (const char c : name.name) sql += c == '\'' ? std::string("''") : std::string(1, c);
        sql += "')";
    }
    return sql;
}

}  // namespace

int main(int argc, char** argv) {
    std::size_t names = 20000;
    int repeats = 3;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--names") == 0) names = std::strtoull(argv[i + 1], nullptr, 10);
        else if (std::strcmp(argv[i], "--repeats") == 0) repeats = std::atoi(argv[i + 1]);
        else fail(std::string("unknown option ") + argv[i]);
    }
    const std::string insert = insertStatement(names);

    DuckDbSession one(1), two(2);
    for (DuckDbSession* session : {&one, &two}) {
        if (auto r = session->query("CREATE TABLE names(id BIGINT, name VARCHAR)"); r.error) fail(*r.error);
        if (auto r = session->query(insert); r.error) fail(*r.error);
    }
    sqlite3* db = nullptr;
    sqlite3_open(":memory:", &db);
    ledgrix::registerFunctions(db);
    if (sqlite3_exec(db, ("CREATE TABLE names(id INTEGER, name TEXT); " + insert).c_str(), nullptr, nullptr, nullptr) !=
        SQLITE_OK) {
        fail(sqlite3_errmsg(db));
    }

    std::printf("%zu names, median of %d runs (seconds)\n", names, repeats);
    std::printf("%-16s %10s %10s %10s %9s\n", "max_distance", "sqlite", "duckdb 1t", "duckdb 2t", "pairs");
    for (const int k : {1, 2, 3}) {
        const std::string ks = std::to_string(k);
        const std::string sqliteSql =
            "SELECT id1, text1, id2, text2, distance FROM similar_pairs('SELECT id, name FROM names', " + ks + ")";
        const std::string duckSql = "SELECT unnest(similar_pairs(id, name, " + ks + "), recursive := true) FROM names";
        std::vector<double> ts, t1, t2;
        QueryResult rs, r1, r2;
        for (int r = 0; r < repeats; ++r) {
            ts.push_back(seconds([&] { rs = ledgrix::testing::querySqlite(db, sqliteSql); }));
            t1.push_back(seconds([&] { r1 = one.query(duckSql); }));
            t2.push_back(seconds([&] { r2 = two.query(duckSql); }));
        }
        for (const QueryResult* r : {&rs, &r1, &r2}) {
            if (r->error) fail(*r->error);
        }
        if (ledgrix::testing::sameResult(rs, r1) || ledgrix::testing::sameResult(rs, r2)) {
            fail("DuckDB's pairs differ from SQLite's at max_distance " + ks);
        }
        std::printf("%-16d %10.3f %10.3f %10.3f %9zu\n", k, median(ts), median(t1), median(t2), rs.rows.size());
    }
    sqlite3_close(db);
    return 0;
}
