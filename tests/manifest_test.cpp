// ledgrix-run --manifest and --verify: the manifest's digests against
// sha256sum, its statements, every way a run ends, the round trip of
// --verify with one byte of each file changed, malformed manifests and a
// manifest path that would overwrite an input or an output.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <regex>
#include <tuple>
#include <string>
#include <vector>

#include "tests/support/manifest_json.h"
#include "tests/support/run_dir.h"
#include "tests/support/sql_fixture.h"

namespace {

namespace fs = std::filesystem;
using ledgrix::testing::fileEntry;
using ledgrix::testing::jsonAt;
using ledgrix::testing::jsonTypeAt;
using ledgrix::testing::jsonValid;
using ledgrix::testing::makeLedger;
using ledgrix::testing::makeTempDir;
using ledgrix::testing::Outcome;
using ledgrix::testing::readFile;
using ledgrix::testing::runIn;
using ledgrix::testing::sha256sumOf;
using ledgrix::testing::snapshot;
using ledgrix::testing::spawnRun;
using ledgrix::testing::waitForText;
using ledgrix::testing::writeFile;

// regex_match needs the whole value to fit, so a time zone offset, missing milliseconds or extra
// digits all fail; "2026-12-23T04:26:40.123Z" passes.
const std::regex kIsoUtc("[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}\\.[0-9]{3}Z");

// std::filesystem::file_size throws when the path does not exist, so this is called only on files
// the test knows are there.
std::uint64_t sizeOf(const std::string& path) { return fs::file_size(path); }

// The entry of the role holds the path, the size and the digest of the file
// as they are now.
void expectFileMatches(const std::string& manifest, const std::string& role, const std::string& file) {
    // An empty JSON path stands for a role the manifest does not list. The ASSERT returns from
    // this helper only, so the calling test records the failure and goes on.
    const std::string entry = fileEntry(manifest, role);
    ASSERT_FALSE(entry.empty()) << role << " is not listed:\n" << manifest;
    // jsonAt gives every value as text, so the size is compared as its decimal string.
    EXPECT_EQ(jsonAt(manifest, entry + ".size"), std::to_string(sizeOf(file))) << role;
    EXPECT_EQ(jsonAt(manifest, entry + ".sha256"), sha256sumOf(file)) << role;
}

// Runs a four-statement batch with a manifest and checks the manifest field by field against the
// files left in the directory.
TEST(Manifest, ListsEveryFileWithTheDigestSha256sumGivesAndEachStatement) {
    const std::string dir = makeTempDir();
    makeLedger(dir + "/ledger.db");
    const std::string sql =
        "SELECT x, x * 2 AS twice FROM t ORDER BY x;\n"
        "CREATE TABLE u(y);\n"
        "INSERT INTO u SELECT x FROM t;\n"
        "SELECT count(*) AS n FROM u WHERE y > 1;\n";
    writeFile(dir + "/q.sql", sql);
    // The log files take the stem with its extension replaced: logs.qvx gives logs.log and
    // logs.err, as the roles listed below expect.
    const Outcome run = runIn(dir, "--manifest run.json --log-stem logs.qvx q.sql ledger.db out.tab");
    ASSERT_EQ(run.exitCode, 0) << run.stderrText;
    EXPECT_NE(run.stderrText.find("ledgrix-run: manifest written to run.json\n"), std::string::npos);
    const std::string manifest = readFile(dir + "/run.json");
    ASSERT_TRUE(jsonValid(manifest)) << manifest;

    const struct {
        const char* role;
        const char* file;
    } files[] = {{"sql", "q.sql"}, {"database", "ledger.db"}, {"report", "out.tab"},
                 {"log", "logs.log"}, {"errors", "logs.err"}};
    for (const auto& f : files) expectFileMatches(manifest, f.role, dir + "/" + f.file);
    // The report keeps the relative path it was given on the command line, unlike the database
    // entry, which another test shows as absolute.
    EXPECT_EQ(jsonAt(manifest, fileEntry(manifest, "report") + ".path"), "out.tab");
    EXPECT_EQ(jsonAt(manifest, "$.status"), "OK");
    EXPECT_EQ(jsonAt(manifest, "$.exit_status"), "0");
    // On a normal end the signal field is present and holds JSON null; it is not simply left out.
    EXPECT_EQ(jsonTypeAt(manifest, "$.signal"), "null");
    EXPECT_EQ(jsonAt(manifest, "$.engine"), "SQLite");
    EXPECT_EQ(jsonAt(manifest, "$.engine_version"), sqlite3_libversion());
    // The directory is canonicalised, so a temporary directory reached through a symbolic link
    // compares in its resolved form.
    EXPECT_EQ(jsonAt(manifest, "$.working_directory"), fs::canonical(dir).string());
    // LEDGRIX_RUN is joined to the neighbouring literals by string-literal concatenation, so it
    // must expand to a string literal. The command line is stored as the text of a JSON array of
    // the arguments, in order.
    EXPECT_EQ(jsonAt(manifest, "$.command_line"),
              "[\"" LEDGRIX_RUN "\",\"--manifest\",\"run.json\",\"--log-stem\",\"logs.qvx\",\"q.sql\","
              "\"ledger.db\",\"out.tab\"]");
    EXPECT_TRUE(std::regex_match(jsonAt(manifest, "$.started"), kIsoUtc)) << manifest;
    EXPECT_TRUE(std::regex_match(jsonAt(manifest, "$.ended"), kIsoUtc)) << manifest;
    // Comparing the text is enough because both stamps are UTC with fixed-width fields, so the
    // order of the text is the order of the times.
    EXPECT_LE(jsonAt(manifest, "$.started"), jsonAt(manifest, "$.ended"));

    // Each statement with the rows it wrote: the report's lines, split by
    // the header that each row-giving statement writes... here the first
    // statement's three rows and the last one's single row.
    const struct {
        const char* text;
        int rows;
    } statements[] = {{"SELECT x, x * 2 AS twice FROM t ORDER BY x;", 3},
                      {"CREATE TABLE u(y);", 0},
                      {"INSERT INTO u SELECT x FROM t;", 0},
                      {"SELECT count(*) AS n FROM u WHERE y > 1;", 1}};
    EXPECT_EQ(jsonAt(manifest, "$.statements[#]"), "");  // no more than listed below
    // No fifth element exists, so the list holds exactly the four statements checked in the loop.
    EXPECT_EQ(jsonTypeAt(manifest, "$.statements[4]"), "");
    for (std::size_t i = 0; i < std::size(statements); ++i) {
        const std::string at = "$.statements[" + std::to_string(i) + "]";
        EXPECT_EQ(jsonAt(manifest, at + ".text"), statements[i].text) << i;
        EXPECT_EQ(jsonAt(manifest, at + ".rows"), std::to_string(statements[i].rows)) << i;
        // The type must be "real", so a whole number of milliseconds written without a fraction
        // would fail this check.
        EXPECT_EQ(jsonTypeAt(manifest, at + ".elapsed_ms"), "real") << i;
    }
    // The report holds the rows the statements say they wrote.
    const std::string report = readFile(dir + "/out.tab");
    // The count leaves room for one line beyond the four rows. The signal test makes the same
    // allowance with lines - 2.
    EXPECT_EQ(std::count(report.begin(), report.end(), '\n'), 1 + 3 + 1);
}

// Three kinds of run: a database that is only read, one that is written, and one the run creates.
TEST(Manifest, TheDatabaseIsHashedBeforeTheRunAndAgainWhenTheBatchWroteIt) {
    const struct {
        const char* what;
        const char* sql;
        bool existsBefore;
        bool changed;
    } cases[] = {
        {"read only", "SELECT sum(x) FROM t;", true, false},
        {"written", "INSERT INTO t VALUES (4);", true, true},
        {"made by the run", "CREATE TABLE n(v); INSERT INTO n VALUES (1);", false, true},
    };
    for (const auto& c : cases) {
        const std::string dir = makeTempDir();
        // In the "made by the run" case no database exists until the batch creates it.
        if (c.existsBefore) makeLedger(dir + "/ledger.db");
        // An old file: the end digest may be taken over from the first
        // only when the file's times show no write since.
        if (c.existsBefore) {
            // Both atime and mtime are set to 10^9 seconds after the epoch. This makes the file
            // old, so its times can show that nothing wrote it after the first digest.
            const struct timespec old[2] = {{1'000'000'000, 0}, {1'000'000'000, 0}};
            ASSERT_EQ(utimensat(AT_FDCWD, (dir + "/ledger.db").c_str(), old, 0), 0);
        }
        // Digest and size are taken with sha256sum before the run, to compare with the manifest's
        // "before" object or its only digest.
        const std::string before = c.existsBefore ? sha256sumOf(dir + "/ledger.db") : "";
        const std::string sizeBefore = c.existsBefore ? std::to_string(sizeOf(dir + "/ledger.db")) : "";
        writeFile(dir + "/q.sql", c.sql);
        const Outcome run = runIn(dir, "--manifest m.json q.sql ledger.db out.tab");
        ASSERT_EQ(run.exitCode, 0) << c.what << ": " << run.stderrText;
        const std::string manifest = readFile(dir + "/m.json");
        const std::string entry = fileEntry(manifest, "database");
        expectFileMatches(manifest, "database", dir + "/ledger.db");
        // The database path is recorded as an absolute path under the canonical working directory.
        EXPECT_EQ(jsonAt(manifest, entry + ".path"), fs::canonical(dir).string() + "/ledger.db") << c.what;
        if (!c.changed) {
            // A database the batch did not change gets no "before" object; its one digest must
            // still equal the digest taken before the run.
            EXPECT_EQ(jsonTypeAt(manifest, entry + ".before"), "") << c.what << ":\n" << manifest;
            EXPECT_EQ(jsonAt(manifest, entry + ".sha256"), before) << c.what;
        } else if (c.existsBefore) {
            EXPECT_EQ(jsonAt(manifest, entry + ".before.sha256"), before) << c.what;
            EXPECT_EQ(jsonAt(manifest, entry + ".before.size"), sizeBefore) << c.what;
            EXPECT_NE(jsonAt(manifest, entry + ".sha256"), before) << c.what;
        } else {
            // A database that did not exist before the run has a "before" object marked missing
            // (read back as "1") and a null digest.
            EXPECT_EQ(jsonAt(manifest, entry + ".before.missing"), "1") << c.what << ":\n" << manifest;
            EXPECT_EQ(jsonTypeAt(manifest, entry + ".before.sha256"), "null") << c.what;
        }
    }
}

// One case for each exit status from 0 through 6 except 1, plus an output that names the SQL file.
// A manifest is expected in every case.
TEST(Manifest, EveryWayARunEndsWritesOne) {
    const struct {
        const char* what;
        const char* sql;
        const char* args;
        int exitCode;
        const char* status;
        const char* message;  // part of the manifest's message
        const char* report;
    } cases[] = {
        {"ok", "SELECT 1;", "q.sql test.db out.tab", 0, "OK", "", "out.tab"},
        {"error file", "SELECT 1;", "--log-stem nodir/run.qvx q.sql test.db out.tab", 2, "ERR_FILE", "nodir/run.err", "out.tab"},
        {"log file", "SELECT 1;", "--log-stem logdir.qvx q.sql test.db out.tab", 3, "ERR_LOG", "logdir.log", "out.tab"},
        {"database", "SELECT 1;", "q.sql nodir/test.db out.tab", 4, "ERR_DB", "unable to open", "out.tab"},
        {"report", "SELECT 1;", "q.sql test.db nodir/out.tab", 5, "ERR_OUT", "nodir/out.tab", "nodir/out.tab"},
        {"statement", "SELECT 1; SELECT * FROM missing;", "q.sql test.db out.tab", 6, "ERR_SQL", "no such table", "out.tab"},
        {"collision of other outputs", "SELECT 1;", "q.sql test.db q.sql", 5, "ERR_OUT", "Refusing", "q.sql"},
    };
    for (const auto& c : cases) {
        const std::string dir = makeTempDir();
        writeFile(dir + "/q.sql", c.sql);
        // Each case's directory holds a directory named logdir.log. In the "log file" case the
        // stem logdir.qvx points the log at it, which gives ERR_LOG and exit 3; the other cases
        // never touch it.
        ASSERT_EQ(mkdir((dir + "/logdir.log").c_str(), 0700), 0);
        const Outcome run = runIn(dir, std::string("--manifest m.json ") + c.args);
        EXPECT_EQ(run.exitCode, c.exitCode) << c.what << ": " << run.stderrText;
        const std::string manifest = readFile(dir + "/m.json");
        ASSERT_TRUE(jsonValid(manifest)) << c.what << ": " << run.stderrText;
        EXPECT_EQ(jsonAt(manifest, "$.status"), c.status) << c.what;
        EXPECT_EQ(jsonAt(manifest, "$.exit_status"), std::to_string(c.exitCode)) << c.what;
        // find("") always matches, so the "ok" case checks no message text.
        EXPECT_NE(jsonAt(manifest, "$.message").find(c.message), std::string::npos)
            << c.what << ": " << jsonAt(manifest, "$.message");
        // The SQL file is hashed on every end, the failures included.
        EXPECT_EQ(jsonAt(manifest, fileEntry(manifest, "sql") + ".sha256"), sha256sumOf(dir + "/q.sql")) << c.what;
        // A report the run did not make is listed as missing, one it left
        // (or never touched) with its digest.
        const std::string report = dir + "/" + c.report;
        // nodir/out.tab cannot exist, so that case takes the missing branch. In the collision case
        // the report is q.sql, which exists, so its digest is checked.
        if (fs::exists(report)) {
            expectFileMatches(manifest, "report", report);
        } else {
            EXPECT_EQ(jsonAt(manifest, fileEntry(manifest, "report") + ".missing"), "1") << c.what;
            EXPECT_EQ(jsonTypeAt(manifest, fileEntry(manifest, "report") + ".sha256"), "null") << c.what;
        }
    }
}

TEST(Manifest, ARunStoppedBySignalWritesOneWithTheSignal) {
    // The recursive CTE has no limit and never ends, so the signal always finds the run inside the
    // second statement.
    const std::string sql =
        "SELECT 'first' AS n; WITH RECURSIVE c(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM c) SELECT n FROM c;";
    for (const auto& [signal, exitCode, name] :
         {std::tuple{SIGINT, 130, "SIGINT"}, std::tuple{SIGTERM, 143, "SIGTERM"}}) {
        const std::string dir = makeTempDir();
        writeFile(dir + "/q.sql", sql);
        const pid_t pid = spawnRun(dir, {"--manifest", "m.json", "q.sql", "test.db", "report.tab"});
        ASSERT_GT(pid, 0);
        // "\n1\n" appears once the endless query has written its first row, after the line from
        // the first statement.
        ASSERT_TRUE(waitForText(dir + "/report.tab", "\n1\n"));
        kill(pid, signal);
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        // The run does not die from the signal; it exits with a status, so WIFEXITED must hold.
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), exitCode);
        const std::string manifest = readFile(dir + "/m.json");
        ASSERT_TRUE(jsonValid(manifest)) << readFile(dir + "/stderr.txt");
        EXPECT_EQ(jsonAt(manifest, "$.status"), "ERR_SQL");
        EXPECT_EQ(jsonAt(manifest, "$.message"), "interrupted");
        EXPECT_EQ(jsonAt(manifest, "$.signal"), name);
        EXPECT_EQ(jsonAt(manifest, "$.exit_status"), std::to_string(exitCode));
        expectFileMatches(manifest, "report", dir + "/report.tab");
        // The stopped statement is listed with the rows it wrote.
        const std::string report = readFile(dir + "/report.tab");
        const long lines = std::count(report.begin(), report.end(), '\n');
        EXPECT_EQ(jsonAt(manifest, "$.statements[0].rows"), "1");
        // The stopped statement's count must match the report: all lines except the first
        // statement's row and the one extra line.
        EXPECT_EQ(jsonAt(manifest, "$.statements[1].rows"), std::to_string(lines - 2));
    }
}

