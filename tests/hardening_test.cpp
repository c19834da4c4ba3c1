// ledgrix-run against hostile and careless input: no operand, SQL text or
// signal may destroy a file, crash the run or hang it. Each case gives the
// exit code, standard error, and the bytes of every file in the run's
// directory before and after.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/run_dir.h"
#include "tests/support/sql_fixture.h"

namespace {

namespace fs = std::filesystem;
using ledgrix::testing::makeTempDir;
using ledgrix::testing::readFile;

using ledgrix::testing::makeLedger;
using ledgrix::testing::Outcome;
using ledgrix::testing::runIn;
using ledgrix::testing::snapshot;
using ledgrix::testing::Snapshot;
using ledgrix::testing::spawnRun;
using ledgrix::testing::waitForText;
using ledgrix::testing::writeFile;

// The tail that every refused case in SameFile expects after its own reason line. It carries the
// ERR_OUT tag, so it fits only refusals about outputs. The Lock and Signal tests spell out their
// ERR_LOG tail in full.
const std::string kNothingChanged = "ERR_OUT\nledgrix-run: nothing run, no file changed\n";

// A ctime stamp with its line feed.
const std::string kStamp = "[A-Z][a-z]{2} [A-Z][a-z]{2} [ 0-9][0-9] [0-9]{2}:[0-9]{2}:[0-9]{2} [0-9]{4}\n";

// ---- outputs that would overwrite an input, another output or a database ----

TEST(SameFile, RunsWhoseOutputsWouldOverwriteAFileAreRefusedAndChangeNothing) {
    // Each case gives the operands passed to runIn and the exact reason line expected before
    // kNothingChanged. A log stem swaps its extension: "--log-stem data.qvx" gives the log file
    // data.log and the error file data.err. Without the option the files are test.log and
    // test.err. The cases require the same-file check to see through "./sub/../", hard links,
    // symbolic links and an error file that does not exist yet.
    const struct {
        const char* what;
        const char* args;
        const char* message;
    } cases[] = {
        {"database and report swapped", "q.sql report.tab ledger.db",
         "Refusing to run: the report ledger.db is an SQLite database\n"},
        {"report over the log", "q.sql ledger.db test.log",
         "Refusing to run: the report test.log and the log file test.log are the same file\n"},
        {"report over the SQL file", "q.sql ledger.db q.sql",
         "Refusing to run: the report q.sql and the SQL file q.sql are the same file\n"},
        {"report over the database by another name", "q.sql ledger.db ./sub/../ledger.db",
         "Refusing to run: the report ./sub/../ledger.db and the database ledger.db are the same file\n"},
        {"report over a hard link of the SQL file", "q.sql ledger.db hard.sql",
         "Refusing to run: the report hard.sql and the SQL file q.sql are the same file\n"},
        {"report through a symbolic link to the error file", "q.sql ledger.db link.tab",
         "Refusing to run: the report link.tab and the error file test.err are the same file\n"},
        {"report over an error file still to be created", "--log-stem new.qvx q.sql ledger.db sub/../new.err",
         "Refusing to run: the report sub/../new.err and the error file new.err are the same file\n"},
        {"log file over the database", "--log-stem data.qvx q.sql data.log out.tab",
         "Refusing to run: the log file data.log and the database data.log are the same file\n"},
        {"error file over the SQL file", "--log-stem q.qvx q.err ledger.db out.tab",
         "Refusing to run: the error file q.err and the SQL file q.err are the same file\n"},
        {"report over a database of another name", "q.sql other.db copy.db",
         "Refusing to run: the report copy.db is an SQLite database\n"},
    };
    // A fresh directory per case means no file left by an earlier case can change the outcome.
    for (const auto& c : cases) {
        const std::string dir = makeTempDir();
        makeLedger(dir + "/ledger.db");
        makeLedger(dir + "/copy.db");
        // data.log is made an SQLite ledger so that, under the stem data.qvx, the log file and the
        // database given as data.log are one file.
        makeLedger(dir + "/data.log");
        writeFile(dir + "/q.sql", "SELECT 1 AS one;");
        // q.err holds SQL so that, under the stem q.qvx, it can be passed as the SQL file while
        // also being the error file.
        writeFile(dir + "/q.err", "SELECT 2 AS two;");
        writeFile(dir + "/test.log", "the last run's log\n");
        writeFile(dir + "/test.err", "the last run's errors\n");
        fs::create_directory(dir + "/sub");
        // hard.sql shares q.sql's inode under another name, and link.tab is a relative symbolic
        // link that resolves to test.err inside the same directory.
        fs::create_hard_link(dir + "/q.sql", dir + "/hard.sql");
        fs::create_symlink("test.err", dir + "/link.tab");
        // The snapshot is taken after all setup, so equality afterwards means no file was created,
        // removed or rewritten. That includes new.err, which must not be created.
        const Snapshot before = snapshot(dir);
        const Outcome outcome = runIn(dir, c.args);
        // Exit code 5 goes with the ERR_OUT tag, here and in the Messages case whose report is a
        // directory.
        EXPECT_EQ(outcome.exitCode, 5) << c.what;
        EXPECT_EQ(outcome.stderrText, c.message + kNothingChanged) << c.what;
        EXPECT_EQ(snapshot(dir), before) << c.what;
    }
}

// The expected report "n\n3\n" assumes the ledger from makeLedger holds three rows in t. "Affected
// rows 1" is the log's count of the one row written.
TEST(SameFile, DistinctFilesStillRun) {
    // A report over an existing file that is no database, and a log stem in
    // another directory, are ordinary runs.
    const std::string dir = makeTempDir();
    makeLedger(dir + "/ledger.db");
    writeFile(dir + "/q.sql", "SELECT count(*) AS n FROM t;");
    writeFile(dir + "/old.tab", "an old report\n");
    fs::create_directory(dir + "/logs");
    // The stem logs/run.qvx puts the log at logs/run.log. old.tab is overwritten because it is not
    // a database.
    const Outcome outcome = runIn(dir, "--log-stem logs/run.qvx q.sql ledger.db old.tab");
    EXPECT_EQ(outcome.exitCode, 0) << outcome.stderrText;
    EXPECT_EQ(readFile(dir + "/old.tab"), "n\n3\n");
    EXPECT_NE(readFile(dir + "/logs/run.log").find("Affected rows 1\n"), std::string::npos);
}

// ---- SQL files that cannot be read whole ------------------------------------

TEST(SqlFile, NulBytesAndUnreadableFilesAreUsageErrorsThatTouchNothing) {
    // redirect is passed to runIn with the operands. "<nul.sql" feeds the file on standard input,
    // and "<&-" closes standard input. The SQL operand "-" reads standard input.
    const struct {
        const char* what;
        const char* args;
        const char* redirect;
        const char* message;
    } cases[] = {
        {"NUL byte", "nul.sql ledger.db report.tab", "",
         "ledgrix-run: SQL file nul.sql holds a NUL byte at offset 9\n"},
        {"NUL byte on standard input", "- ledger.db report.tab", "<nul.sql",
         "ledgrix-run: the SQL text from standard input holds a NUL byte at offset 9\n"},
        {"a directory", "adir ledger.db report.tab", "",
         "ledgrix-run: can't read SQL file adir: Is a directory\n"},
        {"standard input closed", "- ledger.db report.tab", "<&-",
         "ledgrix-run: can't read the SQL text from standard input: Bad file descriptor\n"},
        {"a missing file", "none.sql ledger.db report.tab", "",
         "ledgrix-run: can't read SQL file none.sql: No such file or directory\n"},
    };
    for (const auto& c : cases) {
        const std::string dir = makeTempDir();
        makeLedger(dir + "/ledger.db");
        // The explicit length 24 is needed because the literal holds a NUL, and std::string would
        // stop there without it. "SELECT 1;" is 9 bytes, so the NUL is at offset 9, which is the
        // offset named in both NUL messages.
        writeFile(dir + "/nul.sql", std::string("SELECT 1;\0DELETE FROM t;", 24));
        writeFile(dir + "/report.tab", "the last report\n");
        writeFile(dir + "/test.log", "the last run's log\n");
        fs::create_directory(dir + "/adir");
        const Snapshot before = snapshot(dir);
        const Outcome outcome = runIn(dir, c.args, c.redirect);
        // Exit code 64 is used for each of these read failures, and the reason line is followed by
        // the full usage text.
        EXPECT_EQ(outcome.exitCode, 64) << c.what;
        EXPECT_EQ(outcome.stderrText, std::string(c.message) +
                                          "usage: ledgrix-run [--log-stem STEM] [--engine sqlite|duckdb|postgres] [--threads N] [--trace]\n"
                                          "                   [--manifest FILE] [--paper FILE.html [--paper-rows N]] SQLFILE DATABASE REPORT\n"
                                          "       ledgrix-run --verify FILE\n")
            << c.what;
        // The snapshot being unchanged shows that the ledger, report.tab and test.log keep their
        // bytes. In particular the DELETE after the NUL never ran.
        EXPECT_EQ(snapshot(dir), before) << c.what;
    }
}

// ---- SQL text that reaches the engine's dangerous corners --------------------

TEST(SqlText, TokenizerAddressesAndSchemaWritesAreRefused) {
    // runCli takes only SQL text, and its errors name the database test.db. Exit code 6 goes with
    // a failing statement whose reason is written to the error file. Reading a tokenizer's address
    // must succeed but yield an empty value. The porter case checks that ordinary full-text search
    // still works, since MATCH 'run' finds 'running' through stemming.
    const struct {
        const char* what;
        const char* sql;
        int exitCode;
        const char* report;
        const char* errors;
    } cases[] = {
        {"installing a tokenizer at an address",
         "SELECT fts3_tokenizer('evil', x'4141414141414141'); CREATE VIRTUAL TABLE f USING fts3(body, tokenize=evil);",
         6, "", "Error: fts3tokenize disabled\nDatabase: test.db\n"},
        {"reading a tokenizer's address", "SELECT hex(fts3_tokenizer('simple')) AS address;", 0, "address\n\n",
         nullptr},
        {"the built-in tokenizers still work",
         "CREATE VIRTUAL TABLE f USING fts3(body, tokenize=porter); INSERT INTO f VALUES ('running');"
         " SELECT body FROM f WHERE body MATCH 'run';",
         0, "body\nrunning\n", nullptr},
        {"writing the schema", "PRAGMA writable_schema = ON; UPDATE sqlite_master SET sql = 'x';", 6, "",
         "Error: table sqlite_master may not be modified\nDatabase: test.db\n"},
    };
    for (const auto& c : cases) {
        const auto run = ledgrix::testing::runCli(c.sql);
        EXPECT_EQ(run.exitCode, c.exitCode) << c.what << ": " << run.stderrText;
        EXPECT_EQ(run.report, c.report) << c.what;
        // A null errors entry leaves the error file unchecked for that case.
        if (c.errors != nullptr) {
            EXPECT_EQ(run.errors, c.errors) << c.what;
        }
    }
}

// The cases bracket a limit of 65536 output bytes. '%065536Y' pads the year to exactly 65536
// characters and passes, while '%065537Y' is refused. printf('%.65536c', 'x') builds a format of
// 65536 literal x's that pass through unchanged; one more is refused. Widths of 999999999 and
// 2147483647, the largest 32-bit int, must fail with the same message.
TEST(SqlText, FormattedTimesAreCappedBeforeAnythingIsAllocated) {
    const struct {
        const char* sql;
        int exitCode;
        const char* report;
        const char* errors;
    } cases[] = {
        {"SELECT format_gmtime(0, '%0999999999Y')", 6, "", "Error: format_gmtime result too long\n"},
        {"SELECT format_gmtime(0, '%2147483647Y')", 6, "", "Error: format_gmtime result too long\n"},
        {"SELECT format_localtime(0, '%0999999999Y')", 6, "", "Error: format_localtime result too long\n"},
        {"SELECT length(format_gmtime(0, '%065536Y')) AS n", 0, "n\n65536\n", nullptr},
        {"SELECT format_gmtime(0, '%065537Y')", 6, "", "Error: format_gmtime result too long\n"},
        {"SELECT length(format_gmtime(0, printf('%.65536c', 'x'))) AS n", 0, "n\n65536\n", nullptr},
        {"SELECT format_gmtime(0, printf('%.65537c', 'x'))", 6, "", "Error: format_gmtime result too long\n"},
    };
    for (const auto& c : cases) {
        const auto run = ledgrix::testing::runCli(c.sql);
        EXPECT_EQ(run.exitCode, c.exitCode) << c.sql << ": " << run.stderrText;
        EXPECT_EQ(run.report, c.report) << c.sql;
        if (c.errors != nullptr) {
            // Every expected error here is followed by the line naming the database.
            EXPECT_EQ(run.errors, std::string(c.errors) + "Database: test.db\n") << c.sql;
        }
    }
}

// ---- failed system calls: the reason, whole lines, the log's end line --------

TEST(Messages, EveryFailureNamesTheSystemsReasonOnLinesOfTheirOwn) {
    // All three texts are regular expressions: parentheses are escaped, and STAMP stands for a
    // ctime stamp. The exit codes pair with tags: 4 ERR_DB, 5 ERR_OUT, 3 ERR_LOG, 2 ERR_FILE. Only
    // the error-file failure says nothing was run. The other cases point to an error file that was
    // opened.
    const struct {
        const char* what;
        const char* args;
        int exitCode;
        const char* stderrText;  // regular expression
        const char* errors;      // regular expression; null: no error file
        const char* log;         // regular expression; null: no log file
    } cases[] = {
        {"database is a directory", "q.sql adir out.tab", 4,
         "Unable to open database: unable to open database file\nERR_DB\n"
         "ledgrix-run: unable to open database file: Is a directory \\(0 rows written; see test.err\\)\n",
         "unable to open database file\nCouldn't open database - adir: Is a directory\n",
         "Start SQLite process: STAMPprocess SQL: SELECT 1 AS one;\nunable to open database file\n"
         "Couldn't open database - adir: Is a directory\nSQLite process ended in error at: STAMP"},
        {"report is a directory", "q.sql ledger.db adir", 5,
         "ERR_OUT\nledgrix-run: Can't open query results file adir: Is a directory \\(0 rows written; see test.err\\)\n",
         "Can't open query results file adir: Is a directory\nSQLite process ended in error at: STAMP",
         "Start SQLite process: STAMPprocess SQL: SELECT 1 AS one;\nSQLite process ended in error at: STAMP"},
        {"log file is a directory", "--log-stem ldir.qvx q.sql ledger.db out.tab", 3,
         "ERR_LOG\nledgrix-run: Can't open log file ldir.log: Is a directory \\(0 rows written; see ldir.err\\)\n",
         nullptr, nullptr},
        {"error file is a directory", "--log-stem edir.qvx q.sql ledger.db out.tab", 2,
         "Can't open error file edir.err: Is a directory\nERR_FILE\nledgrix-run: nothing run, no file changed\n",
         nullptr, nullptr},
    };
    for (const auto& c : cases) {
        const std::string dir = makeTempDir();
        makeLedger(dir + "/ledger.db");
        writeFile(dir + "/q.sql", "SELECT 1 AS one;");
        // These directories sit where the database, the log file of stem ldir and the error file
        // of stem edir would be opened.
        for (const char* d : {"adir", "ldir.log", "edir.err"}) fs::create_directory(dir + "/" + d);
        const Outcome outcome = runIn(dir, c.args);
        EXPECT_EQ(outcome.exitCode, c.exitCode) << c.what;
        // Each STAMP is replaced by kStamp before compiling. regex_match must cover the whole
        // text, so any extra or missing line fails the case.
        auto pattern = [](const char* text) {
            return std::regex(std::regex_replace(text, std::regex("STAMP"), kStamp));
        };
        EXPECT_TRUE(std::regex_match(outcome.stderrText, pattern(c.stderrText))) << c.what << ":\n" << outcome.stderrText;
        // Only the ldir case uses another stem. The edir case checks neither file, so the default
        // test stem serves the rest.
        const std::string stem = std::string(c.args).find("ldir") != std::string::npos ? "ldir" : "test";
        if (c.errors != nullptr) {
            const std::string errors = readFile(dir + "/" + stem + ".err");
            EXPECT_TRUE(std::regex_match(errors, pattern(c.errors))) << c.what << ":\n" << errors;
        }
        if (c.log != nullptr) {
            const std::string log = readFile(dir + "/" + stem + ".log");
            EXPECT_TRUE(std::regex_match(log, pattern(c.log))) << c.what << ":\n" << log;
        }
    }
    // The log file that could not be opened: its reason is in the error file.
    const std::string dir = makeTempDir();
    fs::create_directory(dir + "/ldir.log");
    writeFile(dir + "/q.sql", "SELECT 1;");
    EXPECT_EQ(runIn(dir, "--log-stem ldir.qvx q.sql ledger.db out.tab").exitCode, 3);
    EXPECT_EQ(readFile(dir + "/ldir.err"), "Can't open log file ldir.log: Is a directory\n");
}

// ---- two runs with the same log and error files ------------------------------

TEST(Lock, ARunFindingTheLogOrErrorFileLockedFailsAtOnceAndChangesNothing) {
    // Each file is locked in turn. The expected stderr names test.log in both cases.
    for (const char* locked : {"test.log", "test.err"}) {
        const std::string dir = makeTempDir();
        makeLedger(dir + "/ledger.db");
        writeFile(dir + "/q.sql", "DELETE FROM t; SELECT 1;");
        writeFile(dir + "/test.log", "the other run's log\n");
        writeFile(dir + "/test.err", "the other run's errors\n");
        // Read access is enough for flock. The lock belongs to this open file description, so the
        // run's own open of the file conflicts with it until the close below.
        const int fd = ::open((dir + "/" + locked).c_str(), O_RDONLY);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::flock(fd, LOCK_EX), 0);  // the other run
        const Snapshot before = snapshot(dir);
        const Outcome outcome = runIn(dir, "q.sql ledger.db report.tab");
        ::close(fd);
        EXPECT_EQ(outcome.exitCode, 3) << locked;
        EXPECT_EQ(outcome.stderrText, "Another run is using test.log\nERR_LOG\nledgrix-run: nothing run, no file changed\n")
            << locked;
        // The unchanged snapshot shows that "DELETE FROM t" never ran and both files kept the
        // other run's text.
        EXPECT_EQ(snapshot(dir), before) << locked;
    }
}

