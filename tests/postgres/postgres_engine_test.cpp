// The library inside a real PostgreSQL 15 server (postgres_server.h): the
// shared table of SQL cases against the linked SQLite build, bit for bit,
// and the forms PostgreSQL gives that the other engines do not.
#include <gtest/gtest.h>

#include <cctype>
#include <fstream>
#include <string>
#include <vector>

#include "catalogue/catalogue.h"
#include "postgres/sql_script.h"
#include "tests/duckdb/engine_cases.h"
#include "tests/postgres/postgres_server.h"
#include "tests/support/sql_fixture.h"
#include "tests/support/vendor_names.h"

namespace ledgrix::testing {
namespace {

// The table of SQL cases shared with the DuckDB tests. Each case-table test reads it afresh.
const std::string kCaseFile = std::string(LEDGRIX_SOURCE_DIR) + "/tests/fixtures/engine_cases.sql";

// Every test in the file reaches the server through this pointer. Some tests check it for null
// first.
PostgresServer* server = nullptr;

// Registered during static initialisation, so GoogleTest sets the environment up before the first
// test runs. The pointer is kept only so that the call is made.
const auto* const environment =
    ::testing::AddGlobalTestEnvironment(new ServerEnvironment(server, {{"cases", true}, {"plain", false}}));

// Runs the table's setup and then each case on the linked SQLite build. It returns one result per
// case in table order, so reference[k] matches case k. A failing setup statement is reported but
// does not stop the cases.
std::vector<QueryResult> sqliteResults(const CaseTable& table) {
    SqlFixture sqlite(Library::Linked);
    for (const std::string& statement : table.setup) {
        const QueryResult result = querySqlite(sqlite.db(), statement);
        EXPECT_FALSE(result.error) << statement << ": " << result.error.value_or("");
    }
    std::vector<QueryResult> results;
    for (const EngineCase& c : table.cases) results.push_back(querySqlite(sqlite.db(), c.sql));
    return results;
}

// Every case's expected rows (or error), and the SQLite build's values bit
// for bit, on one database of the server after the given settings.
void runCaseTable(const std::string& database, const std::vector<std::string>& settings) {
    // Stops here if the server is absent.
    ASSERT_NE(server, nullptr);
    const CaseTable table = readCaseTable(kCaseFile);
    // Requiring more than ten cases means an empty or misread file cannot pass.
    ASSERT_GT(table.cases.size(), 10u);
    const std::vector<QueryResult> reference = sqliteResults(table);
    PostgresSession session(server->conninfo(database));
    // The settings run first, so they hold for the setup and for every case in this session.
    for (const std::string& setting : settings) ASSERT_FALSE(session.query(setting).error) << setting;
    for (const std::string& statement : table.setup) {
        // Setup statements go through postgresDialect, as the cases do, so the tables are built
        // with the same column types the cases expect.
        const QueryResult result = session.query(postgresDialect(statement));
        ASSERT_FALSE(result.error) << statement << ": " << *result.error;
    }
    for (std::size_t k = 0; k < table.cases.size(); ++k) {
        const EngineCase& c = table.cases[k];
        const QueryResult result = session.query(postgresDialect(c.sql));
        // A too-small group or frame is NULL here, as on DuckDB: a case that
        // writes its rows per engine is held to DuckDB's, and to the SQLite
        // build's values where the two engines write alike.
        const auto difference = checkCase(c, result, EngineFamily::DuckDb);
        EXPECT_FALSE(difference) << c.name << "\n" << postgresDialect(c.sql) << "\n" << difference.value_or("");
        // A case that expects an error has no values to compare with SQLite's.
        if (!c.expectedError) {
            const auto unlike = sameResultWhereEnginesAgree(c, reference[k], result);
            EXPECT_FALSE(unlike) << c.name << ": not the SQLite build's values\n" << unlike.value_or("");
        }
    }
}

TEST(PostgresCases, EveryCaseGivesTheSqliteBuildsValuesOnOneProcess) {
    // A database of its own, so the case table's setup does not meet tables made by other tests.
    server->createDatabase("serial_cases", true);
    // With no parallel workers, every aggregate runs in one process.
    runCaseTable("serial_cases", {"SET max_parallel_workers_per_gather = 0;"});
}

TEST(PostgresDialect, ExponentNumbersBecomeFloat8AndStringsStayAsTheyAre) {
    // Bare exponent literals become float8 casts, while 2 and the identifier x1e2 are left alone.
    // Quoted texts, including one with a doubled quote, are not rewritten. DOUBLE as a whole word
    // becomes float8, but DOUBLE_X does not. 12.5 has no exponent and "7e" has no exponent digits,
    // so neither changes.
    const struct {
        const char* given;
        const char* expected;
    } cases[] = {
        {"SELECT 1.5e0, 2, 1e-2 + x1e2", "SELECT CAST('1.5e0' AS float8), 2, CAST('1e-2' AS float8) + x1e2"},
        {"SELECT '1e9', 'it''s 2e1', 3E+1", "SELECT '1e9', 'it''s 2e1', CAST('3E+1' AS float8)"},
        {"CREATE TABLE t(a DOUBLE, b DOUBLE_X)", "CREATE TABLE t(a float8, b DOUBLE_X)"},
        {"SELECT 12.5, 7e", "SELECT 12.5, 7e"},
    };
    for (const auto& c : cases) EXPECT_EQ(postgresDialect(c.given), c.expected) << c.given;
}

// Names PostgreSQL defines itself stay PostgreSQL's. The names the
// extension leaves out are all in pg_catalog; any other name of the library
// that pg_catalog holds (slope of two points) has there no function taking
// the types the extension registers, so PostgreSQL's calls keep their
// meaning beside the library's; and no name outside the list is in both.
TEST(PostgresNames, TheNamesPostgresDefinesStayItsOwn) {
    PostgresSession session(server->conninfo("cases"));
    // Counts the functions with a given name in a given schema, narrowed by an extra SQL
    // condition. The result is the first cell of the only row.
    auto countIn = [&](const std::string& schema, std::string_view name, const std::string& condition = "true") {
        const QueryResult result = session.query(
            "SELECT count(*) FROM pg_proc p JOIN pg_namespace n ON n.oid = p.pronamespace WHERE n.nspname = '" +
            schema + "' AND p.proname = '" + std::string(name) + "' AND " + condition + ";");
        EXPECT_FALSE(result.error) << result.error.value_or("");
        return result.rows.at(0).at(0).integer;
    };
    // True when any argument type of a function is one of the six types listed here. The &&
    // operator tests whether the two oid arrays overlap.
    const std::string takesOurTypes =
        "p.proargtypes::oid[] && ARRAY['int8', 'float8', 'numeric', 'text', 'date', 'timestamp']::regtype[]::oid[]";
    const auto listed = postgres_adapter::namesPostgresDefines();
    std::vector<std::string_view> shared;
    for (const catalogue::FunctionEntry& entry : catalogue::functionCatalogue()) {
        // A name the extension leaves to PostgreSQL must exist in pg_catalog and must not be added
        // to public.
        const bool left = postgres_adapter::postgresDefines(entry.name);
        if (left) {
            EXPECT_GT(countIn("pg_catalog", entry.name), 0) << entry.name;
            EXPECT_EQ(countIn("public", entry.name), 0) << entry.name;
        } else if (countIn("pg_catalog", entry.name) > 0) {
            shared.push_back(entry.name);
            EXPECT_EQ(countIn("pg_catalog", entry.name, takesOurTypes), 0) << entry.name;
        }
    }
    // slope is the only name in that position.
    EXPECT_EQ(shared, std::vector<std::string_view>{"slope"});
    // PostgreSQL's own functions keep their results: sqrt of numeric stays numeric, slope of
    // points (0,0) and (1,2) is 2 over 1, and variance and stddev of int8 give numeric.
    const QueryResult calls = session.query(
        "SELECT pg_typeof(sqrt(2::numeric))::text, slope(point '(0,0)', point '(1,2)'), "
        "pg_typeof(variance(x))::text, pg_typeof(stddev(x))::text FROM (VALUES (1::int8), (3::int8)) v(x);");
    ASSERT_FALSE(calls.error) << *calls.error;
    EXPECT_EQ(calls.rows.at(0).at(0).text, "numeric");
    EXPECT_EQ(calls.rows.at(0).at(1).str(), "2");
    EXPECT_EQ(calls.rows.at(0).at(2).text, "numeric");
    EXPECT_EQ(calls.rows.at(0).at(3).text, "numeric");
}

// Every other scalar and aggregate of the catalogue is in the extension.
TEST(PostgresNames, EveryOtherFunctionOfTheCatalogueIsInstalled) {
    PostgresSession session(server->conninfo("cases"));
    for (const catalogue::FunctionEntry& entry : catalogue::functionCatalogue()) {
        // The names left to PostgreSQL are checked in the test above.
        if (postgres_adapter::postgresDefines(entry.name)) continue;
        const QueryResult result = session.query(
            "SELECT count(*), count(*) FILTER (WHERE p.prokind = 'a') FROM pg_proc p JOIN pg_namespace n ON "
            "n.oid = p.pronamespace WHERE n.nspname = 'public' AND p.proname = '" + std::string(entry.name) + "';");
        ASSERT_FALSE(result.error);
        EXPECT_GT(result.rows.at(0).at(0).integer, 0) << entry.name;
        // prokind 'a' marks an aggregate. The entry must have an aggregate in public exactly when
        // the catalogue lists it as one.
        EXPECT_EQ(result.rows.at(0).at(1).integer > 0, entry.kind == catalogue::Kind::Aggregate) << entry.name;
    }
}

// Volatility and parallel labels follow the catalogue's effects.
TEST(PostgresLabels, TheClockAndTheGeneratorAreVolatileAndKeptOutOfWorkers) {
    PostgresSession session(server->conninfo("cases"));
    // The labels are provolatile then proparallel: "v r" means volatile and parallel restricted,
    // and "i s" means immutable and parallel safe.
    const struct {
        const char* name;
        const char* labels;
    } cases[] = {
        {"rand", "v r"},          {"ranuni", "v r"},     {"digit_group", "i s"},
        {"format_gmtime", "i s"}, {"sigma", "i s"},      {"benford_mad", "i s"},
    };
    for (const auto& c : cases) {
        // DISTINCT runs over every overload, so getting one row means all overloads share the same
        // labels.
        const QueryResult result = session.query(
            "SELECT DISTINCT p.provolatile::text || ' ' || p.proparallel::text FROM pg_proc p JOIN pg_namespace n ON n.oid = "
            "p.pronamespace WHERE n.nspname = 'public' AND p.proname = '" + std::string(c.name) + "';");
        ASSERT_FALSE(result.error);
        ASSERT_EQ(result.rows.size(), 1u) << c.name;
        EXPECT_EQ(result.rows[0][0].text, c.labels) << c.name;
    }
}

// Where SQLite shows a message as the value of a group with too few rows,
// PostgreSQL gives NULL.
TEST(PostgresValues, TooFewRowsAreNullWhereSqliteShowsTheMessage) {
    SqlFixture sqlite(Library::Linked);
    PostgresSession session(server->conninfo("cases"));
    // One row is too few for sigma, and WHERE 0 leaves dispersion with no rows at all. rsmax and
    // benfordf1 give their N/A texts on SQLite. A window frame of one row gives sigma's message
    // row by row.
    const struct {
        const char* sqlite;
        const char* postgres;
        const char* sqliteValue;
    } cases[] = {
        {"SELECT sigma(x) FROM (SELECT 1.0 AS x);", "SELECT sigma(x) FROM (VALUES (1::float8)) v(x);",
         "sigma requires at least 2 rows"},
        {"SELECT dispersion(x) FROM (SELECT 1.0 AS x) WHERE 0;",
         "SELECT dispersion(x) FROM (VALUES (1::float8)) v(x) WHERE false;", "dispersion requires at least 1 row"},
        {"SELECT rsmax(x) FROM (SELECT 1.0 AS x);", "SELECT rsmax(x) FROM (VALUES (1::float8)) v(x);", "N/A"},
        {"SELECT benfordf1(x) FROM (SELECT 5.0 AS x);", "SELECT benfordf1(x) FROM (VALUES (5::float8)) v(x);",
         "N/A 1"},
        {"SELECT sigma(x) OVER (ORDER BY x ROWS 0 PRECEDING) FROM (SELECT 1.0 AS x);",
         "SELECT sigma(x) OVER (ORDER BY x ROWS 0 PRECEDING) FROM (VALUES (1::float8)) v(x);",
         "sigma requires at least 2 rows"},
    };
    for (const auto& c : cases) {
        // The SQLite build still gives the message, checked beside PostgreSQL's NULL.
        EXPECT_EQ(sqlite.value(c.sqlite), c.sqliteValue) << c.sqlite;
        const QueryResult result = session.query(c.postgres);
        ASSERT_FALSE(result.error) << c.postgres << ": " << *result.error;
        // Each query gives one row, and its first cell must be NULL.
        EXPECT_EQ(result.rows.at(0).at(0).kind, Cell::Kind::Null) << c.postgres << ": " << result.rows[0][0].str();
    }
}

// Values PostgreSQL has and the other engines do not.
TEST(PostgresValues, TypesOfPostgresReadAsTheirValues) {
    PostgresSession session(server->conninfo("cases"));
    // A numeric becomes the double nearest its value; beyond float8's range it fails, and NaN
    // gives NULL. Dates and timestamps read as seconds since 1970 in UTC: 1,000,000,000 for the
    // second case, and -1 for half a second before 1970.
    const struct {
        const char* sql;
        const char* expected;  // a cell's text, or "! " and a part of the message
    } cases[] = {
        // a wrong argument still fails with the classic message
        {"SELECT stringer_bound(x, 100, 9.5e-1::float8, 'bickel') FROM (VALUES (0::float8)) v(x);",
         "! stringer_bound: correction must be"},
        // numeric: the double nearest its value, or an error beyond float8
        {"SELECT round_level(36.08::numeric) = round_level(36.08::float8);", "t"},
        {"SELECT digit_group(0.125::numeric, 'F3');", "125"},
        {"SELECT digit_group(1e400::numeric, 'F1');", "! digit_group(): the numeric 1"},
        {"SELECT sigma(x) FROM (VALUES (1e-400::numeric), (1::numeric)) v(x);", "! beyond the range of float8"},
        {"SELECT digit_group('NaN'::numeric, 'F1');", "NULL"},
        // date and timestamp: seconds since 1970 in UTC
        {"SELECT format_gmtime(DATE '2001-09-09', '%Y-%m-%d %H:%M:%S');", "2001-09-09 00:00:00"},
        {"SELECT difftime(TIMESTAMP '2001-09-09 01:46:40', 0);", "1000000000"},
        {"SELECT difftime(TIMESTAMP '1969-12-31 23:59:59.5', 0);", "-1"},
        {"SELECT age_bucket(DATE '2024-12-31', DATE '2025-01-30', '30,60,90');",
         "! "},  // replaced below by the text form's value
        {"SELECT format_gmtime('infinity'::date, '');", "! infinite date"},
    };
    for (const auto& c : cases) {
        const QueryResult result = session.query(c.sql);
        const std::string expected = c.expected;
        // "! " alone marks the age_bucket case. Its expected value is the same call made with text
        // dates.
        if (expected == "! ") {
            const QueryResult asText = session.query(
                "SELECT age_bucket('2024-12-31', '2025-01-30', '30,60,90');");
            ASSERT_FALSE(result.error) << c.sql << ": " << *result.error;
            ASSERT_FALSE(asText.error);
            EXPECT_EQ(result.rows.at(0).at(0).text, asText.rows.at(0).at(0).text) << c.sql;
        } else if (expected.starts_with("! ")) {
            ASSERT_TRUE(result.error) << c.sql;
            EXPECT_NE(result.error->find(expected.substr(2)), std::string::npos) << c.sql << ": " << *result.error;
        } else {
            ASSERT_FALSE(result.error) << c.sql << ": " << *result.error;
            const Cell& cell = result.rows.at(0).at(0);
            // Text cells are compared by their text and other kinds by their printed form, so "t",
            // "125" and "NULL" all match.
            EXPECT_EQ(cell.kind == Cell::Kind::Text ? cell.text : cell.str(), expected) << c.sql;
        }
    }
}

}  // namespace
}  // namespace ledgrix::testing

