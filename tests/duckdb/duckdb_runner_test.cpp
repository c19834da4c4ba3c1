// ledgrix-run on DuckDB: the engine chosen for a new database or :memory:
// and found by the header of an existing one, the report's text of DuckDB's
// types, its errors, DuckDB files protected from the outputs, a stop by a
// signal, the thread count, and CSV files read with read_csv.
#include <duckdb.h>
#include <gtest/gtest.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <sys/wait.h>

#include <algorithm>
#include <filesystem>
#include <regex>
#include <string>

#include "tests/support/manifest_json.h"
#include "tests/support/run_dir.h"
#include "tests/support/sql_fixture.h"
#include "tests/duckdb/duckdb_ledger.h"

namespace {

namespace fs = std::filesystem;
using namespace ledgrix::testing;

// The time stamp that ends log and error lines: a three-letter day and month, a day of the month
// padded with a space, hh:mm:ss and a four-digit year, then a newline. This is the layout of C's
// asctime.
const std::string kStamp = "[A-Z][a-z]{2} [A-Z][a-z]{2} [ 0-9][0-9] [0-9]{2}:[0-9]{2}:[0-9]{2} [0-9]{4}\n";


// Puts a backslash before every regex metacharacter ($& is the whole match), so literal SQL or
// messages can sit inside a pattern. For example, "sum(x)." becomes "sum\(x\)\.".
std::string escaped(const std::string& text) { return std::regex_replace(text, std::regex(R"([.*+?^${}()|\[\]\\])"), R"(\$&)"); }

// ---- runs that end with a status ---------------------------------------------

TEST(DuckDbRun, ReportsErrorsAndEnginesByCase) {
    // One column of each type the report must render. The second row holds the edge values: the
    // BIGINT maximum and 1e300, which the report writes as 1e+300. The DECIMAL 12.5 is written as
    // 12.50, booleans as 1 and 0, and NULL as (null).
    const std::string types =
        "CREATE TABLE v(d DATE, ts TIMESTAMP, amount DECIMAL(10,2), ok BOOLEAN, note VARCHAR, n BIGINT, r DOUBLE);"
        "INSERT INTO v VALUES ('2024-01-31', '2024-01-31 12:30:00', 12.5, true, NULL, -7, 0.1),"
        " ('2023-12-01', '2023-12-01 00:00:01', -0.05, false, 'x', 9223372036854775807, 1e300);"
        "SELECT * FROM v ORDER BY d DESC;";
    // Exit statuses seen across the cases: 0 for a clean run, 6 when a statement fails (rows
    // written before it stay in the report), and 4 when the database cannot be opened, in which
    // case no report is created.
    const struct {
        const char* name;
        const char* args;      // before q.sql DATABASE out.tab
        const char* database;  // "ledger.duckdb" is a DuckDB file with t(x) 1, 2, 3
        std::string sql;
        int exitCode;
        std::string report;  // "-": no report file
        std::string errors;  // test.err, a regular expression
        std::string log;     // test.log after "process SQL: ...", a regular expression; "" not checked
    } cases[] = {
        {"every type on a new file", "--engine duckdb", "new.duckdb", types, 0,
         "d\tts\tamount\tok\tnote\tn\tr\n"
         "2024-01-31\t2024-01-31 12:30:00\t12.50\t1\t(null)\t-7\t0.1\n"
         "2023-12-01\t2023-12-01 00:00:01\t-0.05\t0\tx\t9223372036854775807\t1e+300\n",
         "Normal end of process, no errors: " + kStamp, "Affected rows 2\nEnd DuckDB process: " + kStamp},
        {"every type in memory", "--engine=duckdb --threads 2", ":memory:", types, 0,
         "d\tts\tamount\tok\tnote\tn\tr\n"
         "2024-01-31\t2024-01-31 12:30:00\t12.50\t1\t(null)\t-7\t0.1\n"
         "2023-12-01\t2023-12-01 00:00:01\t-0.05\t0\tx\t9223372036854775807\t1e+300\n",
         "Normal end of process, no errors: " + kStamp, ""},
        {"an existing DuckDB file needs no --engine", "", "ledger.duckdb", "SELECT sum(x) AS s FROM t;", 0,
         "s\n6\n", "Normal end of process, no errors: " + kStamp, "Affected rows 1\nEnd DuckDB process: " + kStamp},
        {"rows before the failing statement stay", "--engine duckdb", ":memory:",
         "SELECT 1 AS a; SELECT 'a'::INTEGER;", 6, "a\n1\n",
         escaped("Error: Conversion Error: Could not convert string 'a' to INT32\nDatabase: :memory:\n"),
         "Affected rows 1\nEnd DuckDB process: " + kStamp},
        {"an unknown table", "", "ledger.duckdb", "SELECT * FROM nosuch;", 6, "",
         "Error: Catalog Error: Table with name nosuch does not exist!(.|\n)*Database: ledger.duckdb\n", ""},
        {"SQLite may not open a DuckDB file", "--engine sqlite", "ledger.duckdb", "SELECT 1;", 4, "-",
         escaped("ledger.duckdb is a DuckDB database, which SQLite cannot open\n"
                 "Couldn't open database - ledger.duckdb\n"),
         escaped("ledger.duckdb is a DuckDB database, which SQLite cannot open\n"
                 "Couldn't open database - ledger.duckdb\n") + "DuckDB process ended in error at: " + kStamp},
        {"DuckDB may not open an SQLite file", "--engine duckdb", "ledger.db", "SELECT 1;", 4, "-",
         escaped("ledger.db is an SQLite database, which DuckDB cannot open\nCouldn't open database - ledger.db\n"),
         ""},
        {"the SQLite route is unchanged", "", "ledger.db", "SELECT sum(x) AS s, 1.5 AS r FROM t;", 0,
         "s\tr\n6\t1.5\n", "Normal end of process, no errors: " + kStamp,
         "Affected rows 1\nEnd SQLite process: " + kStamp},
        {"the digit suite is registered", "--engine duckdb", ":memory:",
         "SELECT digit_group(1234.5, 'F2') AS f2, benford_mad(i, 'F1') < 1 AS small FROM range(1, 1000) r(i) "
         "GROUP BY ALL;",
         0, "f2\tsmall\n12\t1\n", "Normal end of process, no errors: " + kStamp, ""},
    };
    // Each case runs in a fresh directory, so one case's files cannot leak into the next.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string dir = makeTempDir();
        // Both ledgers exist in every case, so the database operand alone selects an existing
        // DuckDB file, an existing SQLite file, a new file or :memory:.
        makeDuckDbLedger(dir + "/ledger.duckdb");
        makeLedger(dir + "/ledger.db");
        writeFile(dir + "/q.sql", c.sql);
        // The options come first, then the three operands. An empty args leaves a leading space in
        // the command line.
        const Outcome outcome = runIn(dir, std::string(c.args) + " q.sql " + c.database + " out.tab");
        EXPECT_EQ(outcome.exitCode, c.exitCode) << outcome.stderrText;
        // "-" requires that no report was created. An empty expected string instead requires a
        // report that exists but is empty, as in the unknown-table case.
        if (c.report == "-") {
            EXPECT_FALSE(fs::exists(dir + "/out.tab"));
        } else {
            EXPECT_EQ(readFile(dir + "/out.tab"), c.report);
        }
        // regex_match must cover the whole file, so any extra line in test.err fails the case.
        EXPECT_TRUE(std::regex_match(readFile(dir + "/test.err"), std::regex(c.errors))) << readFile(dir + "/test.err");
        const std::string log = readFile(dir + "/test.log");
        // The log's first line names the engine actually chosen. It is checked in every case, even
        // where the rest of the log is not.
        const bool duckdb = log.rfind("Start DuckDB process: ", 0) == 0;
        EXPECT_TRUE(duckdb || log.rfind("Start SQLite process: ", 0) == 0) << log;
        if (!c.log.empty()) {
            // The full log is the start line, "process SQL: " followed by the SQL verbatim
            // (escaped, since it contains parentheses and dots), and then the case's tail.
            EXPECT_TRUE(std::regex_match(log, std::regex("Start (DuckDB|SQLite) process: " + kStamp +
                                                         "process SQL: " + escaped(c.sql) + "\n" + c.log)))
                << log;
        }
    }
}