TEST(Manifest, ARunStoppedBeforeItBeganWritesOneAndTouchesNothingElse) {
    const std::string dir = makeTempDir();
    makeLedger(dir + "/ledger.db");
    // The SQL text comes through a pipe (kept out of dir, whose snapshot
    // reads every file).
    const std::string pipe = makeTempDir() + "/q.sql";
    // Opening a FIFO for writing blocks until a reader opens it, which is the wait the later open
    // relies on.
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    const auto before = snapshot(dir);
    const pid_t pid = spawnRun(dir, {"--manifest", "m.json", pipe, "ledger.db", "out.tab"});
    ASSERT_GT(pid, 0);
    // Opening the pipe's other end waits until the run reads the SQL text.
    const int writer = ::open(pipe.c_str(), O_WRONLY);
    ASSERT_GE(writer, 0);
    ASSERT_EQ(::write(writer, "SELECT 1;", 9), 9);
    // The signal is sent before the writer is closed, so the run has not yet seen the end of the
    // SQL text and no statement has run.
    kill(pid, SIGINT);
    ::close(writer);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 130);
    const std::string manifest = readFile(dir + "/m.json");
    ASSERT_TRUE(jsonValid(manifest)) << readFile(dir + "/stderr.txt");
    EXPECT_EQ(jsonAt(manifest, "$.status"), "ERR_SQL");
    EXPECT_EQ(jsonAt(manifest, "$.message"), "interrupted");
    EXPECT_EQ(jsonAt(manifest, "$.signal"), "SIGINT");
    EXPECT_EQ(jsonAt(manifest, "$.engine"), "SQLite");
    // No statement ran, so the statement list has no first element.
    EXPECT_EQ(jsonTypeAt(manifest, "$.statements[0]"), "");
    // The database is still hashed and listed even though no statement touched it.
    expectFileMatches(manifest, "database", dir + "/ledger.db");
    EXPECT_EQ(jsonAt(manifest, fileEntry(manifest, "report") + ".missing"), "1");
    // Nothing but the manifest (and the run's standard error) was added.
    auto after = snapshot(dir);
    // The two expected additions are removed, so any other created, changed or deleted file shows
    // up in the diff.
    after.erase("m.json");
    after.erase("stderr.txt");
    EXPECT_EQ(ledgrix::testing::changes(before, after), "");
}

