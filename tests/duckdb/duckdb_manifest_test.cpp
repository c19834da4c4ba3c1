// ledgrix-run --manifest on DuckDB: the engine and its version, the
// database's digests before and after, the statements' rows, and runs
// whose report, status and error file are the same with and without a
// manifest.
#include <duckdb.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/manifest_json.h"
#include "tests/support/run_dir.h"
#include "tests/support/sql_fixture.h"
#include "tests/duckdb/duckdb_ledger.h"

namespace {

namespace fs = std::filesystem;
using namespace ledgrix::testing;


TEST(DuckDbManifest, ListsTheEngineTheDatabaseBeforeAndAfterAndTheStatements) {
    const std::string dir = makeTempDir();
    makeDuckDbLedger(dir + "/ledger.duckdb");
    const std::string before = sha256sumOf(dir + "/ledger.duckdb");
    const std::string sql =
        "SELECT x FROM t ORDER BY x;\n"
        "CREATE TABLE u AS SELECT x * 10 AS y FROM t;\n"
        "SELECT ';' AS semicolon, y FROM u WHERE y > 10 ORDER BY y; -- two rows\n";
    writeFile(dir + "/q.sql", sql);
    const Outcome run = runIn(dir, "--manifest m.json q.sql ledger.duckdb out.tab");
    ASSERT_EQ(run.exitCode, 0) << run.stderrText;
    const std::string manifest = readFile(dir + "/m.json");
    ASSERT_TRUE(jsonValid(manifest)) << manifest;
    EXPECT_EQ(jsonAt(manifest, "$.engine"), "DuckDB");
    EXPECT_EQ(jsonAt(manifest, "$.engine_version"), duckdb_library_version());

    const std::string db = fileEntry(manifest, "database");
    EXPECT_EQ(jsonAt(manifest, db + ".sha256"), sha256sumOf(dir + "/ledger.duckdb"));
    EXPECT_EQ(jsonAt(manifest, db + ".size"), std::to_string(fs::file_size(dir + "/ledger.duckdb")));
    EXPECT_EQ(jsonAt(manifest, db + ".before.sha256"), before);
    for (const char* role : {"sql", "report", "log", "errors"}) {
        const std::string entry = fileEntry(manifest, role);
        ASSERT_FALSE(entry.empty()) << role;
        const std::string path = jsonAt(manifest, entry + ".path");
        EXPECT_EQ(jsonAt(manifest, entry + ".sha256"), sha256sumOf(dir + "/" + path)) << role;
    }

    // Each statement with the rows it wrote, its text cut from the SQL
    // (the ';' inside quotes and the comment after the last one left alone).
    const struct {
        const char* text;
        int rows;
    } statements[] = {{"SELECT x FROM t ORDER BY x;", 3},
                      {"CREATE TABLE u AS SELECT x * 10 AS y FROM t;", 0},
                      {"SELECT ';' AS semicolon, y FROM u WHERE y > 10 ORDER BY y;", 2}};
    for (std::size_t i = 0; i < std::size(statements); ++i) {
        const std::string at = "$.statements[" + std::to_string(i) + "]";
        EXPECT_EQ(jsonAt(manifest, at + ".text"), statements[i].text) << manifest;
        EXPECT_EQ(jsonAt(manifest, at + ".rows"), std::to_string(statements[i].rows)) << i;
        EXPECT_EQ(jsonTypeAt(manifest, at + ".elapsed_ms"), "real") << i;
    }
    EXPECT_EQ(jsonTypeAt(manifest, "$.statements[3]"), "");

    EXPECT_EQ(runIn(dir, "--verify m.json").exitCode, 0);
    std::string bytes = readFile(dir + "/ledger.duckdb");
    bytes[bytes.size() / 2] ^= 0x01;
    writeFile(dir + "/ledger.duckdb", bytes);
    const Outcome changed = runIn(dir, "--verify m.json");
    EXPECT_EQ(changed.exitCode, 1);
    EXPECT_NE(changed.stdoutText.find("changed\tdatabase\t"), std::string::npos) << changed.stdoutText;
}

TEST(DuckDbManifest, RunsGiveTheSameReportAndStatusWithAndWithoutAManifest) {
    const struct {
        const char* what;
        const char* sql;
        int statements;  // entries the manifest lists
    } cases[] = {
        {"three statements", "SELECT 1 AS a; SELECT 'x;y' AS b, 2 AS c; SELECT 3 AS d;", 3},
        {"dollar quotes", "SELECT $$a;b$$ AS s; SELECT 2 AS n;", 2},
        {"quotes, comments and brackets", "SELECT 'it''s; here' AS \"a;b\" /* ; */; -- ;\nSELECT [';]'] AS \"c;d\";", 2},
        // A text DuckDB cannot parse runs no statement at all: it is one entry.
        {"a later statement that does not parse", "CREATE TABLE k(v INTEGER); SELEC 2;", 1},
        // Its message is the one DuckDB gives for the statement in this text;
        // the statements up to the failing one are listed.
        {"a later statement that fails", "CREATE TABLE k(v INTEGER); SELECT * FROM missing; SELECT 1;", 2},
        {"comments only", "-- nothing to run\n", 0},
    };
    for (const auto& c : cases) {
        Outcome outcomes[2];
        std::string reports[2];
        std::string errors[2];
        for (const bool manifest : {false, true}) {
            const std::string dir = makeTempDir();
            writeFile(dir + "/q.sql", c.sql);
            outcomes[manifest] =
                runIn(dir, std::string(manifest ? "--manifest m.json " : "") + "--engine duckdb q.sql new.duckdb out.tab");
            reports[manifest] = readFile(dir + "/out.tab");
            errors[manifest] = readFile(dir + "/test.err");
            if (manifest) {
                const std::string json = readFile(dir + "/m.json");
                if (c.statements > 0) {
                    EXPECT_EQ(jsonTypeAt(json, "$.statements[" + std::to_string(c.statements - 1) + "]"), "object")
                        << c.what << "\n" << json;
                }
                EXPECT_EQ(jsonTypeAt(json, "$.statements[" + std::to_string(c.statements) + "]"), "")
                    << c.what << "\n" << json;
            }
        }
        EXPECT_EQ(outcomes[0].exitCode, outcomes[1].exitCode) << c.what;
        EXPECT_EQ(reports[0], reports[1]) << c.what;
        // The error files alike but for their time stamps.
        const std::regex stamp("[A-Z][a-z]{2} [A-Z][a-z]{2} [ 0-9][0-9] [0-9]{2}:[0-9]{2}:[0-9]{2} [0-9]{4}");
        EXPECT_FALSE(errors[0].empty()) << c.what;
        EXPECT_EQ(std::regex_replace(errors[0], stamp, "STAMP"), std::regex_replace(errors[1], stamp, "STAMP"))
            << c.what;
    }
}

// Rows are credited to the statements DuckDB ran: the text is cut into
// statements only where DuckDB's parser cuts it too, else it is one entry.
TEST(DuckDbManifest, StatementsAreNamedOnlyByACutDuckDbMakesToo) {
    const struct {
        const char* what;
        const char* sql;
        std::vector<std::pair<std::string, int>> statements;  // text, rows
    } cases[] = {
        {"an escaped quote before a ';' in an E string", "SELECT E'a\\';b' AS x; SELECT 2 AS y;",
         {{"SELECT E'a\\';b' AS x; SELECT 2 AS y;", 2}}},
        {"a ';' inside a nested comment", "/* a /* b */ ; SELECT 'x' AS s; */ SELECT 1 AS one;",
         {{"/* a /* b */ ; SELECT 'x' AS s; */ SELECT 1 AS one;", 1}}},
        {"E strings without escapes cut as usual", "SELECT E'a;' AS x; SELECT 2 AS y UNION ALL SELECT 3;",
         {{"SELECT E'a;' AS x;", 1}, {"SELECT 2 AS y UNION ALL SELECT 3;", 2}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string dir = makeTempDir();
        writeFile(dir + "/q.sql", c.sql);
        const Outcome run = runIn(dir, "--manifest m.json --engine duckdb q.sql :memory: out.tab");
        ASSERT_EQ(run.exitCode, 0) << run.stderrText;
        const std::string json = readFile(dir + "/m.json");
        for (std::size_t i = 0; i < c.statements.size(); ++i) {
            const std::string at = "$.statements[" + std::to_string(i) + "]";
            EXPECT_EQ(jsonAt(json, at + ".text"), c.statements[i].first) << json;
            EXPECT_EQ(jsonAt(json, at + ".rows"), std::to_string(c.statements[i].second)) << json;
        }
        EXPECT_EQ(jsonTypeAt(json, "$.statements[" + std::to_string(c.statements.size()) + "]"), "") << json;
    }
}

}  // namespace