// The second run passes no --engine, so it passes only if the file written by the first run is
// recognised as DuckDB by its header.
TEST(DuckDbRun, ANewDuckDbFileKeepsItsTablesForTheNextRun) {
    const std::string dir = makeTempDir();
    writeFile(dir + "/make.sql", "CREATE TABLE k(a INTEGER); INSERT INTO k VALUES (41), (1);");
    writeFile(dir + "/read.sql", "SELECT sum(a) AS total FROM k;");
    ASSERT_EQ(runIn(dir, "--engine duckdb make.sql kept.duckdb out.tab").exitCode, 0);
    // CREATE and INSERT return no rows, so the report exists but is empty.
    EXPECT_EQ(readFile(dir + "/out.tab"), "");
    const Outcome second = runIn(dir, "read.sql kept.duckdb out.tab");
    EXPECT_EQ(second.exitCode, 0) << second.stderrText;
    // 41 + 1 = 42, read back from the table the first run kept.
    EXPECT_EQ(readFile(dir + "/out.tab"), "total\n42\n");
}

// Zero, a missing value, words, negatives, trailing characters and 5000 are all refused, with exit
// status 64.
TEST(DuckDbRun, BadEngineAndThreadOptionsAreUsageErrors) {
    const std::string dir = makeTempDir();
    writeFile(dir + "/q.sql", "SELECT 1;");
    for (const char* args : {"--engine oracle", "--engine", "--threads 0", "--threads two", "--threads=-1",
                             "--threads 1x", "--threads 5000"}) {
        SCOPED_TRACE(args);
        // A snapshot taken before the run lets the test require that a usage error changes no
        // file.
        const Snapshot before = snapshot(dir);
        const Outcome outcome = runIn(dir, std::string(args) + " q.sql :memory: out.tab");
        EXPECT_EQ(outcome.exitCode, 64);
        EXPECT_NE(outcome.stderrText.find("ledgrix-run: --"), std::string::npos) << outcome.stderrText;
        // The usage that follows names every option.
        const std::size_t usage = outcome.stderrText.find("\nusage: ");
        ASSERT_NE(usage, std::string::npos) << outcome.stderrText;
        for (const char* option : {"--log-stem", "--engine", "--threads", "--trace", "--manifest", "--verify"}) {
            EXPECT_NE(outcome.stderrText.find(option, usage), std::string::npos) << option << "\n" << outcome.stderrText;
        }
        EXPECT_EQ(changes(before, snapshot(dir)), "");
    }
}

// ---- DuckDB files are not outputs ----------------------------------------------

TEST(DuckDbRun, NoOutputOverwritesADuckDbDatabaseOrItsLog) {
    const struct {
        const char* name;
        const char* operands;
        std::string message;
    } cases[] = {
        {"the report over another DuckDB database", "q.sql :memory: other.duckdb",
         "Refusing to run: the report other.duckdb is a DuckDB database\n"},
        {"the report over the run's own database", "q.sql ledger.duckdb ledger.duckdb",
         "Refusing to run: the report ledger.duckdb and the database ledger.duckdb are the same file\n"},
        {"the report over the database's write-ahead log", "q.sql ledger.duckdb ledger.duckdb.wal",
         "Refusing to run: the report ledger.duckdb.wal and the write-ahead log of the database ledger.duckdb are "
         "the same file\n"},
        {"the report over another DuckDB database's log", "q.sql :memory: other.duckdb.wal",
         "Refusing to run: the report other.duckdb.wal is the write-ahead log of the DuckDB database "
         "other.duckdb\n"},
        {"the log over a DuckDB database", "--log-stem other.qvx q.sql :memory: out.tab", ""},
    };
    // Every case must be refused with exit status 5 before anything runs: the exact stderr text
    // and an unchanged directory.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string dir = makeTempDir();
        makeDuckDbLedger(dir + "/ledger.duckdb");
        makeDuckDbLedger(dir + "/other.duckdb");
        // Placeholder log files with non-database content. The refusals must hold because of the
        // name alone.
        writeFile(dir + "/ledger.duckdb.wal", "not yet checkpointed");
        writeFile(dir + "/other.duckdb.wal", "not yet checkpointed");
        // With --log-stem other.qvx the log is other.log, as the expected message shows, so that
        // file must be a DuckDB database for this case.
        if (std::string(c.name) == "the log over a DuckDB database") {
            fs::copy_file(dir + "/other.duckdb", dir + "/other.log");
        }
        writeFile(dir + "/q.sql", "SELECT 1;");
        const Snapshot before = snapshot(dir);
        const Outcome outcome = runIn(dir, std::string("--engine duckdb ") + c.operands);
        EXPECT_EQ(outcome.exitCode, 5);
        // An empty message selects the log-file wording of the last case.
        const std::string message =
            c.message.empty() ? "Refusing to run: the log file other.log is a DuckDB database\n" : c.message;
        EXPECT_EQ(outcome.stderrText, message + "ERR_OUT\nledgrix-run: nothing run, no file changed\n");
        EXPECT_EQ(changes(before, snapshot(dir)), "");
    }
}