// The exact state text --verify prints for a held file that differs; verifyLines compares it
// whole.
const std::string kRewritten = "rewritten by a later run; the manifest holds the text of this run's";

// The manifest's JSON passed through an SQL expression of ?1 (json_set,
// json_remove), as an older or a hand-edited manifest would read.
std::string jsonEdited(const std::string& json, const std::string& expression) {
    // Runs in a private in-memory database so that SQLite's JSON functions can edit the manifest
    // text. An empty result means preparing or stepping failed, and the EXPECT reports it.
    sqlite3* db = nullptr;
    sqlite3_open(":memory:", &db);
    sqlite3_stmt* statement = nullptr;
    std::string out;
    // Only an expression is passed, and it is selected as a single column.
    if (sqlite3_prepare_v2(db, ("SELECT " + expression).c_str(), -1, &statement, nullptr) == SQLITE_OK) {
        // SQLITE_TRANSIENT makes SQLite copy the bound text, so the binding does not depend on
        // json outliving the statement.
        sqlite3_bind_text(statement, 1, json.data(), static_cast<int>(json.size()), SQLITE_TRANSIENT);
        if (sqlite3_step(statement) == SQLITE_ROW)
            out = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
    }
    EXPECT_FALSE(out.empty()) << expression << ": " << sqlite3_errmsg(db);
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return out;
}

