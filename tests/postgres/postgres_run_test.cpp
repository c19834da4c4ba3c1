// ledgrix-run --engine postgres against a real PostgreSQL 15 server
// (postgres_server.h): the report, log, error file and exit status of runs
// that end with each status, a password kept out of every file, a stop that
// cancels the statement on the server, a large result streamed, a
// connection lost mid-run, the file-safety rules that apply to a server,
// and the manifest's record of the server.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "tests/postgres/postgres_server.h"
#include "tests/support/manifest_json.h"
#include "tests/support/run_dir.h"
#include "tests/support/sql_fixture.h"

namespace ledgrix::testing {
namespace {

// A regular expression for the stamp line the run writes: weekday, month, day padded to two
// places, time, four-digit year and a newline.
const std::string kStamp = "[A-Z][a-z]{2} [A-Z][a-z]{2} [ 0-9][0-9] [0-9]{2}:[0-9]{2}:[0-9]{2} [0-9]{4}\n";
// A marker that each password test puts into the connection string; the tests then search every
// output for it.
const std::string kPassword = "Sekret-7319";

// Set by the global environment below once the server is up; each test asserts it is non-null
// before using it.
PostgresServer* server = nullptr;

// The environment starts the server and creates the database "ledger" with the extension and
// "plain" without it, before any test runs.
const auto* const environment =
    ::testing::AddGlobalTestEnvironment(new ServerEnvironment(server, {{"ledger", true}, {"plain", false}}));

// Prefixes each regular-expression metacharacter with a backslash ($& is the whole match), so
// "a.b" becomes "a\.b". Connection strings and SQL text can then sit inside expected-output
// patterns.
std::string escaped(const std::string& text) {
    return std::regex_replace(text, std::regex(R"([.*+?^${}()|\[\]\\])"), R"(\$&)");
}

// A shell word.
std::string quoted(const std::string& word) {
    // Each single quote becomes '\'' (close, escaped quote, reopen), so "it's" becomes 'it'\''s'.
    // Connection strings with spaces therefore reach the run as one argument.
    std::string out = "'";
    for (const char c : word) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// "-" marks a missing file, which is the same marker the cases table uses for "no report file".
std::string fileOrNone(const std::string& path) { return access(path.c_str(), F_OK) == 0 ? readFile(path) : "-"; }

// The text of every file a run may write, and its standard error.
std::string everythingWritten(const std::string& dir, const Outcome& outcome) {
    // Starts from both output streams, so a password in a message is caught as well as one in a
    // file.
    std::string all = outcome.stderrText + outcome.stdoutText;
    for (const char* name : {"out.tab", "test.log", "test.err", "m.json", "paper.html"}) {
        all += fileOrNone(dir + "/" + name);
    }
    return all;
}

// ---- runs that end with a status -----------------------------------------------

TEST(PostgresRun, ReportsLogsAndStatusesByCase) {
    ASSERT_NE(server, nullptr);
    const std::string ledger = server->conninfo("ledger");
    // One row per run outcome. The exit codes used are 0 for OK, 4 when the database cannot be
    // opened and 6 when a statement fails.
    const struct {
        const char* name;
        std::string conninfo;
        std::string sql;
        int exitCode;
        std::string report;  // "-": no report file
        std::string errors;  // test.err, a regular expression
        std::string log;     // test.log after the SQL text, a regular expression
    } cases[] = {
        {"PostgreSQL's text of each type, NULL as (null)", ledger,
         "SELECT 7::int8 AS n, 0.1::float8 AS r, 1e300::float8 AS big, 12.50::numeric(10,2) AS amount,\n"
         "  true AS ok, NULL::text AS note, 'x y'::text AS s, '2024-01-31'::date AS d,\n"
         "  '2024-01-31 12:30:00'::timestamp AS ts, 'NaN'::float8 AS nan;",
         0,
         "n\tr\tbig\tamount\tok\tnote\ts\td\tts\tnan\n"
         "7\t0.1\t1e+300\t12.50\tt\t(null)\tx y\t2024-01-31\t2024-01-31 12:30:00\tNaN\n",
         "Normal end of process, no errors: " + kStamp, "Affected rows 1\nEnd PostgreSQL process: " + kStamp},
        {"rows of every statement under the first header, the library's functions", ledger,
         "CREATE TEMP TABLE j(amount float8);\n"
         "INSERT INTO j SELECT g * 1.5 FROM generate_series(1, 4) g;\n"
         "SELECT amount AS a FROM j ORDER BY amount;\n"
         "SELECT count(*) AS b FROM j WHERE amount > 3 AND ld('kitten', 'sitting') = 3;",
         0, "a\n1.5\n3\n4.5\n6\n2\n", "Normal end of process, no errors: " + kStamp,
         "Affected rows 5\nEnd PostgreSQL process: " + kStamp},
        {"comments, strings with ';' and a dollar-quoted body", ledger,
         "-- a comment; not a statement\n"
         "SELECT 'a;b' AS t /* ; */;\n"
         "DO $body$ BEGIN PERFORM 1; END $body$;\n"
         "SELECT E'c\\';d' AS t;",
         0, "t\na;b\nc';d\n", "Normal end of process, no errors: " + kStamp,
         "Affected rows 2\nEnd PostgreSQL process: " + kStamp},
        {"a failing statement ends the run after the rows before it", ledger,
         "SELECT 1 AS a; SELECT * FROM no_such_table; SELECT 2 AS a;", 6, "a\n1\n",
         "Error: relation \"no_such_table\" does not exist\nDatabase: " + escaped(ledger) + "\n",
         "Affected rows 1\nEnd PostgreSQL process: " + kStamp},
        {"a wrong argument fails with the classic message", ledger, "SELECT benford_mad(x, 'F9') FROM (VALUES (1.0::float8)) v(x);",
         6, "",
         "Error: benford_mad\\(\\): the test must be one of 'F1', 'SD', 'F2', 'F3', 'L2', 'C2'\nDatabase: " +
             escaped(ledger) + "\n", "Affected rows 0\nEnd PostgreSQL process: " + kStamp},
        {"COPY FROM STDIN has no data to read", ledger,
         "CREATE TEMP TABLE c(x int); SELECT 1 AS a; COPY c FROM STDIN; SELECT 2 AS a;", 6, "a\n1\n",
         "Error: COPY from stdin failed: ledgrix-run sends no COPY FROM STDIN data\nDatabase: " + escaped(ledger) +
             "\n",
         "Affected rows 1\nEnd PostgreSQL process: " + kStamp},
        {"COPY TO STDOUT gives no rows", ledger, "SELECT 1 AS a; COPY (SELECT 3) TO STDOUT; SELECT 2 AS a;", 6,
         "a\n1\n", "Error: COPY TO STDOUT gives no result rows: use a SELECT\nDatabase: " + escaped(ledger) + "\n",
         "Affected rows 1\nEnd PostgreSQL process: " + kStamp},
        {"a database without the extension", server->conninfo("plain"), "SELECT 1 AS a;", 4, "-",
         "the database plain has no Ledgrix extension: install the extension's files on the server \\(cmake --install "
         "build --component postgres\\) and run CREATE EXTENSION ledgrix; in the database\nCouldn't open database - " +
             escaped(server->conninfo("plain")) + "\n",
         "the database plain has no Ledgrix extension[^\n]*\nCouldn't open database - [^\n]*\n"
         "PostgreSQL process ended in error at: " + kStamp},
        {"a database that does not exist", server->conninfo("nowhere"), "SELECT 1 AS a;", 4, "-",
         "connection to server on socket \"[^\"]*\" failed: FATAL: database \"nowhere\" does not exist\n"
         "Couldn't open database - [^\n]*\n",
         "[^\n]*\nCouldn't open database - [^\n]*\nPostgreSQL process ended in error at: " + kStamp},
        {"a server that is not there", "host=/nonexistent-socket-folder dbname=ledger", "SELECT 1 AS a;", 4, "-",
         "connection to server on socket \"/nonexistent-socket-folder/.s.PGSQL.5432\" failed: No such file or "
         "directory [^\n]*\nCouldn't open database - host=/nonexistent-socket-folder dbname=ledger\n",
         "[^\n]*\nCouldn't open database - [^\n]*\nPostgreSQL process ended in error at: " + kStamp},
        {"a connection string that looks like a path", "out.tab", "SELECT 1 AS a;", 4, "-",
         "the connection string cannot be read: missing \"=\" after \"out.tab\" in connection info string\n"
         "Couldn't open database - out.tab\n",
         "[^\n]*\nCouldn't open database - [^\n]*\nPostgreSQL process ended in error at: " + kStamp},
    };
    // Each case gets a fresh folder, so a report or log left by an earlier case cannot match.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string dir = makeTempDir();
        writeFile(dir + "/q.sql", c.sql);
        // The arguments are the SQL file, the connection string (quoted, because it holds spaces)
        // and the report name.
        const Outcome outcome = runIn(dir, "--engine postgres q.sql " + quoted(c.conninfo) + " out.tab");
        EXPECT_EQ(outcome.exitCode, c.exitCode) << outcome.stderrText;
        // Only rows written before a failing statement may appear; the "-" cases expect no report
        // at all.
        EXPECT_EQ(fileOrNone(dir + "/out.tab"), c.report);
        const std::string errors = readFile(dir + "/test.err");
        EXPECT_TRUE(std::regex_match(errors, std::regex(c.errors))) << errors;
        const std::string log = readFile(dir + "/test.log");
        // Every log starts with the start stamp and the SQL text as read, then ends with the
        // case's tail.
        EXPECT_TRUE(std::regex_match(log, std::regex("Start PostgreSQL process: " + kStamp + "process SQL: " +
                                                     escaped(c.sql) + "\n" + c.log)))
            << log;
        // The status word on standard error follows the exit code: 0 gives OK, 4 gives ERR_DB, and
        // any other code (here 6) gives ERR_SQL.
        const char* status = c.exitCode == 0 ? "OK\n" : c.exitCode == 4 ? "ERR_DB\n" : "ERR_SQL\n";
        EXPECT_NE(outcome.stderrText.find(status), std::string::npos) << outcome.stderrText;
    }
}

// Each statement runs alone and is kept when a later one fails, as on SQLite.
TEST(PostgresRun, StatementsBeforeAFailureStayDone) {
    ASSERT_NE(server, nullptr);
    const std::string dir = makeTempDir();
    // The third statement fails on the server after the table has been created and filled.
    writeFile(dir + "/q.sql", "CREATE TABLE kept(x int); INSERT INTO kept VALUES (5); SELECT 1/0 AS z;");
    const Outcome outcome = runIn(dir, "--engine postgres q.sql " + quoted(server->conninfo("ledger")) + " out.tab");
    EXPECT_EQ(outcome.exitCode, 6) << outcome.stderrText;
    EXPECT_EQ(readFile(dir + "/test.err").rfind("Error: division by zero\n", 0), 0u) << readFile(dir + "/test.err");
    // A separate connection sees the table and its row, which shows that no transaction around the
    // whole file was rolled back.
    PostgresSession session(server->conninfo("ledger"));
    const QueryResult kept = session.query("SELECT x FROM kept;");
    ASSERT_FALSE(kept.error) << *kept.error;
    ASSERT_EQ(kept.rows.size(), 1u);
    EXPECT_EQ(kept.rows[0].at(0).integer, 5);
    // Dropping the table lets a repeat of this test create it again without a name clash.
    EXPECT_FALSE(session.query("DROP TABLE kept;").error);
}

// A password given in the connection string (or the URI) reaches no file
// and no message, whatever the run's outcome; the manifest records the
// server, the database and the user.
TEST(PostgresRun, APasswordIsWrittenNowhere) {
    ASSERT_NE(server, nullptr);
    const std::string folder = server->socketFolder();
    // An empty database entry marks a connection string libpq cannot parse, so the manifest has no
    // server fields to compare.
    const struct {
        const char* name;
        std::string conninfo;
        int exitCode;
        std::string database;  // the manifest's server.database
    } cases[] = {
        // The server trusts its socket: a run with a password succeeds.
        {"an OK run", server->conninfo("ledger") + " password=" + kPassword, 0, "ledger"},
        {"a quoted password", server->conninfo("ledger") + " password='" + kPassword + " x'", 0, "ledger"},
        {"a URI", "postgresql://ledgrix:" + kPassword + "@/ledger?host=" + folder, 0, "ledger"},
        {"a failed connection", server->conninfo("nowhere") + " password=" + kPassword, 4, "nowhere"},
        {"a URI that fails", "postgresql://ledgrix:" + kPassword + "@/nowhere?host=" + folder, 4, "nowhere"},
        {"a string libpq cannot read", "password=" + kPassword + " stray", 4, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string dir = makeTempDir();
        writeFile(dir + "/q.sql", "SELECT current_user AS who;");
        // --trace, --manifest and --paper add files and messages, which widens the set of places
        // the password must not reach.
        const Outcome outcome = runIn(dir, "--trace --engine postgres --manifest m.json --paper paper.html q.sql " +
                                               quoted(c.conninfo) + " out.tab");
        EXPECT_EQ(outcome.exitCode, c.exitCode) << outcome.stderrText;
        const std::string all = everythingWritten(dir, outcome);
        // Every file and both output streams together must be free of the password, whatever the
        // exit code.
        EXPECT_EQ(all.find(kPassword), std::string::npos) << all;
        const std::string manifest = readFile(dir + "/m.json");
        EXPECT_EQ(jsonAt(manifest, "$.engine"), "PostgreSQL");
        // When libpq could not parse the string, only the engine name is checked.
        if (c.database.empty()) continue;
        EXPECT_EQ(jsonAt(manifest, "$.server.database"), c.database) << manifest;
        EXPECT_EQ(jsonAt(manifest, "$.server.user"), "ledgrix") << manifest;
        // The socket folder is recorded as the host, both for a host= key and for a URI's host
        // parameter.
        EXPECT_EQ(jsonAt(manifest, "$.server.host"), folder) << manifest;
        if (c.exitCode == 0) {
            // The port is checked only on a successful run, when a connection has been made.
            EXPECT_EQ(jsonAt(manifest, "$.server.port"), "5432") << manifest;
            EXPECT_EQ(readFile(dir + "/out.tab"), "who\nledgrix\n");
        }
    }
}

TEST(PostgresRun, TheManifestNamesTheServerAndEachStatement) {
    ASSERT_NE(server, nullptr);
    const std::string dir = makeTempDir();
    const std::string conninfo = server->conninfo("ledger");
    // Two statements give the manifest two entries, with 3 rows and 1 row.
    writeFile(dir + "/q.sql", "SELECT g AS n FROM generate_series(1, 3) g;\nSELECT 'x' AS t;");
    const Outcome outcome = runIn(dir, "--engine postgres --manifest m.json q.sql " + quoted(conninfo) + " out.tab");
    ASSERT_EQ(outcome.exitCode, 0) << outcome.stderrText;
    const std::string manifest = readFile(dir + "/m.json");
    ASSERT_TRUE(jsonValid(manifest)) << manifest;
    EXPECT_EQ(jsonAt(manifest, "$.engine"), "PostgreSQL");
    PostgresSession session(conninfo);
    const QueryResult version = session.query("SHOW server_version;");
    ASSERT_FALSE(version.error);
    // The recorded version must equal what the server itself reports for server_version.
    EXPECT_EQ(jsonAt(manifest, "$.engine_version"), version.rows.at(0).at(0).text);
    // The manifest's server object is compared as exact JSON text, so both the order and the
    // string form of the port matter.
    EXPECT_EQ(jsonAt(manifest, "$.server"),
              "{\"host\":\"" + server->socketFolder() + "\",\"port\":\"5432\",\"database\":\"ledger\",\"user\":\"ledgrix\"}");
    // fileEntry finds the manifest's file entry named "database", returned as a path for jsonAt.
    const std::string database = fileEntry(manifest, "database");
    ASSERT_FALSE(database.empty()) << manifest;
    // The connection string is stored as the database's path; it holds no password here.
    EXPECT_EQ(jsonAt(manifest, database + ".path"), conninfo);
    // Since no file was read for the database, "checked" is 0.
    EXPECT_EQ(jsonAt(manifest, database + ".checked"), "0");
    EXPECT_EQ(jsonAt(manifest, "$.statements[0].text"), "SELECT g AS n FROM generate_series(1, 3) g;");
    EXPECT_EQ(jsonAt(manifest, "$.statements[0].rows"), "3");
    EXPECT_EQ(jsonAt(manifest, "$.statements[1].text"), "SELECT 'x' AS t;");
    EXPECT_EQ(jsonAt(manifest, "$.statements[1].rows"), "1");
    // Only two statements exist, so a third index reads as empty.
    EXPECT_EQ(jsonAt(manifest, "$.statements[2]"), "");
    // --verify checks the files and leaves the server's database out.
    const Outcome verified = runIn(dir, "--verify m.json");
    EXPECT_EQ(verified.exitCode, 0) << verified.stdoutText << verified.stderrText;
}

// ---- file safety -------------------------------------------------------------------

// The outputs are protected as on the other engines; the database is no
// file, so a connection string that names one of the run's files is no
// collision, and nothing of that file is touched.
TEST(PostgresRun, OutputsAreProtectedAndTheConnectionStringIsNoFile) {
    ASSERT_NE(server, nullptr);
    const std::string dir = makeTempDir();
    writeFile(dir + "/q.sql", "SELECT 1 AS a;");
    // A report that already exists, used to show below that no refused or failed run overwrites
    // it.
    writeFile(dir + "/out.tab", "kept\n");
    const Snapshot before = snapshot(dir);
    // The report is named as the SQL file, which the run refuses with exit 5.
    const Outcome overSql = runIn(dir, "--engine postgres q.sql " + quoted(server->conninfo("ledger")) + " q.sql");
    EXPECT_EQ(overSql.exitCode, 5) << overSql.stderrText;
    EXPECT_NE(overSql.stderrText.find("Refusing to run: the report q.sql and the SQL file q.sql are the same file"),
              std::string::npos)
        << overSql.stderrText;
    // Comparing snapshots shows the refusal touched no file at all.
    EXPECT_EQ(changes(before, snapshot(dir)), "");

    // makeLedger makes an SQLite database file; naming it as the report is refused even on the
    // postgres engine.
    makeLedger(dir + "/ledger.db");
    const Outcome overDatabase =
        runIn(dir, "--engine postgres q.sql " + quoted(server->conninfo("ledger")) + " ledger.db");
    EXPECT_EQ(overDatabase.exitCode, 5) << overDatabase.stderrText;
    EXPECT_NE(overDatabase.stderrText.find("is an SQLite database"), std::string::npos) << overDatabase.stderrText;

    // DATABASE the report's own name: libpq cannot read it; the report is
    // never opened.
    const Outcome asPath = runIn(dir, "--engine postgres q.sql out.tab out.tab");
    EXPECT_EQ(asPath.exitCode, 4) << asPath.stderrText;
    EXPECT_EQ(readFile(dir + "/out.tab"), "kept\n");
}

// ---- streaming, stops and a lost connection ----------------------------------------

// A stop while the server does not answer the connection ends the wait:
// a socket that takes connections and never speaks stands for the server.
TEST(PostgresRun, AStopEndsTheWaitForAServerThatDoesNotAnswer) {
    const std::string dir = makeTempDir();
    // The socket name libpq connects to for host=dir at port 5432, so the run's connection lands
    // on this listener.
    const std::string socketPath = dir + "/.s.PGSQL.5432";
    const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(listener, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // A strict less-than leaves room in sun_path for the terminating NUL copied below.
    ASSERT_LT(socketPath.size(), sizeof address.sun_path);
    std::memcpy(address.sun_path, socketPath.c_str(), socketPath.size() + 1);
    ASSERT_EQ(::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    // The listener never accepts or answers. The connection waits in the backlog, and the run
    // blocks waiting for the server's first reply.
    ASSERT_EQ(::listen(listener, 4), 0);
    writeFile(dir + "/q.sql", "SELECT 1 AS a;");
    const pid_t pid = spawnRun(dir, {"--engine", "postgres", "--manifest", "m.json", "q.sql",
                                     "host=" + dir + " dbname=ledger user=ledgrix", "out.tab"});
    ASSERT_GT(pid, 0);
    // The result is kept and only asserted after the kill and wait, so a failed wait never leaves
    // the child running.
    const bool waiting = waitForText(dir + "/test.log", "process SQL: SELECT 1 AS a;\n");
    // The log line shows the SQL was read; the pause lets the run reach the point where it waits
    // on the silent socket.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // into the wait for the server's answer
    kill(pid, SIGINT);
    int status = 0;
    const bool ended = waitForExit(pid, 20, status);
    ::close(listener);
    ASSERT_TRUE(ended) << "the run went on waiting 20 s after SIGINT";
    ASSERT_TRUE(waiting);
    ASSERT_TRUE(WIFEXITED(status)) << "killed by signal " << WTERMSIG(status);
    // 130 is 128 + SIGINT (2).
    EXPECT_EQ(WEXITSTATUS(status), 130);
    // The stop comes before any connection exists, so the message is the interrupt followed by the
    // failed open.
    EXPECT_EQ(readFile(dir + "/test.err").rfind("interrupted\nCouldn't open database - host=", 0), 0u)
        << readFile(dir + "/test.err");
    const std::string manifest = readFile(dir + "/m.json");
    // No connection was opened, so the status is ERR_DB even though a signal ended the run.
    EXPECT_EQ(jsonAt(manifest, "$.status"), "ERR_DB");
    EXPECT_EQ(jsonAt(manifest, "$.signal"), "SIGINT");
}

// Rows reach the report as the server sends them; the last row is whole.
TEST(PostgresRun, ALargeResultIsStreamedWhole) {
    ASSERT_NE(server, nullptr);
    const std::string dir = makeTempDir();
    // Two million rows, enough that the report is written while results still arrive.
    writeFile(dir + "/q.sql", "SELECT g AS n, 'row ' || g AS what FROM generate_series(1, 2000000) g;");
    const Outcome outcome = runIn(dir, "--engine postgres q.sql " + quoted(server->conninfo("ledger")) + " out.tab");
    ASSERT_EQ(outcome.exitCode, 0) << outcome.stderrText;
    const std::string report = readFile(dir + "/out.tab");
    // One newline for the header plus one for each of the 2000000 rows.
    EXPECT_EQ(std::count(report.begin(), report.end(), '\n'), 2000001);
    EXPECT_EQ(report.rfind("n\twhat\n1\trow 1\n2\trow 2\n", 0), 0u);
    // The leading newline means the last row must be a whole line of its own, not the tail of a
    // cut row.
    const std::string tail = "\n2000000\trow 2000000\n";
    ASSERT_GE(report.size(), tail.size());
    EXPECT_EQ(report.substr(report.size() - tail.size()), tail);
    EXPECT_NE(readFile(dir + "/test.log").find("Affected rows 2000000\n"), std::string::npos);
    // The report is large, so the folder is removed as soon as the checks are done.
    std::filesystem::remove_all(dir);  // some 37 MB
}

// The query of the run as pg_stat_activity shows it, once the server runs it.
bool waitForServerQuery(PostgresSession& session, const std::string& query) {
    // Polls up to 600 times at 100 ms each, so it gives up after about 60 s.
    for (int i = 0; i < 600; ++i) {
        // The query text is matched exactly and the session's own backend is left out, so only the
        // run's connection counts.
        const QueryResult active = session.query(
            "SELECT count(*) FROM pg_stat_activity WHERE state = 'active' AND query = '" + query +
            "' AND pid <> pg_backend_pid();");
        if (!active.error && !active.rows.empty() && active.rows[0][0].integer > 0) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
}

// SIGINT or SIGTERM during a statement that would run for minutes cancels
// it on the server; the run ends as a stop everywhere: the server's
// message, ERR_SQL, exit 130 or 143, the signal in the manifest, and the
// statement no longer running on the server. A run that went on is killed
// after 20 s.
TEST(PostgresRun, ASignalCancelsTheStatementOnTheServer) {
    ASSERT_NE(server, nullptr);
    // The same stop is checked for both signals; each expects exit 128 + signal, which is 130 or
    // 143.
    for (const int signal : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(signal == SIGINT ? "SIGINT" : "SIGTERM");
        const std::string dir = makeTempDir();
        const std::string conninfo = server->conninfo("ledger");
        // The first statement writes one row, the second sleeps 300 s, and the third must never
        // run, as the report "a\n1\n" shows.
        writeFile(dir + "/q.sql", "SELECT 1 AS a;\nSELECT pg_sleep(300) AS b;\nSELECT 2 AS a;");
        const pid_t pid = spawnRun(dir, {"--engine", "postgres", "--manifest", "m.json", "q.sql", conninfo, "out.tab"});
        ASSERT_GT(pid, 0);
        PostgresSession session(conninfo);
        // The signal is sent only after the server shows the sleep as active, so it lands during
        // that statement.
        const bool running = waitForServerQuery(session, "SELECT pg_sleep(300) AS b;");
        kill(pid, signal);
        int status = 0;
        // An exit within 20 s of a 300 s sleep shows the statement was cancelled rather than
        // waited out.
        ASSERT_TRUE(waitForExit(pid, 20, status)) << "the run went on 20 s after the signal";
        ASSERT_TRUE(running);
        ASSERT_TRUE(WIFEXITED(status)) << "killed by signal " << WTERMSIG(status);
        EXPECT_EQ(WEXITSTATUS(status), 128 + signal);
        // Rows from before the cancelled statement stay in the report, and the third statement
        // adds none.
        EXPECT_EQ(readFile(dir + "/out.tab"), "a\n1\n");
        EXPECT_EQ(readFile(dir + "/test.err"),
                  "Error: canceling statement due to user request\nDatabase: " + conninfo + "\n");
        EXPECT_TRUE(std::regex_search(readFile(dir + "/test.log"),
                                      std::regex("\nAffected rows 1\nEnd PostgreSQL process: " + kStamp + "$")));
        // Standard error begins with the status word and then a summary that counts the rows
        // written.
        EXPECT_EQ(readFile(dir + "/stderr.txt").rfind(
                      "ERR_SQL\nledgrix-run: canceling statement due to user request (1 row written; see test.err)\n",
                      0),
                  0u)
            << readFile(dir + "/stderr.txt");
        const std::string manifest = readFile(dir + "/m.json");
        EXPECT_EQ(jsonAt(manifest, "$.status"), "ERR_SQL");
        EXPECT_EQ(jsonAt(manifest, "$.signal"), signal == SIGINT ? "SIGINT" : "SIGTERM");
        EXPECT_EQ(jsonAt(manifest, "$.exit_status"), std::to_string(128 + signal));
        // After the run has ended, no session is still running the sleep, so the cancel reached
        // the server and was not merely a client-side stop.
        const QueryResult left =
            session.query("SELECT count(*) FROM pg_stat_activity WHERE query = 'SELECT pg_sleep(300) AS b;' "
                          "AND state = 'active';");
        ASSERT_FALSE(left.error);
        EXPECT_EQ(left.rows.at(0).at(0).integer, 0);
    }
}

// A stop while the rows of a result without end are written: the report
// ends on a whole row and the run is a stop.
TEST(PostgresRun, AStopWhileRowsAreWrittenLeavesWholeRows) {
    ASSERT_NE(server, nullptr);
    const std::string dir = makeTempDir();
    // About 10^11 rows, which cannot finish while the test runs; only the signal ends it.
    writeFile(dir + "/q.sql", "SELECT generate_series(1, 100000000000) AS n, 'row' AS what;");
    const pid_t pid = spawnRun(dir, {"--engine", "postgres", "q.sql", server->conninfo("ledger"), "out.tab"});
    ASSERT_GT(pid, 0);
    // Waits for the first complete row, so the stop comes while rows are being written.
    const bool streamed = waitForText(dir + "/out.tab", "\trow\n");
    kill(pid, SIGINT);
    int status = 0;
    ASSERT_TRUE(waitForExit(pid, 20, status)) << "the run went on writing 20 s after SIGINT";
    ASSERT_TRUE(streamed);
    ASSERT_TRUE(WIFEXITED(status)) << "killed by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 130);
    const std::string report = readFile(dir + "/out.tab");
    ASSERT_FALSE(report.empty());
    // The number of data rows is the newline count minus the header line.
    const long rows = static_cast<long>(std::count(report.begin(), report.end(), '\n')) - 1;
    // Because n counts from 1, the last line must carry n equal to the row count: no row lost,
    // none cut short.
    EXPECT_TRUE(std::regex_search(report, std::regex("\n" + std::to_string(rows) + "\trow\n$")));
    EXPECT_EQ(readFile(dir + "/test.err").rfind("Error: ", 0), 0u);
    // The log's affected-row count must match the rows actually in the report.
    EXPECT_NE(readFile(dir + "/test.log").find("Affected rows " + std::to_string(rows) + "\n"), std::string::npos);
    std::filesystem::remove_all(dir);
}

// The server ends the run's connection while rows are written: the report
// ends on a whole row, the run fails with ERR_SQL and libpq's reason, and
// the log and error file are complete.
TEST(PostgresRun, AConnectionLostMidRunFailsWithWholeFiles) {
    ASSERT_NE(server, nullptr);
    const std::string dir = makeTempDir();
    const std::string conninfo = server->conninfo("ledger");
    writeFile(dir + "/q.sql", "SELECT generate_series(1, 100000000000) AS n, 'row' AS what;");
    const pid_t pid = spawnRun(dir, {"--engine", "postgres", "q.sql", conninfo, "out.tab"});
    ASSERT_GT(pid, 0);
    // The termination must come after rows have started arriving, so it strikes mid-result.
    const bool streamed = waitForText(dir + "/out.tab", "\trow\n");
    PostgresSession session(conninfo);
    // The run is found by its application name 'ledgrix-run'; ended.error is asserted only after
    // the child has exited.
    const QueryResult ended = session.query(
        "SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE application_name = 'ledgrix-run';");
    int status = 0;
    ASSERT_TRUE(waitForExit(pid, 20, status)) << "the run went on 20 s after its connection ended";
    ASSERT_TRUE(streamed);
    ASSERT_FALSE(ended.error) << *ended.error;
    ASSERT_TRUE(WIFEXITED(status)) << "killed by signal " << WTERMSIG(status);
    // 6 is the ERR_SQL exit code: a connection lost during a statement counts as a statement
    // failure, not a failure to open.
    EXPECT_EQ(WEXITSTATUS(status), 6);
    const std::string report = readFile(dir + "/out.tab");
    // The row count is taken from the report itself; the log must agree with it below.
    const long rows = static_cast<long>(std::count(report.begin(), report.end(), '\n')) - 1;
    EXPECT_TRUE(std::regex_search(report, std::regex("\n" + std::to_string(rows) + "\trow\n$")));
    const std::string errors = readFile(dir + "/test.err");
    // libpq gives the server's own reason when it reads it before the
    // socket closes, and its "server closed the connection" otherwise.
    EXPECT_TRUE(std::regex_match(errors, std::regex("Error: (terminating connection due to administrator command|"
                                                    "server closed the connection unexpectedly)[^\n]*\n"
                                                    "Database: " + escaped(conninfo) + "\n")))
        << errors;
    EXPECT_TRUE(std::regex_search(readFile(dir + "/test.log"),
                                  std::regex("\nAffected rows " + std::to_string(rows) + "\nEnd PostgreSQL process: " +
                                             kStamp + "$")));
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace ledgrix::testing