// ---- stopping a run with a signal --------------------------------------------

TEST(Signal, InterruptedRunsCloseEveryFileWholeAndExitWithTheSignal) {
    // Rows without end, each one "n<TAB>row": the run can only end by a signal.
    const std::string sql =
        "SELECT 'first' AS n, 'statement' AS what; "
        "WITH RECURSIVE c(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM c) SELECT n, 'row' FROM c;";
    // The expected exit code is 128 plus the signal number: SIGINT 2 gives 130, and SIGTERM 15
    // gives 143.
    for (const auto& [signal, exitCode] : {std::pair{SIGINT, 130}, std::pair{SIGTERM, 143}}) {
        const std::string dir = makeTempDir();
        writeFile(dir + "/q.sql", sql);
        // test.db does not exist beforehand. The spawned run's standard error ends up in
        // stderr.txt, which is read at the end.
        const pid_t pid = spawnRun(dir, {"q.sql", "test.db", "report.tab"});
        ASSERT_GT(pid, 0);
        // The start and the SQL text are in the log before the statements run,
        // and the report fills.
        ASSERT_TRUE(waitForText(dir + "/test.log", "process SQL: " + sql + "\n")) << readFile(dir + "/test.log");
        ASSERT_TRUE(waitForText(dir + "/report.tab", "\t" + std::string("row\n")));
        kill(pid, signal);
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        // The run must catch the signal and exit, not be killed by it, while still reporting the
        // signal through its exit status.
        ASSERT_TRUE(WIFEXITED(status)) << "killed by signal " << WTERMSIG(status);
        EXPECT_EQ(WEXITSTATUS(status), exitCode);

        // Whole rows only, counted in the log.
        const std::string report = readFile(dir + "/report.tab");
        // rfind at position 0 is a starts-with check. Only the first statement's header is
        // expected; the recursive rows follow directly after its one row.
        ASSERT_EQ(report.rfind("n\twhat\nfirst\tstatement\n1\trow\n", 0), 0u);
        // A final line feed means the file ends on a whole row.
        EXPECT_EQ(report.back(), '\n');
        // rows counts every data row that matches, including the first statement's row. For
        // example, "first", "1\trow" and "2\trow" give 3. The walk stops at the first mismatch so
        // one bad line gives one failure.
        long rows = 0;
        std::size_t at = report.find('\n') + 1;
        for (long expected = 0; at < report.size(); ++expected) {
            const std::size_t end = report.find('\n', at);
            const std::string line = report.substr(at, end - at);
            EXPECT_EQ(line, expected == 0 ? "first\tstatement" : std::to_string(expected) + "\trow");
            if (line != (expected == 0 ? "first\tstatement" : std::to_string(expected) + "\trow")) break;
            ++rows;
            at = end + 1;
        }
        EXPECT_EQ(readFile(dir + "/test.err"), "Error: interrupted\nDatabase: test.db\n");
        // The whole log must match, with one count equal to rows and an ordinary end line, not an
        // end in error.
        EXPECT_TRUE(std::regex_match(readFile(dir + "/test.log"),
                                     std::regex("Start SQLite process: " + kStamp + "process SQL: [^\n]*\n" +
                                                "Affected rows " + std::to_string(rows) +
                                                "\nEnd SQLite process: " + kStamp)))
            << readFile(dir + "/test.log");
        // stderr.txt repeats the same row count.
        EXPECT_EQ(readFile(dir + "/stderr.txt"), "ERR_SQL\nledgrix-run: interrupted (" + std::to_string(rows) +
                                                     " rows written; see test.err)\n");
    }
}