// --verify's lines, by role: "unchanged", "changed", "missing", kRewritten.
std::map<std::string, std::string> verifyLines(const std::string& out) {
    // Each line is read as state, tab, role, then optionally another tab and more. For example
    // "changed\treport\tout.tab" gives states["report"] = "changed". Lines without a tab, such as
    // the summary, are skipped, and a repeated role keeps its last state.
    std::map<std::string, std::string> states;
    std::size_t at = 0;
    while (at < out.size()) {
        const std::size_t end = out.find('\n', at);
        const std::string line = out.substr(at, end - at);
        const std::size_t tab = line.find('\t');
        // When no second tab exists, find returns npos and substr stops at the end of the line.
        if (tab != std::string::npos) states[line.substr(tab + 1, line.find('\t', tab + 1) - tab - 1)] = line.substr(0, tab);
        // A last line without a newline is still read; then the loop ends.
        at = end == std::string::npos ? out.size() : end + 1;
    }
    return states;
}

TEST(Verify, UnchangedFilesPassAndOneChangedByteInEachFileIsFound) {
    const std::string dir = makeTempDir();
    makeLedger(dir + "/ledger.db");
    writeFile(dir + "/q.sql", "INSERT INTO t VALUES (9); SELECT x FROM t;");
    // The INSERT makes the run write the database, so the manifest records the database after the
    // write.
    ASSERT_EQ(runIn(dir, "--manifest m.json q.sql ledger.db out.tab").exitCode, 0);
    const std::vector<std::string> roles = {"sql", "database", "report", "log", "errors"};

    const Outcome clean = runIn(dir, "--verify m.json");
    EXPECT_EQ(clean.exitCode, 0) << clean.stdoutText << clean.stderrText;
    // operator[] inserts an empty state for a role that is not printed, so a missing line fails
    // the comparison instead of throwing. The loop below uses at(), which throws.
    for (const std::string& role : roles) EXPECT_EQ(verifyLines(clean.stdoutText)[role], "unchanged") << role;
    EXPECT_NE(clean.stdoutText.find("all 5 files unchanged\n"), std::string::npos) << clean.stdoutText;

    // Verified from another directory too: relative paths are the run's.
    const Outcome elsewhere = runIn(makeTempDir(), "--verify '" + dir + "/m.json'");
    // The fresh directory is empty, so this passes only if relative paths resolve against the
    // working directory recorded in the manifest.
    EXPECT_EQ(elsewhere.exitCode, 0) << elsewhere.stdoutText;

    const std::map<std::string, std::string> fileOf = {{"sql", "q.sql"}, {"database", "ledger.db"},
                                                       {"report", "out.tab"}, {"log", "test.log"},
                                                       {"errors", "test.err"}};
    for (const std::string& role : roles) {
        // One byte flipped in the middle, the size kept; then put back.
        const std::string path = dir + "/" + fileOf.at(role);
        const std::string original = readFile(path);
        std::string changed = original;
        // XOR with 0x01 flips the lowest bit of the middle byte (byte 5 of a 10-byte file), so
        // only the digest can show the change.
        changed[changed.size() / 2] ^= 0x01;
        writeFile(path, changed);
        const Outcome run = runIn(dir, "--verify m.json");
        // The manifest holds the log's and the error file's text: a change
        // there is told apart, with its own exit status.
        const bool held = role == "log" || role == "errors";
        // A held log or error file that differs gives exit 2; any other changed file gives exit 1.
        EXPECT_EQ(run.exitCode, held ? 2 : 1) << role;
        const auto states = verifyLines(run.stdoutText);
        for (const std::string& other : roles) {
            EXPECT_EQ(states.at(other), other != role ? "unchanged" : held ? kRewritten : "changed")
                << role << " changed:\n"
                << run.stdoutText;
        }
        // Restoring the file makes each pass change exactly one file.
        writeFile(path, original);
    }
    // The restored files pass again even though writing them moved their times.
    EXPECT_EQ(runIn(dir, "--verify m.json").exitCode, 0);

    // A file that is gone.
    ASSERT_EQ(::unlink((dir + "/out.tab").c_str()), 0);
    const Outcome gone = runIn(dir, "--verify m.json");
    // A missing file that is not held counts like a changed one, with exit 1.
    EXPECT_EQ(gone.exitCode, 1);
    EXPECT_EQ(verifyLines(gone.stdoutText)["report"], "missing") << gone.stdoutText;
}