TEST(DuckDbRun, DbDotWalIsASideFileOnlyInADuckDbRun) {
    // SQLite keeps no DB.wal: an SQLite run may write a report of that name.
    const std::string dir = makeTempDir();
    makeLedger(dir + "/ledger.db");
    writeFile(dir + "/q.sql", "SELECT 1 AS one;");
    // Under SQLite, a report named ledger.db.wal is an ordinary output and gets written.
    const Outcome sqlite = runIn(dir, "q.sql ledger.db ledger.db.wal");
    EXPECT_EQ(sqlite.exitCode, 0) << sqlite.stderrText;
    EXPECT_EQ(readFile(dir + "/ledger.db.wal"), "one\n1\n");
    // The same naming is refused for DuckDB even though new.duckdb does not exist yet.
    const Outcome duckdb = runIn(dir, "--engine duckdb q.sql new.duckdb new.duckdb.wal");
    EXPECT_EQ(duckdb.exitCode, 5);
    EXPECT_EQ(duckdb.stderrText,
              "Refusing to run: the report new.duckdb.wal and the write-ahead log of the database new.duckdb are the "
              "same file\nERR_OUT\nledgrix-run: nothing run, no file changed\n");
    // The refusal comes before the database is opened, so not even the new database file is
    // created.
    EXPECT_FALSE(fs::exists(dir + "/new.duckdb"));
}

// A column of a type the report shows as DuckDB's text, before another
// column: the run writes every row, the earlier statement's included.
TEST(DuckDbRun, AUuidBeforeAnotherColumnIsWrittenWithEveryRow) {
    // Four statements that share the column names a and b. The report has a single header, and the
    // UUID, ENUM and TIMESTAMPTZ values appear as text in column order, each with its row.
    const std::string dir = makeTempDir();
    writeFile(dir + "/q.sql",
              "SELECT 'before' AS a, 1 AS b; SELECT '00000000-0000-0000-0000-00000000002a'::UUID AS a, 2 AS b;"
              "SELECT 'x'::ENUM('x', 'y') AS a, 3 AS b; SELECT TIMESTAMPTZ '2024-01-31 12:00:00+00' AS a, 4 AS b;");
    const Outcome run = runIn(dir, "--engine duckdb --manifest m.json q.sql :memory: out.tab");
    EXPECT_EQ(run.exitCode, 0) << run.stderrText;
    EXPECT_EQ(readFile(dir + "/out.tab"),
              "a\tb\nbefore\t1\n00000000-0000-0000-0000-00000000002a\t2\nx\t3\n2024-01-31 12:00:00+00\t4\n");
    // The manifest's status must also say OK.
    EXPECT_EQ(jsonAt(readFile(dir + "/m.json"), "$.status"), "OK");
}

// ---- statements that would write the run's files ------------------------------

