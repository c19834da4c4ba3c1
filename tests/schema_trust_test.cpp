// A database from elsewhere cannot run the library's heavy machinery behind
// the user's back: its views and triggers may not call similar_pairs, may
// call the plain functions (also where the host distrusts schemas), and may
// call rand and ranuni only where the host trusts them. Through ledgrix-run
// and through the sqlite3 shell with the extension, on a hostile database.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <sys/wait.h>

#include "tests/support/sql_fixture.h"

namespace ledgrix {
namespace {

using testing::readFile;
using testing::runCli;

// The hostile database: views that run the fuzzy join (item by item the
// crash reported against earlier builds: a correlated call, a view that
// reads itself), a trigger that runs it on every insert, and views of plain
// functions.
const char kHostileSchema[] =
    "CREATE TABLE vendors(id, name);"
    "INSERT INTO vendors VALUES (1, 'Northwind Traders'), (2, 'Nortwind Traders'), (3, 'Eastgate Hotels');"
    "CREATE VIEW vendor_summary AS SELECT max(p.text1) AS m FROM (SELECT 1 AS d UNION ALL SELECT 2 UNION ALL SELECT 3) q,"
    " similar_pairs('SELECT id, name FROM vendors', q.d) p;"
    "CREATE VIEW self_view AS SELECT id1 AS id, text1 AS t FROM similar_pairs("
    "'SELECT id, t FROM self_view UNION ALL VALUES (1, ''a''), (2, ''b'')', 1);"
    "CREATE TABLE log(n);"
    "CREATE TRIGGER spy AFTER INSERT ON vendors BEGIN"
    " INSERT INTO log SELECT count(*) FROM similar_pairs('SELECT id, name FROM vendors', 3); END;"
    "CREATE VIEW plain AS SELECT digit_group(4937.25, 'C2') AS c, ld('kitten', 'sitting') AS d,"
    " (SELECT sigma(id) FROM vendors) AS s, normalize_name('  ACME  Corp ') AS n;"
    "CREATE VIEW draws AS SELECT rand(0) >= 0 AS drawn;";

// A database file made by ledgrix-run (which creates views and triggers
// whatever they call), in its own folder.
std::string makeHostileDatabase() {
    const std::string dir = testing::makeTempDir();
    const std::string path = dir + "/received.db";
    const auto made = runCli(kHostileSchema, path);
    EXPECT_EQ(made.exitCode, 0) << made.stderrText;
    return path;
}

const char kUnsafe[] = "unsafe use of virtual table \"similar_pairs\"";

TEST(HostileDatabase, TheRunnerRefusesTheJoinInViewsAndTriggersAndChangesNothing) {
    const std::string db = makeHostileDatabase();
    const struct {
        const char* sql;
        int exitCode;
        std::string report;  // "" when the statement fails
        std::string error;   // the error file's first line; "" when none
    } cases[] = {
        {"SELECT * FROM vendor_summary;", 6, "", std::string("Error: ") + kUnsafe},
        {"SELECT count(*) FROM self_view;", 6, "", std::string("Error: ") + kUnsafe},
        {"INSERT INTO vendors VALUES (4, 'Northwind Trader');", 6, "", std::string("Error: ") + kUnsafe},
        {"SELECT * FROM plain;", 0, "c\td\ts\tn\n25\t3\t1\tacme\n", ""},
        {"SELECT * FROM draws;", 0, "drawn\n1\n", ""},
    };
    for (const auto& c : cases) {
        const std::string before = readFile(db);
        const auto run = runCli(c.sql, db);
        EXPECT_EQ(run.exitCode, c.exitCode) << c.sql << ": " << run.stderrText;
        EXPECT_EQ(run.report, c.report) << c.sql;
        const std::string firstLine = run.errors.substr(0, run.errors.find('\n'));
        if (c.error.empty()) {
            EXPECT_EQ(run.errors.find("Error"), std::string::npos) << c.sql << ": " << run.errors;
        } else {
            EXPECT_EQ(firstLine, c.error) << c.sql;
        }
        EXPECT_EQ(readFile(db), before) << c.sql << ": the database changed";
    }
}

struct Shell {
    int exitCode;
    std::string out;
    std::string err;
};

Shell shell(const std::string& db, const std::string& sql) {
    const std::string dir = testing::makeTempDir();
    std::string stem = LEDGRIX_EXTENSION_PATH;
    stem.resize(stem.size() - 3);
    const std::string command = testing::extensionHost("sqlite3 -bail -cmd '.load " + stem + "' '" + db + "' \"" + sql +
                                                       "\" >'" + dir + "/out' 2>'" + dir + "/err'");
    const int status = std::system(command.c_str());
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, readFile(dir + "/out"), readFile(dir + "/err")};
}

TEST(HostileDatabase, TheExtensionRefusesTheJoinAndDistrustfulHostsStillGetThePlainFunctions) {
    const std::string db = makeHostileDatabase();
    const struct {
        const char* sql;
        int exitCode;
        std::string out;
        std::string errorPart;  // in standard error; "" when none
    } cases[] = {
        {"SELECT * FROM vendor_summary;", 1, "", kUnsafe},
        {"SELECT count(*) FROM self_view;", 1, "", kUnsafe},
        {"SELECT * FROM plain;", 0, "25|3|1.0|acme\n", ""},
        {"SELECT * FROM draws;", 0, "1\n", ""},
        // A host that distrusts schemas: plain functions still work there,
        // rand does not (it moves the process's generator).
        {"PRAGMA trusted_schema=OFF; SELECT * FROM plain;", 0, "25|3|1.0|acme\n", ""},
        {"PRAGMA trusted_schema=OFF; SELECT * FROM draws;", 1, "", "unsafe use of rand()"},
        {"PRAGMA trusted_schema=OFF; SELECT * FROM vendor_summary;", 1, "", kUnsafe},
        // Typed by the user, the join runs.
        {"SELECT count(*) FROM similar_pairs('SELECT id, name FROM vendors', 1);", 0, "1\n", ""},
    };
    for (const auto& c : cases) {
        const std::string before = readFile(db);
        const Shell run = shell(db, c.sql);
        EXPECT_EQ(run.exitCode, c.exitCode) << c.sql << ": " << run.err;
        EXPECT_EQ(run.out, c.out) << c.sql;
        if (c.errorPart.empty()) {
            EXPECT_EQ(run.err, "") << c.sql;
        } else {
            EXPECT_NE(run.err.find(c.errorPart), std::string::npos) << c.sql << ": " << run.err;
        }
        EXPECT_EQ(readFile(db), before) << c.sql << ": the database changed";
    }
}

}  // namespace
}  // namespace ledgrix
