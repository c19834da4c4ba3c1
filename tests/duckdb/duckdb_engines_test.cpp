// The library on DuckDB against the library on SQLite: the shared table of
// SQL cases on every engine form, the same grouped and windowed queries on
// a table large enough for DuckDB to split it across threads, and
// ledgrix.duckdb_extension loaded into an embedded DuckDB.
#include <gtest/gtest.h>

#include <array>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/duckdb/engine_cases.h"
#include "tests/support/sql_fixture.h"

namespace ledgrix::testing {
namespace {

// The shared case table, found through the build-time macro LEDGRIX_SOURCE_DIR, so the path does
// not depend on the directory the test runs in.
const std::string kCaseFile = std::string(LEDGRIX_SOURCE_DIR) + "/tests/fixtures/engine_cases.sql";

// The four forms each case runs on. SQLite has the library either linked in or loaded as an
// extension. DuckDB is an embedded session limited to one or two threads.
enum class Engine { SqliteLinked, SqliteExtension, DuckDbOneThread, DuckDbTwoThreads };

// Gives the suffix gtest appends to each instantiated test's name, for example
// AllEngines/EngineCases.EveryCase…/DuckDbTwoThreads. gtest needs each name to be unique and made
// of letters and digits.
std::string engineName(Engine engine) {
    switch (engine) {
        case Engine::SqliteLinked: return "SqliteLinked";
        case Engine::SqliteExtension: return "SqliteExtension";
        case Engine::DuckDbOneThread: return "DuckDbOneThread";
        case Engine::DuckDbTwoThreads: return "DuckDbTwoThreads";
    }
    // Reached only for a value outside the four enumerators; it gives the function a return on
    // every path.
    return "";
}

// Runs every case of the table on one engine form.
class EngineCases : public ::testing::TestWithParam<Engine> {};

// Every case's result on an engine form: rows, or the error.
std::vector<QueryResult> runCases(Engine engine, const CaseTable& table) {
    // Holds one entry per case, in the table's order, so callers can index these results and
    // table.cases with the same k.
    std::vector<QueryResult> results;
    // The lambda is generic so that the SQLite and DuckDB branches can pass callables of different
    // types. On one connection it runs every setup statement first and then each case, so the
    // cases see the tables the setup made.
    auto run = [&](auto&& query) {
        for (const std::string& statement : table.setup) {
            const QueryResult result = query(statement);
            // A failing setup statement is reported with its SQL but does not stop the run, and
            // every case still gets one result. gtest evaluates the streamed message only on
            // failure, when error holds a value to dereference.
            EXPECT_FALSE(result.error) << statement << ": " << *result.error;
        }
        // Errors are kept as results rather than asserted, because some cases expect an error.
        for (const EngineCase& c : table.cases) results.push_back(query(c.sql));
    };
    switch (engine) {
        case Engine::SqliteLinked:
        case Engine::SqliteExtension: {
            // Both SQLite forms share this branch, and only the Library flag differs. The fixture
            // lives until the break, so the database outlives every query the lambda issues.
            SqlFixture sqlite(engine == Engine::SqliteLinked ? Library::Linked : Library::Extension);
            run([&](const std::string& sql) { return querySqlite(sqlite.db(), sql); });
            break;
        }
        case Engine::DuckDbOneThread:
        case Engine::DuckDbTwoThreads: {
            // The constructor's first argument is the thread count: 1 for DuckDbOneThread and 2
            // for DuckDbTwoThreads.
            DuckDbSession duck(engine == Engine::DuckDbOneThread ? 1 : 2);
            run([&](const std::string& sql) { return duck.query(sql); });
            break;
        }
    }
    return results;
}

// The case file's values, and the linked SQLite build's results bit for bit
// (errors: the same statements fail, each engine with its own wording
// around the function's message).
TEST_P(EngineCases, EveryCaseGivesItsExpectedRowsAndTheSqliteBuildsValues) {
    // The size check keeps an empty or truncated case file from passing with nothing compared.
    const CaseTable table = readCaseTable(kCaseFile);
    ASSERT_GT(table.cases.size(), 10u);
    const std::vector<QueryResult> results = runCases(GetParam(), table);
    // The reference is always the linked SQLite build. It is recomputed in every instance, so in
    // the SqliteLinked instance the run is compared with a second run of itself.
    const std::vector<QueryResult> reference = runCases(Engine::SqliteLinked, table);
    // runCases pushes exactly one result per case; this guards the shared index k used below.
    ASSERT_EQ(results.size(), table.cases.size());
    for (std::size_t k = 0; k < table.cases.size(); ++k) {
        const EngineCase& c = table.cases[k];
        // Both SQLite forms count as the Sqlite family and both DuckDB forms as the DuckDb family.
        // checkCase returns an optional text that is empty when the case matches its expectation.
        const bool sqlite = GetParam() == Engine::SqliteLinked || GetParam() == Engine::SqliteExtension;
        const auto difference = checkCase(c, results[k], sqlite ? EngineFamily::Sqlite : EngineFamily::DuckDb);
        EXPECT_FALSE(difference) << c.name << "\n" << c.sql << "\n" << difference.value_or("");
        // Cases that expect an error are judged only by checkCase. Value equality with the
        // reference applies to cases that return rows.
        if (!c.expectedError) {
            const auto unlike = sameResultWhereEnginesAgree(c, reference[k], results[k]);
            EXPECT_FALSE(unlike) << c.name << ": not the SQLite build's values\n" << unlike.value_or("");
        }
    }
}

// The fourth argument names each instance after its engine, so a filter such as *DuckDbTwoThreads
// selects one form.
INSTANTIATE_TEST_SUITE_P(AllEngines, EngineCases,
                         ::testing::Values(Engine::SqliteLinked, Engine::SqliteExtension, Engine::DuckDbOneThread,
                                           Engine::DuckDbTwoThreads),
                         [](const auto& info) { return engineName(info.param); });

// A ledger of 300,000 rows (more than two of DuckDB's row groups, so two
// threads each aggregate a part and combine), the same values in both
// engines: lognormal-like amounts from integer arithmetic, 7 accounts.
constexpr int kLedgerRows = 300000;
// Each engine evaluates these expressions from the same i. Trace for i = 1: acct = 1; amount =
// 7919 * 32 * 1e-2 + 13 * 1e-5 = 2534.08013; units = 104729. The largest product, 300000 * 104729,
// is about 3.1e10, which stays far inside BIGINT.
const char* kLedgerColumns = "i, i % 7, ((i * 7919) % 100003) * ((i * 31) % 97 + 1) * 1e-2 + ((i * 13) % 1000) * 1e-5, "
                             "(i * 104729) % 1000003";

// The engine comes in as a callable, so one body fills both SQLite and DuckDB. rows must be a
// subquery that yields the column i. An ASSERT here returns only from this helper, so the caller
// carries on after a failure.
void makeLedger(auto&& query, const std::string& rows) {
    // The column order must match the four expressions of kLedgerColumns: i, acct, amount, units.
    ASSERT_FALSE(query("CREATE TABLE big(i BIGINT, acct BIGINT, amount DOUBLE, units BIGINT)").error);
    const QueryResult filled = query("INSERT INTO big SELECT " + std::string(kLedgerColumns) + " FROM " + rows);
    ASSERT_FALSE(filled.error) << *filled.error;
}

// Grouped and windowed queries whose every row must agree bit for bit.
const std::vector<std::string> kComparedQueries = {
    "SELECT acct, count(*), benford_mad(amount, 'F1'), benford_chi2(amount, 'F2'), benford_p(amount, 'F2'), "
    "benford_ks(amount, 'F3'), benford_conformity(amount, 'SD') FROM big GROUP BY acct ORDER BY acct",
    "SELECT acct, benford_test(amount, 'F2'), benford_table(units, 'F1') FROM big GROUP BY acct ORDER BY acct",
    "SELECT benford_test(amount, 'L2'), benford_test(amount, 'C2'), benford_test(units, 'F3') FROM big",
    "SELECT i, benford_mad(amount, 'F1') OVER (ORDER BY i ROWS BETWEEN 99 PRECEDING AND CURRENT ROW) FROM big "
    "WHERE i % 1000 < 150 ORDER BY i",
    "SELECT i, benford_chi2(units, 'SD') OVER (PARTITION BY acct ORDER BY i ROWS BETWEEN 50 PRECEDING AND 50 FOLLOWING) "
    "FROM big WHERE i < 20000 ORDER BY i",
    "SELECT acct, mantissa_arc(amount), distortion_factor(amount), mantissa_arc(units) FROM big GROUP BY acct ORDER BY acct",
    "SELECT i, distortion_factor(amount) OVER (ORDER BY i ROWS BETWEEN 500 PRECEDING AND CURRENT ROW) FROM big "
    "WHERE i % 1000 < 20 ORDER BY i",
    "SELECT acct, seq_missing(units), seq_repeats(units % 50000), seq_gaps(units % 100000, 40), "
    "seq_gaps(units * 1000000000000 - i, 3) FROM big GROUP BY acct ORDER BY acct",
    "SELECT i, seq_missing(units % 1000) OVER w, seq_repeats(units % 300) OVER w, seq_gaps(units % 200, 5) OVER w "
    "FROM big WHERE i < 6000 WINDOW w AS (PARTITION BY acct ORDER BY i ROWS BETWEEN 60 PRECEDING AND 10 FOLLOWING) "
    "ORDER BY i",
    "SELECT stratum(amount, '0,100,1000,10000,100000'), stratum_label(amount, '0,100,1000,10000,100000'), "
    "round_level(amount), round_level(units), count(*) FROM big GROUP BY 1, 2, 3, 4 ORDER BY 1, 3, 4",
};

// Builds one ledger in SQLite and one in each DuckDB session. Then, for every query, it passes the
// SQLite result and each DuckDB result to compare, the one-thread session first.
void runOnEveryEngine(const std::vector<std::string>& queries, auto&& compare) {
    SqlFixture sqlite;
    auto onSqlite = [&](const std::string& sql) { return querySqlite(sqlite.db(), sql); };
    // A recursive CTE counts i from 1 to kLedgerRows. The CAST makes the counter BIGINT from its
    // first row.
    makeLedger(onSqlite, "(WITH RECURSIVE s(i) AS (SELECT CAST(1 AS BIGINT) UNION ALL SELECT i + 1 FROM s WHERE i < " +
                             std::to_string(kLedgerRows) + ") SELECT i FROM s)");
    // Each session is filled separately and both stay open through all the queries.
    std::array<DuckDbSession, 2> ducks{DuckDbSession(1), DuckDbSession(2)};
    for (DuckDbSession& duck : ducks) {
        // range stops before its upper bound, so range(1, 300001) yields 1 to 300000, the same i
        // values as the SQLite recursion.
        makeLedger([&](const std::string& sql) { return duck.query(sql); },
                   "(SELECT range AS i FROM range(1, " + std::to_string(kLedgerRows + 1) + ") ORDER BY i)");
    }
    for (const std::string& sql : queries) {
        const QueryResult reference = querySqlite(sqlite.db(), sql);
        // A SQLite error is reported, but the DuckDB results are still passed to compare.
        EXPECT_FALSE(reference.error) << sql;
        for (DuckDbSession& duck : ducks) compare(sql, reference, duck.query(sql));
    }
}

TEST(EngineComparison, GroupedAndWindowedFiguresAgreeBitForBitOnOneAndTwoThreads) {
    // An ASSERT inside the lambda returns only from the lambda. The first differing row therefore
    // ends the check for that query and engine, and the next engine and query are still compared.
    runOnEveryEngine(kComparedQueries, [](const std::string& sql, const QueryResult& sqlite, const QueryResult& duck) {
        ASSERT_FALSE(duck.error) << sql << ": " << *duck.error;
        ASSERT_EQ(sqlite.rows.size(), duck.rows.size()) << sql;
        // A query that returned no rows would pass the row comparison trivially; this catches a
        // filter that removed everything.
        EXPECT_GT(sqlite.rows.size(), 0u) << sql;
        for (std::size_t r = 0; r < sqlite.rows.size(); ++r) {
            // describe gets a result holding only this row, so the message shows just the
            // differing row from each engine.
            ASSERT_EQ(sqlite.rows[r], duck.rows[r]) << sql << "\nrow " << r << "\nSQLite:\n"
                                                    << describe({{sqlite.rows[r]}, {}}) << "DuckDB:\n"
                                                    << describe({{duck.rows[r]}, {}});
        }
    });
}

// The metadata block at the end of ledgrix.duckdb_extension: its eight
// fields, first to last (they are stored last to first).
std::vector<std::string> footerFields(const std::string& path) {
    // Reads the whole file into memory. A missing or unreadable file gives an empty string, which
    // the size check below turns into an empty result.
    std::ifstream in(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // 534 bytes in all: 22 before the fields, eight fields of 32 bytes, and 256 after them.
    constexpr std::size_t kBlock = 22 + 8 * 32 + 256;
    // A file shorter than the block gives an empty vector, which the test's size assertion then
    // reports.
    if (bytes.size() < kBlock) return {};
    const std::string block = bytes.substr(bytes.size() - kBlock);
    // The block must begin with these four bytes followed by the 16 characters duckdb_signature,
    // or the result is empty. The length argument is needed because the literal begins with a NUL
    // byte, at which the plain const char* constructor would stop.
    if (block.substr(0, 4) != std::string("\x00\x93\x04\x10", 4) || block.substr(4, 16) != "duckdb_signature") return {};
    std::vector<std::string> fields;
    // Reads the slots from the last (k = 7, offset 246) down to the first (offset 22), so
    // fields[0] is the slot stored last.
    for (int k = 7; k >= 0; --k) {
        const std::string field = block.substr(22 + 32 * static_cast<std::size_t>(k), 32);
        // Each slot is NUL-padded, and cutting at the first NUL leaves its text. A slot with no
        // NUL keeps all 32 bytes, since find returns npos.
        fields.push_back(field.substr(0, field.find('\0')));
    }
    return fields;
}

TEST(DuckDbExtension, FooterNamesTheHostPlatformAndTheStableCApi) {
    const auto fields = footerFields(LEDGRIX_DUCKDB_EXTENSION_FILE);
    ASSERT_EQ(fields.size(), 8u);
    // Only four of the eight fields are checked, by their position in this reversed order.
    EXPECT_EQ(fields[0], "4");
    DuckDbSession duck(1, false);
    const QueryResult platform = duck.query("SELECT platform FROM pragma_platform()");
    ASSERT_FALSE(platform.error);
    // The platform field must equal the one the running DuckDB reports, so the built extension
    // matches the DuckDB it is tested against.
    EXPECT_EQ(fields[1], platform.rows.at(0).at(0).text);
    EXPECT_EQ(fields[2], "v1.2.0");
    EXPECT_EQ(fields[4], "C_STRUCT");
}

TEST(DuckDbExtension, LoadsOnlyWhereUnsignedExtensionsAreAllowed) {
    const std::string load = std::string("LOAD '") + LEDGRIX_DUCKDB_EXTENSION_FILE + "'";
    // Per the test's name, this session does not allow unsigned extensions. The load must fail,
    // with a message that mentions the signature.
    DuckDbSession strict(1, false, false);
    const QueryResult refused = strict.query(load);
    ASSERT_TRUE(refused.error);
    EXPECT_NE(refused.error->find("signature"), std::string::npos) << *refused.error;

    // The host session allows the unsigned file to load. The linked session, built with default
    // arguments, serves as the reference for the same queries.
    DuckDbSession host(2, false, true);
    const QueryResult loaded = host.query(load);
    ASSERT_FALSE(loaded.error) << *loaded.error;
    DuckDbSession linked(2);
    // range(1, 5000) yields 1 to 4999 and range(1, 5) yields 1 to 4. The three queries cover
    // scalars, an aggregate over many rows, and an aggregate over a few rows with a different
    // digit test.
    for (const std::string sql : {"SELECT digit_group(98765, 'F2'), benford_share(5, 'F1')",
                                  "SELECT benford_test(x, 'F1'), mantissa_arc(x) FROM range(1, 5000) t(x)",
                                  "SELECT benford_mad(x, 'F9') FROM range(1, 5) t(x)"}) {
        const QueryResult expected = linked.query(sql);
        const QueryResult actual = host.query(sql);
        // describe renders either rows or an error, so equal text means the same values, or the
        // same failure, from both sessions.
        EXPECT_EQ(describe(actual), describe(expected)) << sql;
    }
}

}  // namespace
}  // namespace ledgrix::testing