TEST(Verify, ALogAndErrorFileRewrittenByALaterRunAreToldApartFromAChangedReport) {
    const std::string dir = makeTempDir();
    makeLedger(dir + "/ledger.db");
    writeFile(dir + "/q.sql", "SELECT x FROM t;");
    writeFile(dir + "/bad.sql", "SELECT nosuchcolumn FROM t;");
    // bad.sql names a column t lacks; its later run fails with exit 6 and writes the error file.
    ASSERT_EQ(runIn(dir, "--manifest m.json q.sql ledger.db out.tab").exitCode, 0);
    const std::string manifest = readFile(dir + "/m.json");
    const std::string log = readFile(dir + "/test.log");
    const std::string errors = readFile(dir + "/test.err");
    // The manifest holds both texts beside their digests.
    EXPECT_EQ(jsonAt(manifest, fileEntry(manifest, "log") + ".content"), log);
    EXPECT_EQ(jsonAt(manifest, fileEntry(manifest, "errors") + ".content"), errors);
    // Only the log and the error file carry held text; the report entry has no content key.
    EXPECT_EQ(jsonTypeAt(manifest, fileEntry(manifest, "report") + ".content"), "");

    // Three more runs from the same folder write the log and error file anew.
    ASSERT_EQ(runIn(dir, "q.sql ledger.db out2.tab").exitCode, 0);
    ASSERT_EQ(runIn(dir, "--manifest m3.json q.sql ledger.db out3.tab").exitCode, 0);
    ASSERT_EQ(runIn(dir, "bad.sql ledger.db out4.tab").exitCode, 6);
    // The check makes sure the log really differs, so the rewritten state below is actually
    // exercised.
    ASSERT_NE(readFile(dir + "/test.log"), log);
    const Outcome rewritten = runIn(dir, "--verify m.json");
    // Exit 2 means every difference is in a held file whose held text matches its digest.
    EXPECT_EQ(rewritten.exitCode, 2) << rewritten.stdoutText << rewritten.stderrText;
    auto states = verifyLines(rewritten.stdoutText);
    EXPECT_EQ(states["log"], kRewritten) << rewritten.stdoutText;
    EXPECT_EQ(states["errors"], kRewritten) << rewritten.stdoutText;
    for (const char* role : {"sql", "database", "report"}) EXPECT_EQ(states[role], "unchanged") << role;
    EXPECT_NE(rewritten.stdoutText.find("3 of 5 files unchanged, 2 rewritten by a later run"), std::string::npos)
        << rewritten.stdoutText;
    // A log that is gone is no different.
    ASSERT_EQ(::unlink((dir + "/test.log").c_str()), 0);
    // The held text stands in for the file, so a deleted log still reads as rewritten, not
    // missing.
    EXPECT_EQ(verifyLines(runIn(dir, "--verify m.json").stdoutText)["log"], kRewritten);

    // An older manifest, without the texts: the rewritten files are changed.
    writeFile(dir + "/old.json", jsonEdited(manifest, "json_remove(?1, '" + fileEntry(manifest, "log") +
                                                          ".content', '" + fileEntry(manifest, "errors") +
                                                          ".content')"));
    const Outcome old = runIn(dir, "--verify old.json");
    EXPECT_EQ(old.exitCode, 1) << old.stdoutText;
    states = verifyLines(old.stdoutText);
    EXPECT_EQ(states["log"], "missing");
    EXPECT_EQ(states["errors"], "changed");

    // A held text that is not the one the digest names proves nothing.
    writeFile(dir + "/forged.json",
              jsonEdited(manifest, "json_set(?1, '" + fileEntry(manifest, "errors") + ".content', 'forged')"));
    const Outcome forged = runIn(dir, "--verify forged.json");
    EXPECT_EQ(forged.exitCode, 1);
    EXPECT_EQ(verifyLines(forged.stdoutText)["errors"], "changed");

    // A changed report beside rewritten logs: the run's evidence is broken.
    std::string report = readFile(dir + "/out.tab");
    report[report.size() / 2] ^= 0x01;
    writeFile(dir + "/out.tab", report);
    const Outcome changed = runIn(dir, "--verify m.json");
    // A changed file that is not held sets exit 1 even when rewritten held files sit beside it;
    // the summary counts only the report.
    EXPECT_EQ(changed.exitCode, 1);
    states = verifyLines(changed.stdoutText);
    EXPECT_EQ(states["report"], "changed");
    EXPECT_EQ(states["errors"], kRewritten);
    EXPECT_NE(changed.stdoutText.find("1 of 5 files changed or missing"), std::string::npos) << changed.stdoutText;
}

