// The batch runner: report format, log and error files, status codes.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <regex>
#include <string>
#include <thread>

#include "runner/sqliteq.h"
#include "tests/support/sql_fixture.h"

namespace ledgrix {
namespace {

using testing::readFile;

// One run in a fresh directory: stem dir/test.qvx, report dir/out.tab.
class Runner : public ::testing::Test {
protected:
    // Each test gets its own temporary directory, so the report, log, error file and database of
    // one test never meet those of another.
    void SetUp() override { dir = testing::makeTempDir(); }
    int run(const std::string& sqlText, const std::string& db = "") {
        // An empty db argument selects the default data.db in the test directory; tests that need
        // an unopenable or foreign database pass their own path.
        return SQLiteQ(dir + "/test.qvx", sqlText, report(), db.empty() ? dbPath() : db, 9999999);
    }
    std::string dbPath() const { return dir + "/data.db"; }
    std::string report() const { return dir + "/out.tab"; }
    // The log and error files sit next to the stem, with its three-character extension replaced by
    // .log and .err.
    std::string log() const { return readFile(dir + "/test.log"); }
    std::string errors() const { return readFile(dir + "/test.err"); }
    std::string dir;
};

// A ctime stamp with its line feed: "Sat Dec 12 21:07:19 2026\n".
const std::string kStamp = "[A-Z][a-z]{2} [A-Z][a-z]{2} [ 0-9][0-9] [0-9]{2}:[0-9]{2}:[0-9]{2} [0-9]{4}\n";

// Both -1 and 1 read ERR_OTHER, so a code outside the named ones falls back to that text.
TEST(RunStatus, TextsForEveryCode) {
    const struct {
        int code;
        const char* text;
    } cases[] = {{0, "OK"},       {-2, "ERR_FILE"}, {-3, "ERR_LOG"},   {-4, "ERR_DB"},
                 {-5, "ERR_OUT"}, {-6, "ERR_SQL"},  {-1, "ERR_OTHER"}, {1, "ERR_OTHER"}};
    for (const auto& c : cases) EXPECT_STREQ(statusText(c.code), c.text) << c.code;
}

// Only an extension of exactly three characters after the last dot of the last path part is
// replaced. Characters are counted, not bytes: "x.€€€" is eleven bytes yet has a three-character
// extension. A dot inside a directory name, as in "dir.d/run.qvx", does not count as an extension.
TEST(DerivedFileName, ReplacesAnExtensionOfThreeCharacters) {
    const struct {
        const char* stem;
        const char* log;  // null: the stem is refused
    } cases[] = {
        {"test.qvx", "test.log"},
        {"/a/b/run1.qvx", "/a/b/run1.log"},
        {"x.\u20ac\u20ac\u20ac", "x.log"},      // three characters of three bytes each
        {"r\u00e9sum\u00e9.qvx", "r\u00e9sum\u00e9.log"},
        {"dir.d/run.qvx", "dir.d/run.log"},
        {"x\u20ac\u20ac", nullptr},              // cut by bytes gave a broken name
        {"ab\u20ac", nullptr},
        {"abcd", nullptr},                       // gave the hidden ".log"
        {"ab", nullptr},
        {".qvx", nullptr},
        {"logs/run", nullptr},                   // gave logs.log in the current folder
        {"runs/stem/zz", nullptr},               // gave runs/ste.log
        {"run.tar.gz", nullptr},
        {"a.b.c", nullptr},
        {"x.\xe2\x82q", nullptr},                // not UTF-8
        {"run.qvx/", nullptr},
        {"", nullptr},
    };
    for (const auto& c : cases) {
        // A stem is refused exactly when the table gives it no log name, and only accepted stems
        // are derived.
        EXPECT_EQ(logStemProblem(c.stem).has_value(), c.log == nullptr) << c.stem;
        if (c.log != nullptr) {
            EXPECT_EQ(derivedFileName(c.stem, ".log"), c.log) << c.stem;
        }
    }
    EXPECT_EQ(derivedFileName("test.qvx", ".err"), "test.err");
}

TEST_F(Runner, RenderingOfEveryKindOfValue) {
    ASSERT_EQ(run("SELECT 4.0, 0.1+0.2, 1e20, 7, NULL, 'a%sb'"), kRunOk);
    // The header holds each column's expression text as written, and the row holds its rendered
    // value. The real 4.0 prints as 4, 0.1+0.2 prints as 0.3, 1e20 prints as 1e+20 and NULL prints
    // as (null). The %s inside the string is written unchanged.
    EXPECT_EQ(readFile(report()), "4.0\t0.1+0.2\t1e20\t7\tNULL\t'a%sb'\n4\t0.3\t1e+20\t7\t(null)\ta%sb\n");
}

TEST_F(Runner, TwoColumnsTwoRowsAndTheCompleteLog) {
    const std::string sqlText =
        "CREATE TABLE t(a, b); INSERT INTO t VALUES (1, 'x'), (2, NULL); SELECT a, b FROM t;";
    ASSERT_EQ(run(sqlText), kRunOk);
    EXPECT_EQ(readFile(report()), "a\tb\n1\tx\n2\t(null)\n");
    // The log must match whole: a start stamp, the SQL echoed verbatim, the row count and an end
    // stamp. Escaping ( ) * . lets the SQL text match literally; this SQL holds no other regex
    // metacharacters.
    EXPECT_TRUE(std::regex_match(log(), std::regex("Start SQLite process: " + kStamp + "process SQL: " +
                                                   std::regex_replace(sqlText, std::regex("[()*.]"), "\\$&") +
                                                   "\nAffected rows 2\nEnd SQLite process: " + kStamp)))
        << log();
    // A successful run still writes one stamped line to the error file.
    EXPECT_TRUE(std::regex_match(errors(), std::regex("Normal end of process, no errors: " + kStamp))) << errors();
}

TEST_F(Runner, StatementsWithoutRowsLeaveAnEmptyReport) {
    ASSERT_EQ(run("CREATE TABLE t(a); INSERT INTO t VALUES (1);"), kRunOk);
    // The report file exists but has size zero: it is created even when no statement returns a
    // row.
    struct stat info {};
    ASSERT_EQ(stat(report().c_str(), &info), 0);
    EXPECT_EQ(info.st_size, 0);
    // The count is rows written to the report, so CREATE and INSERT leave it at 0.
    EXPECT_NE(log().find("Affected rows 0\n"), std::string::npos);
}

TEST_F(Runner, OneHeaderForAllStatementsOfARun) {
    // Only the first row-returning statement supplies the header; the names of later columns
    // (other, 3, 4) never appear. Rows of different widths share the one report, and the count
    // adds up across statements: 1+1+1 = 3.
    ASSERT_EQ(run("SELECT 1 AS one, 2 AS two; SELECT 'x' AS other; SELECT 3, 4"), kRunOk);
    EXPECT_EQ(readFile(report()), "one\ttwo\n1\t2\nx\n3\t4\n");
    EXPECT_NE(log().find("Affected rows 3\n"), std::string::npos);
}

TEST_F(Runner, ErrorInTheMiddleStatementStopsTheRun) {
    // The rows of the first SELECT stay in the report and the third statement never runs. The log
    // still ends normally with its count of 1.
    EXPECT_EQ(run("SELECT 1 AS a; SELEC 2; SELECT 3;"), kRunStatement);
    EXPECT_EQ(readFile(report()), "a\n1\n");
    EXPECT_EQ(errors(), "Error: near \"SELEC\": syntax error\nDatabase: " + dbPath() + "\n");
    EXPECT_NE(log().find("Affected rows 1\nEnd SQLite process: "), std::string::npos);
}

TEST_F(Runner, MissingTableInANewDatabase) {
    EXPECT_EQ(run("SELECT * FROM nothere"), kRunStatement);
    EXPECT_EQ(errors(), "Error: no such table: nothere\nDatabase: " + dbPath() + "\n");
    // Opening a missing database in an existing directory creates it, so the failure comes from
    // the query, not from the open.
    EXPECT_TRUE(std::ifstream(dbPath()).good());  // the engine created the file
}

TEST_F(Runner, PercentSignsAreWrittenUnchanged) {
    // Percent signs pass unchanged through column names, values and the engine's error text.
    EXPECT_EQ(run("SELECT '100%' AS \"p%d\"; SELECT * FROM \"a%sb%n\""), kRunStatement);
    EXPECT_EQ(readFile(report()), "p%d\n100%\n");
    EXPECT_EQ(errors(), "Error: no such table: a%sb%n\nDatabase: " + dbPath() + "\n");
}

TEST_F(Runner, TabsAndLineFeedsInValuesAreNotEscaped) {
    ASSERT_EQ(run("SELECT 'a' || char(9) || 'b', 'c' || char(10) || 'd'"), kRunOk);
    const std::string text = readFile(report());
    // The header line is skipped. Values with a tab and a line feed are written raw: "a\tb" then
    // "c\nd" give "a\tb\tc\nd\n".
    EXPECT_EQ(text.substr(text.find('\n') + 1), "a\tb\tc\nd\n");
}

TEST_F(Runner, LongValuesAndLinesAreWrittenWhole) {
    // The printf precision of 20000 builds a 20000-character value, which must arrive whole,
    // together with its length column.
    ASSERT_EQ(run("SELECT length(x), x FROM (SELECT printf('%.20000c', 'z') AS x)"), kRunOk);
    EXPECT_EQ(readFile(report()), "length(x)\tx\n20000\t" + std::string(20000, 'z') + "\n");
}

TEST_F(Runner, TwoRunsInARowEachWithItsOwnHeaderAndCount) {
    ASSERT_EQ(run("CREATE TABLE t(a); INSERT INTO t VALUES (1), (2), (3); SELECT a FROM t"), kRunOk);
    EXPECT_EQ(readFile(report()), "a\n1\n2\n3\n");
    // The second run replaces the report instead of appending to it. Its own count, 2, is found in
    // the log, while the first run counted 3.
    ASSERT_EQ(run("SELECT a * 10 AS b FROM t WHERE a < 3"), kRunOk);
    EXPECT_EQ(readFile(report()), "b\n10\n20\n");
    EXPECT_NE(log().find("Affected rows 2\n"), std::string::npos);
}

// The parent directories do not exist, so even the engine's open fails.
TEST_F(Runner, DatabaseThatCannotBeOpened) {
    const std::string missing = dir + "/no/such/dir/x.db";
    EXPECT_EQ(run("SELECT 1", missing), kRunDatabase);
    // Each message on a line of its own, the system's reason with the
    // database's name, and the log's end line.
    const std::string line = "Couldn't open database - " + missing + ": No such file or directory\n";
    // The error file holds the engine's message, then the runner's own line with the system's
    // reason.
    EXPECT_EQ(errors(), "unable to open database file\n" + line);
    EXPECT_TRUE(std::regex_match(log(), std::regex("Start SQLite process: " + kStamp + "process SQL: SELECT 1\n"
                                                   "unable to open database file\n" +
                                                   std::regex_replace(line, std::regex("[.]"), "\\.") +
                                                   "SQLite process ended in error at: " + kStamp)))
        << log();
    // The database is opened before the report, so a failed open leaves no report behind.
    EXPECT_FALSE(std::ifstream(report()).good());  // the report is never opened
}

TEST_F(Runner, FileThatIsNoDatabase) {
    const std::string text = dir + "/notes.db";
    std::ofstream(text) << "these are notes, not a database, but long enough to look like a header\n"
                        << std::string(200, 'x');
    EXPECT_EQ(run("SELECT 1", text), kRunDatabase);
    // The open itself rejects a file without a valid header; unlike a missing path, there is no
    // system reason after the name.
    EXPECT_EQ(errors(), "file is not a database\nCouldn't open database - " + text + "\n");

    const std::string old = dir + "/old.db";
    // A file starting with the version 2 banner gets the engine's conversion hint. rfind with
    // position 0 checks only that the error text begins with it.
    std::ofstream(old) << "** This file contains an SQLite 2.1 database **" << std::string(1024, '\0');
    EXPECT_EQ(run("SELECT 1", old), kRunDatabase);
    EXPECT_EQ(errors().rfind("file is not a database (it is an SQLite 2 database; convert it to SQLite 3 first)", 0), 0u)
        << errors();
}

TEST_F(Runner, ReportInAMissingDirectory) {
    const std::string target = dir + "/missing/out.tab";
    // The report is opened after the database, so this failure happens while the connection is
    // open.
    EXPECT_EQ(SQLiteQ(dir + "/test.qvx", "SELECT 1", target, dbPath(), 9999999), kRunReport);
    EXPECT_TRUE(std::regex_match(errors(), std::regex("Can't open query results file " + target +
                                                      ": No such file or directory"
                                                      "\nSQLite process ended in error at: " + kStamp)))
        << errors();
    // The log also ends on the stamped error line.
    EXPECT_TRUE(std::regex_search(log(), std::regex("\nSQLite process ended in error at: " + kStamp + "$")));
    // The database was closed again: another connection can take it over.
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(dbPath().c_str(), &other), SQLITE_OK);
    // An exclusive transaction from a second connection succeeds only if the runner closed its
    // connection after the report failed.
    EXPECT_EQ(sqlite3_exec(other, "BEGIN EXCLUSIVE; COMMIT;", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(other);
}

TEST_F(Runner, ErrorAndLogFilesThatCannotBeOpened) {
    // The stem's directory is missing, so the error file cannot be created. The report stays
    // absent, since it is opened only after the error and log files.
    EXPECT_EQ(SQLiteQ(dir + "/none/test.qvx", "SELECT 1", report(), dbPath(), 1), kRunErrorFile);
    EXPECT_FALSE(std::ifstream(report()).good());

    // A directory where the log file should be.
    ASSERT_EQ(mkdir((dir + "/test.log").c_str(), 0700), 0);
    EXPECT_EQ(run("SELECT 1"), kRunLogFile);
    EXPECT_EQ(errors(), "Can't open log file " + dir + "/test.log: Is a directory\n");
    EXPECT_FALSE(std::ifstream(report()).good());
}

// The batch goes to the engine up to its NUL, statement by statement; handed
// the length of the rest of the text instead, the engine copies that rest
// for every statement (quadratic time), and refuses any rest longer than its
// statement-length limit even when every statement is short.
TEST(Batch, EachStatementIsCompiledWithoutTheRestOfTheText) {
    std::string message;
    const auto database = Database::open(":memory:", message);
    ASSERT_NE(database, nullptr) << message;
    // The engine's statement-length limit of 1000 is far below the whole batch of over 10000
    // bytes. Each single statement stays well under it.
    sqlite3_limit(database->handle(), SQLITE_LIMIT_SQL_LENGTH, 1000);
    std::string sqlText = "CREATE TABLE t(n);";
    for (int n = 0; n < 500; ++n) sqlText += " INSERT INTO t VALUES (" + std::to_string(n) + ");";
    sqlText += " SELECT count(*), sum(n) FROM t;";
    ASSERT_GT(sqlText.size(), 10000u);
    // The sink appends the first two columns of each row, separated by a space.
    struct Rows : RowSink {
        std::string text;
        void row(const ResultRow& row) override {
            row.appendValue(0, text);
            text += ' ';
            row.appendValue(1, text);
        }
    } rows;
    EXPECT_TRUE(database->execBatch(sqlText.c_str(), rows, message)) << message;
    // The 500 inserts of 0..499 give count 500 and sum 499*500/2 = 124750.
    EXPECT_EQ(rows.text, "500 124750");
}

// The window's road: SQLiteQ itself refuses outputs over its inputs, the
// SQL file it was given included, and opens nothing.
TEST_F(Runner, OutputsOverInputsAreRefusedBeforeAnythingIsOpened) {
    const std::string sqlFile = dir + "/q.sql";
    std::ofstream(sqlFile) << "SELECT 1";
    // This run creates the database, and removing its log and error file lets each refused case
    // show that none is recreated.
    ASSERT_EQ(run("CREATE TABLE t(a)"), kRunOk);
    std::remove((dir + "/test.log").c_str());
    std::remove((dir + "/test.err").c_str());
    const struct {
        std::string report;
        std::string message;
    } cases[] = {
        {sqlFile, "Refusing to run: the report " + sqlFile + " and the SQL file " + sqlFile + " are the same file"},
        {dbPath(), "Refusing to run: the report " + dbPath() + " and the database " + dbPath() + " are the same file"},
        {dir + "/test.err",
         "Refusing to run: the report " + dir + "/test.err and the error file " + dir + "/test.err are the same file"},
    };
    for (const auto& c : cases) {
        RunSummary summary;
        // The extended call passes a summary, no run control, and the SQL file to compare against
        // the report.
        EXPECT_EQ(SQLiteQ(dir + "/test.qvx", "SELECT 1", c.report, dbPath(), 1, &summary, nullptr, sqlFile),
                  kRunReport);
        EXPECT_EQ(summary.message, c.message);
        // The summary marks the run untouched, and the SQL file keeps its content.
        EXPECT_TRUE(summary.untouched);
        EXPECT_EQ(readFile(sqlFile), "SELECT 1");
        EXPECT_FALSE(std::ifstream(dir + "/test.log").good());
        EXPECT_FALSE(std::ifstream(dir + "/test.err").good());
    }
}

// A stop asked before the run reaches its statements ends it as an
// interrupted statement, with every file closed whole.
TEST_F(Runner, AStopBeforeTheStatementsEndsTheRunAsInterrupted) {
    RunControl control;
    // The stop is requested before SQLiteQ starts, so the first statement already sees it.
    control.stop();
    RunSummary summary;
    EXPECT_EQ(SQLiteQ(dir + "/test.qvx", "SELECT 1", report(), dbPath(), 1, &summary, &control), kRunStatement);
    EXPECT_EQ(summary.message, "interrupted");
    EXPECT_EQ(errors(), "Error: interrupted\nDatabase: " + dbPath() + "\n");
    // The files are still finished normally: a count of 0 and the end line in the log.
    EXPECT_NE(log().find("Affected rows 0\nEnd SQLite process: "), std::string::npos);
}

TEST_F(Runner, ReportThatCannotBeWrittenCompletelyIsNoSuccess) {
    // /dev/full opens, but every write fails with "No space left on device".
    EXPECT_EQ(SQLiteQ(dir + "/test.qvx", "SELECT 1 AS a", "/dev/full", dbPath(), 1), kRunReport);
    // The error file holds only the write failure, with neither the normal end line nor a stamped
    // error line.
    EXPECT_EQ(errors(), "Can't write query results file /dev/full: No space left on device\n");
    EXPECT_EQ(errors().find("Normal end"), std::string::npos);
}

TEST_F(Runner, LockedDatabaseIsWaitedFor) {
    ASSERT_EQ(run("CREATE TABLE t(a); INSERT INTO t VALUES (42);"), kRunOk);
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(dbPath().c_str(), &other), SQLITE_OK);
    // The second connection holds an exclusive lock together with an uncommitted row, 43, for
    // about 600 ms.
    ASSERT_EQ(sqlite3_exec(other, "BEGIN EXCLUSIVE; INSERT INTO t VALUES (43);", nullptr, nullptr, nullptr),
              SQLITE_OK);
    std::thread release([other] {
        std::this_thread::sleep_for(std::chrono::milliseconds(600));
        sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr);
    });
    const int status = run("SELECT count(*) AS n FROM t");
    // The thread is joined before close, so its COMMIT ends before the handle is freed.
    release.join();
    sqlite3_close(other);
    EXPECT_EQ(status, kRunOk) << errors();
    // The count of 2 shows that the run waited until the lock was released and saw the committed
    // row.
    EXPECT_EQ(readFile(report()), "n\n2\n");
}

}  // namespace
}  // namespace ledgrix