// The second run uses other SQL, database and report files but the same default stem test. Only
// the log lock stands between the two runs.
TEST(Signal, ASecondRunMeetsTheLockOfARunningOne) {
    const std::string dir = makeTempDir();
    writeFile(dir + "/q.sql", "WITH RECURSIVE c(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM c) SELECT n FROM c;");
    writeFile(dir + "/r.sql", "SELECT 2;");
    const pid_t pid = spawnRun(dir, {"q.sql", "test.db", "report.tab"});
    ASSERT_GT(pid, 0);
    // "\n1\n" is the first data row after the header n, so the run holds its lock by now.
    ASSERT_TRUE(waitForText(dir + "/report.tab", "\n1\n"));
    // The log at this point must stay a prefix of the final log.
    const std::string log = readFile(dir + "/test.log");
    const Outcome second = runIn(dir, "r.sql other.db other.tab");
    EXPECT_EQ(second.exitCode, 3);
    EXPECT_EQ(second.stderrText, "Another run is using test.log\nERR_LOG\nledgrix-run: nothing run, no file changed\n");
    // Neither the second run's report nor its database may be created.
    EXPECT_FALSE(fs::exists(dir + "/other.tab"));
    EXPECT_FALSE(fs::exists(dir + "/other.db"));
    kill(pid, SIGINT);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    // SIGINT ends the first run with 130, as in the test above.
    EXPECT_EQ(WEXITSTATUS(status), 130);
    // The first run's log is its own: its SQL text, no NUL bytes.
    const std::string after = readFile(dir + "/test.log");
    // The log read earlier is still its start, so the second run neither truncated nor wrote into
    // it.
    EXPECT_EQ(after.rfind(log, 0), 0u);
    EXPECT_EQ(after.find('\0'), std::string::npos);
}