namespace ledgrix::testing {
namespace {

// These settings make the planner choose two workers even for small tables: all costs and sizes
// are zero, and force_parallel_mode is set to regress.
const std::vector<std::string> kForcedParallel = {
    "SET max_parallel_workers_per_gather = 2;", "SET parallel_setup_cost = 0;", "SET parallel_tuple_cost = 0;",
    "SET min_parallel_table_scan_size = 0;",     "SET force_parallel_mode = regress;",
};

TEST(PostgresCases, EveryCaseGivesTheSqliteBuildsValuesWithParallelWorkersForced) {
    // A database separate from the serial run, so each run makes its own setup tables.
    server->createDatabase("parallel_cases", true);
    runCaseTable("parallel_cases", kForcedParallel);
}

// The aggregates with a portable state, each with arguments of a table of
// 200,000 rows.
struct PortableCall {
    // The function's name alone, used to build the names of its _state, _merge and _final forms.
    const char* name;
    // A call that begins with the name, so the text after the name is the argument list.
    const char* call;
};
// The calls use x (float8), k (int8) and i (the row number). The two audit-bound calls get a
// nonzero error on one row in a thousand, roughly in the range -1 to 1.
const PortableCall kPortableCalls[] = {
    {"benford_mad", "benford_mad(x, 'F2')"},       {"benford_conformity", "benford_conformity(x, 'F1')"},
    {"benford_chi2", "benford_chi2(k, 'SD')"},     {"benford_p", "benford_p(x, 'F3')"},
    {"benford_ks", "benford_ks(x, 'L2')"},         {"benford_test", "benford_test(x, 'C2')"},
    {"benford_table", "benford_table(k, 'F1')"},   {"sigma", "sigma(x)"},
    {"dispersion", "dispersion(k)"},               {"slope", "slope(k, x)"},
    {"intercept", "intercept(x, k)"},              {"corrcoeff", "corrcoeff(k, x)"},
    {"benford", "benford(x)"},                     {"benfordf1", "benfordf1(k)"},
    {"dbg", "dbg(x)"},
    {"stringer_bound", "stringer_bound(CASE WHEN i % 1000 = 0 THEN (x - 5e3) / 5e3 ELSE 0e0 END, 400, 9.5e-1, 'pvz')"},
    {"most_likely_error", "most_likely_error(CASE WHEN i % 1000 = 7 THEN (x - 5e3) / 5e3 ELSE 0e0 END, 400)"},
};

// Creates "big" only once per database; later calls find it there. ANALYZE gives the planner the
// row count it needs to plan workers.
void makeBigTable(PostgresSession& session) {
    // For g = 1, x is 7919 × 0.101 + 0.01 = 799.829 and k is 104729.
    const QueryResult made = session.query(
        "CREATE TABLE IF NOT EXISTS big AS SELECT g AS i, g % 12 AS month, (g * 7919 % 100003) * 1.01e-1::float8 + 1e-2::float8 AS x, "
        "(g * 104729 % 1000003)::int8 AS k FROM generate_series(1::int8, 200000) g;");
    ASSERT_FALSE(made.error) << *made.error;
    ASSERT_FALSE(session.query("ANALYZE big;").error);
}

// With workers forced, the plan has a Partial Aggregate for every portable
// aggregate (serialize, deserialize and combine run), and the figures are
// those of one process, bit for bit.
TEST(PostgresParallel, PortableAggregatesRunInWorkersWithTheSerialFigures) {
    // The serial session turns workers off, and the parallel one forces them.
    PostgresSession serial(server->conninfo("cases"));
    makeBigTable(serial);
    ASSERT_FALSE(serial.query("SET max_parallel_workers_per_gather = 0;").error);
    PostgresSession parallel(server->conninfo("cases"));
    for (const std::string& setting : kForcedParallel) ASSERT_FALSE(parallel.query(setting).error);
    for (const PortableCall& c : kPortableCalls) {
        // Both the whole-table and per-month forms run, so a plain and a grouped partial aggregate
        // are each checked.
        for (const std::string grouping : {"", " GROUP BY month ORDER BY month"}) {
            const std::string sql = std::string("SELECT ") + c.call + " FROM big" + grouping + ";";
            const QueryResult plan = parallel.query("EXPLAIN (COSTS OFF) " + sql);
            ASSERT_FALSE(plan.error) << sql << ": " << *plan.error;
            std::string text;
            for (const Row& row : plan.rows) text += row.at(0).text + "\n";
            // "Partial" in the plan shows that each worker built its own state to be combined.
            EXPECT_NE(text.find("Partial"), std::string::npos) << sql << "\n" << text;
            EXPECT_NE(text.find("Workers Planned: 2"), std::string::npos) << sql << "\n" << text;
            const QueryResult one = serial.query(sql);
            const QueryResult many = parallel.query(sql);
            ASSERT_FALSE(one.error) << sql << ": " << *one.error;
            // sameResult describes the first difference, so getting no value back means the two
            // results are equal.
            EXPECT_FALSE(sameResult(one, many)) << sql;
            // A non-empty serial result keeps the comparison from passing on two empty results.
            EXPECT_FALSE(one.rows.empty());
        }
    }
}

// Twelve monthly states kept in a table merge into the year's figure
// without the rows: f_final(f_merge(f_state)) is f over the rows, bit for
// bit, and a state of no row merges as nothing.
TEST(PostgresStates, MonthlyStatesMergeIntoTheOnePassFigure) {
    PostgresSession session(server->conninfo("cases"));
    makeBigTable(session);
    for (const PortableCall& c : kPortableCalls) {
        const std::string call = c.call;
        // For example, "benford_mad(x, 'F2')" becomes "benford_mad_state(x, 'F2')".
        const std::string state = std::string(c.name) + "_state" + call.substr(std::string(c.name).size());
        const std::string year = "SELECT " + call + " FROM big;";
        // Twelve month states plus one extra row: an aggregate over no rows without GROUP BY still
        // yields one row, carrying the state of nothing. The merge must treat that state as empty.
        const std::string merged = "WITH months AS (SELECT month, " + state + " AS s FROM big GROUP BY month "
                                   "UNION ALL SELECT 99, " + state + " FROM big WHERE false) SELECT " +
                                   c.name + "_final(" + c.name + "_merge(s)) FROM months;";
        const QueryResult expected = session.query(year);
        const QueryResult actual = session.query(merged);
        ASSERT_FALSE(expected.error) << year << ": " << *expected.error;
        ASSERT_FALSE(actual.error) << merged << ": " << *actual.error;
        EXPECT_FALSE(sameResult(expected, actual)) << merged;
    }
}

// A state that is not a whole state of the function is an error that names
// the function: every truncation, a flipped byte of the header, another
// function's state, a newer format version and bytes that are no state.
TEST(PostgresStates, DamagedStatesAreErrorsNamingTheFunction) {
    PostgresSession session(server->conninfo("cases"));
    // The state for the two values 1 and 2, encoded as hex so it can be cut and altered as text.
    const QueryResult made = session.query("SELECT encode(sigma_state(x), 'hex') FROM (VALUES (1e0::float8), (2e0::float8)) v(x);");
    ASSERT_FALSE(made.error) << *made.error;
    const std::string hex = made.rows.at(0).at(0).text;
    ASSERT_EQ(hex.substr(0, 8), "4c475853");  // LGXS
    auto finalOf = [&](const std::string& bytes) {
        return session.query("SELECT sigma_final(decode('" + bytes + "', 'hex'));");
    };
    const QueryResult whole = finalOf(hex);
    ASSERT_FALSE(whole.error) << *whole.error;
    // The sample standard deviation of 1 and 2 is the square root of 0.5, which prints as
    // 0.70710678118654757.
    EXPECT_EQ(whole.rows.at(0).at(0).str(), "0.70710678118654757");
    // Every proper prefix, from no bytes up to one byte short, must be rejected with a message
    // that starts "sigma: ".
    for (std::size_t length = 0; length < hex.size(); length += 2) {
        const QueryResult cut = finalOf(hex.substr(0, length));
        ASSERT_TRUE(cut.error) << "truncated to " << length / 2 << " bytes";
        EXPECT_TRUE(cut.error->starts_with("sigma: ")) << *cut.error;
    }
    for (std::size_t at = 0; at < 18; at += 2) {  // the header: magic, version, name, length
        std::string flipped = hex;
        // Setting the byte's high hex digit to 'f', or to '0' if it was already 'f', always
        // changes that byte.
        flipped[at] = flipped[at] == 'f' ? '0' : 'f';
        const QueryResult damaged = finalOf(flipped);
        ASSERT_TRUE(damaged.error) << "byte " << at / 2;
        EXPECT_TRUE(damaged.error->starts_with("sigma: ")) << *damaged.error;
    }
    // One byte too many is rejected as well.
    const QueryResult padded = finalOf(hex + "00");
    ASSERT_TRUE(padded.error);
    // Hex digits 8 and 9 are the byte after the four-byte magic. Replacing them with 02 must give
    // a message about a newer format.
    const QueryResult newer = finalOf(hex.substr(0, 8) + "02" + hex.substr(10));
    ASSERT_TRUE(newer.error);
    EXPECT_NE(newer.error->find("newer"), std::string::npos) << *newer.error;
    // A whole state of another function is refused, and the message names both functions.
    const QueryResult foreign = session.query(
        "SELECT sigma_final(dispersion_state(x)) FROM (VALUES (1e0::float8)) v(x);");
    ASSERT_TRUE(foreign.error);
    EXPECT_EQ(*foreign.error, "sigma: the state is one of dispersion, not of sigma");
    // A single zero byte is no state at all, and the merge names benford_mad.
    const QueryResult merged = session.query(
        "SELECT benford_mad_merge(s) FROM (VALUES ('\\x00'::bytea)) v(s);");
    ASSERT_TRUE(merged.error);
    EXPECT_EQ(*merged.error, "benford_mad(): the value is no Ledgrix state");
}

// States made on two servers merge on a third into the figure of one pass
// over all the rows.
TEST(PostgresStates, StatesOfTwoServersMergeOnAThirdAsOnePass) {
    // Two more servers load the same extension files, and each gets its own "ledger" database.
    PostgresServer east(LEDGRIX_PG_MODULE, LEDGRIX_PG_CONTROL, LEDGRIX_PG_SCRIPT);
    PostgresServer west(LEDGRIX_PG_MODULE, LEDGRIX_PG_CONTROL, LEDGRIX_PG_SCRIPT);
    east.createDatabase("ledger", true);
    west.createDatabase("ledger", true);
    // The main server holds the whole table for the one-pass figure.
    PostgresSession whole(server->conninfo("cases"));
    makeBigTable(whole);
    PostgresSession eastSession(east.conninfo("ledger"));
    PostgresSession westSession(west.conninfo("ledger"));
    const std::string rows = "SELECT g AS i, (g * 7919 % 100003) * 1.01e-1::float8 + 1e-2::float8 AS x, "
                             "(g * 104729 % 1000003)::int8 AS k FROM generate_series(1::int8, 200000) g";
    // Even rows go to one server and odd rows to the other: 100,000 each, together every row of
    // big.
    ASSERT_FALSE(eastSession.query("CREATE TABLE big AS " + rows + " WHERE g % 2 = 0;").error);
    ASSERT_FALSE(westSession.query("CREATE TABLE big AS " + rows + " WHERE g % 2 = 1;").error);
    for (const PortableCall& c : kPortableCalls) {
        const std::string call = c.call;
        const std::string state = std::string(c.name) + "_state" + call.substr(std::string(c.name).size());
        const QueryResult a = eastSession.query("SELECT encode(" + state + ", 'hex') FROM big;");
        const QueryResult b = westSession.query("SELECT encode(" + state + ", 'hex') FROM big;");
        // Each state query gives one row holding its hex text.
        ASSERT_FALSE(a.error || b.error) << c.name;
        // The two hex states are passed as literals and merged on the third server.
        const QueryResult merged = whole.query("SELECT " + std::string(c.name) + "_final(" + c.name +
                                               "_merge(decode(s, 'hex'))) FROM (VALUES ('" + a.rows.at(0).at(0).text +
                                               "'), ('" + b.rows.at(0).at(0).text + "')) v(s);");
        const QueryResult expected = whole.query("SELECT " + call + " FROM big;");
        ASSERT_FALSE(merged.error) << c.name << ": " << *merged.error;
        EXPECT_FALSE(sameResult(expected, merged)) << c.name;
    }
}

}  // namespace
}  // namespace ledgrix::testing