// 64, 65 and 66 are the usage, data-error and no-input codes of sysexits.h, and these tests use
// them in that sense.
TEST(Verify, AManifestThatIsNoRegularFileOrTooLargeIsRefusedAtOnce) {
    const std::string dir = makeTempDir();
    ASSERT_EQ(::mkfifo((dir + "/fifo.json").c_str(), 0600), 0);
    // Neither read until memory runs out nor waited on for a writer.
    for (const char* device : {"/dev/zero", "fifo.json"}) {
        const Outcome run = runIn(dir, std::string("--verify ") + device);
        EXPECT_EQ(run.exitCode, 66) << device << ": " << run.stderrText;
        EXPECT_NE(run.stderrText.find("not a regular file"), std::string::npos) << run.stderrText;
        EXPECT_EQ(run.stdoutText, "");
    }
    // One byte past the limit, as a sparse file: refused by its size.
    const std::string large = dir + "/large.json";
    writeFile(large, "{");
    // The size is 256 << 20 plus one, that is 268,435,457 bytes. Extending with resize_file leaves
    // a hole, so the test writes almost nothing to disk.
    fs::resize_file(large, (std::uintmax_t{256} << 20) + 1);
    const Outcome run = runIn(dir, "--verify large.json");
    EXPECT_EQ(run.exitCode, 65) << run.stderrText;
    EXPECT_NE(run.stderrText.find("larger than 256 MiB"), std::string::npos) << run.stderrText;
}