// ---- a database locked by another program ------------------------------------

TEST(LockedDatabase, TheWholeRunWaitsAtMostFiveSeconds) {
    // The open reads the schema and then the statement reads the table: both
    // meet the lock, and share one wait. (Two waits of 5 s each took 10 s.)
    const std::string dir = makeTempDir();
    // The other connection opens an exclusive transaction and holds its lock until it is closed
    // after the timing below.
    makeLedger(dir + "/ledger.db");
    writeFile(dir + "/q.sql", "SELECT count(*) FROM t;");
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open((dir + "/ledger.db").c_str(), &other), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(other, "BEGIN EXCLUSIVE; INSERT INTO t VALUES (4);", nullptr, nullptr, nullptr), SQLITE_OK);
    // The run is timed from start to finish, including both the schema read at open and the
    // statement that meet the lock.
    const auto start = std::chrono::steady_clock::now();
    const Outcome outcome = runIn(dir, "q.sql ledger.db out.tab");
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // Closing with the transaction still open drops the insert and releases the lock, only after
    // the run has ended.
    sqlite3_close(other);
    EXPECT_EQ(outcome.exitCode, 6);
    // The error file names ledger.db as the database that was locked.
    EXPECT_EQ(readFile(dir + "/test.err"), "Error: database is locked\nDatabase: ledger.db\n");
    // The range asks for roughly one five-second wait, well below the ten seconds that two
    // separate waits would take.
    EXPECT_GE(seconds, 4.9);
    EXPECT_LT(seconds, 9.0);
}

}  // namespace
