// ledgrix-run and the files around a run: a database's side files, links
// swapped in while the run waits, database paths through links, a reader
// that goes away, log stems, devices as log files, stops during a lock wait,
// and full disks. Each case gives the exit code, the messages, and the bytes
// of every file in the run's directory before and after.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <regex>
#include <string>
#include <thread>

#include "runner/file_collision.h"
#include "runner/sqliteq.h"
#include "tests/support/attached_names_reference.h"
#include "tests/support/run_dir.h"
#include "tests/support/sql_fixture.h"

namespace {

namespace fs = std::filesystem;
using namespace ledgrix::testing;

// This is the tail of stderr after every refusal made before any file is opened. The tests append
// it to the "Refusing to run: ..." line.
const std::string kNothingChanged = "ERR_OUT\nledgrix-run: nothing run, no file changed\n";
// This is the usage text that the run prints after a usage error's own line; LogStem expects it,
// with exit code 64.
const std::string kUsage =
    "usage: ledgrix-run [--log-stem STEM] [--engine sqlite|duckdb|postgres] [--threads N] [--trace]\n"
    "                   [--manifest FILE] [--paper FILE.html [--paper-rows N]] SQLFILE DATABASE REPORT\n"
    "       ledgrix-run --verify FILE\n";
// This is a regex for the time stamp at the end of log and error lines: a three-letter weekday and
// month, a day padded with a space, hh:mm:ss, a four-digit year and a newline. pattern() puts it
// in place of each STAMP.
const std::string kStamp = "[A-Z][a-z]{2} [A-Z][a-z]{2} [ 0-9][0-9] [0-9]{2}:[0-9]{2}:[0-9]{2} [0-9]{4}\n";

// A database in WAL mode whose write-ahead log holds `rows` committed rows of
// t(x) that are not yet in the database file, as a program that ended
// without closing it leaves it: path, path-wal and path-shm. The rows are
// written under a scratch name and its three files copied while that
// connection is still open, so no checkpoint has run on the copies. (No
// child process: a fork runs DuckDB's allocator's fork handlers, which the
// ThreadSanitizer phase cannot follow.)
void makeWalLedger(const std::string& path, int rows) {
    // The rows are written under a scratch name so that the files under `path` can be copied while
    // the writing connection is still open.
    const std::string scratch = path + ".making";
    sqlite3* db = nullptr;
    // wal_autocheckpoint=0 keeps every committed row in the -wal file. Otherwise the engine could
    // move pages into the main file during the insert, and the size check at the end would fail.
    const std::string sql = "PRAGMA journal_mode=WAL; PRAGMA wal_autocheckpoint=0; CREATE TABLE t(x);"
                            "WITH RECURSIVE c(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM c WHERE n < " +
                            std::to_string(rows) + ") INSERT INTO t SELECT n FROM c;";
    ASSERT_EQ(sqlite3_open(scratch.c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
    // The copy is taken before close, because closing the last connection checkpoints the log and
    // removes it; copying afterwards would give a database with no side files.
    for (const char* suffix : {"", "-wal", "-shm"}) {
        fs::copy_file(scratch + suffix, path + suffix, fs::copy_options::overwrite_existing);
    }
    // Closing now checkpoints only the scratch files; the copies under `path` keep their rows in
    // the WAL.
    sqlite3_close(db);
    for (const char* suffix : {"", "-wal", "-shm"}) fs::remove(scratch + suffix);
    // The WAL must be larger than the database file, which shows that the rows live only in the
    // log.
    ASSERT_TRUE(fs::exists(path + "-wal") && fs::file_size(path + "-wal") > 0);
    ASSERT_TRUE(fs::file_size(path) < fs::file_size(path + "-wal"));
}

// count(*) of t in the database, or the engine's message.
std::string countRows(const std::string& path) {
    // The database is opened read-only so that counting changes nothing. Any failure, such as a
    // missing table t, yields the engine's message in place of a number, and that message then
    // fails the caller's comparison.
    sqlite3* db = nullptr;
    sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* statement = nullptr;
    std::string result;
    if (sqlite3_prepare_v2(db, "SELECT count(*) FROM t", -1, &statement, nullptr) == SQLITE_OK &&
        sqlite3_step(statement) == SQLITE_ROW) {
        result = std::to_string(sqlite3_column_int64(statement, 0));
    } else {
        result = sqlite3_errmsg(db);
    }
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return result;
}

// For a normal exit this gives the exit status; for a death by signal it gives 1000 plus the
// signal number, so it never equals an exit code; it gives -2 when waitpid fails.
int exitCodeOf(pid_t pid) {
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid) return -2;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1000 + WTERMSIG(status);
}

// Every literal STAMP becomes kStamp and the rest stays a regex, so callers escape the characters
// that regex treats specially, as with "\\(" in the ClosedOutput summaries.
std::regex pattern(const std::string& text) {
    return std::regex(std::regex_replace(text, std::regex("STAMP"), kStamp));
}

// ---- the database's side files ------------------------------------------------

TEST(SideFiles, OutputsOverADatabasesLiveDataAreRefusedBeforeAnythingIsOpened) {
    // Each case runs with its arguments in a fresh directory, and each one expects exit code 5 and
    // the exact refusal on stderr.
    const struct {
        const char* what;
        const char* args;
        const char* sql;
        const char* message;
    } cases[] = {
        {"report over the WAL holding committed rows", "q.sql ledger.db ledger.db-wal", "SELECT 1;",
         "the report ledger.db-wal and the write-ahead log of the database ledger.db are the same file"},
        {"report over the WAL index", "q.sql ledger.db ledger.db-shm", "SELECT 1;",
         "the report ledger.db-shm and the shared-memory index of the database ledger.db are the same file"},
        {"report named as the journal an INSERT will create", "q.sql plain.db plain.db-journal",
         "INSERT INTO t VALUES (4);",
         "the report plain.db-journal and the rollback journal of the database plain.db are the same file"},
        {"report as the WAL of a database named through a link", "q.sql link.db ledger.db-wal", "SELECT 1;",
         "the report ledger.db-wal and the write-ahead log of the database link.db are the same file"},
        {"log file linked to the WAL", "--log-stem wal.qvx q.sql ledger.db out.tab", "SELECT 1;",
         "the log file wal.log and the write-ahead log of the database ledger.db are the same file"},
        {"error file linked to the WAL index", "--log-stem shm.qvx q.sql ledger.db out.tab", "SELECT 1;",
         "the error file shm.err and the shared-memory index of the database ledger.db are the same file"},
        {"report as the WAL of an attached database", "q.sql plain.db other.db-wal",
         "ATTACH DATABASE 'other.db' AS o; SELECT count(*) FROM o.t;",
         "the report other.db-wal and the write-ahead log of the attached database other.db are the same file"},
        {"report as the journal of an attached database named by a URI", "q.sql plain.db fresh.db-journal",
         "attach 'file:fresh.db?cache=shared' as f; CREATE TABLE f.u(y);",
         "the report fresh.db-journal and the rollback journal of the attached database file:fresh.db?cache=shared "
         "are the same file"},
        {"report over an attached database still to be created", "q.sql plain.db new.db",
         "-- ATTACH 'not.db' AS n;\nATTACH \"new.db\" AS n; CREATE TABLE n.u(y);",
         "the report new.db and the attached database new.db are the same file"},
        {"report over the WAL of a database the run does not use", "q.sql plain.db other.db-wal", "SELECT 1;",
         "the report other.db-wal is the write-ahead log of an SQLite database"},
        {"report over a copy of a WAL under another name", "q.sql plain.db saved.bin", "SELECT 1;",
         "the report saved.bin is the write-ahead log of an SQLite database"},
        {"report over the WAL index of another database", "q.sql plain.db other.db-shm", "SELECT 1;",
         "the report other.db-shm is the shared-memory index of an SQLite database"},
        {"report over a hot journal", "q.sql plain.db hot.bin", "SELECT 1;",
         "the report hot.bin is the rollback journal of an SQLite database"},
        {"report over a cleared journal beside its database", "q.sql plain.db copy.db-journal", "SELECT 1;",
         "the report copy.db-journal is the rollback journal of the SQLite database copy.db"},
        {"log file over another database", "--log-stem copy.qvx q.sql plain.db out.tab", "SELECT 1;",
         "the log file copy.log is an SQLite database"},
    };
    // Every case gets the same files. ledger.db has 2000 rows that are only in its WAL, and
    // other.db has 10. plain.db and copy.db are ordinary ledgers; copy.log is a byte copy of
    // copy.db, and copy.db-journal holds 512 zero bytes. saved.bin copies other.db's WAL, hot.bin
    // is made below, and link.db, wal.log and shm.err are links.
    for (const auto& c : cases) {
        const std::string dir = makeTempDir();
        makeWalLedger(dir + "/ledger.db", 2000);
        makeWalLedger(dir + "/other.db", 10);
        makeLedger(dir + "/plain.db");
        makeLedger(dir + "/copy.db");
        fs::copy_file(dir + "/copy.db", dir + "/copy.log");
        writeFile(dir + "/copy.db-journal", std::string(512, '\0'));
        fs::copy_file(dir + "/other.db-wal", dir + "/saved.bin");
        // hot.bin is 512 bytes long: the eight given bytes followed by zeros.
        writeFile(dir + "/hot.bin", std::string("\xd9\xd5\x05\xf9\x20\xa1\x63\xd7", 8) + std::string(504, '\0'));
        // Relative link targets resolve inside `dir`, where the link itself lies.
        fs::create_symlink("ledger.db", dir + "/link.db");
        // --log-stem wal.qvx names its log file wal.log, so that log file leads to ledger.db-wal;
        // shm.err does the same for shm.qvx's error file.
        fs::create_symlink("ledger.db-wal", dir + "/wal.log");
        fs::create_symlink("ledger.db-shm", dir + "/shm.err");
        writeFile(dir + "/q.sql", c.sql);
        // The snapshot covers every file's bytes. An empty difference afterwards means the refusal
        // came before anything was created, the log file included.
        const Snapshot before = snapshot(dir);
        const Outcome outcome = runIn(dir, c.args);
        EXPECT_EQ(outcome.exitCode, 5) << c.what;
        EXPECT_EQ(outcome.stderrText, "Refusing to run: " + std::string(c.message) + "\n" + kNothingChanged) << c.what;
        EXPECT_EQ(changes(before, snapshot(dir)), "") << c.what;
        // The 2000 rows held only in the WAL are still counted, so the refusal did not empty that
        // log.
        EXPECT_EQ(countRows(dir + "/ledger.db"), "2000") << c.what;
    }
}

// Outputs named after the database but different from its side files are allowed. The count of
// 2001 shows that the run kept the WAL's 2000 rows and added its own.
TEST(SideFiles, ARunOnAWalDatabaseWithItsOwnOutputsKeepsEveryRow) {
    const std::string dir = makeTempDir();
    makeWalLedger(dir + "/ledger.db", 2000);
    writeFile(dir + "/q.sql", "INSERT INTO t VALUES (0); SELECT count(*) AS n FROM t;");
    const Outcome outcome = runIn(dir, "q.sql ledger.db ledger.tab");
    EXPECT_EQ(outcome.exitCode, 0) << outcome.stderrText;
    EXPECT_EQ(readFile(dir + "/ledger.tab"), "n\n2001\n");
    EXPECT_EQ(countRows(dir + "/ledger.db"), "2001");
}

// The cases show which names count. Quoted names lose their quotes and any doubled quotes; [..],
// `..` and bare words count too. ATTACH inside a string or a comment is ignored. When any ATTACH
// names its file by an expression, the whole list is empty.
TEST(SideFiles, AttachedNamesAreReadFromTheSqlText) {
    const struct {
        const char* sql;
        std::vector<std::string> names;
    } cases[] = {
        {"ATTACH 'a.db' AS a", {"a.db"}},
        {"attach database 'it''s.db' as b; attach [c.db] as c; ATTACH `d` AS d; ATTACH e AS e", {"it's.db", "c.db", "d", "e"}},
        {"SELECT 'ATTACH ''x.db'' AS x'; -- ATTACH 'y.db' AS y\n/* ATTACH 'z.db' AS z */", {}},
        {"ATTACH 'a' || '.db' AS a", {}},  // an expression: the name is known only when it runs
        {"ATTACH lower('A.DB') AS a; ATTACH", {}},
    };
    // Each text is checked on its own and printed if it fails.
    for (const auto& c : cases) EXPECT_EQ(ledgrix::attachedDatabaseNames(c.sql), c.names) << c.sql;
}

// The runner's scan, which reads one token at a time, against the plain
// form that cuts the whole text into tokens first: the same names on texts
// built from the pieces where the two could part (quotes doubled, opened and
// never closed, comments without an end, ATTACH right after ATTACH or
// DATABASE, words with bytes above 127) and on random bytes.
TEST(SideFiles, AttachedNamesAgreeWithThePlainTokenisingScan) {
    // The pieces are ATTACH, DATABASE and AS in mixed case, near-misses like ATTACHx and xAS, and
    // every quote form whole, doubled, empty and unclosed. They also include comment openers
    // without closers, UTF-8 and high bytes, and ready-made "ATTACH ... AS" starts, so that random
    // joins often complete a name.
    const std::vector<std::string> pieces = {
        "ATTACH", "attach", "AtTaCh", "DATABASE", "database", "AS", "as", "aS", "ATTACHx", "xAS", "'a.db'",
        "'it''s.db'", "''", "'", "\"q.db\"", "\"a\"\"b\"", "\"", "`d`", "``", "`", "[c.db]", "[x]]", "[", "]",
        "--", "-- c\n", "/*", "*/", "/* z */", "-", "/", "\xc3\xa9", "\xff", "e", "$v", "_1", "9", ";", "||",
        "(", ")", ",", " ", "\n", "\t", "'a' || 'b'", "ATTACH 'x.db' AS", "attach database \"y\" as",
        "ATTACH w AS", "ATTACH DATABASE `v` AS", "ATTACH [u] as"};
    // The fixed seed makes the texts the same on every run, so a failing text comes back.
    std::mt19937 random(20261213);
    const auto check = [](const std::string& sql) {
        EXPECT_EQ(ledgrix::attachedDatabaseNames(sql), ledgrix::testing::referenceAttachedDatabaseNames(sql))
            << "text: [" << sql << "]";
    };
    std::size_t named = 0;
    for (int text = 0; text < 20000; ++text) {
        std::string sql;
        // Each text has 0 to 23 pieces. Two times in three a piece is followed by a separator,
        // which is a newline one time in five and a space otherwise. Without a separator, pieces
        // fuse: "AS" then "'a.db'" gives "AS'a.db'".
        const int count = static_cast<int>(random() % 24);
        for (int k = 0; k < count; ++k) {
            sql += pieces[random() % pieces.size()];
            if (random() % 3 != 0) sql += random() % 5 == 0 ? "\n" : " ";
        }
        // This counts the names the reference finds, for the check after the loop.
        named += ledgrix::testing::referenceAttachedDatabaseNames(sql).size();
        check(sql);
        // HasFailure covers the whole test, so the loop stops at the first text on which the two
        // scans differ rather than reporting thousands.
        if (::testing::Test::HasFailure()) return;
    }
    // The texts above must reach the names branch often, or they prove little.
    EXPECT_GT(named, 1000u);
    // This second phase uses 5000 texts of 0 to 63 random bytes, NUL included (std::string holds
    // them), and the two scans must still give the same list.
    for (int text = 0; text < 5000; ++text) {
        std::string sql(random() % 64, '\0');
        for (char& c : sql) c = static_cast<char>(random() % 256);
        check(sql);
        if (::testing::Test::HasFailure()) return;
    }
}

// ---- a link swapped in while the run waits for the database's lock -----------

TEST(SwappedOutputs, ALinkToTheDatabaseMadeDuringTheLockWaitIsCaughtBeforeAByteIsWritten) {
    const struct {
        const char* what;
        bool oldReport;  // report.tab existed as an ordinary file when the run began
        // A hard link shares the database's inode under another name, so only a check of the file
        // itself can see it.
        bool hardLink;
    } cases[] = {
        {"symbolic link where a new report was to be", false, false},
        {"symbolic link in place of the last report", true, false},
        {"hard link where a new report was to be", false, true},
    };
    for (const auto& c : cases) {
        const std::string dir = makeTempDir();
        makeLedger(dir + "/ledger.db");
        writeFile(dir + "/q.sql", "SELECT x FROM t;");
        if (c.oldReport) writeFile(dir + "/report.tab", "the last report\n");
        // The database's bytes are kept so that it can be shown afterwards that the run wrote none
        // of them.
        const std::string database = readFile(dir + "/ledger.db");
        sqlite3* other = nullptr;
        // A second connection holds an exclusive transaction, so the run blocks in its wait for
        // the database's lock after its early checks have passed. That gives the test time to swap
        // report.tab.
        ASSERT_EQ(sqlite3_open((dir + "/ledger.db").c_str(), &other), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(other, "BEGIN EXCLUSIVE; SELECT * FROM t;", nullptr, nullptr, nullptr), SQLITE_OK);
        const pid_t pid = spawnRun(dir, {"q.sql", "ledger.db", "report.tab"});
        ASSERT_GT(pid, 0);
        // The log holds the SQL text before the database is opened.
        ASSERT_TRUE(waitForText(dir + "/test.log", "process SQL: SELECT x FROM t;\n"));
        // The path the run checked when it began now leads to the database, either as a symbolic
        // link or as a hard link.
        fs::remove(dir + "/report.tab");
        if (c.hardLink) {
            fs::create_hard_link(dir + "/ledger.db", dir + "/report.tab");
        } else {
            fs::create_symlink("ledger.db", dir + "/report.tab");
        }
        // Releasing the lock lets the run go on to open its report, and that is where the swap
        // must be caught.
        sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
        sqlite3_close(other);
        EXPECT_EQ(exitCodeOf(pid), 5) << c.what;
        const std::string refusal =
            "Refusing to write query results file report.tab: the report report.tab and the database ledger.db "
            "are the same file";
        // Unlike the early refusals, this message names the query results file and counts the rows
        // written, because the catch comes when the report is opened.
        EXPECT_EQ(readFile(dir + "/stderr.txt"), "ERR_OUT\nledgrix-run: " + refusal + " (0 rows written; see test.err)\n")
            << c.what;
        // Both the byte comparison and the count of 3 rows show the database untouched.
        EXPECT_EQ(readFile(dir + "/ledger.db"), database) << c.what;
        EXPECT_EQ(countRows(dir + "/ledger.db"), "3") << c.what;
        // The error file holds the refusal and then the end line with its time stamp, and nothing
        // else.
        EXPECT_TRUE(std::regex_match(readFile(dir + "/test.err"),
                                     pattern(refusal + "\nSQLite process ended in error at: STAMP")))
            << c.what << ": " << readFile(dir + "/test.err");
        EXPECT_TRUE(std::regex_search(readFile(dir + "/test.log"), pattern("\nSQLite process ended in error at: STAMP$")))
            << c.what;
    }
}

// The check of an output as opened, for each of the run's files: an output
// opened while its path led to the database, a side file, the SQL file or
// another output is refused before the caller truncates it.
TEST(SwappedOutputs, TheFileActuallyOpenedIsChecked) {
    // The WAL ledger gives this case a real ledger.db-wal that the report can be opened onto.
    const std::string dir = makeTempDir();
    makeWalLedger(dir + "/ledger.db", 5);
    writeFile(dir + "/q.sql", "SELECT 1;");
    writeFile(dir + "/test.log", "the log\n");
    const ledgrix::RunFiles files{dir + "/q.sql", dir + "/ledger.db", dir + "/out.tab",
                                  dir + "/test.log", dir + "/test.err", {}};
    const struct {
        ledgrix::Output output;
        const char* opened;  // the file actually opened
        const char* message;  // null: no collision
    } cases[] = {
        {ledgrix::Output::Report, "ledger.db", "the report DIR/out.tab and the database DIR/ledger.db are the same file"},
        {ledgrix::Output::Report, "ledger.db-wal",
         "the report DIR/out.tab and the write-ahead log of the database DIR/ledger.db are the same file"},
        {ledgrix::Output::LogFile, "q.sql", "the log file DIR/test.log and the SQL file DIR/q.sql are the same file"},
        {ledgrix::Output::ErrorFile, "test.log",
         "the log file DIR/test.log and the error file DIR/test.err are the same file"},
        {ledgrix::Output::Report, "/dev/null", nullptr},
        {ledgrix::Output::Report, "fresh.tab", nullptr},
    };
    for (const auto& c : cases) {
        // A fresh check is made for each case. The log file's descriptor is noted first, so an
        // output opened onto the log's file is caught by comparing with it: the error file opened
        // on test.log gets a message naming both.
        ledgrix::RunFileCheck check(files);
        const std::string opened = c.opened[0] == '/' ? c.opened : dir + "/" + c.opened;
        const int logFd = ::open((dir + "/test.log").c_str(), O_WRONLY);
        check.noteOpened(ledgrix::Output::LogFile, logFd);
        // O_CREAT without O_TRUNC opens each target without emptying it and creates fresh.tab. The
        // check must decide before the caller truncates.
        const int fd = ::open(opened.c_str(), O_WRONLY | O_CREAT, 0644);
        ASSERT_GE(fd, 0) << opened;
        // afterOpening gives a message for a collision and nothing otherwise; /dev/null, which
        // every output may share, is no collision.
        const auto found = check.afterOpening(c.output, fd);
        ::close(fd);
        ::close(logFd);
        if (c.message == nullptr) {
            EXPECT_FALSE(found) << c.opened << ": " << *found;
        } else {
            // The messages name full paths here because RunFiles was given full paths, so DIR
            // stands for the directory.
            EXPECT_EQ(found.value_or("none"), std::regex_replace(c.message, std::regex("DIR"), dir)) << c.opened;
        }
    }
}

// ---- a database path that is a link --------------------------------------------

TEST(DatabaseLinks, TheDatabasePathIsResolvedAsTheEngineWillBeforeTheCheck) {
    // Several targets do not exist when the run starts. The run must follow each link, and each
    // ".." after a link, as the engine would, so that a dangling ledger.db -> out.tab counts as
    // the report the run is about to create.
    const struct {
        const char* what;
        const char* setup;  // links made in the run's directory, "name>target;..."
        const char* args;
        const char* message;
    } cases[] = {
        {"dangling link to the report", "ledger.db>out.tab", "q.sql ledger.db out.tab",
         "the report out.tab and the database ledger.db are the same file"},
        {"chain of links through a directory", "ledger.db>sub/../mid.db;mid.db>out.tab", "q.sql ledger.db out.tab",
         "the report out.tab and the database ledger.db are the same file"},
        {"link in the directory part", "d>sub;sub/ledger.db>../out.tab", "q.sql d/ledger.db out.tab",
         "the report out.tab and the database d/ledger.db are the same file"},
        {"dangling link to the log file", "ledger.db>test.log", "q.sql ledger.db out.tab",
         "the log file test.log and the database ledger.db are the same file"},
        {"URI of a dangling link", "ledger.db>out.tab", "q.sql file:ledger.db?mode=rwc out.tab",
         "the report out.tab and the database file:ledger.db?mode=rwc are the same file"},
        {"journal beside the link's target", "ledger.db>real.db", "q.sql ledger.db real.db-journal",
         "the report real.db-journal and the rollback journal of the database ledger.db are the same file"},
    };
    for (const auto& c : cases) {
        const std::string dir = makeTempDir();
        fs::create_directory(dir + "/sub");
        writeFile(dir + "/q.sql", "CREATE TABLE t(x); INSERT INTO t VALUES (1); SELECT x FROM t;");
        std::string links = c.setup;
        // The setup is split at ';' and each entry at '>'. For the last entry, find gives npos,
        // and min caps it at the size; `at = end + 1` then passes the size and ends the loop. For
        // example, "ledger.db>sub/../mid.db;mid.db>out.tab" makes two links.
        for (std::size_t at = 0; at < links.size();) {
            const std::size_t end = std::min(links.find(';', at), links.size());
            const std::string link = links.substr(at, end - at);
            const std::size_t arrow = link.find('>');
            // A target is relative to the link's own directory, so sub/ledger.db -> ../out.tab
            // leads to dir/out.tab.
            fs::create_symlink(link.substr(arrow + 1), dir + "/" + link.substr(0, arrow));
            at = end + 1;
        }
        // The snapshot lists the links themselves. An empty difference shows that no dangling
        // target was created.
        const Snapshot before = snapshot(dir);
        const Outcome outcome = runIn(dir, c.args);
        EXPECT_EQ(outcome.exitCode, 5) << c.what;
        EXPECT_EQ(outcome.stderrText, "Refusing to run: " + std::string(c.message) + "\n" + kNothingChanged) << c.what;
        EXPECT_EQ(changes(before, snapshot(dir)), "") << c.what;
    }
    // A link to a database elsewhere, with outputs of their own: an ordinary run.
    const std::string dir = makeTempDir();
    makeLedger(dir + "/real.db");
    fs::create_symlink("real.db", dir + "/ledger.db");
    writeFile(dir + "/q.sql", "SELECT count(*) AS n FROM t;");
    const Outcome outcome = runIn(dir, "q.sql ledger.db out.tab");
    EXPECT_EQ(outcome.exitCode, 0) << outcome.stderrText;
    EXPECT_EQ(readFile(dir + "/out.tab"), "n\n3\n");
}

// ---- a reader of the trace that goes away -----------------------------------------

TEST(ClosedOutput, AReaderThatGoesAwayEndsTheTraceNotTheRun) {
    // These are 20000 rows, enough that the report still has rows to write after the reader has
    // gone.
    const std::string rows =
        "WITH RECURSIVE c(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM c WHERE n < 20000) "
        "SELECT n, sim('abc' || n, 'abd' || n) AS s FROM c;";
    const struct {
        const char* what;
        const char* command;  // run in bash; its status is ledgrix-run's
        int exitCode;
        const char* summary;
        const char* errors;
        // This is the expected number of lines in r.tab: a header and 20000 rows when the trace
        // goes to the pipe. In the second case the report goes to /dev/stdout, so r.tab should
        // have no line.
        long reportLines;
    } cases[] = {
        {"trace into a pipe closed after one line", "R --trace q.sql ledger.db r.tab 2>err.txt | head -1 >/dev/null", 0,
         "OK\nledgrix-run: 20000 rows written to r.tab \\(log test.log, errors test.err\\)\n",
         "Normal end of process, no errors: STAMP", 20001},
        {"report into a pipe closed after one line", "R q.sql ledger.db /dev/stdout 2>err.txt | head -1 >/dev/null", 5,
         "ERR_OUT\nledgrix-run: can't write query results file /dev/stdout: Broken pipe \\(20000 rows produced; see "
         "test.err\\)\n",
         "Can't write query results file /dev/stdout: Broken pipe\n", 0},
    };
    for (const auto& c : cases) {
        const std::string dir = makeTempDir();
        makeLedger(dir + "/ledger.db");
        writeFile(dir + "/q.sql", rows);
        // A leading "R " becomes "$R" in quotes; "$$" in a regex_replace format gives a literal
        // '$'. ${PIPESTATUS[0]} takes ledgrix-run's status rather than head's, which is why the
        // script runs under bash.
        const std::string command = "cd '" + dir + "' && R='" LEDGRIX_RUN "' && " +
                                    std::regex_replace(c.command, std::regex("^R "), "\"$$R\" ") +
                                    "; exit ${PIPESTATUS[0]}";
        writeFile(dir + "/run.sh", command);
        // std::system returns a wait status, hence WIFEXITED and WEXITSTATUS.
        const int status = std::system(("bash '" + dir + "/run.sh'").c_str());
        ASSERT_TRUE(WIFEXITED(status));
        // head ends after one line and closes the pipe. The second case expects exit 5 with
        // "Broken pipe", so a death by SIGPIPE (bash reports 141) would fail here.
        EXPECT_EQ(WEXITSTATUS(status), c.exitCode) << c.what << ": " << readFile(dir + "/err.txt");
        EXPECT_TRUE(std::regex_match(readFile(dir + "/err.txt"), pattern(c.summary))) << c.what << ": "
                                                                                      << readFile(dir + "/err.txt");
        EXPECT_TRUE(std::regex_match(readFile(dir + "/test.err"), pattern(c.errors)))
            << c.what << ": " << readFile(dir + "/test.err");
        // In both cases the log shows all 20000 rows, because the query ran to its end even when
        // its report could not be written.
        EXPECT_TRUE(std::regex_search(readFile(dir + "/test.log"),
                                      pattern("\nAffected rows 20000\nEnd SQLite process: STAMP$")))
            << c.what << ": " << readFile(dir + "/test.log");
        const std::string report = readFile(dir + "/r.tab");
        EXPECT_EQ(std::count(report.begin(), report.end(), '\n'), c.reportLines) << c.what;
    }
}

// ---- log stems ------------------------------------------------------------------------

TEST(LogStem, OnlyAnExtensionOfTheStemsOwnNameIsReplaced) {
    // Three characters after the dot are counted as characters, not bytes: "x.€€€" has nine bytes
    // of extension and is accepted. Stems whose own name has no such extension are refused, as is
    // ".qvx", which has nothing before its dot.
    const struct {
        const char* stem;
        const char* log;  // null: a usage error
    } cases[] = {
        {"test.qvx", "test.log"},
        {"logs/run.qvx", "logs/run.log"},
        {"x.\u20ac\u20ac\u20ac", "x.log"},
        {"x\u20ac\u20ac", nullptr},
        {"ab\u20ac", nullptr},
        {"abcd", nullptr},
        {"logs/run", nullptr},
        {"runs/stem/zz", nullptr},
        {".qvx", nullptr},
    };
    for (const auto& c : cases) {
        const std::string dir = makeTempDir();
        makeLedger(dir + "/ledger.db");
        writeFile(dir + "/q.sql", "SELECT 1 AS one;");
        // The directories exist, so the accepted stems under logs/ can be written and a refused
        // stem's snapshot shows no change.
        fs::create_directories(dir + "/logs");
        fs::create_directories(dir + "/runs/stem");
        const Snapshot before = snapshot(dir);
        const Outcome outcome = runIn(dir, "--log-stem '" + std::string(c.stem) + "' q.sql ledger.db out.tab");
        if (c.log == nullptr) {
            // Exit code 64 is the usage error; the difference check shows that no log file was
            // made.
            EXPECT_EQ(outcome.exitCode, 64) << c.stem;
            EXPECT_EQ(outcome.stderrText, "ledgrix-run: the log stem " + std::string(c.stem) +
                                              " must be a file name ending in an extension of three characters, such "
                                              "as run.qvx (the extension is replaced by .log and .err)\n" +
                                              kUsage)
                << c.stem;
            EXPECT_EQ(changes(before, snapshot(dir)), "") << c.stem;
        } else {
            EXPECT_EQ(outcome.exitCode, 0) << c.stem << ": " << outcome.stderrText;
            // The error file takes the log's name with ".log" replaced by ".err", so logs/run.log
            // gives logs/run.err.
            const std::string error = std::string(c.log).substr(0, std::strlen(c.log) - 4) + ".err";
            EXPECT_EQ(outcome.stderrText,
                      "OK\nledgrix-run: 1 row written to out.tab (log " + std::string(c.log) + ", errors " + error + ")\n");
            EXPECT_NE(readFile(dir + "/" + c.log).find("Affected rows 1\n"), std::string::npos) << c.stem;
            // Once the three outputs are removed from the snapshot, it must equal the one taken
            // before: the run made or changed no other file.
            Snapshot after = snapshot(dir);
            after.erase(c.log);
            after.erase(error);
            after.erase("out.tab");
            EXPECT_EQ(after, before) << c.stem;
        }
    }
}

// ---- devices as log and error files; full disks ---------------------------------

TEST(Devices, CharacterDevicesAreWrittenWithoutTruncationOrLocking) {
    const struct {
        const char* what;
        const char* logTarget;
        const char* errorTarget;
        const char* report;
        int exitCode;
        const char* summary;
    } cases[] = {
        {"log file on /dev/null", "/dev/null", nullptr, "out.tab", 0,
         "OK\nledgrix-run: 3 rows written to out.tab (log dev.log, errors dev.err)\n"},
        {"every output on /dev/null", "/dev/null", "/dev/null", "/dev/null", 0,
         "OK\nledgrix-run: 3 rows written to /dev/null (log dev.log, errors dev.err)\n"},
        {"log file on a full disk", "/dev/full", nullptr, "out.tab", 5,
         "ERR_OUT\nledgrix-run: can't write log file dev.log: No space left on device (3 rows written; see dev.err)\n"},
        {"error file on a full disk", nullptr, "/dev/full", "out.tab", 5,
         "ERR_OUT\nledgrix-run: can't write error file dev.err: No space left on device (3 rows written; see dev.err)\n"},
    };
    for (const auto& c : cases) {
        const std::string dir = makeTempDir();
        makeLedger(dir + "/ledger.db");
        writeFile(dir + "/q.sql", "SELECT x FROM t;");
        if (c.logTarget != nullptr) fs::create_symlink(c.logTarget, dir + "/dev.log");
        if (c.errorTarget != nullptr) fs::create_symlink(c.errorTarget, dir + "/dev.err");
        // Another program holding a lock on the device does not stop the run.
        const int held = ::open(c.logTarget != nullptr ? c.logTarget : c.errorTarget, O_RDONLY);
        ASSERT_GE(held, 0);
        ASSERT_EQ(::flock(held, LOCK_EX), 0);
        // The stem dev.qvx names dev.log and dev.err, which are the links made above.
        const Outcome outcome = runIn(dir, std::string("--log-stem dev.qvx q.sql ledger.db ") + c.report);
        ::close(held);
        EXPECT_EQ(outcome.exitCode, c.exitCode) << c.what;
        EXPECT_EQ(outcome.stderrText, c.summary) << c.what;
        // The report's contents are checked only when it is an ordinary file.
        if (std::string(c.report) == "out.tab") {
            EXPECT_EQ(readFile(dir + "/out.tab"), "x\n1\n2\n3\n") << c.what;
        }
        // The link is still a link, so the run wrote through it rather than replacing it with a
        // file.
        EXPECT_TRUE(fs::is_symlink(dir + "/dev." + std::string(c.logTarget != nullptr ? "log" : "err"))) << c.what;
    }
}

// No ledger.db is made beforehand; the query reads no table.
TEST(Devices, AReportOnAFullDiskCountsRowsProducedNotWritten) {
    const std::string dir = makeTempDir();
    writeFile(dir + "/q.sql",
              "WITH RECURSIVE c(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM c WHERE n < 200000) SELECT n FROM c;");
    // Writes to /dev/full fail with "No space left on device", so the summary counts the 200000
    // rows produced, not rows written.
    const Outcome outcome = runIn(dir, "q.sql ledger.db /dev/full");
    EXPECT_EQ(outcome.exitCode, 5);
    EXPECT_EQ(outcome.stderrText,
              "ERR_OUT\nledgrix-run: can't write query results file /dev/full: No space left on device "
              "(200000 rows produced; see test.err)\n");
    EXPECT_EQ(readFile(dir + "/test.err"), "Can't write query results file /dev/full: No space left on device\n");
    // The log still shows every row affected and a normal end of the SQL process, even though the
    // report failed.
    EXPECT_TRUE(std::regex_search(readFile(dir + "/test.log"), pattern("\nAffected rows 200000\nEnd SQLite process: STAMP$")));
}

// ---- a stop while the run waits for the database's lock --------------------------

TEST(LockWait, AStopEndsTheWaitAtOnce) {
    // The expected codes are 128 plus the signal's number: 2 for SIGINT and 15 for SIGTERM.
    for (const auto& [signal, exitCode] : {std::pair{SIGINT, 130}, std::pair{SIGTERM, 143}}) {
        const std::string dir = makeTempDir();
        makeLedger(dir + "/ledger.db");
        writeFile(dir + "/q.sql", "SELECT x FROM t;");
        writeFile(dir + "/out.tab", "the last report\n");
        sqlite3* other = nullptr;
        ASSERT_EQ(sqlite3_open((dir + "/ledger.db").c_str(), &other), SQLITE_OK);
        // The exclusive transaction keeps the run waiting for the lock until the stop arrives.
        ASSERT_EQ(sqlite3_exec(other, "BEGIN EXCLUSIVE; SELECT * FROM t;", nullptr, nullptr, nullptr), SQLITE_OK);
        const pid_t pid = spawnRun(dir, {"q.sql", "ledger.db", "out.tab"});
        ASSERT_GT(pid, 0);
        ASSERT_TRUE(waitForText(dir + "/test.log", "process SQL: SELECT x FROM t;\n"));
        int status = 0;
        // WNOHANG returning 0 shows the child is still running, so it is waiting and has not ended
        // on its own.
        ASSERT_EQ(::waitpid(pid, &status, WNOHANG), 0);  // waiting for the lock, 5 s at most
        const auto stopped = std::chrono::steady_clock::now();
        ::kill(pid, signal);
        const int code = exitCodeOf(pid);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - stopped).count();
        // The lock is released only after the run has exited, so the run cannot have ended by
        // getting the lock.
        sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
        sqlite3_close(other);
        EXPECT_EQ(code, exitCode);
        // The wait took the rest of its five seconds before; now it ends
        // within a step of the wait (figures: the test's output).
        EXPECT_LT(seconds, 1.0);
        std::printf("stop to exit during a lock wait: %.0f ms\n", seconds * 1000);
        // The error file names the database, and the summary on stderr counts 0 rows. The count of
        // 3 shows the database unchanged.
        EXPECT_EQ(readFile(dir + "/test.err"), "Error: interrupted\nDatabase: ledger.db\n");
        EXPECT_EQ(readFile(dir + "/stderr.txt"), "ERR_SQL\nledgrix-run: interrupted (0 rows written; see test.err)\n");
        EXPECT_EQ(countRows(dir + "/ledger.db"), "3");
    }
}

// The window's road: a stop from another thread ends the wait too.
TEST(LockWait, AStopFromAnotherThreadEndsTheWait) {
    const std::string dir = makeTempDir();
    makeLedger(dir + "/ledger.db");
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open((dir + "/ledger.db").c_str(), &other), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(other, "BEGIN EXCLUSIVE; SELECT * FROM t;", nullptr, nullptr, nullptr), SQLITE_OK);
    ledgrix::RunControl control;
    ledgrix::RunSummary summary;
    int status = 0;
    // SQLiteQ runs in this process on its own thread, given the same RunControl that the test
    // stops.
    std::thread run([&] {
        status = ledgrix::SQLiteQ(dir + "/test.qvx", "SELECT x FROM t", dir + "/out.tab", dir + "/ledger.db", 1,
                                  &summary, &control);
    });
    // The log line has no ';' because the SQL was passed without one.
    ASSERT_TRUE(waitForText(dir + "/test.log", "process SQL: SELECT x FROM t\n"));
    const auto stopped = std::chrono::steady_clock::now();
    // This stop comes from the test's thread while the run's thread waits for the lock.
    control.stop();
    run.join();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - stopped).count();
    // The lock is held until after join for the same reason as in the signal test.
    sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(other);
    EXPECT_EQ(status, ledgrix::kRunStatement);
    EXPECT_EQ(summary.message, "interrupted");
    EXPECT_LT(seconds, 1.0);
}

}  // namespace