TEST(DuckDbRun, StatementsThatWouldWriteTheRunsFilesRefuseTheRun) {
    // Each case names one of the run's files in a different way: quotes, a ./ prefix, a
    // double-quoted identifier, an E string, dollar quotes, inside PREPARE, as an EXPORT DATABASE
    // directory, through ATTACH, or through a setting. The message shows the path as written after
    // unquoting, so 'test\.log' in the E string is reported as test.log.
    const struct {
        const char* name;
        std::string sql;
        std::string message;
    } cases[] = {
        {"COPY over the database", "COPY (SELECT 'clobbered') TO 'ledger.duckdb' (HEADER false);",
         "the COPY target ledger.duckdb and the database ledger.duckdb are the same file"},
        {"COPY over the database's write-ahead log", "COPY (SELECT 1) TO './ledger.duckdb.wal';",
         "the COPY target ./ledger.duckdb.wal and the write-ahead log of the database ledger.duckdb are the same "
         "file"},
        {"COPY over the report, by an identifier", "SELECT 1; COPY t TO \"out.tab\";",
         "the COPY target out.tab and the report out.tab are the same file"},
        {"COPY over the log, in an E string", "COPY t TO E'test\\.log' (FORMAT csv);",
         "the COPY target test.log and the log file test.log are the same file"},
        {"COPY over the error file, dollar-quoted", "COPY (FROM t) TO $x$test.err$x$;",
         "the COPY target test.err and the error file test.err are the same file"},
        {"COPY over the SQL file, prepared", "PREPARE p AS COPY t TO 'q.sql'; EXECUTE p;",
         "the COPY target q.sql and the SQL file q.sql are the same file"},
        {"COPY over the manifest", "COPY t TO 'm.json';",
         "the COPY target m.json and the manifest m.json are the same file"},
        {"EXPORT DATABASE over a report named as a table's file", "EXPORT DATABASE 'reports';",
         "the EXPORT DATABASE directory reports holds the report reports/t.csv"},
        {"ATTACH of the report without AS", "ATTACH 'reports/t.csv';",
         "the ATTACH target reports/t.csv and the report reports/t.csv are the same file"},
        {"a setting that writes the log", "SET log_query_path = 'test.log';",
         "the file of the setting log_query_path test.log and the log file test.log are the same file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string dir = makeTempDir();
        makeDuckDbLedger(dir + "/ledger.duckdb");
        fs::create_directory(dir + "/reports");
        writeFile(dir + "/q.sql", c.sql);
        // Cases whose message mentions reports/ use reports/t.csv as the report, so that EXPORT
        // DATABASE 'reports' and the ATTACH reach it.
        const bool inReports = c.message.find("reports/") != std::string::npos;
        const std::string report = inReports ? "reports/t.csv" : "out.tab";
        // The report is prefilled, so a run that overwrote it would show up in the snapshot.
        writeFile(dir + "/" + report, "last run's report\n");
        const Snapshot before = snapshot(dir);
        const Outcome outcome = runIn(dir, "--manifest m.json q.sql ledger.duckdb " + report);
        EXPECT_EQ(outcome.exitCode, 5);
        // Only the first stderr line is compared exactly. The lines after it need only contain the
        // ERR_OUT and nothing-run lines.
        EXPECT_EQ(outcome.stderrText.substr(0, outcome.stderrText.find('\n') + 1),
                  "Refusing to run: " + c.message + "\n");
        EXPECT_NE(outcome.stderrText.find("ERR_OUT\nledgrix-run: nothing run, no file changed\n"), std::string::npos)
            << outcome.stderrText;
        Snapshot after = snapshot(dir);
        // The refused run still writes its manifest, and that one file is left out of the
        // comparison.
        after.erase("m.json");  // the manifest of the refused run
        EXPECT_EQ(changes(before, after), "");
    }
    // Files that are none of the run's are written as asked.
    const std::string dir = makeTempDir();
    // Files that belong to none of the run's roles may be written. EXPORT DATABASE '.' writes into
    // the run's own directory, but under names other than q.sql, ledger.duckdb, out.tab, test.log
    // and test.err.
    makeDuckDbLedger(dir + "/ledger.duckdb");
    writeFile(dir + "/q.sql",
              "COPY (SELECT 42 AS answer) TO 'copy.csv'; EXPORT DATABASE 'exported'; EXPORT DATABASE '.';"
              "SELECT * FROM 'copy.csv';");
    const Outcome allowed = runIn(dir, "q.sql ledger.duckdb out.tab");
    EXPECT_EQ(allowed.exitCode, 0) << allowed.stderrText;
    // Only the final SELECT produces rows, so the report holds the value COPY wrote, read back
    // from copy.csv.
    EXPECT_EQ(readFile(dir + "/out.tab"), "answer\n42\n");
}

// ---- the database's file -------------------------------------------------------

// A database another process holds is waited for: the run goes ahead once
// it is released.
TEST(DuckDbRun, ADatabaseLockedByAnotherProcessIsWaitedFor) {
    const std::string dir = makeTempDir();
    makeDuckDbLedger(dir + "/ledger.duckdb");
    writeFile(dir + "/q.sql", "SELECT sum(x) AS s FROM t;");
    duckdb_database holder = nullptr;
    // Holding the database open in this process keeps it locked while the child run starts.
    ASSERT_EQ(duckdb_open((dir + "/ledger.duckdb").c_str(), &holder), DuckDBSuccess);
    const pid_t pid = spawnRun(dir, {"q.sql", "ledger.duckdb", "out.tab"});
    ASSERT_GT(pid, 0);
    // The run has written its start before it opens the database.
    const bool started = waitForText(dir + "/test.log", "process SQL: ");
    duckdb_close(&holder);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    // started is asserted only after waitpid, so the child is reaped even when the wait for the
    // log text failed.
    ASSERT_TRUE(started);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << readFile(dir + "/stderr.txt");
    EXPECT_EQ(readFile(dir + "/out.tab"), "s\n6\n");
}

// A database file the process may not write is read by queries; a statement
// that would change it fails with DuckDB's message.
TEST(DuckDbRun, AnImmutableDatabaseFileIsReadByAReadOnlyQuery) {
    const std::string dir = makeTempDir();
    const std::string file = dir + "/ledger.duckdb";
    makeDuckDbLedger(file);
    writeFile(dir + "/read.sql", "SELECT sum(x) AS s FROM t;");
    writeFile(dir + "/write.sql", "INSERT INTO t VALUES (4);");
    // A read-only descriptor is enough for the flag ioctls. Setting the immutable flag can fail
    // for lack of privilege or filesystem support.
    const int fd = ::open(file.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    int flags = 0;
    bool immutable = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    if (immutable) {
        flags |= FS_IMMUTABLE_FL;
        immutable = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    // Fallback: mode 0444. Root ignores mode bits, so for root without the immutable flag the test
    // skips instead.
    if (!immutable) ::chmod(file.c_str(), 0444);
    if (!immutable && ::geteuid() == 0) {
        ::close(fd);
        GTEST_SKIP() << "neither an immutable file nor a mode that binds root";
    }
    // The file's bytes are read before and after both runs; they must be identical.
    const std::string before = readFile(file);
    const Outcome read = runIn(dir, "read.sql ledger.duckdb out.tab");
    const Outcome write = runIn(dir, "write.sql ledger.duckdb out2.tab");
    const std::string after = readFile(file);
    // The flag is cleared right after the runs, so the file can be removed whatever the
    // expectations find.
    if (immutable) {
        flags &= ~FS_IMMUTABLE_FL;
        ::ioctl(fd, FS_IOC_SETFLAGS, &flags);
    }
    ::close(fd);
    EXPECT_EQ(read.exitCode, 0) << read.stderrText;
    EXPECT_EQ(readFile(dir + "/out.tab"), "s\n6\n");
    // The read-only query succeeds, while the INSERT ends with exit status 6 and a read-only
    // message in test.err.
    EXPECT_EQ(write.exitCode, 6) << write.stderrText;
    EXPECT_NE(readFile(dir + "/test.err").find("read-only"), std::string::npos) << readFile(dir + "/test.err");
    EXPECT_TRUE(after == before);
}

// ---- a stop by a signal ---------------------------------------------------------

TEST(DuckDbRun, SigintEndsTheRunningStatementWithWholeRows) {
    // The first statement's rows fill more than one chunk of the report; the
    // second statement would run for minutes.
    const std::string dir = makeTempDir();
    // The first statement gives 100,000 ordered rows. The second counts over 10^11 values, long
    // enough that the SIGINT reliably arrives mid-run.
    const std::string sql =
        "SELECT i AS n, 'row' AS what FROM range(100000) r(i) ORDER BY i; "
        "SELECT count(*) FROM range(100000000000) a(i) WHERE (i * 7) % 13 = 5;";
    writeFile(dir + "/q.sql", sql);
    // One thread keeps the first statement's output in order of i.
    const pid_t pid = spawnRun(dir, {"--engine", "duckdb", "--threads", "1", "q.sql", ":memory:", "report.tab"});
    ASSERT_GT(pid, 0);
    // Waits until at least one data row has reached the report before interrupting.
    ASSERT_TRUE(waitForText(dir + "/report.tab", "\trow\n"));
    kill(pid, SIGINT);
    int status = 0;
    ASSERT_TRUE(waitForExit(pid, 20, status)) << "the run went on 20 s after SIGINT";
    ASSERT_TRUE(WIFEXITED(status)) << "killed by signal " << WTERMSIG(status);
    // 130 is 128 + SIGINT (2), the usual status for an interrupt.
    EXPECT_EQ(WEXITSTATUS(status), 130);

    // The first statement's rows whole, each once, from its first: all of
    // them when the stop came in the second statement, fewer when it came
    // while they were written (the stop ends the writing); none of the
    // second's. The log and standard error count the same rows.
    const std::string report = readFile(dir + "/report.tab");
    std::string expected = "n\twhat\n";
    int rows = 0;
    while (expected.size() < report.size() && rows < 100000) expected += std::to_string(rows++) + "\trow\n";
    EXPECT_TRUE(report == expected) << report.size() << " bytes, " << rows << " rows";
    EXPECT_GT(rows, 0);
    // The second statement's interruption is the error reported, with its database.
    EXPECT_EQ(readFile(dir + "/test.err"), "Error: INTERRUPT Error: Interrupted!\nDatabase: :memory:\n");
    // The log's affected-row count must equal the rows counted in the report.
    EXPECT_TRUE(std::regex_match(readFile(dir + "/test.log"),
                                 std::regex("Start DuckDB process: " + kStamp + "process SQL: [^\n]*\n" +
                                            "Affected rows " + std::to_string(rows) + "\nEnd DuckDB process: " +
                                            kStamp)))
        << readFile(dir + "/test.log");
    // stderr repeats the status and the same row count.
    EXPECT_EQ(readFile(dir + "/stderr.txt"), "ERR_SQL\nledgrix-run: INTERRUPT Error: Interrupted! (" +
                                                 std::to_string(rows) + " rows written; see test.err)\n");
}

// The rows of a result reach the report while DuckDB still produces them
// (a result of 10^12 rows would never fit in memory), and a stop while they
// are written ends the writing and the run as stopped: the status, standard
// error, the error file, the exit status and the manifest all say so.
// The run unblocks the signals it listens to, so this holds even where the
// test program was started with SIGINT blocked (the mask is inherited); a
// run that went on anyway is killed after 20 s rather than fill the disk.
TEST(DuckDbRun, AStopWhileRowsAreWrittenEndsTheWritingAndIsAStopEverywhere) {
    const std::string dir = makeTempDir();
    // 10^12 rows, which can only pass if rows are streamed to the report.
    writeFile(dir + "/q.sql", "SELECT i AS n, 'row' AS what FROM range(1000000000000) r(i);");
    const pid_t pid = spawnRun(dir, {"--engine", "duckdb", "--threads", "2", "--manifest", "m.json", "q.sql",
                                     ":memory:", "report.tab"});
    ASSERT_GT(pid, 0);
    // streamed is asserted only after the child has exited, so a failed wait still leaves no child
    // running.
    const bool streamed = waitForText(dir + "/report.tab", "\trow\n");
    kill(pid, SIGINT);
    int status = 0;
    ASSERT_TRUE(waitForExit(pid, 20, status)) << "the run went on writing 20 s after SIGINT";
    ASSERT_TRUE(streamed);
    ASSERT_TRUE(WIFEXITED(status)) << "killed by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 130);

    const std::string report = readFile(dir + "/report.tab");
    ASSERT_FALSE(report.empty());
    // The report must end on a newline, so no partial row was written.
    EXPECT_EQ(report.back(), '\n');
    // rows is the count of report lines minus the header.
    const long rows = static_cast<long>(std::count(report.begin(), report.end(), '\n')) - 1;
    // The last line must hold n = rows - 1. For example, a header plus 500 lines must end in
    // "499\trow".
    EXPECT_TRUE(std::regex_search(report, std::regex("\n" + std::to_string(rows - 1) + "\trow\n$")));
    EXPECT_EQ(readFile(dir + "/test.err"), "Error: INTERRUPT Error: Interrupted!\nDatabase: :memory:\n");
    EXPECT_NE(readFile(dir + "/test.log").find("Affected rows " + std::to_string(rows) + "\n"), std::string::npos);
    EXPECT_EQ(readFile(dir + "/stderr.txt").rfind("ERR_SQL\nledgrix-run: INTERRUPT Error: Interrupted! (", 0), 0u)
        << readFile(dir + "/stderr.txt");
    const std::string manifest = readFile(dir + "/m.json");
    EXPECT_EQ(jsonAt(manifest, "$.status"), "ERR_SQL") << manifest;
    EXPECT_EQ(jsonAt(manifest, "$.signal"), "SIGINT") << manifest;
    EXPECT_EQ(jsonAt(manifest, "$.exit_status"), "130") << manifest;
}

// ---- threads -------------------------------------------------------------------

TEST(DuckDbRun, OneAndTwoThreadsWriteTheSameReport) {
    // 200,000 rows with acct = i % 5, so each of the five accounts has 40,000 rows, as the first
    // report line checks.
    const std::string sql =
        "CREATE TABLE j AS SELECT i, i % 5 AS acct, ((i * 7919) % 10007) * 0.37 + 1 AS amount "
        "FROM range(1, 200001) r(i);"
        "SELECT acct, count(*) AS n, benford_mad(amount, 'F1') AS mad, benford_chi2(amount, 'F2') AS chi2, "
        "sum(amount) AS total FROM j GROUP BY acct ORDER BY acct;"
        "SELECT digit_group(amount, 'F2') AS f2, count(*) AS n FROM j GROUP BY f2 ORDER BY f2;";
    std::string reports[2];
    for (int threads : {1, 2}) {
        const std::string dir = makeTempDir();
        writeFile(dir + "/q.sql", sql);
        const Outcome outcome = runIn(dir, "--engine duckdb --threads " + std::to_string(threads) + " q.sql :memory: out.tab");
        ASSERT_EQ(outcome.exitCode, 0) << outcome.stderrText << readFile(dir + "/test.err");
        // reports[0] holds the one-thread run and reports[1] the two-thread run.
        reports[threads - 1] = readFile(dir + "/out.tab");
    }
    // One header for the run; five accounts, then the 90 two-digit groups.
    EXPECT_EQ(reports[0].rfind("acct\tn\tmad\tchi2\ttotal\n0\t40000\t", 0), 0u) << reports[0];
    // The expected count is 96 newlines.
    EXPECT_EQ(std::count(reports[0].begin(), reports[0].end(), '\n'), 1 + 5 + 90);
    // 10 is the first two-digit group.
    EXPECT_NE(reports[0].find("\n10\t"), std::string::npos);
    EXPECT_EQ(reports[0], reports[1]);
}

// The audit staples write the same report on SQLite and on DuckDB with one
// and with two threads: document numbers, sequence tests per group and in a
// sliding frame, strata and ageing, over a table of 30,000 invoices.
TEST(DuckDbRun, AuditStaplesWriteTheSameReportOnBothEngines) {
    // Doc numbers come in three forms by i % 3. For 0 it is 'INV-' followed by 3i, lowered by 3
    // when i % 11 = 0 (i = 33 gives INV-96 instead of INV-99). For 1 it is i followed by 'J24'.
    // For 2 it is 'no number'. Due strings have a two-digit month and days 10 to 18.
    const std::string sql =
        "CREATE TABLE inv(i BIGINT, vendor BIGINT, doc VARCHAR, amount DOUBLE, due VARCHAR);"
        "INSERT INTO inv WITH RECURSIVE s(i) AS (SELECT CAST(1 AS BIGINT) UNION ALL SELECT i + 1 FROM s WHERE i < 30000)"
        " SELECT i, i % 7, CASE i % 3 WHEN 0 THEN 'INV-' || CAST(i * 3 - CASE WHEN i % 11 = 0 THEN 3 ELSE 0 END AS VARCHAR)"
        " WHEN 1 THEN CAST(i AS VARCHAR) || 'J24' ELSE 'no number' END,"
        " ((i * 7919) % 100003) * 1e-1, '2024-' || CASE WHEN i % 12 < 9 THEN '0' ELSE '' END || CAST(i % 12 + 1 AS VARCHAR)"
        " || '-1' || CAST(i % 9 AS VARCHAR) FROM s;"
        "SELECT vendor, count(*) AS n, seq_missing(doc_number(doc)) AS missing, seq_repeats(doc_number(doc, 'first')) AS reps,"
        " seq_gaps(doc_number(doc), 3) AS gaps, min(doc_prefix(doc)) AS prefix, max(doc_suffix(doc, 'first')) AS suffix"
        " FROM inv GROUP BY vendor ORDER BY vendor;"
        "SELECT stratum(amount, '0,100,1000,5000') AS s, stratum_label(amount, '0,100,1000,5000') AS label, count(*) AS n,"
        " max(round_level(amount)) AS level FROM inv GROUP BY s, label ORDER BY s;"
        "SELECT age_bucket(due, '2024-12-31', '30,60,90') AS bucket, count(*) AS n FROM inv GROUP BY bucket ORDER BY bucket;"
        "SELECT i, seq_missing(doc_number(doc)) OVER (PARTITION BY vendor ORDER BY i ROWS BETWEEN 40 PRECEDING AND CURRENT ROW)"
        " AS m FROM inv WHERE i % 500 < 3 ORDER BY i;";
    // Each engine runs in its own fresh directory, so the SQLite run creates ledger.db anew from
    // the same SQL.
    const auto reportOf = [&](const std::string& options, const std::string& database) {
        const std::string dir = makeTempDir();
        writeFile(dir + "/q.sql", sql);
        const Outcome outcome = runIn(dir, options + " q.sql " + database + " out.tab");
        EXPECT_EQ(outcome.exitCode, 0) << options << ": " << outcome.stderrText << readFile(dir + "/test.err");
        return readFile(dir + "/out.tab");
    };
    const std::string sqlite = reportOf("--engine sqlite", "ledger.db");
    EXPECT_EQ(sqlite.rfind("vendor\tn\tmissing\treps\tgaps\tprefix\tsuffix\n0\t", 0), 0u) << sqlite;
    // A seq_gaps result is written as JSON starting with a "from" key.
    EXPECT_NE(sqlite.find("\t[{\"from\":"), std::string::npos) << sqlite;
    // Amounts in the third stratum of the bounds 0,100,1000,5000 get the label [1000, 5000).
    EXPECT_NE(sqlite.find("\n3\t[1000, 5000)\t"), std::string::npos) << sqlite;
    // Amounts due more than 90 days before the reference date fall in the "over 90" bucket.
    EXPECT_NE(sqlite.find("\nover 90\t"), std::string::npos) << sqlite;
    // Both DuckDB runs must match the SQLite report byte for byte.
    EXPECT_EQ(reportOf("--engine duckdb --threads 1", ":memory:"), sqlite);
    EXPECT_EQ(reportOf("--engine duckdb --threads 2", ":memory:"), sqlite);
}

// ---- CSV files -----------------------------------------------------------------

TEST(DuckDbRun, ReadsACsvFileBesideTheJob) {
    const std::string dir = makeTempDir();
    // Row 2 has a quoted comma and row 3 an empty last field. The report shows these as "a, b" and
    // (null); 120.50 is written as 120.5, and the first digit of 7 is 7.
    writeFile(dir + "/x.csv", "id,posted,amount,memo\n1,2024-03-01,120.50,rent\n2,2024-03-02,-19.99,\"a, b\"\n"
                              "3,2024-03-31,7,\n");
    writeFile(dir + "/q.sql",
              "SELECT id, posted, amount, memo, digit_group(amount, 'F1') AS f1 FROM read_csv('x.csv') ORDER BY id;");
    const Outcome outcome = runIn(dir, "--engine duckdb q.sql :memory: out.tab");
    ASSERT_EQ(outcome.exitCode, 0) << outcome.stderrText << readFile(dir + "/test.err");
    EXPECT_EQ(readFile(dir + "/out.tab"),
              "id\tposted\tamount\tmemo\tf1\n"
              "1\t2024-03-01\t120.5\trent\t1\n"
              "2\t2024-03-02\t-19.99\ta, b\t1\n"
              "3\t2024-03-31\t7\t(null)\t7\n");
}

}  // namespace

// ---- the DuckDB example -----------------------------------------------------------

namespace {

// The sample generator is built beside ledgrix-run.
std::string generatorPath() {
    // If the path has no slash, rfind gives npos, npos + 1 wraps to 0, and the bare generator name
    // is returned.
    const std::string run = LEDGRIX_RUN;
    return run.substr(0, run.rfind('/') + 1) + "ledgrix-make-sample";
}

// The report without the second field of lines with seven fields (the
// account's name, which the SQLite example joins and the CSV lacks).
std::string withoutNames(const std::string& report) {
    // For a line with exactly six tabs, this erases from the first tab up to the second, removing
    // the second field and one tab. "a\tb\tc…" becomes "a\tc…". Every line is written back with a
    // newline.
    std::string out;
    std::size_t at = 0;
    while (at < report.size()) {
        const std::size_t end = report.find('\n', at);
        std::string line = report.substr(at, end - at);
        at = end + 1;
        if (std::count(line.begin(), line.end(), '\t') == 6) {
            const std::size_t first = line.find('\t');
            line.erase(first, line.find('\t', first + 1) - first);
        }
        out += line + "\n";
    }
    return out;
}

}  // namespace

TEST(DuckDbExample, DigitAnalysisFromTheCsvMatchesTheSqliteLedger) {
    const std::string dir = makeTempDir();
    // The generator runs twice, once writing the CSV and once the SQLite ledger. Its stderr is
    // discarded, and std::system returns 0 only if both runs succeed.
    const std::string make = "cd '" + dir + "' && '" + generatorPath() + "' --csv ledger.csv 2>/dev/null && '" +
                             generatorPath() + "' ledger.db 2>/dev/null";
    ASSERT_EQ(std::system(make.c_str()), 0);
    const std::string csv = readFile(dir + "/ledger.csv");
    EXPECT_EQ(csv.rfind("line_id,entry_id,account,vendor_id,amount,posted_at,approved_at,description\n"
                        "1,1,1000,,482150.37,",
                        0),
              0u);
    // 40,001 newlines: the header plus 40,000 journal lines.
    EXPECT_EQ(std::count(csv.begin(), csv.end(), '\n'), 40001);

    // The example SQL is copied beside the data because the runs refer to files by relative names.
    fs::copy_file(std::string(LEDGRIX_SOURCE_DIR) + "/examples/duckdb_digits.sql", dir + "/duckdb_digits.sql");
    fs::copy_file(std::string(LEDGRIX_SOURCE_DIR) + "/examples/digit_analysis.sql", dir + "/digit_analysis.sql");
    // The stem duck.qvx makes the error file duck.err, which is read on failure.
    const Outcome duckdb = runIn(dir, "--engine duckdb --log-stem duck.qvx duckdb_digits.sql :memory: duck.tab");
    ASSERT_EQ(duckdb.exitCode, 0) << duckdb.stderrText << readFile(dir + "/duck.err");
    const Outcome sqlite = runIn(dir, "--log-stem lite.qvx digit_analysis.sql ledger.db lite.tab");
    ASSERT_EQ(sqlite.exitCode, 0) << sqlite.stderrText << readFile(dir + "/lite.err");

    // The same rows from both engines; the planted anomaly (account 6100,
    // amounts just under 5,000) first.
    const std::string report = readFile(dir + "/duck.tab");
    // The planted anomaly must come first.
    EXPECT_EQ(report.rfind("account\tn\tmad\tconformity\texcess_mad\tlog_p\n6100\t", 0), 0u) << report;
    EXPECT_EQ(report, withoutNames(readFile(dir + "/lite.tab")));
    EXPECT_NE(duckdb.stderrText.find(" rows written to duck.tab"), std::string::npos);
}

// The Parquet route: the journal written as Parquet by a DuckDB run, then
// the digit analysis read from the Parquet file gives the rows it gives
// from the CSV file.
TEST(DuckDbExample, DigitAnalysisFromParquetMatchesTheCsv) {
    const std::string dir = makeTempDir();
    const std::string make = "cd '" + dir + "' && '" + generatorPath() + "' --csv ledger.csv 2>/dev/null";
    ASSERT_EQ(std::system(make.c_str()), 0);
    fs::copy_file(std::string(LEDGRIX_SOURCE_DIR) + "/examples/duckdb_parquet.sql", dir + "/duckdb_parquet.sql");
    const Outcome write = runIn(dir, "--engine duckdb --log-stem parquet.qvx duckdb_parquet.sql :memory: parquet.tab");
    ASSERT_EQ(write.exitCode, 0) << write.stderrText << readFile(dir + "/parquet.err");
    ASSERT_TRUE(fs::exists(dir + "/ledger.parquet"));
    EXPECT_EQ(readFile(dir + "/parquet.tab").rfind("lines\taccounts\ttotal\n40000\t", 0), 0u)
        << readFile(dir + "/parquet.tab");

    // digits holds the example text with the CSV source. from_csv.sql is written before replace,
    // because replace changes digits in place.
    std::string digits = readFile(std::string(LEDGRIX_SOURCE_DIR) + "/examples/duckdb_digits.sql");
    const std::string csvSource = "read_csv('ledger.csv', header = true, types = {'account': 'VARCHAR'})";
    const std::size_t at = digits.find(csvSource);
    ASSERT_NE(at, std::string::npos);
    writeFile(dir + "/from_csv.sql", digits);
    writeFile(dir + "/from_parquet.sql", digits.replace(at, csvSource.size(), "read_parquet('ledger.parquet')"));
    const Outcome csv = runIn(dir, "--engine duckdb --log-stem csv.qvx from_csv.sql :memory: csv.tab");
    ASSERT_EQ(csv.exitCode, 0) << csv.stderrText << readFile(dir + "/csv.err");
    const Outcome parquet = runIn(dir, "--engine duckdb --log-stem pq.qvx from_parquet.sql :memory: pq.tab");
    ASSERT_EQ(parquet.exitCode, 0) << parquet.stderrText << readFile(dir + "/pq.err");
    // A size floor, so two empty or near-empty reports cannot match trivially.
    EXPECT_GT(readFile(dir + "/csv.tab").size(), 500u);
    EXPECT_EQ(readFile(dir + "/pq.tab"), readFile(dir + "/csv.tab"));
}

// The duplicate-vendor example on DuckDB straight from the two CSV files
// gives the report the SQLite example gives on the sample database.
TEST(DuckDbExample, DuplicateVendorsFromTheCsvFilesMatchTheSqliteLedger) {
    const std::string dir = makeTempDir();
    const std::string make = "cd '" + dir + "' && '" + generatorPath() + "' --csv ledger.csv 2>/dev/null && '" +
                             generatorPath() + "' --vendors-csv vendors.csv 2>/dev/null && '" + generatorPath() +
                             "' ledger.db 2>/dev/null";
    ASSERT_EQ(std::system(make.c_str()), 0);
    // The vendors CSV must begin with two nearly identical names.
    EXPECT_EQ(readFile(dir + "/vendors.csv").rfind("vendor_id,name\n1,Northwind Traders\n2,Northwind Trader\n", 0), 0u);
    fs::copy_file(std::string(LEDGRIX_SOURCE_DIR) + "/examples/duckdb_duplicates.sql", dir + "/duckdb_duplicates.sql");
    fs::copy_file(std::string(LEDGRIX_SOURCE_DIR) + "/examples/duplicate_vendors.sql", dir + "/duplicate_vendors.sql");
    const Outcome duckdb = runIn(dir, "--engine duckdb --log-stem duck.qvx duckdb_duplicates.sql :memory: duck.tab");
    ASSERT_EQ(duckdb.exitCode, 0) << duckdb.stderrText << readFile(dir + "/duck.err");
    const Outcome sqlite = runIn(dir, "--log-stem lite.qvx duplicate_vendors.sql ledger.db lite.tab");
    ASSERT_EQ(sqlite.exitCode, 0) << sqlite.stderrText << readFile(dir + "/lite.err");
    const std::string report = readFile(dir + "/duck.tab");
    // Northwind Traders (id 1) must be paired first with id 2.
    EXPECT_EQ(report.rfind("id1\tname1\tid2\tname2\tdistance\tsimilarity\tlines1\tlines2\n1\tNorthwind Traders\t2\t", 0),
              0u)
        << report;
    EXPECT_EQ(report, readFile(dir + "/lite.tab"));
}

// The sample analysis on DuckDB straight from the journal's CSV (the
// demo's second run) gives the SQLite sample report's rows: without the
// account's name, which the CSV lacks, and without the accounts of a single
// line, whose "N/A 1" DuckDB does not take as a group's value.
TEST(DuckDbExample, SampleAnalysisFromTheCsvMatchesTheSqliteLedger) {
    const std::string dir = makeTempDir();
    const std::string make = "cd '" + dir + "' && '" + generatorPath() + "' --csv ledger.csv 2>/dev/null && '" +
                             generatorPath() + "' ledger.db 2>/dev/null";
    ASSERT_EQ(std::system(make.c_str()), 0);
    fs::copy_file(std::string(LEDGRIX_SOURCE_DIR) + "/examples/duckdb_sample.sql", dir + "/duckdb_sample.sql");
    fs::copy_file(std::string(LEDGRIX_SOURCE_DIR) + "/examples/sample.sql", dir + "/sample.sql");
    const Outcome duckdb = runIn(dir, "--engine duckdb --log-stem duck.qvx duckdb_sample.sql :memory: duck.tab");
    ASSERT_EQ(duckdb.exitCode, 0) << duckdb.stderrText << readFile(dir + "/duck.err");
    const Outcome sqlite = runIn(dir, "--log-stem lite.qvx sample.sql ledger.db lite.tab");
    ASSERT_EQ(sqlite.exitCode, 0) << sqlite.stderrText << readFile(dir + "/lite.err");

    // Builds the expected DuckDB report from the SQLite one. Lines containing "N/A 1" are dropped
    // and counted, and from every other line, header included, the second field is removed as
    // withoutNames does.
    std::string expected;
    int singleLineAccounts = 0;
    const std::string lite = readFile(dir + "/lite.tab");
    for (std::size_t at = 0; at < lite.size();) {
        const std::size_t end = lite.find('\n', at);
        std::string line = lite.substr(at, end - at);
        at = end + 1;
        if (line.find("N/A 1") != std::string::npos) {
            ++singleLineAccounts;
            continue;
        }
        const std::size_t first = line.find('\t');
        line.erase(first, line.find('\t', first + 1) - first);
        expected += line + "\n";
    }
    // Exactly three single-line accounts are left out.
    EXPECT_EQ(singleLineAccounts, 3);
    const std::string report = readFile(dir + "/duck.tab");
    // Account 1510, with 25 lines counted, must come first.
    EXPECT_EQ(report.rfind("account\tlines\tcounted\tbenford\tbenfordf1\n1510\t25\t25\t", 0), 0u) << report;
    EXPECT_EQ(report, expected);
}