TEST(Verify, AManifestThatCannotBeReadOrIsMalformedHasItsOwnExitStatus) {
    const std::string dir = makeTempDir();
    writeFile(dir + "/q.sql", "SELECT 1;");
    ASSERT_EQ(runIn(dir, "--manifest good.json q.sql test.db out.tab").exitCode, 0);
    const std::string good = readFile(dir + "/good.json");
    // Only the first occurrence is replaced. A pattern that is absent fails the expectation and
    // leaves the good manifest unchanged.
    const auto edited = [&](const std::string& from, const std::string& to) {
        std::string text = good;
        const std::size_t at = text.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        return at == std::string::npos ? text : text.replace(at, from.size(), to);
    };
    const struct {
        const char* what;
        std::string text;
        const char* message;
    } malformed[] = {
        {"empty", "", "not JSON"},
        {"not JSON", "{\"manifest\": 1, \"files\": [", "not JSON"},
        {"an array", "[1, 2]", "not a JSON object"},
        {"no format", edited("\"manifest\": 1", "\"manifest\": 7"), "\"manifest\": 1"},
        {"no files", edited("\"files\"", "\"fil\""), "\"files\""},
        {"digest not hex", edited("\"sha256\": \"", "\"sha256\": \"zz"), "64 hex digits"},
        {"no path", edited("\"path\"", "\"pth\""), "\"path\""},
        {"bytes not UTF-8", good + "\xff", "UTF-8"},
    };
    for (const auto& c : malformed) {
        writeFile(dir + "/bad.json", c.text);
        const Outcome run = runIn(dir, "--verify bad.json");
        // Every malformed text gives 65, nothing is printed to standard output, and the message
        // part must appear in standard error.
        EXPECT_EQ(run.exitCode, 65) << c.what << ": " << run.stderrText;
        EXPECT_NE(run.stderrText.find(c.message), std::string::npos) << c.what << ": " << run.stderrText;
        EXPECT_EQ(run.stdoutText, "") << c.what;
    }
    ASSERT_EQ(mkdir((dir + "/adir.json").c_str(), 0700), 0);
    // A missing path and a directory are both reported as unreadable with 66. This differs from
    // the FIFO, which is reported as not a regular file.
    for (const char* unreadable : {"absent.json", "adir.json"}) {
        const Outcome run = runIn(dir, std::string("--verify ") + unreadable);
        EXPECT_EQ(run.exitCode, 66) << unreadable;
        EXPECT_NE(run.stderrText.find("can't read the manifest"), std::string::npos) << run.stderrText;
    }
    for (const char* usage : {"--verify", "--verify good.json q.sql", "--verify good.json --trace",
                              "--manifest", "--manifest= q.sql test.db out.tab"}) {
        // Exit 64 for a missing path, an extra operand, --verify combined with --trace, and
        // --manifest with a missing or empty value.
        EXPECT_EQ(runIn(dir, usage).exitCode, 64) << usage;
    }
}