namespace ledgrix::testing {
namespace {

// SQLite's and DuckDB's hex() write upper-case digits while PostgreSQL's encode writes lower-case.
// Lowering puts all of them in one form.
std::string lowered(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// A state is the same bytes on SQLite and on PostgreSQL, and the states of
// either engine merge on the other into the one-pass figure.
TEST(PostgresStates, SqliteAndPostgresStatesAreTheSameBytesAndMergeOnEither) {
    SqlFixture sqlite(Library::Linked);
    // 20,000 rows built by recursion with the same formulas as on PostgreSQL, so x holds the same
    // doubles on both engines.
    sqlite.exec("CREATE TABLE rows_ AS WITH RECURSIVE s(g) AS (SELECT 1 UNION ALL SELECT g + 1 FROM s WHERE g < 20000) "
                "SELECT g AS i, g % 12 AS month, (g * 7919 % 100003) * 1.01e-1 + 1e-2 AS x, "
                "g * 104729 % 1000003 AS k FROM s;");
    PostgresSession postgres(server->conninfo("cases"));
    // IF NOT EXISTS, because the DuckDB test below uses the same table on the same database.
    ASSERT_FALSE(postgres.query("CREATE TABLE IF NOT EXISTS rows_ AS SELECT g AS i, g % 12 AS month, "
                                "(g * 7919 % 100003) * 1.01e-1::float8 + 1e-2::float8 AS x, "
                                "(g * 104729 % 1000003)::int8 AS k FROM generate_series(1::int8, 20000) g;")
                     .error);
    for (const PortableCall& c : kPortableCalls) {
        const std::string call = c.call;
        const std::string name = c.name;
        const std::string state = name + "_state" + call.substr(name.size());
        // The states of months 0 to 4 are built on each engine.
        const QueryResult fromSqlite =
            querySqlite(sqlite.db(), "SELECT hex(" + state + ") FROM rows_ WHERE month < 5;");
        const QueryResult fromPostgres = postgres.query("SELECT encode(" + state + ", 'hex') FROM rows_ WHERE month < 5;");
        ASSERT_FALSE(fromSqlite.error) << state << ": " << *fromSqlite.error;
        ASSERT_FALSE(fromPostgres.error) << state << ": " << *fromPostgres.error;
        // States of the same rows must be the same bytes on both engines.
        EXPECT_EQ(lowered(fromSqlite.rows.at(0).at(0).text), fromPostgres.rows.at(0).at(0).text) << name;

        const QueryResult restSqlite = querySqlite(sqlite.db(), "SELECT hex(" + state + ") FROM rows_ WHERE month >= 5;");
        const QueryResult restPostgres =
            postgres.query("SELECT encode(" + state + ", 'hex') FROM rows_ WHERE month >= 5;");
        ASSERT_FALSE(restSqlite.error || restPostgres.error) << name;
        // SQLite's first part with PostgreSQL's rest, merged on each engine.
        const std::string first = lowered(fromSqlite.rows.at(0).at(0).text);
        const std::string rest = restPostgres.rows.at(0).at(0).text;
        const QueryResult onPostgres = postgres.query("SELECT " + name + "_final(" + name + "_merge(decode(s, 'hex'))) FROM (VALUES ('" +
                                                      first + "'), ('" + rest + "')) v(s);");
        // SQLite names the VALUES column column1 and reads the hex as a blob literal X'...'.
        const QueryResult onSqlite = querySqlite(sqlite.db(), "SELECT " + name + "_final(" + name + "_merge(column1)) FROM (VALUES (X'" +
                                                                  first + "'), (X'" + rest + "'));");
        const QueryResult postgresOnePass = postgres.query("SELECT " + call + " FROM rows_;");
        const QueryResult sqliteOnePass = querySqlite(sqlite.db(), "SELECT " + call + " FROM rows_;");
        ASSERT_FALSE(onPostgres.error) << name << ": " << *onPostgres.error;
        ASSERT_FALSE(onSqlite.error) << name << ": " << *onSqlite.error;
        EXPECT_FALSE(sameResult(postgresOnePass, onPostgres)) << name << " on PostgreSQL";
        EXPECT_FALSE(sameResult(sqliteOnePass, onSqlite)) << name << " on SQLite";
    }
}

}  // namespace
}  // namespace ledgrix::testing

namespace ledgrix::testing {
namespace {

// DuckDB gives the same state bytes as PostgreSQL (with two threads, whose
// states DuckDB combines), and a DuckDB state merges with a PostgreSQL one
// on either engine into the one-pass figure.
TEST(PostgresStates, DuckdbAndPostgresStatesAreTheSameBytesAndMergeOnEither) {
    // With two threads, DuckDB builds partial states and combines them before the bytes are
    // compared.
    DuckDbSession duck(2);
    // range excludes its end, so g runs from 1 to 20,000, as on PostgreSQL.
    ASSERT_FALSE(duck.query("CREATE TABLE rows_ AS SELECT g AS i, g % 12 AS month, "
                            "(g * 7919 % 100003) * 1.01e-1 + 1e-2 AS x, g * 104729 % 1000003 AS k "
                            "FROM range(1, 20001) t(g);")
                     .error);
    PostgresSession postgres(server->conninfo("cases"));
    ASSERT_FALSE(postgres.query("CREATE TABLE IF NOT EXISTS rows_ AS SELECT g AS i, g % 12 AS month, "
                                "(g * 7919 % 100003) * 1.01e-1::float8 + 1e-2::float8 AS x, "
                                "(g * 104729 % 1000003)::int8 AS k FROM generate_series(1::int8, 20000) g;")
                     .error);
    for (const PortableCall& c : kPortableCalls) {
        const std::string call = c.call;
        const std::string name = c.name;
        const std::string state = name + "_state" + call.substr(name.size());
        const QueryResult fromDuck = duck.query("SELECT hex(" + state + ") FROM rows_ WHERE month < 5;");
        const QueryResult fromPostgres = postgres.query("SELECT encode(" + state + ", 'hex') FROM rows_ WHERE month < 5;");
        ASSERT_FALSE(fromDuck.error) << state << ": " << *fromDuck.error;
        ASSERT_FALSE(fromPostgres.error) << state << ": " << *fromPostgres.error;
        EXPECT_EQ(lowered(fromDuck.rows.at(0).at(0).text), fromPostgres.rows.at(0).at(0).text) << name;

        const QueryResult restPostgres =
            postgres.query("SELECT encode(" + state + ", 'hex') FROM rows_ WHERE month >= 5;");
        ASSERT_FALSE(restPostgres.error) << name;
        const std::string first = lowered(fromDuck.rows.at(0).at(0).text);
        const std::string rest = restPostgres.rows.at(0).at(0).text;
        // unhex turns the hex text back into bytes on DuckDB.
        const QueryResult onDuck = duck.query("SELECT " + name + "_final(" + name + "_merge(unhex(s))) FROM (VALUES ('" +
                                              first + "'), ('" + rest + "')) v(s);");
        const QueryResult onPostgres = postgres.query("SELECT " + name + "_final(" + name +
                                                      "_merge(decode(s, 'hex'))) FROM (VALUES ('" + first + "'), ('" +
                                                      rest + "')) v(s);");
        const QueryResult duckOnePass = duck.query("SELECT " + call + " FROM rows_;");
        const QueryResult postgresOnePass = postgres.query("SELECT " + call + " FROM rows_;");
        ASSERT_FALSE(onDuck.error) << name << ": " << *onDuck.error;
        ASSERT_FALSE(onPostgres.error) << name << ": " << *onPostgres.error;
        EXPECT_FALSE(sameResult(duckOnePass, onDuck)) << name << " on DuckDB";
        EXPECT_FALSE(sameResult(postgresOnePass, onPostgres)) << name << " on PostgreSQL";
    }
    // Only the four magic bytes are given, so the state is cut off right after its magic.
    const QueryResult damaged = duck.query("SELECT sigma_final(unhex('4c475853'));");
    ASSERT_TRUE(damaged.error);
    EXPECT_NE(damaged.error->find("sigma: the state is truncated"), std::string::npos) << *damaged.error;
}

}  // namespace
}  // namespace ledgrix::testing

namespace ledgrix::testing {
namespace {

// NaN and the infinities in float8 columns give on PostgreSQL what the same
// doubles give on DuckDB (SQLite stores no NaN), without an error.
TEST(PostgresValues, NanAndInfinitiesGiveWhatDuckdbGives) {
    DuckDbSession duck(1);
    PostgresSession postgres(server->conninfo("cases"));
    // The texts are cast to doubles by each engine: NaN, both infinities and three ordinary
    // values.
    const std::string values = "(VALUES (1, 'NaN'), (2, 'Infinity'), (3, '-Infinity'), (4, '12.5'), (5, '7'), (6, '1e3')) v(i, t)";
    const char* calls[] = {
        "sigma(x)",         "dispersion(x)",         "benford_mad(x, 'F1')", "benford_test(x, 'F2')",
        "slope(x, i * 1e0)", "corrcoeff(i * 1e0, x)", "mantissa_arc(x)",      "seq_gaps(x)",
        "rsmax(x)",         "benford(x)",
    };
    for (const char* call : calls) {
        const std::string duckSql = std::string("SELECT ") + call + " FROM (SELECT i, CAST(t AS DOUBLE) AS x FROM " + values + ") w;";
        const std::string postgresSql =
            std::string("SELECT ") + call + " FROM (SELECT i, t::float8 AS x FROM " + values + ") w;";
        const QueryResult fromDuck = duck.query(duckSql);
        // postgresDialect turns the 1e0 literals in the calls into float8 casts.
        const QueryResult fromPostgres = postgres.query(postgresDialect(postgresSql));
        // Either both engines fail or neither does.
        EXPECT_EQ(fromDuck.error.has_value(), fromPostgres.error.has_value())
            << call << ": " << fromDuck.error.value_or("") << " / " << fromPostgres.error.value_or("");
        if (!fromDuck.error && !fromPostgres.error) {
            // The values are compared only when both engines succeed.
            EXPECT_FALSE(sameResult(fromDuck, fromPostgres)) << call;
        }
    }
}

}  // namespace
}  // namespace ledgrix::testing

// ---- similar_pairs -------------------------------------------------------------------

namespace ledgrix::testing {
namespace {

// Quotes a text as a SQL literal by doubling each single quote, so O'Brien becomes 'O''Brien'.
std::string quotedText(const std::string& text) {
    std::string out = "'";
    for (const char c : text) {
        out += c;
        if (c == '\'') out += '\'';
    }
    return out + "'";
}

// "(id, 'name'), ..." for generated names, ids 100, 200, ..., then exact
// copies of every 30th name under ids of their own.
std::string similarNameRows(std::size_t count, std::uint64_t seed) {
    // For 2,000 names, the ids run from 100 to 200,000, and the copies of indices 0, 30, ..., 1980
    // take ids 200,100 to 206,700.
    const std::vector<GeneratedName> names = vendorNames(count, seed, 0.15);
    std::string rows;
    std::int64_t id = 0;
    // Ids grow by 100 with each row, copies included, so no two rows share an id.
    const auto add = [&](const std::string& name) {
        if (!rows.empty()) rows += ", ";
        rows += "(" + std::to_string(id += 100) + ", " + quotedText(name) + ")";
    };
    for (const GeneratedName& name : names) add(name.name);
    // Each copy is an identical text (distance 0) under a different id.
    for (std::size_t k = 0; k < names.size(); k += 30) add(names[k].name);
    return rows;
}

// The same rows in SQLite and in a database of the server, with NULL names
// and ids between them, which take no part.
struct NamesOnBoth {
    // The fixed seed gives both engines the same rows.
    explicit NamesOnBoth(const std::string& database) : session(server->conninfo(database)) {
        const std::string rows = similarNameRows(2000, 20261214);
        // The rows (NULL, 'Acme Ltd') and (7, NULL) take no part in pairs.
        sqlite.exec("CREATE TABLE names(id INTEGER, name TEXT); INSERT INTO names VALUES " + rows +
                    ", (NULL, 'Acme Ltd'), (7, NULL);");
        // The table is dropped first, so each construction starts from the same rows.
        const QueryResult made = session.query("DROP TABLE IF EXISTS names; CREATE TABLE names(id int8, name text); "
                                               "INSERT INTO names VALUES " + rows + ", (NULL, 'Acme Ltd'), (7, NULL);");
        EXPECT_FALSE(made.error) << made.error.value_or("");
    }
    QueryResult onSqlite(const std::string& sql) {
        QueryResult result = querySqlite(sqlite.db(), sql);
        EXPECT_FALSE(result.error) << sql << ": " << result.error.value_or("");
        return result;
    }
    QueryResult onServer(const std::string& sql) {
        QueryResult result = session.query(sql);
        EXPECT_FALSE(result.error) << sql << ": " << result.error.value_or("");
        return result;
    }
    // sqlite is declared before session, so it is built first. Both live as long as the fixture.
    SqlFixture sqlite{Library::Linked};
    PostgresSession session;
};

// SQLite's pairs in SQLite's order, for integer ids, text ids (ordered by
// their bytes: '1000' before '200'), block keys and a minimum similarity.
TEST(PostgresSimilarPairs, GivesSqlitesPairsInSqlitesOrder) {
    ASSERT_NE(server, nullptr);
    NamesOnBoth names("cases");
    // On PostgreSQL, the ids are cast to int8 so they compare as integers against SQLite's. The
    // text ids keep byte order. In the blocks case, id % 7 is the third column, the block key. The
    // 0.9 case keeps only pairs at least that similar.
    const struct {
        const char* name;
        std::string sqlite;
        std::string postgres;
        std::size_t atLeast;  // pairs, so that an empty result cannot pass
    } cases[] = {
        {"integer ids, k 0", "SELECT id1, text1, id2, text2, distance FROM similar_pairs('SELECT id, name FROM names', 0)",
         "SELECT id1::int8, text1, id2::int8, text2, distance FROM similar_pairs('SELECT id, name FROM names', 0)", 50},
        {"integer ids, k 2", "SELECT id1, text1, id2, text2, distance FROM similar_pairs('SELECT id, name FROM names', 2)",
         "SELECT id1::int8, text1, id2::int8, text2, distance FROM similar_pairs('SELECT id, name FROM names', 2)", 150},
        {"text ids", "SELECT * FROM similar_pairs('SELECT CAST(id AS TEXT), name FROM names', 2)",
         "SELECT id1, text1, id2, text2, distance, similarity, block FROM "
         "similar_pairs('SELECT id::text, name FROM names', 2)", 150},
        {"blocks", "SELECT id1, id2, distance, block FROM similar_pairs('SELECT id, name, id % 7 FROM names', 3)",
         "SELECT id1::int8, id2::int8, distance, block::int8 FROM similar_pairs('SELECT id, name, id % 7 FROM names', 3)",
         20},
        {"a minimum similarity", "SELECT id1, id2, similarity FROM similar_pairs('SELECT id, name FROM names', 3, 0.9)",
         "SELECT id1::int8, id2::int8, similarity FROM similar_pairs('SELECT id, name FROM names', 3, 0.9)", 20},
    };
    for (const auto& c : cases) {
        const QueryResult expected = names.onSqlite(c.sqlite);
        const QueryResult actual = names.onServer(c.postgres);
        // Requiring at least the case's count of pairs means an empty result cannot match another
        // empty result.
        EXPECT_GE(expected.rows.size(), c.atLeast) << c.name;
        const auto unlike = sameResult(expected, actual);
        EXPECT_FALSE(unlike) << c.name << "\n" << unlike.value_or("");
    }
}

TEST(PostgresSimilarPairs, WrongArgumentsFailWithTheClassicMessage) {
    ASSERT_NE(server, nullptr);
    PostgresSession session(server->conninfo("cases"));
    // The cases are a negative max_distance, a NULL query, a query of four columns, and a
    // statement that is not a SELECT. Each message is compared whole.
    const struct {
        const char* sql;
        const char* message;
    } cases[] = {
        {"SELECT * FROM similar_pairs('SELECT 1, ''a''', -1)",
         "similar_pairs: max_distance must be a non-negative integer"},
        {"SELECT * FROM similar_pairs(NULL, 1)",
         "similar_pairs needs a query and a max_distance: similar_pairs(query, max_distance [, min_similarity])"},
        {"SELECT * FROM similar_pairs('SELECT 1, ''a'', 2, 3', 1)",
         "similar_pairs: the query returns 4 columns; expected a SELECT of an id, a text and an optional block key "
         "(2 or 3 columns)"},
        {"SELECT * FROM similar_pairs('CREATE TABLE made_here(x int)', 1)",
         "CREATE TABLE is not allowed in a non-volatile function"},
    };
    for (const auto& c : cases) {
        const QueryResult result = session.query(c.sql);
        ASSERT_TRUE(result.error) << c.sql;
        EXPECT_EQ(*result.error, c.message) << c.sql;
    }
}

// A cancel (here statement_timeout's) ends a running join with
// PostgreSQL's own error: 20,000 names one edit apart would otherwise run
// on to the limit of 10,000,000 pairs and fail with that message.
TEST(PostgresSimilarPairs, ACancelEndsTheJoin) {
    ASSERT_NE(server, nullptr);
    PostgresSession session(server->conninfo("cases"));
    // 50 ms is far less time than the join needs.
    ASSERT_FALSE(session.query("SET statement_timeout = '50ms';").error);
    const QueryResult result = session.query(
        "SELECT count(*) FROM similar_pairs('SELECT g, repeat(''a'', 40) || (g % 10) FROM generate_series(1, 20000) g', 1);");
    ASSERT_TRUE(result.error);
    EXPECT_EQ(*result.error, "canceling statement due to statement timeout");
    // The reset lets the session run the small join below.
    ASSERT_FALSE(session.query("RESET statement_timeout;").error);
    // 'ab' and 'abc' are one insertion apart, giving exactly one pair, which shows the session
    // still works after the cancel.
    const QueryResult after = session.query("SELECT count(*) FROM similar_pairs('SELECT 1, ''ab'' UNION ALL SELECT 2, ''abc''', 1);");
    ASSERT_FALSE(after.error) << *after.error;
    EXPECT_EQ(after.rows.at(0).at(0).integer, 1);
}

}  // namespace
}  // namespace ledgrix::testing

namespace ledgrix::testing {
namespace {

// The published sino_forest amounts (tests/fixtures/sino_forest.csv) repeated
// 10,000 times, which keeps every share: with parallel workers forced,
// PostgreSQL gives the published first-digit and first-two-digit MADs, and
// every figure of the digit suite equals SQLite's and DuckDB's over the same
// table, bit for bit.
TEST(PostgresDigits, SinoForestRepeatedGivesThePublishedMadsAndTheOtherEnginesFigures) {
    // A CSV with a header line and one value per line.
    std::ifstream in(LEDGRIX_SOURCE_DIR "/tests/fixtures/sino_forest.csv");
    ASSERT_TRUE(in) << "sino_forest.csv";
    std::string line, values;
    std::getline(in, line);  // "value"
    int count = 0;
    while (std::getline(in, line)) {
        if (line.empty()) continue;
        // Each value becomes "(v)" in a VALUES list.
        values += (values.empty() ? "(" : ", (") + line + ")";
        ++count;
    }
    // The CSV must hold 772 values.
    ASSERT_EQ(count, 772);
    std::string figures;
    // After count come fourteen columns: seven functions for F1 at columns 1 to 7, seven for F2 at
    // 8 to 14, then benford, benfordf1 and dbg.
    for (const char* test : {"F1", "F2"}) {
        for (const char* name : {"benford_mad", "benford_conformity", "benford_chi2", "benford_p", "benford_ks",
                                 "benford_test", "benford_table"}) {
            figures += std::string(figures.empty() ? "" : ", ") + name + "(v, '" + test + "')";
        }
    }
    figures += ", benford(v), benfordf1(v), dbg(v)";
    // These run in parallel workers (their states merge exactly); the two
    // whose compensated sums would not merge bit for bit run in one process.
    const std::string query = "SELECT count(*), " + figures + " FROM sino;";
    const std::string serialQuery = "SELECT mantissa_arc(v), distortion_factor(v) FROM sino;";

    server->createDatabase("sino", true);
    PostgresSession postgres(server->conninfo("sino"));
    for (const std::string& setting : kForcedParallel) ASSERT_FALSE(postgres.query(setting).error) << setting;
    // The cross join with generate_series repeats each of the 772 values 10,000 times, giving
    // 7,720,000 rows with every digit share unchanged.
    ASSERT_FALSE(postgres.query("CREATE TABLE sino_values(v float8); INSERT INTO sino_values VALUES " + values + ";").error);
    ASSERT_FALSE(postgres.query("CREATE TABLE sino AS SELECT v FROM sino_values, generate_series(1, 10000); "
                                "ANALYZE sino;")
                     .error);
    const QueryResult plan = postgres.query("EXPLAIN (COSTS OFF) " + query);
    ASSERT_FALSE(plan.error) << *plan.error;
    std::string planText;
    for (const Row& row : plan.rows) planText += row.at(0).text + "\n";
    // The combined query must run in parallel workers.
    EXPECT_NE(planText.find("Partial Aggregate"), std::string::npos) << planText;
    const QueryResult onPostgres = postgres.query(query);
    ASSERT_FALSE(onPostgres.error) << *onPostgres.error;
    ASSERT_EQ(onPostgres.rows.size(), 1u);
    const Row& row = onPostgres.rows[0];
    EXPECT_EQ(row.at(0).integer, 7720000);
    // Column 1 is benford_mad for F1 and column 2 its conformity text. Columns 8 and 9 are the
    // same pair for F2.
    EXPECT_NEAR(row.at(1).real, 0.00659813521951, 1e-14);  // F1 MAD
    EXPECT_EQ(row.at(2).text, "Acceptable conformity");
    EXPECT_NEAR(row.at(8).real, 0.00346388687292, 1e-14);  // F2 MAD
    EXPECT_EQ(row.at(9).text, "Nonconformity");
    const QueryResult serialOnPostgres = postgres.query(serialQuery);
    ASSERT_FALSE(serialOnPostgres.error) << *serialOnPostgres.error;

    DuckDbSession duck(2);
    ASSERT_FALSE(duck.query("CREATE TABLE sino_values(v DOUBLE); INSERT INTO sino_values VALUES " + values + ";").error);
    // range(10000) gives 10,000 rows, from 0 to 9,999, so the table again has 7,720,000 rows.
    ASSERT_FALSE(duck.query("CREATE TABLE sino AS SELECT v FROM sino_values, range(10000);").error);
    const QueryResult onDuck = duck.query(query);
    ASSERT_FALSE(onDuck.error) << *onDuck.error;
    EXPECT_FALSE(sameResult(onDuck, onPostgres)) << "DuckDB:\n" << describe(onDuck) << "PostgreSQL:\n" << describe(onPostgres);
    // The two serial figures are compared too.
    EXPECT_FALSE(sameResult(duck.query(serialQuery), serialOnPostgres)) << "DuckDB";

    SqlFixture sqlite(Library::Linked);
    sqlite.exec("CREATE TABLE sino_values(v REAL); INSERT INTO sino_values VALUES " + values + ";");
    // Recursion up to 10,000 gives the same 7,720,000 rows on SQLite.
    sqlite.exec("CREATE TABLE sino AS WITH RECURSIVE k(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM k WHERE i < 10000) "
                "SELECT v FROM sino_values, k;");
    const QueryResult onSqlite = querySqlite(sqlite.db(), query);
    ASSERT_FALSE(onSqlite.error) << *onSqlite.error;
    EXPECT_FALSE(sameResult(onSqlite, onPostgres)) << "SQLite:\n" << describe(onSqlite) << "PostgreSQL:\n" << describe(onPostgres);
    EXPECT_FALSE(sameResult(querySqlite(sqlite.db(), serialQuery), serialOnPostgres)) << "SQLite";
}

}  // namespace
}  // namespace ledgrix::testing