TEST(Manifest, APathThatWouldOverwriteAnInputOrAnOutputIsRefusedBeforeAnythingIsTouched) {
    const struct {
        const char* what;
        const char* manifest;
        const char* message;
    } cases[] = {
        {"the database", "ledger.db", "the manifest ledger.db and the database ledger.db are the same file"},
        {"the database by a link", "link.json", "the manifest link.json and the database ledger.db"},
        {"its write-ahead log", "ledger.db-wal", "the manifest ledger.db-wal and the write-ahead log of the database"},
        {"the SQL file", "q.sql", "the manifest q.sql and the SQL file q.sql"},
        {"the report", "out.tab", "the report out.tab and the manifest out.tab"},
        {"the log file", "test.log", "the log file test.log and the manifest test.log"},
        {"the error file", "./test.err", "the error file test.err and the manifest ./test.err"},
        {"another database", "other.db", "the manifest other.db is an SQLite database"},
    };
    for (const auto& c : cases) {
        const std::string dir = makeTempDir();
        makeLedger(dir + "/ledger.db");
        makeLedger(dir + "/other.db");
        writeFile(dir + "/q.sql", "INSERT INTO t VALUES (4); SELECT x FROM t;");
        writeFile(dir + "/out.tab", "old report\n");
        writeFile(dir + "/test.log", "old log\n");
        writeFile(dir + "/test.err", "old errors\n");
        ASSERT_EQ(symlink("ledger.db", (dir + "/link.json").c_str()), 0);
        const auto before = snapshot(dir);
        const Outcome run = runIn(dir, std::string("--manifest ") + c.manifest + " q.sql ledger.db out.tab");
        EXPECT_EQ(run.exitCode, 5) << c.what;
        EXPECT_NE(run.stderrText.find(std::string("Refusing to run: ") + c.message), std::string::npos)
            << c.what << ": " << run.stderrText;
        // The refusal comes before any write: the report, logs and database, including the batch's
        // INSERT, stay as they were, and no manifest appears.
        EXPECT_EQ(ledgrix::testing::changes(before, snapshot(dir)), "") << c.what;
    }
}

TEST(Manifest, SqlTextAndPathsOfAnyBytesGiveValidJsonThatVerifyReads) {
    const std::string dir = makeTempDir();
    // Control characters, quotes, a backslash and bytes that are no UTF-8,
    // in the SQL text and in the report's and the manifest's names.
    const std::string sql = "SELECT 'a\"b\\c\td\x01\x1f\x7f' AS v, '\xff\xfe' AS w, 'caf\xc3\xa9' AS x;";
    writeFile(dir + "/q.sql", sql);
    const std::string report = "r\xe9port\x01.tab";
    const std::string manifestName = "m\xff.json";
    const Outcome run = runIn(dir, "--manifest '" + manifestName + "' q.sql test.db '" + report + "'");
    ASSERT_EQ(run.exitCode, 0) << run.stderrText;
    const std::string manifest = readFile(dir + "/" + manifestName);
    ASSERT_TRUE(jsonValid(manifest)) << manifest;
    // Valid UTF-8 comes back whole; the bytes that are not, as U+FFFD.
    EXPECT_EQ(jsonAt(manifest, "$.statements[0].text"),
              "SELECT 'a\"b\\c\td\x01\x1f\x7f' AS v, '\xef\xbf\xbd\xef\xbf\xbd' AS w, 'caf\xc3\xa9' AS x;");
    const std::string entry = fileEntry(manifest, "report");
    // The report's name is not UTF-8, so its bytes are also recorded in hex for --verify to find
    // the file.
    EXPECT_EQ(jsonAt(manifest, entry + ".path_hex"), "72e9706f7274012e746162");  // "r\xe9port\x01.tab"
    EXPECT_EQ(jsonAt(manifest, entry + ".sha256"), sha256sumOf(dir + "/" + report));
    // No raw control character in the file: each is escaped.
    for (const char c : manifest) EXPECT_FALSE(static_cast<unsigned char>(c) < 0x20 && c != '\n') << int(c);
    const Outcome verified = runIn(dir, "--verify '" + manifestName + "'");
    // --verify must find the report by its exact bytes despite its name, so it has to use the hex
    // path.
    EXPECT_EQ(verified.exitCode, 0) << verified.stdoutText << verified.stderrText;
}

}  // namespace
