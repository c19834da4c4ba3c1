// The main dialog's workflow against a scripted window layer: messages and
// refusals, the fields the commands read and write, the runner's arguments,
// the run's life on its worker thread (start, progress, stop, end, failure,
// closing during a run), the unsaved-SQL question, the status and message
// texts and the report the grid is given. Runs that need a real report use
// the batch runner on a database file in a fresh directory.
#include "app/workflow.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <sstream>
#include <thread>
#include <string>
#include <vector>

#include "app/dialog_units.h"
#include "app/file_filter.h"
#include "runner/run_database.h"
#include "app/report_reader.h"
#include "app/window_geometry.h"
#include "runner/manifest_verify.h"

namespace ledgrix {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A window layer that records what the workflow does to it. Tasks posted
// from the worker wait in a queue until the test pumps them, as the window's
// event loop would run them.
class FakeWindow : public WindowLayer {
public:
    std::map<int, std::string> controls;
    std::vector<std::string> messages;
    std::vector<std::string> questions;
    std::vector<std::string> events;  // "busy on", "message <text>", "set <id>", "running 1", ...
    std::deque<std::optional<std::string>> chooserAnswers;  // next answers; empty = cancel
    std::deque<bool> yesNoAnswers;                          // empty = No
    std::deque<SaveAnswer> saveAnswers;                     // empty = Cancel
    std::vector<FileChooser> choosersShown;
    int busy = 0;
    bool runningState = false;
    std::function<void()> onTick;
    std::shared_ptr<ReportReader> report;
    long reportTotal = -1;
    std::optional<int> closedWith;
    std::map<std::string, std::string> settings;  // the user's settings store
    std::map<int, bool> readOnly;                 // controls made output only
    std::map<int, bool> commandEnabled;           // commands offered or not

    std::string controlText(int id) override { return controls[id]; }
    void setReadOnly(int id, bool value) override { readOnly[id] = value; }
    void setControlText(int id, const std::string& text) override {
        controls[id] = text;
        events.push_back("set " + std::to_string(id));
    }
    void messageBox(const std::string& text) override {
        messages.push_back(text);
        events.push_back("message " + text);
        EXPECT_EQ(busy, 0) << "a message box under the busy cursor: " << text;
    }
    bool askYesNo(const std::string& text) override {
        questions.push_back(text);
        if (yesNoAnswers.empty()) return false;
        const bool answer = yesNoAnswers.front();
        yesNoAnswers.pop_front();
        return answer;
    }
    SaveAnswer askSaveDiscardCancel(const std::string& text) override {
        questions.push_back(text);
        if (saveAnswers.empty()) return SaveAnswer::Cancel;
        const SaveAnswer answer = saveAnswers.front();
        saveAnswers.pop_front();
        return answer;
    }
    void beginBusyCursor() override {
        ++busy;
        events.push_back("busy on");
        EXPECT_EQ(busy, 1) << "busy cursor switched on twice";
    }
    void endBusyCursor() override {
        --busy;
        events.push_back("busy off");
        EXPECT_EQ(busy, 0) << "busy cursor switched off while off";
    }
    std::optional<std::string> chooseFile(const FileChooser& chooser) override {
        choosersShown.push_back(chooser);
        if (chooserAnswers.empty()) return std::nullopt;
        auto answer = chooserAnswers.front();
        chooserAnswers.pop_front();
        return answer;
    }
    void setRunning(bool running) override {
        EXPECT_NE(running, runningState);
        runningState = running;
        events.push_back(running ? "running 1" : "running 0");
    }
    void setCommandEnabled(int id, bool enabled) override {
        commandEnabled[id] = enabled;
        events.push_back(std::string(enabled ? "enable " : "disable ") + std::to_string(id));
    }
    void startProgressTimer(std::function<void()> tick) override {
        EXPECT_FALSE(onTick) << "timer started twice";
        onTick = std::move(tick);
    }
    void stopProgressTimer() override {
        EXPECT_TRUE(onTick) << "timer stopped while off";
        onTick = nullptr;
    }
    void postToWindowThread(std::function<void()> task) override {
        std::lock_guard lock(mutex_);
        posted_.push_back(std::move(task));
        arrived_.notify_all();
    }
    void showReport(std::shared_ptr<ReportReader> shown, long totalRows) override {
        report = std::move(shown);
        reportTotal = totalRows;
        events.push_back("report");
    }
    void clearReport() override {
        report.reset();
        reportTotal = -1;
        events.push_back("clear report");
    }
    void closeDialog(int result) override {
        EXPECT_FALSE(closedWith) << "closed twice";
        closedWith = result;
    }
    std::string setting(const std::string& key) override {
        const auto found = settings.find(key);
        return found == settings.end() ? std::string() : found->second;
    }
    void setSetting(const std::string& key, const std::string& value) override { settings[key] = value; }

    // Runs posted tasks on this (the test's) thread until `done` holds;
    // false when it does not within the time.
    bool pumpUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = 20s) {
        const auto until = std::chrono::steady_clock::now() + limit;
        while (!done()) {
            std::function<void()> task;
            {
                std::unique_lock lock(mutex_);
                if (!arrived_.wait_until(lock, until, [&] { return !posted_.empty(); })) return done();
                task = std::move(posted_.front());
                posted_.pop_front();
            }
            task();
        }
        return true;
    }

    int count(const std::string& event) const { return static_cast<int>(std::count(events.begin(), events.end(), event)); }

    // The report as the grid would show it: header, then the indexed rows.
    std::vector<std::string> shownLines(long rows = 1000) const {
        std::vector<std::string> lines;
        if (!report) return lines;
        auto join = [](const std::vector<std::string>& fields) {
            std::string line;
            for (std::size_t i = 0; i < fields.size(); ++i) line += (i ? "\t" : "") + fields[i];
            return line;
        };
        if (!report->header().empty()) lines.push_back(join(report->header()));
        const long n = report->indexRows(rows);
        for (long r = 0; r < n; ++r) lines.push_back(join(report->row(r)));
        return lines;
    }

private:
    std::mutex mutex_;
    std::condition_variable arrived_;
    std::deque<std::function<void()>> posted_;
};

struct RunCall {
    std::string qvx, sql, report, database;
    long obs;
    std::string sqlFile;
    std::string manifest;
};

std::string readBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

void writeBytes(const fs::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}

// Opens and closes while the run waits: the runner blocks in pass() until
// the test opens it or the run is stopped.
class Gate {
public:
    void open() {
        std::lock_guard lock(mutex_);
        open_ = true;
        changed_.notify_all();
    }
    // Waits until opened or the control asks to stop; true when stopped.
    bool pass(const RunControl& control) {
        std::unique_lock lock(mutex_);
        while (!open_ && !control.stopRequested()) changed_.wait_for(lock, 5ms);
        return !open_;
    }
    void reached() {
        std::lock_guard lock(mutex_);
        reached_ = true;
        changed_.notify_all();
    }
    bool waitReached() {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, 20s, [&] { return reached_; });
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool open_ = false;
    bool reached_ = false;
};

// Each test runs in a fresh directory (the runner writes test.log and
// test.err into the current one).
class WorkflowTest : public ::testing::Test {
protected:
    void SetUp() override {
        previous_ = fs::current_path();
        std::string pattern = (fs::temp_directory_path() / "ledgrix-app-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
        fs::current_path(dir_);
    }
    void TearDown() override {
        fs::current_path(previous_);
        std::error_code ignored;
        fs::remove_all(dir_, ignored);
    }

    // A runner that records its calls, writes `reportBytes` (when set) to
    // the report path and `errorBytes` to test.err, counts `rows` and
    // returns `status`; with a gate it waits there first (a stop makes it
    // write the engine's "interrupted" and return -6).
    BatchRunner fakeRunner(Gate* gate = nullptr) {
        return [this, gate](const RunRequest& request, RunSummary& summary, RunControl& control) {
            {
                std::lock_guard lock(callsMutex_);
                calls.push_back({request.qvxFile, request.sql, request.report, request.database, request.obs,
                                 request.sqlFile, request.manifest});
            }
            control.setRowsWritten(rows);
            summary.errorPath = "test.err";
            summary.rowCount = rows;
            if (gate != nullptr) {
                gate->reached();
                if (gate->pass(control)) {
                    writeBytes("test.err", "Error: interrupted\nDatabase: " + request.database + "\n");
                    if (reportBytes) writeBytes(request.report, *reportBytes);
                    summary.message = "interrupted";
                    return static_cast<int>(kRunStatement);
                }
            }
            if (reportBytes) writeBytes(request.report, *reportBytes);
            if (errorBytes) writeBytes("test.err", *errorBytes);
            return status;
        };
    }

    // Fills the three entries of a run. The database file is made (empty)
    // unless it exists: the window asks before it creates one.
    void fill(FakeWindow& window, const std::string& report, const std::string& database,
              const std::string& sql) {
        if (database.size() >= 2 && !fs::exists(database)) writeBytes(database, "");
        window.controls[kReportNameEdit] = report;
        window.controls[kDatabaseNameEdit] = database;
        window.controls[kSqlTextEdit] = sql;
    }

    // "Process", and the run to its end.
    void processToEnd(DialogWorkflow& workflow, FakeWindow& window) {
        workflow.process();
        ASSERT_TRUE(window.pumpUntil([&] { return !workflow.running(); }));
    }

    fs::path path(const std::string& name) const { return dir_ / name; }

    fs::path dir_, previous_;
    std::mutex callsMutex_;
    std::vector<RunCall> calls;
    std::optional<std::string> reportBytes = "a\tb\n1\tx\n";
    std::optional<std::string> errorBytes;
    long rows = 1;
    int status = 0;
};

// A clock the test moves by hand.
struct ManualClock {
    std::chrono::steady_clock::time_point now{};
    Clock clock() {
        return [this] { return now; };
    }
};

// --- Process: refusals -----------------------------------------------------

TEST_F(WorkflowTest, ProcessRefusesShortEntriesInOrderAndRunsNothing) {
    const struct {
        const char* report;
        const char* database;
        const char* sql;
        const char* message;  // nullptr: the run goes ahead
    } cases[] = {
        {"", "", "", kMissingReportName},       // the report is checked first
        {"r", "db.db", "SELECT 1", kMissingReportName},
        {"rt", "db.db", "SELECT 1", nullptr},  // two characters are enough
        {"out.tab", "", "SELECT 1", kMissingDatabaseName},
        {"out.tab", "d", "", kMissingDatabaseName},  // the database before the SQL
        {"out.tab", "db", "S", kMissingSqlStatements},
        {"out.tab", "db", "", kMissingSqlStatements},
        {"out.tab", "db", "S1", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("report '") + c.report + "' db '" + c.database + "' sql '" + c.sql + "'");
        calls.clear();
        FakeWindow window;
        DialogWorkflow workflow(window, fakeRunner());
        fill(window, c.report, c.database, c.sql);
        window.controls[kStatusEdit] = "before";
        window.controls[kMessageLine] = "earlier message";
        processToEnd(workflow, window);
        if (c.message) {
            EXPECT_EQ(window.messages, std::vector<std::string>{c.message});
            EXPECT_TRUE(calls.empty());
            EXPECT_EQ(window.count("busy on"), 0);
            EXPECT_EQ(window.count("running 1"), 0);
            EXPECT_EQ(window.controls[kStatusEdit], "before");
            EXPECT_EQ(window.controls[kMessageLine], "earlier message");
        } else {
            EXPECT_TRUE(window.messages.empty());
            EXPECT_EQ(calls.size(), 1u);
            EXPECT_EQ(window.controls[kStatusEdit], "OK");
        }
    }
}

// --- Process: what reaches the runner ---------------------------------------

// The real runner refuses a report over the SQL file the text came from (or
// over the database), changes nothing, and the window shows why, with no
// stale error file and no report.
TEST_F(WorkflowTest, ReportOverTheSqlFileOrTheDatabaseIsRefused) {
    for (const char* target : {"q.sql", "ledger.db"}) {
        SCOPED_TRACE(target);
        writeBytes(path("q.sql"), "SELECT 1 AS one;\n");
        writeBytes(path("test.err"), "an older run's error\n");
        {
            FakeWindow setup;
            DialogWorkflow workflow(setup);
            fill(setup, path("seed.tab").string(), "ledger.db", "CREATE TABLE IF NOT EXISTS t(a);");
            processToEnd(workflow, setup);
            ASSERT_EQ(setup.controls[kStatusEdit], "OK");
        }
        writeBytes(path("test.err"), "an older run's error\n");
        const std::string dbBefore = readBytes(path("ledger.db"));
        FakeWindow window;
        DialogWorkflow workflow(window);
        window.chooserAnswers.push_back(path("q.sql").string());
        workflow.chooseSqlFile();
        fill(window, path(target).string(), "ledger.db", window.controls[kSqlTextEdit]);
        processToEnd(workflow, window);
        EXPECT_EQ(window.controls[kStatusEdit], "ERR_OUT");
        const std::string message = std::string(target) == "q.sql"
            ? "Refusing to run: the report " + path("q.sql").string() + " and the SQL file " +
                  path("q.sql").string() + " are the same file"
            : "Refusing to run: the report " + path("ledger.db").string() + " and the database ledger.db are the same file";
        EXPECT_EQ(window.controls[kMessageLine], message);
        EXPECT_EQ(window.report, nullptr);
        EXPECT_EQ(readBytes(path("q.sql")), "SELECT 1 AS one;\n");
        EXPECT_EQ(readBytes(path("ledger.db")), dbBefore);
        EXPECT_EQ(readBytes(path("test.err")), "an older run's error\n");
    }
}

// The real runner on DuckDB: a new database named *.duckdb is made a DuckDB
// database, and the next run finds it by its header.
TEST_F(WorkflowTest, ANewDuckDbDatabaseIsMadeAndRunOnDuckDb) {
    {
        FakeWindow window;
        DialogWorkflow workflow(window);
        fill(window, path("out.tab").string(), "new.duckdb",
             "CREATE TABLE t AS SELECT DATE '2024-01-31' AS d, 12.50::DECIMAL(6,2) AS amount;");
        fs::remove(path("new.duckdb"));  // new: the window asks first
        window.yesNoAnswers = {true};
        processToEnd(workflow, window);
        ASSERT_EQ(window.controls[kStatusEdit], "OK") << window.controls[kMessageLine];
    }
    const std::string header = readBytes(path("new.duckdb")).substr(8, 4);
    EXPECT_EQ(header, "DUCK");
    FakeWindow window;
    DialogWorkflow workflow(window);
    fill(window, path("out.tab").string(), "new.duckdb", "SELECT d, amount FROM t;");
    processToEnd(workflow, window);
    EXPECT_EQ(window.controls[kStatusEdit], "OK") << window.controls[kMessageLine];
    EXPECT_EQ(readBytes(path("out.tab")), "d\tamount\n2024-01-31\t12.50\n");
}

// The database field takes a PostgreSQL connection string: a URI or libpq
// settings that name no file. Such a run asks no "Create new database"
// question, runs on PostgreSQL (here a server that is not there: ERR_DB with
// libpq's reason), and neither the message nor the remembered field holds
// the password.
TEST_F(WorkflowTest, AConnectionStringRunsOnPostgresAndItsPasswordIsKeptNowhere) {
    const struct {
        const char* text;
        bool server;
    } names[] = {
        {"postgresql:///ledger?host=/run/postgresql", true}, {"postgres://auditor@db/ledger", true},
        {"host=db dbname=ledger user=auditor", true},          {"ledger.db", false},
        {"data/a=b.db", false},                                {"=ledger", false},
        {"no such=setting", false},
    };
    for (const auto& n : names) EXPECT_EQ(namesServer(n.text), n.server) << n.text;
    if (!postgresAvailable()) GTEST_SKIP() << "built without libpq";

    const std::string conninfo = "host=" + path("no-server").string() + " dbname=ledger password=Sekret-41";
    FakeWindow window;
    DialogWorkflow workflow(window);
    fill(window, path("out.tab").string(), conninfo, "SELECT 1;");
    window.controls[kManifestCheck] = "1";
    window.controls[kPaperCheck] = "1";
    processToEnd(workflow, window);
    for (const char* evidence : {"out.tab.manifest.json", "out.tab.paper.html"}) {
        const std::string text = readBytes(path(evidence));
        EXPECT_NE(text.find("dbname=ledger"), std::string::npos) << evidence;
        EXPECT_EQ(text.find("Sekret-41"), std::string::npos) << evidence;
    }
    EXPECT_TRUE(window.questions.empty()) << window.questions.front();
    EXPECT_EQ(window.controls[kStatusEdit], "ERR_DB") << window.controls[kMessageLine];
    EXPECT_EQ(window.controls[kMessageLine].find("Sekret-41"), std::string::npos) << window.controls[kMessageLine];
    EXPECT_NE(window.settings[kDatabaseSetting].find("dbname=ledger"), std::string::npos);
    EXPECT_EQ(window.settings[kDatabaseSetting].find("Sekret-41"), std::string::npos) << window.settings[kDatabaseSetting];
    EXPECT_FALSE(fs::exists(path(conninfo)));
}

TEST_F(WorkflowTest, ProcessPassesStemTextPathsAndCount) {
    FakeWindow window;
    DialogWorkflow workflow(window, fakeRunner());
    fill(window, path("out.tab").string(), "ledger.db", "SELECT 1;\r\nSELECT 2;\r\n");
    processToEnd(workflow, window);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].qvx, "test.qvx");
    EXPECT_EQ(calls[0].sql, "SELECT 1;\r\nSELECT 2;\r\n");
    EXPECT_EQ(calls[0].report, path("out.tab").string());
    EXPECT_EQ(calls[0].database, "ledger.db");
    EXPECT_EQ(calls[0].obs, 9999999);
    EXPECT_EQ(calls[0].sqlFile, "");  // no SQL file named
    // The fields hold what the run used.
    EXPECT_EQ(workflow.reportName(), path("out.tab").string());
    EXPECT_EQ(workflow.databaseName(), "ledger.db");
    EXPECT_EQ(workflow.sqlText(), "SELECT 1;\r\nSELECT 2;\r\n");
    EXPECT_EQ(window.events.back(), "busy off");
    EXPECT_EQ(window.count("busy on"), 1);
}

TEST_F(WorkflowTest, ClosingParenthesisIsDroppedFromTheReportPathOnly) {
    const struct {
        const char* typed;
        const char* runs;
    } cases[] = {
        {"out.tab)", "out.tab"},
        {"out.tab))", "out.tab)"},  // one character only
        {"(a)", "(a"},
        {"a)", "a"},
        {"out(1).tab", "out(1).tab"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        calls.clear();
        FakeWindow window;
        DialogWorkflow workflow(window, fakeRunner());
        fill(window, c.typed, "db.db", "SELECT 1");
        processToEnd(workflow, window);
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].report, c.runs);
        EXPECT_EQ(workflow.reportName(), c.typed);  // the field keeps what was typed
        EXPECT_EQ(window.controls[kReportNameEdit], c.typed);
        ASSERT_TRUE(window.report);
        EXPECT_EQ(window.report->path(), c.runs);  // the grid reads the path that ran
        EXPECT_EQ(window.shownLines(), (std::vector<std::string>{"a\tb", "1\tx"}));
    }
}

TEST_F(WorkflowTest, DatabaseFieldIsReadOnEveryRun) {
    FakeWindow window;
    DialogWorkflow workflow(window, fakeRunner());
    fill(window, "out.tab", "typed.db", "SELECT 1");
    processToEnd(workflow, window);

    window.chooserAnswers.push_back("/data/chosen.db");
    workflow.chooseDatabase();
    EXPECT_EQ(window.controls[kDatabaseNameEdit], "/data/chosen.db");
    window.yesNoAnswers = {true};  // a new database
    processToEnd(workflow, window);

    window.controls[kDatabaseNameEdit] = "edited.db";  // typed after the choice
    window.yesNoAnswers = {true};
    processToEnd(workflow, window);

    window.controls[kDatabaseNameEdit] = "";  // cleared: refused, not the old choice
    processToEnd(workflow, window);

    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0].database, "typed.db");
    EXPECT_EQ(calls[1].database, "/data/chosen.db");
    EXPECT_EQ(calls[2].database, "edited.db");
    EXPECT_EQ(window.messages, std::vector<std::string>{kMissingDatabaseName});
    EXPECT_EQ(window.questions, (std::vector<std::string>{createDatabaseQuestion("/data/chosen.db"),
                                                          createDatabaseQuestion("edited.db")}));
}

TEST_F(WorkflowTest, StatusMessageAndReportForEveryCode) {
    errorBytes = "Error: no such table: journal\nDatabase: db.db\n";
    const struct {
        int code;
        const char* text;
        bool reportShown;  // the runs that end before opening the report show none
    } cases[] = {
        {0, "OK", true},         {-2, "ERR_FILE", false}, {-3, "ERR_LOG", false},  {-4, "ERR_DB", false},
        {-5, "ERR_OUT", true},   {-6, "ERR_SQL", true},   {-1, "ERR_OTHER", true}, {1, "ERR_OTHER", true},
        {-7, "ERR_OTHER", true}, {9999, "ERR_OTHER", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        status = c.code;
        rows = 1;
        FakeWindow window;
        DialogWorkflow workflow(window, fakeRunner());
        fill(window, path("out.tab").string(), "db.db", "SELECT 1");
        processToEnd(workflow, window);
        EXPECT_EQ(window.controls[kStatusEdit], c.text);
        EXPECT_TRUE(window.messages.empty());
        EXPECT_EQ(window.report != nullptr, c.reportShown);
        if (c.code == 0) {
            EXPECT_EQ(window.controls[kMessageLine].rfind("1 row written to " + path("out.tab").string() + " in ", 0), 0u)
                << window.controls[kMessageLine];
        } else {
            EXPECT_EQ(window.controls[kMessageLine], "Error: no such table: journal; Database: db.db");
        }
        if (c.reportShown) {
            EXPECT_EQ(window.reportTotal, 1);
        }
    }
}

// A run that succeeded but whose report cannot be read back says so in a
// box; a failed run has its message line, and a box would say it twice.
TEST_F(WorkflowTest, ReportThatCannotBeReadBackIsSaidOnceAfterBusyCursorOff) {
    reportBytes.reset();  // the runner leaves no report
    fs::create_directory(path("dir.tab"));
    const struct {
        const char* name;
        const char* reason;
        int status;
        const char* error;  // the error file's text, nullptr for none
    } cases[] = {
        {"none.tab", "No such file or directory", 0, nullptr},
        {"dir.tab", "Is a directory", 0, nullptr},
        {"dir.tab", "Is a directory", -5, "Couldn't open the report\n"},
        {"dir.tab", "Is a directory", -5, nullptr},  // nothing said: the message line gets the reason
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.status));
        status = c.status;
        if (c.error)
            errorBytes = c.error;
        else
            errorBytes.reset();
        std::error_code ignored;
        fs::remove(path("test.err"), ignored);
        FakeWindow window;
        DialogWorkflow workflow(window, fakeRunner());
        fill(window, path(c.name).string(), "db.db", "SELECT 1");
        processToEnd(workflow, window);
        EXPECT_EQ(window.controls[kStatusEdit], c.status == 0 ? "OK" : "ERR_OUT");
        EXPECT_EQ(window.report, nullptr);
        const std::string message = std::string(kCannotOpenReport) + "\n" + path(c.name).string() + ": " + c.reason;
        EXPECT_EQ(window.busy, 0);
        EXPECT_FALSE(window.runningState);
        if (c.status == 0) {
            EXPECT_EQ(window.messages, std::vector<std::string>{message});
            EXPECT_EQ(window.events.back(), "message " + message);
        } else {
            EXPECT_TRUE(window.messages.empty());
            EXPECT_EQ(window.controls[kMessageLine],
                      c.error ? "Couldn't open the report"
                              : std::string(kCannotOpenReport) + "; " + path(c.name).string() + ": " + c.reason);
        }
    }
}

// --- The run's life ------------------------------------------------------------

TEST_F(WorkflowTest, RunStartsProgressesAndFinishesOnTheWindowThread) {
    Gate gate;
    ManualClock time;
    rows = 42;
    FakeWindow window;
    DialogWorkflow workflow(window, fakeRunner(&gate));
    workflow.setClock(time.clock());
    fill(window, path("out.tab").string(), "db.db", "SELECT 1");
    window.controls[kMessageLine] = "last run's message";
    window.reportTotal = 7;  // a grid that shows an earlier report

    workflow.process();
    // Back at once, the run going on its worker.
    EXPECT_TRUE(workflow.running());
    EXPECT_TRUE(window.runningState);
    EXPECT_EQ(window.busy, 1);
    EXPECT_EQ(window.controls[kMessageLine], "");
    EXPECT_EQ(window.reportTotal, -1);  // cleared with the message
    EXPECT_EQ(window.controls[kStatusEdit], "Running: 0 rows, 0 s");
    ASSERT_TRUE(window.onTick);
    ASSERT_TRUE(gate.waitReached());

    time.now += 3400ms;
    window.onTick();
    EXPECT_EQ(window.controls[kStatusEdit], "Running: 42 rows, 3 s");
    workflow.process();  // a second "Process" (F5) during the run does nothing
    EXPECT_EQ(calls.size(), 1u);

    time.now += 1600ms;
    gate.open();
    ASSERT_TRUE(window.pumpUntil([&] { return !workflow.running(); }));
    EXPECT_EQ(window.controls[kStatusEdit], "OK");
    EXPECT_EQ(window.controls[kMessageLine], "42 rows written to " + path("out.tab").string() + " in 5.0 s");
    EXPECT_FALSE(window.runningState);
    EXPECT_FALSE(window.onTick);  // the timer is off
    EXPECT_EQ(window.busy, 0);
    EXPECT_EQ(window.reportTotal, 42);
    EXPECT_EQ(window.shownLines(), (std::vector<std::string>{"a\tb", "1\tx"}));
    EXPECT_FALSE(window.closedWith);
    // The order of the end: the report before the window returns to its
    // ordinary state and the busy cursor goes.
    const std::vector<std::string> tail(window.events.end() - 3, window.events.end());
    EXPECT_EQ(tail, (std::vector<std::string>{"report", "running 0", "busy off"}));
}

TEST_F(WorkflowTest, StopAndEscapeEndTheRunAsAFailedStatement) {
    for (const bool byEscape : {false, true}) {
        SCOPED_TRACE(byEscape ? "Escape" : "Stop");
        Gate gate;
        FakeWindow window;
        DialogWorkflow workflow(window, fakeRunner(&gate));
        fill(window, path("out.tab").string(), "db.db", "SELECT 1");
        workflow.process();
        ASSERT_TRUE(gate.waitReached());
        if (byEscape)
            workflow.cancel();  // Escape and the "Stop" button both reach cancel()
        else
            workflow.stopRun();
        EXPECT_EQ(window.controls[kMessageLine], kStoppingMessage);
        ASSERT_TRUE(window.pumpUntil([&] { return !workflow.running(); }));
        // The status stays ERR_SQL; the message line says who stopped it.
        EXPECT_EQ(window.controls[kStatusEdit], "ERR_SQL");
        EXPECT_EQ(window.controls[kMessageLine], "Stopped by you after 1 row");
        EXPECT_EQ(readBytes("test.err"), "Error: interrupted\nDatabase: db.db\n");
        EXPECT_FALSE(window.closedWith);  // stopping is not closing
        EXPECT_TRUE(window.questions.empty());
        EXPECT_TRUE(window.report);  // the rows written before the stop
    }
}

TEST_F(WorkflowTest, ClosingDuringARunAsksThenStopsAndClosesOnceTheRunHasEnded) {
    const struct {
        int result;
    } cases[] = {{kCancelButton}, {kFinishedButton}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.result);
        Gate gate;
        FakeWindow window;
        DialogWorkflow workflow(window, fakeRunner(&gate));
        workflow.open();
        fill(window, path("out.tab").string(), "db.db", "SELECT 1");  // typed, never saved
        workflow.process();
        ASSERT_TRUE(gate.waitReached());
        window.controls[kSqlFileNameEdit] = "typed.sql";
        window.saveAnswers = {SaveAnswer::Discard};

        window.yesNoAnswers = {false};  // "No": the run goes on
        workflow.requestClose(c.result);
        EXPECT_EQ(window.questions, std::vector<std::string>{kStopRunQuestion});
        EXPECT_TRUE(workflow.running());
        EXPECT_FALSE(window.closedWith);

        window.yesNoAnswers = {true};
        workflow.requestClose(c.result);
        EXPECT_FALSE(window.closedWith);  // not before the run has closed its files
        workflow.requestClose(c.result);  // a second close while stopping asks nothing more
        EXPECT_EQ(window.questions.size(), 2u);
        ASSERT_TRUE(window.pumpUntil([&] { return window.closedWith.has_value(); }));
        // Once the run has ended, the unsaved SQL text is offered for saving.
        EXPECT_EQ(window.questions,
                  (std::vector<std::string>{kStopRunQuestion, kStopRunQuestion, kUnsavedSqlQuestion}));
        EXPECT_FALSE(workflow.running());
        EXPECT_EQ(*window.closedWith, c.result);
        EXPECT_EQ(window.controls[kStatusEdit], "ERR_SQL");
        EXPECT_EQ(readBytes("test.err"), "Error: interrupted\nDatabase: db.db\n");
        // "Finished" fills the fields from the controls; the close box does not.
        EXPECT_EQ(workflow.sqlFileName(), c.result == kFinishedButton ? "typed.sql" : "");
        EXPECT_EQ(window.busy, 0);
    }
}

TEST_F(WorkflowTest, DestroyingTheWorkflowDuringARunStopsAndWaitsForIt) {
    Gate gate;
    bool stopped = false;
    {
        FakeWindow window;
        DialogWorkflow workflow(window, [&](const RunRequest&, RunSummary&, RunControl& control) {
            gate.reached();
            stopped = gate.pass(control);
            return 0;
        });
        fill(window, path("out.tab").string(), "db.db", "SELECT 1");
        workflow.process();
        ASSERT_TRUE(gate.waitReached());
    }  // the workflow goes first; its worker must be gone when it has
    EXPECT_TRUE(stopped);
}

// --- Unsaved SQL text ------------------------------------------------------------

TEST_F(WorkflowTest, ClosingWithChangedSqlAsksSaveDiscardOrCancel) {
    writeBytes(path("q.sql"), "SELECT 1;\n");
    const struct {
        const char* name;
        bool edit;
        std::optional<SaveAnswer> answer;  // nothing: no question expected
        bool closes;
        std::string fileAfter;
    } cases[] = {
        {"unchanged", false, std::nullopt, true, "SELECT 1;\n"},
        {"discard", true, SaveAnswer::Discard, true, "SELECT 1;\n"},
        {"cancel", true, SaveAnswer::Cancel, false, "SELECT 1;\n"},
        {"save", true, SaveAnswer::Save, true, "SELECT 2;\n"},  // the file's LF kept
    };
    for (const auto& c : cases) {
        for (const int result : {kFinishedButton, kCancelButton}) {
            SCOPED_TRACE(std::string(c.name) + " " + std::to_string(result));
            writeBytes(path("q.sql"), "SELECT 1;\n");
            FakeWindow window;
            DialogWorkflow workflow(window);
            workflow.open();
            window.chooserAnswers.push_back(path("q.sql").string());
            workflow.chooseSqlFile();
            if (c.edit) window.controls[kSqlTextEdit] = "SELECT 2;\r\n";
            if (c.answer) window.saveAnswers = {*c.answer};
            workflow.requestClose(result);
            EXPECT_EQ(window.questions, c.answer ? std::vector<std::string>{kUnsavedSqlQuestion}
                                                 : std::vector<std::string>{});
            EXPECT_EQ(window.closedWith.has_value(), c.closes);
            if (c.closes) {
                EXPECT_EQ(*window.closedWith, result);
            }
            EXPECT_EQ(readBytes(path("q.sql")), c.fileAfter);
            EXPECT_TRUE(window.messages.empty());
        }
    }
}

TEST_F(WorkflowTest, SavingOnCloseWithoutAFileNameAsksForOne) {
    {
        FakeWindow window;
        DialogWorkflow workflow(window);
        workflow.open();
        window.controls[kSqlTextEdit] = "SELECT 3;";
        window.saveAnswers = {SaveAnswer::Save};
        window.chooserAnswers.push_back(path("new.sql").string());
        workflow.requestClose(kCancelButton);
        ASSERT_EQ(window.choosersShown.size(), 1u);
        EXPECT_EQ(window.choosersShown[0].kind, FileChooser::Kind::Save);
        EXPECT_EQ(window.choosersShown[0].defaultExtension, "sql");
        EXPECT_TRUE(window.choosersShown[0].askBeforeOverwrite);
        EXPECT_EQ(readBytes(path("new.sql")), "SELECT 3;");
        EXPECT_EQ(window.controls[kSqlFileNameEdit], path("new.sql").string());
        EXPECT_EQ(window.closedWith, kCancelButton);
        fs::remove(path("new.sql"));
    }
    {
        FakeWindow window;  // the name chooser cancelled: the window stays
        DialogWorkflow workflow(window);
        workflow.open();
        window.controls[kSqlTextEdit] = "SELECT 3;";
        window.saveAnswers = {SaveAnswer::Save};
        workflow.requestClose(kFinishedButton);
        EXPECT_EQ(window.choosersShown.size(), 1u);
        EXPECT_FALSE(window.closedWith);
        EXPECT_TRUE(fs::is_empty(dir_));
    }
    {
        FakeWindow window;  // a save that fails keeps the window, with the reason
        DialogWorkflow workflow(window);
        workflow.open();
        window.controls[kSqlTextEdit] = "SELECT 3;";
        window.saveAnswers = {SaveAnswer::Save};
        window.chooserAnswers.push_back(path("no/such/dir/new.sql").string());
        workflow.requestClose(kFinishedButton);
        EXPECT_FALSE(window.closedWith);
        EXPECT_EQ(window.messages, std::vector<std::string>{std::string(kCannotSaveSqlFile) + "\n" +
                                                            path("no/such/dir/new.sql").string() +
                                                            ": No such file or directory"});
    }
}

TEST_F(WorkflowTest, SavedTextIsNoLongerChanged) {
    writeBytes(path("q.sql"), "SELECT 1;\n");
    FakeWindow window;
    DialogWorkflow workflow(window);
    workflow.open();
    EXPECT_FALSE(workflow.sqlTextChanged());
    window.controls[kSqlTextEdit] = "typed";
    EXPECT_TRUE(workflow.sqlTextChanged());
    window.chooserAnswers.push_back(path("q.sql").string());
    workflow.chooseSqlFile();  // loading replaces the text: nothing unsaved
    EXPECT_FALSE(workflow.sqlTextChanged());
    window.controls[kSqlTextEdit] = "SELECT 9;";
    EXPECT_TRUE(workflow.sqlTextChanged());
    workflow.saveSqlText();  // Ctrl+S
    EXPECT_FALSE(workflow.sqlTextChanged());
    workflow.requestClose(kCancelButton);
    EXPECT_TRUE(window.questions.empty());
    EXPECT_EQ(window.closedWith, kCancelButton);
}

TEST_F(WorkflowTest, CancelWithoutARunClosesAndFinishedFillsTheFields) {
    FakeWindow window;
    DialogWorkflow workflow(window);
    workflow.open();
    window.controls[kReportNameEdit] = "r.tab";
    workflow.cancel();
    EXPECT_EQ(window.closedWith, kCancelButton);
    EXPECT_EQ(workflow.reportName(), "");  // fields untouched

    FakeWindow other;
    DialogWorkflow finished(other);
    finished.open();
    other.controls[kReportNameEdit] = "r.tab";
    finished.requestClose(kFinishedButton);
    EXPECT_EQ(other.closedWith, kFinishedButton);
    EXPECT_EQ(finished.reportName(), "r.tab");
}

// --- Slips ---------------------------------------------------------------------

// "Cancel" and Escape right after a run ended (the second click of a double
// click on "Stop", a second Escape, an Escape meant to stop a run that ended
// by itself) leave the window open; once the moment has passed, and in a
// window that never ran, they close it as always. The close box is no slip.
TEST_F(WorkflowTest, CancelRightAfterARunEndedOrAStopDoesNotCloseTheWindow) {
    using std::chrono::milliseconds;
    const struct {
        const char* name;
        bool run;                 // a run takes place first
        bool stop;                // it is stopped by "Stop"/Escape (else it ends by itself)
        milliseconds afterEnd;    // the next "Cancel"/Escape, after the run's end
        bool closes;
    } cases[] = {
        {"double click on Stop, 80 ms", true, true, milliseconds(80), false},
        {"double click on Stop, 250 ms", true, true, milliseconds(250), false},
        {"Escape twice, 0.4 s", true, true, milliseconds(400), false},
        {"Escape just after a run ended by itself", true, false, milliseconds(300), false},
        {"Escape well after a stopped run", true, true, milliseconds(kSlipGraceMs), true},
        {"Escape well after a finished run", true, false, milliseconds(5000), true},
        {"Escape in a window that never ran", false, false, milliseconds(0), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Gate gate;
        ManualClock time;
        FakeWindow window;
        DialogWorkflow workflow(window, fakeRunner(&gate));
        workflow.setClock(time.clock());
        workflow.open();
        if (c.run) {
            fill(window, path("out.tab").string(), "db.db", "SELECT 1");
            workflow.process();
            ASSERT_TRUE(gate.waitReached());
            time.now += milliseconds(3000);
            if (c.stop)
                workflow.cancel();  // the first click or Escape stops the run
            else
                gate.open();
            ASSERT_TRUE(window.pumpUntil([&] { return !workflow.running(); }));
        }
        time.now += c.afterEnd;
        window.saveAnswers = {SaveAnswer::Discard};  // the typed SQL text, when the window closes
        workflow.cancel();
        EXPECT_EQ(window.closedWith.has_value(), c.closes);
        EXPECT_EQ(window.questions, c.closes && c.run ? std::vector<std::string>{kUnsavedSqlQuestion}
                                                      : std::vector<std::string>{});
    }
}

TEST_F(WorkflowTest, TheCloseBoxRightAfterARunStillCloses) {
    ManualClock time;
    FakeWindow window;
    DialogWorkflow workflow(window, fakeRunner());
    workflow.setClock(time.clock());
    workflow.open();
    fill(window, path("out.tab").string(), "db.db", "SELECT 1");
    processToEnd(workflow, window);
    window.saveAnswers = {SaveAnswer::Discard};
    workflow.requestClose(kCancelButton);
    EXPECT_EQ(window.closedWith, kCancelButton);
}

// --- The SQL statements field and the SQL text ---------------------------------

// "Process" runs the file the field names: a name typed into the field
// without Enter is asked about and loaded; No runs nothing.
TEST_F(WorkflowTest, ProcessRunsTheFileTheFieldNames) {
    writeBytes(path("q.sql"), "SELECT 1 AS q;\n");
    writeBytes(path("other.sql"), "SELECT 2 AS other;\n");
    const struct {
        const char* name;
        const char* field;            // typed after loading q.sql
        std::optional<bool> answer;   // nothing: no question expected
        const char* runs;             // the SQL that runs, nullptr for none
        const char* sqlFile;          // the run's SQL file
        bool message;                 // a message box (the file can't be read)
    } cases[] = {
        {"the loaded file", "q.sql", std::nullopt, "SELECT 1 AS q;\r\n", "q.sql", false},
        {"another file, yes", "other.sql", true, "SELECT 2 AS other;\r\n", "other.sql", false},
        {"another file, no", "other.sql", false, nullptr, nullptr, false},
        {"another file over changes, yes", "other.sql", true, "SELECT 2 AS other;\r\n", "other.sql", false},
        {"a missing file, yes", "missing.sql", true, nullptr, nullptr, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        calls.clear();
        FakeWindow window;
        DialogWorkflow workflow(window, fakeRunner());
        fill(window, path("out.tab").string(), "db.db", "");
        window.chooserAnswers.push_back(path("q.sql").string());
        workflow.chooseSqlFile();
        window.controls[kSqlFileNameEdit] = path(c.field).string();
        const bool changes = std::string(c.name).find("over changes") != std::string::npos;
        if (changes) window.controls[kSqlTextEdit] = "SELECT 3;\r\n";  // edited, not saved
        if (c.answer) window.yesNoAnswers = {*c.answer};
        processToEnd(workflow, window);
        if (c.answer) {
            EXPECT_EQ(window.questions,
                      std::vector<std::string>{loadFieldFileQuestion(path(c.field).string(), changes)});
        } else {
            EXPECT_TRUE(window.questions.empty());
        }
        EXPECT_EQ(window.messages.size(), c.message ? 1u : 0u);
        if (c.runs) {
            ASSERT_EQ(calls.size(), 1u);
            EXPECT_EQ(calls[0].sql, c.runs);
            EXPECT_EQ(calls[0].sqlFile, path(c.sqlFile).string());
            EXPECT_EQ(window.controls[kSqlTextEdit], c.runs);  // the text shown is the text that ran
        } else {
            EXPECT_TRUE(calls.empty());
            EXPECT_EQ(window.count("running 1"), 0);
        }
    }
}

TEST_F(WorkflowTest, ProcessWithAnEmptyFieldRunsTheTextShown) {
    FakeWindow window;
    DialogWorkflow workflow(window, fakeRunner());
    fill(window, path("out.tab").string(), "db.db", "SELECT 9");
    processToEnd(workflow, window);
    EXPECT_TRUE(window.questions.empty());
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].sql, "SELECT 9");
}

// --- A new database ------------------------------------------------------------

TEST_F(WorkflowTest, ADatabaseThatDoesNotExistIsCreatedOnlyWhenTheUserAgrees) {
    writeBytes(path("there.db"), "");
    const struct {
        const char* database;
        std::optional<bool> answer;  // nothing: no question expected
        bool runs;
    } cases[] = {
        {"there.db", std::nullopt, true},
        {"typo.db", false, false},
        {"typo.db", true, true},
        {":memory:", std::nullopt, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.database) + (c.answer ? (*c.answer ? " yes" : " no") : ""));
        calls.clear();
        FakeWindow window;
        DialogWorkflow workflow(window, fakeRunner());
        const std::string database = c.database[0] == ':' ? c.database : path(c.database).string();
        window.controls[kReportNameEdit] = path("out.tab").string();
        window.controls[kDatabaseNameEdit] = database;
        window.controls[kSqlTextEdit] = "SELECT 1";
        window.controls[kMessageLine] = "earlier";
        if (c.answer) window.yesNoAnswers = {*c.answer};
        processToEnd(workflow, window);
        EXPECT_EQ(window.questions, c.answer ? std::vector<std::string>{"Create new database " + database + "?"}
                                             : std::vector<std::string>{});
        EXPECT_EQ(calls.size(), c.runs ? 1u : 0u);
        if (!c.runs) {
            EXPECT_FALSE(fs::exists(database));
            // The earlier message is not left as if this run had ended.
            EXPECT_EQ(window.controls[kMessageLine], notCreatedMessage(database));
            EXPECT_EQ(window.controls[kStatusEdit], kNotRunStatus);
            EXPECT_EQ(window.busy, 0);
        }
    }
}

// --- Settings ------------------------------------------------------------------

TEST_F(WorkflowTest, PathsFolderAndSqlFileAreRestoredWhenTheWindowOpens) {
    writeBytes(path("q.sql"), "SELECT 1;\n");
    FakeWindow window;
    window.settings = {{kReportSetting, path("r.tab").string()},
                       {kDatabaseSetting, path("d.db").string()},
                       {kSqlFileSetting, path("q.sql").string()},
                       {kFolderSetting, "/data/last"}};
    DialogWorkflow workflow(window, fakeRunner());
    workflow.open();
    EXPECT_EQ(window.controls[kReportNameEdit], path("r.tab").string());
    EXPECT_EQ(window.controls[kDatabaseNameEdit], path("d.db").string());
    EXPECT_EQ(window.controls[kSqlFileNameEdit], path("q.sql").string());
    EXPECT_EQ(window.controls[kSqlTextEdit], "SELECT 1;\r\n");
    EXPECT_FALSE(workflow.sqlTextChanged());
    // The restored file is the loaded one: Process asks nothing about it.
    writeBytes(path("d.db"), "");
    processToEnd(workflow, window);
    EXPECT_TRUE(window.questions.empty());
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].sql, "SELECT 1;\r\n");

    // A chooser with an empty field opens in the remembered folder.
    FakeWindow fresh;
    fresh.settings = {{kFolderSetting, "/data/last"}};
    DialogWorkflow other(fresh);
    other.open();
    other.chooseReport();
    ASSERT_EQ(fresh.choosersShown.size(), 1u);
    EXPECT_EQ(fresh.choosersShown[0].startFolder, "/data/last");
}

TEST_F(WorkflowTest, TheManifestSettingIsRememberedAndAsksForAManifestBesideTheReport) {
    const struct {
        const char* stored;   // the setting as the window opens ("" never set)
        const char* checked;  // the box then
    } opened[] = {{"", ""}, {"0", ""}, {"1", "1"}};
    for (const auto& o : opened) {
        FakeWindow window;
        if (*o.stored != '\0') window.settings[kManifestSetting] = o.stored;
        DialogWorkflow workflow(window);
        workflow.open();
        EXPECT_EQ(window.controls[kManifestCheck], o.checked) << o.stored;
    }

    FakeWindow window;
    DialogWorkflow workflow(window, fakeRunner());
    workflow.open();
    fill(window, path("out.tab").string(), path("db.db").string(), "SELECT 1;");
    for (const bool checked : {true, false, true}) {
        window.controls[kManifestCheck] = checked ? "1" : "";
        calls.clear();
        processToEnd(workflow, window);
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].manifest, checked ? path("out.tab").string() + ".manifest.json" : "");
        EXPECT_EQ(window.settings[kManifestSetting], checked ? "1" : "0");
        const std::string& message = window.controls[kMessageLine];
        EXPECT_EQ(message.find("\nManifest written to " + path("out.tab").string() + ".manifest.json"),
                  checked ? message.find('\n') : std::string::npos)
            << message;
    }
}

// A value of a JSON text (json_extract), "" for none.
std::string jsonAt(const std::string& json, const std::string& path) {
    sqlite3* db = nullptr;
    sqlite3_open(":memory:", &db);
    sqlite3_stmt* statement = nullptr;
    sqlite3_prepare_v2(db, "SELECT json_extract(?1, ?2)", -1, &statement, nullptr);
    sqlite3_bind_text(statement, 1, json.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(statement, 2, path.c_str(), -1, SQLITE_TRANSIENT);
    std::string value;
    if (sqlite3_step(statement) == SQLITE_ROW && sqlite3_column_text(statement, 0) != nullptr) {
        value = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
    }
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return value;
}

std::string sha256sumOf(const fs::path& path) {
    std::FILE* pipe = popen(("sha256sum < '" + path.string() + "'").c_str(), "r");
    char digest[65] = {};
    const std::size_t got = pipe != nullptr ? std::fread(digest, 1, 64, pipe) : 0;
    if (pipe != nullptr) pclose(pipe);
    return std::string(digest, got);
}

// The real runner: the window runs its SQL text (lines ended by CR LF); the
// manifest lists the SQL file as it is, so that --verify finds it unchanged,
// and the text as it ran beside it.
TEST_F(WorkflowTest, TheManifestOfAWindowRunListsTheSqlFileAndTheTextAsItRan) {
    writeBytes(path("q.sql"), "CREATE TABLE IF NOT EXISTS t(a);\nSELECT 1 AS one;\n");
    FakeWindow window;
    DialogWorkflow workflow(window);
    workflow.open();
    window.chooserAnswers.push_back(path("q.sql").string());
    workflow.chooseSqlFile();
    fill(window, path("out.tab").string(), "ledger.db", window.controls[kSqlTextEdit]);
    window.controls[kManifestCheck] = "1";
    processToEnd(workflow, window);
    ASSERT_EQ(window.controls[kStatusEdit], "OK") << window.controls[kMessageLine];
    const std::string manifest = readBytes(path("out.tab.manifest.json"));
    EXPECT_EQ(jsonAt(manifest, "$.files[0].role"), "sql");
    EXPECT_EQ(jsonAt(manifest, "$.files[0].path"), path("q.sql").string());
    EXPECT_EQ(jsonAt(manifest, "$.files[0].sha256"), sha256sumOf(path("q.sql")));
    const std::string ran = "CREATE TABLE IF NOT EXISTS t(a);\r\nSELECT 1 AS one;\r\n";
    writeBytes(path("ran.sql"), ran);
    EXPECT_EQ(jsonAt(manifest, "$.files[0].text.sha256"), sha256sumOf(path("ran.sql")));
    EXPECT_EQ(jsonAt(manifest, "$.files[0].text.size"), std::to_string(ran.size()));
    EXPECT_EQ(jsonAt(manifest, "$.files[2].sha256"), sha256sumOf(path("out.tab")));
    EXPECT_EQ(jsonAt(manifest, "$.statements[1].rows"), "1");
    EXPECT_EQ(jsonAt(manifest, "$.tool"), "ledgrix");
}

// The real runner: "Write a working paper" is remembered, and a run writes
// REPORT.paper.html with the run's rows, beside the manifest whose digest it
// gives, and says so in the message line.
TEST_F(WorkflowTest, APaperIsWrittenBesideTheReportWhenAskedForAndTheChoiceIsRemembered) {
    const struct {
        const char* stored;
        const char* checked;
    } opened[] = {{"", ""}, {"0", ""}, {"1", "1"}};
    for (const auto& o : opened) {
        FakeWindow window;
        if (*o.stored != '\0') window.settings[kPaperSetting] = o.stored;
        DialogWorkflow workflow(window);
        workflow.open();
        EXPECT_EQ(window.controls[kPaperCheck], o.checked) << o.stored;
    }

    FakeWindow window;
    DialogWorkflow workflow(window);
    workflow.open();
    fill(window, path("out.tab").string(), "ledger.db", "SELECT 'Acme <Ltd>' AS vendor, 42 AS amount;");
    window.controls[kManifestCheck] = "1";
    window.controls[kPaperCheck] = "1";
    processToEnd(workflow, window);
    ASSERT_EQ(window.controls[kStatusEdit], "OK") << window.controls[kMessageLine];
    EXPECT_EQ(window.settings[kPaperSetting], "1");
    const std::string paper = readBytes(path("out.tab.paper.html"));
    EXPECT_NE(paper.find("<td>Acme &lt;Ltd&gt;</td><td class=\"n\">42</td>"), std::string::npos) << paper;
    EXPECT_NE(paper.find("SHA-256 " + sha256sumOf(path("out.tab.manifest.json"))), std::string::npos);
    EXPECT_NE(window.controls[kMessageLine].find("\nWorking paper written to " + path("out.tab").string() +
                                                 ".paper.html"),
              std::string::npos);

    window.controls[kPaperCheck] = "";
    fs::remove(path("out.tab.paper.html"));
    processToEnd(workflow, window);
    EXPECT_FALSE(fs::exists(path("out.tab.paper.html")));
    EXPECT_EQ(window.settings[kPaperSetting], "0");
}

// --- Save working paper ------------------------------------------------------

// The paper's status row, as the paper writes it.
std::string paperStatusRow(const std::string& status) {
    return "<tr><th scope=\"row\">Status</th><td>" + status;
}

// The real runner: "Save working paper..." cannot be chosen before a run;
// after a run, at every ending, it saves the paper the run made (the
// statements it began and its status), set up as an HTML file named as the
// run would name it beside its report. With "Write a working paper" checked
// the saved file is the file the run wrote, byte for byte.
TEST_F(WorkflowTest, TheLastRunsWorkingPaperIsSavedAtEveryEnding) {
    const struct {
        const char* name;
        const char* report;    // in the test's folder
        const char* database;  // "" for ledger.db
        const char* sql;
        const char* status;
        const char* statement;  // a statement line the paper shows
    } endings[] = {
        {"ok", "out.tab", "", "SELECT 'Acme <Ltd>' AS vendor, 42 AS amount;", "OK",
         "SELECT &#39;Acme &lt;Ltd&gt;&#39; AS vendor, 42 AS amount;"},
        {"failed statement", "out.tab", "", "SELECT 1 AS one;\r\nSELECT abs(-9223372036854775808);", "ERR_SQL",
         "SELECT abs(-9223372036854775808);"},
        {"report over the database", "ledger.db", "", "SELECT 1 AS one;", "ERR_OUT", ""},
        {"database not a database", "out.tab", "notadb.db", "SELECT 1 AS one;", "ERR_DB", ""},
    };
    writeBytes(path("notadb.db"), "this is no database, not even an empty one\n");
    for (const auto& e : endings) {
        SCOPED_TRACE(e.name);
        FakeWindow window;
        DialogWorkflow workflow(window);
        workflow.open();
        EXPECT_FALSE(window.commandEnabled[kSavePaperCommand]);
        EXPECT_FALSE(workflow.paperAvailable());
        EXPECT_TRUE(workflow.command(kSavePaperCommand));
        EXPECT_TRUE(window.choosersShown.empty()) << "a chooser before any run";

        const std::string database = *e.database ? e.database : "ledger.db";
        fill(window, path(e.report).string(), database, e.sql);
        window.controls[kPaperCheck] = "1";
        processToEnd(workflow, window);
        ASSERT_EQ(window.controls[kStatusEdit], e.status) << window.controls[kMessageLine];
        EXPECT_TRUE(window.commandEnabled[kSavePaperCommand]);
        // Disabled as the run began, enabled once it had ended.
        const auto at = [&](const std::string& event) {
            return std::find(window.events.begin(), window.events.end(), event) - window.events.begin();
        };
        EXPECT_LT(at("disable 1021"), at("running 1"));
        EXPECT_GT(at("enable 1021"), at("running 1"));

        const std::string target = path(std::string("saved-") + std::to_string(&e - endings) + ".html").string();
        window.chooserAnswers.push_back(target);
        EXPECT_TRUE(workflow.command(kSavePaperCommand));
        ASSERT_EQ(window.choosersShown.size(), 1u);
        const FileChooser& chooser = window.choosersShown.back();
        EXPECT_EQ(chooser.kind, FileChooser::Kind::Save);
        EXPECT_EQ(chooser.defaultExtension, "html");
        EXPECT_EQ(chooser.initialName, std::string(e.report) + ".paper.html");
        EXPECT_EQ(chooser.startFolder, dir_.string());
        EXPECT_TRUE(chooser.askBeforeOverwrite);
        const auto filters = parseFileFilter(chooser.filter);
        ASSERT_EQ(filters.size(), 2u);
        EXPECT_EQ(filters.front().patterns, std::vector<std::string>{"*.html"});
        EXPECT_EQ(filters.back().patterns, std::vector<std::string>{"*"});
        EXPECT_EQ(window.controls[kMessageLine], paperSavedMessage(target));
        EXPECT_TRUE(window.messages.empty()) << window.messages.front();

        const std::string saved = readBytes(target);
        EXPECT_NE(saved.find(paperStatusRow(e.status)), std::string::npos) << saved;
        if (*e.statement) EXPECT_NE(saved.find(std::string("<span class=\"line\">") + e.statement), std::string::npos);
        // Where the run could write its paper beside the report, the saved
        // one is that file.
        const fs::path beside = path(std::string(e.report) + ".paper.html");
        if (fs::exists(beside)) EXPECT_EQ(saved, readBytes(beside));
        std::error_code ignored;
        fs::remove(beside, ignored);
    }
}

// A stopped run, a paper written by none (a runner that makes none), a run
// that did not start and a run going on: what can be saved when.
TEST_F(WorkflowTest, SaveWorkingPaperIsOfferedOnlyWhenTheLastRunLeftOne) {
    Gate gate;
    bool makePaper = true;
    BatchRunner inner = fakeRunner(&gate);
    FakeWindow window;
    DialogWorkflow workflow(window, [&](const RunRequest& request, RunSummary& summary, RunControl& control) {
        const int status = inner(request, summary, control);
        if (makePaper && request.evidence != nullptr) {
            request.evidence->paperHtml = "<p>paper of " + request.sql + "</p>";
            request.evidence->files.report = request.report;
            request.evidence->files.database = request.database;
        }
        return status;
    });
    workflow.open();
    fill(window, path("out.tab").string(), "ledger.db", "SELECT 1;");
    workflow.process();
    ASSERT_TRUE(gate.waitReached());
    EXPECT_FALSE(window.commandEnabled[kSavePaperCommand]);
    EXPECT_FALSE(workflow.paperAvailable());
    workflow.command(kSavePaperCommand);
    EXPECT_TRUE(window.choosersShown.empty()) << "a chooser during a run";
    workflow.stopRun();
    ASSERT_TRUE(window.pumpUntil([&] { return !workflow.running(); }));
    EXPECT_EQ(window.controls[kStatusEdit], "ERR_SQL");
    EXPECT_TRUE(window.commandEnabled[kSavePaperCommand]) << "a stopped run has its paper";
    window.chooserAnswers.push_back(path("stopped.html").string());
    EXPECT_TRUE(workflow.saveWorkingPaper());
    EXPECT_EQ(readBytes(path("stopped.html")), "<p>paper of SELECT 1;</p>");

    // The chooser cancelled: nothing written, nothing said.
    const std::string message = window.controls[kMessageLine];
    EXPECT_FALSE(workflow.saveWorkingPaper());
    EXPECT_EQ(window.controls[kMessageLine], message);
    EXPECT_TRUE(window.messages.empty());

    // "No" to a new database: nothing ran, and the last paper is not offered
    // as this one's.
    window.controls[kDatabaseNameEdit] = path("new.db").string();
    workflow.process();
    EXPECT_EQ(window.controls[kStatusEdit], kNotRunStatus);
    EXPECT_FALSE(window.commandEnabled[kSavePaperCommand]);
    EXPECT_FALSE(workflow.paperAvailable());

    // A run whose runner made no paper leaves none to save.
    makePaper = false;
    gate.open();
    window.controls[kDatabaseNameEdit] = "ledger.db";
    processToEnd(workflow, window);
    EXPECT_EQ(window.controls[kStatusEdit], "OK");
    EXPECT_FALSE(window.commandEnabled[kSavePaperCommand]);
}

// The real runner: a saved paper follows the rules of the run's outputs. It
// may not replace the run's database or its side files, its SQL file,
// report, log, error file or manifest (by any name: a link counts), nor any
// database; the refusal says which file it met and leaves the target as it
// was. Another name beside them is saved.
TEST_F(WorkflowTest, ASavedWorkingPaperNeverReplacesTheRunsFilesOrADatabase) {
    writeBytes(path("q.sql"), "SELECT 7 AS seven;\n");
    {
        FakeWindow setup;
        DialogWorkflow workflow(setup);
        fill(setup, path("seed.tab").string(), "other.db", "CREATE TABLE t(a);");
        processToEnd(workflow, setup);
        ASSERT_EQ(setup.controls[kStatusEdit], "OK");
    }
    FakeWindow window;
    DialogWorkflow workflow(window);
    workflow.open();
    window.chooserAnswers.push_back(path("q.sql").string());
    workflow.chooseSqlFile();
    fill(window, path("out.tab").string(), "ledger.db", window.controls[kSqlTextEdit]);
    window.controls[kManifestCheck] = "1";
    processToEnd(workflow, window);
    ASSERT_EQ(window.controls[kStatusEdit], "OK") << window.controls[kMessageLine];
    writeBytes(path("ledger.db-journal"), "");
    fs::create_symlink(path("ledger.db"), path("link-to-db.html"));

    const struct {
        const char* target;
        const char* met;  // the words of the refusal that name what it met
    } refused[] = {
        {"ledger.db", "and the database ledger.db are the same file"},
        {"link-to-db.html", "and the database ledger.db are the same file"},
        {"ledger.db-journal", "and the rollback journal of the database ledger.db are the same file"},
        {"q.sql", "and the SQL file"},
        {"out.tab", "the report "},
        {"test.log", "the log file test.log and the working paper"},
        {"test.err", "the error file test.err and the working paper"},
        {"out.tab.manifest.json", "the manifest "},
        {"other.db", "SQLite database"},
    };
    for (const auto& r : refused) {
        SCOPED_TRACE(r.target);
        window.messages.clear();
        fs::path target = path(r.target);
        const std::string before = readBytes(target);
        window.chooserAnswers.push_back(target.string());
        EXPECT_FALSE(workflow.saveWorkingPaper());
        ASSERT_EQ(window.messages.size(), 1u);
        EXPECT_EQ(window.messages[0].rfind(std::string(kPaperTargetRefused) + "\n", 0), 0u) << window.messages[0];
        EXPECT_NE(window.messages[0].find(r.met), std::string::npos) << window.messages[0];
        EXPECT_EQ(readBytes(target), before);
    }
    EXPECT_TRUE(fs::is_symlink(path("link-to-db.html")));

    window.messages.clear();
    window.chooserAnswers.push_back(path("evidence.html").string());
    EXPECT_TRUE(workflow.saveWorkingPaper());
    EXPECT_TRUE(window.messages.empty());
    const std::string saved = readBytes(path("evidence.html"));
    EXPECT_NE(saved.find(paperStatusRow("OK")), std::string::npos);
    EXPECT_NE(saved.find("<span class=\"line\">SELECT 7 AS seven;"), std::string::npos);
    EXPECT_NE(saved.find("SHA-256 " + sha256sumOf(path("out.tab.manifest.json"))), std::string::npos);
}

// A folder that cannot be written: the box names the file and the reason,
// and the message line keeps the run's message.
TEST_F(WorkflowTest, AWorkingPaperThatCannotBeWrittenSaysWhy) {
    FakeWindow window;
    DialogWorkflow workflow(window);
    workflow.open();
    fill(window, path("out.tab").string(), "ledger.db", "SELECT 1 AS one;");
    processToEnd(workflow, window);
    ASSERT_EQ(window.controls[kStatusEdit], "OK");
    const std::string message = window.controls[kMessageLine];
    const std::string target = path("no-such-folder/paper.html").string();
    window.chooserAnswers.push_back(target);
    EXPECT_FALSE(workflow.saveWorkingPaper());
    ASSERT_EQ(window.messages.size(), 1u);
    EXPECT_EQ(window.messages[0].rfind(std::string(kCannotSavePaper) + "\n" + target + ": ", 0), 0u)
        << window.messages[0];
    EXPECT_EQ(window.controls[kMessageLine], message);
    EXPECT_FALSE(fs::exists(target));
}

// The real runner: the manifest beside the report is checked with the other
// outputs, and one that would overwrite the database refuses the run.
TEST_F(WorkflowTest, AManifestThatWouldOverwriteTheDatabaseRefusesTheRun) {
    {
        FakeWindow setup;
        DialogWorkflow workflow(setup);
        fill(setup, path("seed.tab").string(), "r.tab.manifest.json", "CREATE TABLE t(a);");
        processToEnd(workflow, setup);
        ASSERT_EQ(setup.controls[kStatusEdit], "OK") << setup.controls[kMessageLine];
    }
    const std::string dbBefore = readBytes(path("r.tab.manifest.json"));
    FakeWindow window;
    DialogWorkflow workflow(window);
    fill(window, path("r.tab").string(), "r.tab.manifest.json", "INSERT INTO t VALUES (1);");
    window.controls[kManifestCheck] = "1";
    processToEnd(workflow, window);
    EXPECT_EQ(window.controls[kStatusEdit], "ERR_OUT");
    EXPECT_NE(window.controls[kMessageLine].find("the manifest " + path("r.tab").string() +
                                                 ".manifest.json and the database r.tab.manifest.json"),
              std::string::npos)
        << window.controls[kMessageLine];
    EXPECT_EQ(readBytes(path("r.tab.manifest.json")), dbBefore);
    EXPECT_FALSE(fs::exists(path("r.tab")));
}

TEST_F(WorkflowTest, ARememberedSqlFileThatIsGoneIsSaidInTheMessageLine) {
    FakeWindow window;
    window.settings = {{kSqlFileSetting, path("gone.sql").string()}};
    DialogWorkflow workflow(window);
    workflow.open();
    EXPECT_TRUE(window.messages.empty());  // no box before the window shows
    EXPECT_EQ(window.controls[kSqlFileNameEdit], "");
    EXPECT_EQ(window.controls[kSqlTextEdit], "");
    EXPECT_NE(window.controls[kMessageLine].find(path("gone.sql").string() + ": No such file or directory"),
              std::string::npos);
}

TEST_F(WorkflowTest, PathsAreRememberedByRunsChoicesAndClosing) {
    writeBytes(path("q.sql"), "SELECT 1;\n");
    FakeWindow window;
    DialogWorkflow workflow(window, fakeRunner());
    workflow.open();
    fill(window, path("out.tab").string(), path("db.db").string(), "");
    window.chooserAnswers.push_back(path("q.sql").string());
    workflow.chooseSqlFile();
    EXPECT_EQ(window.settings[kSqlFileSetting], path("q.sql").string());
    EXPECT_EQ(window.settings[kFolderSetting], dir_.string());
    processToEnd(workflow, window);
    EXPECT_EQ(window.settings[kReportSetting], path("out.tab").string());
    EXPECT_EQ(window.settings[kDatabaseSetting], path("db.db").string());

    window.controls[kReportNameEdit] = path("typed.tab").string();  // typed, then the window closes
    workflow.requestClose(kCancelButton);
    EXPECT_EQ(window.settings[kReportSetting], path("typed.tab").string());

    // The next window starts where this one ended.
    FakeWindow next;
    next.settings = window.settings;
    DialogWorkflow again(next);
    again.open();
    EXPECT_EQ(next.controls[kReportNameEdit], path("typed.tab").string());
    EXPECT_EQ(next.controls[kSqlTextEdit], "SELECT 1;\r\n");
}

TEST_F(WorkflowTest, RecentSqlFilesKeepTheLatestFirstWithoutRepeats) {
    FakeWindow window;
    DialogWorkflow workflow(window);
    for (int i = 0; i < 10; ++i) writeBytes(path("f" + std::to_string(i) + ".sql"), "SELECT " + std::to_string(i));
    for (int i : {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 3}) {
        window.chooserAnswers.push_back(path("f" + std::to_string(i) + ".sql").string());
        workflow.chooseSqlFile();
    }
    std::vector<std::string> expected;
    for (int i : {3, 9, 8, 7, 6, 5, 4, 2}) expected.push_back(path("f" + std::to_string(i) + ".sql").string());
    EXPECT_EQ(workflow.recentSqlFiles(), expected);
    ASSERT_EQ(expected.size(), kRecentSqlFiles);

    // A file that can no longer be read is not added; a save adds its file.
    window.chooserAnswers.push_back(path("nothere.sql").string());
    workflow.chooseSqlFile();
    EXPECT_EQ(workflow.recentSqlFiles(), expected);

    // Over unsaved changes it asks first: No keeps the changed text.
    window.controls[kSqlTextEdit] = "edited";
    workflow.openRecentSqlFile(expected[4]);
    EXPECT_EQ(window.questions, std::vector<std::string>{openOverChangesQuestion(expected[4])});
    EXPECT_EQ(window.controls[kSqlTextEdit], "edited");
    window.yesNoAnswers = {true};
    workflow.openRecentSqlFile(expected[4]);
    EXPECT_EQ(window.controls[kSqlFileNameEdit], expected[4]);
    EXPECT_EQ(window.controls[kSqlTextEdit], "SELECT 6\r\n");
    EXPECT_EQ(workflow.recentSqlFiles().front(), expected[4]);
}

// --- Runs with the batch runner ----------------------------------------------

constexpr const char* kTwoHundredRows =
    "WITH RECURSIVE c(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM c WHERE n < 200)\r\n"
    "SELECT n, 'row ' || n AS label FROM c;\r\n";

TEST_F(WorkflowTest, TwoHundredRowReportInTheGridWithItsCount) {
    FakeWindow window;
    DialogWorkflow workflow(window);
    fill(window, path("report.tab").string(), path("run.db").string(), kTwoHundredRows);
    processToEnd(workflow, window);
    EXPECT_EQ(window.controls[kStatusEdit], "OK");
    EXPECT_TRUE(window.messages.empty());
    EXPECT_EQ(window.reportTotal, 200);
    std::vector<std::string> expected{"n\tlabel"};
    for (int i = 1; i <= 200; ++i) expected.push_back(std::to_string(i) + "\trow " + std::to_string(i));
    EXPECT_EQ(window.shownLines(), expected);
    EXPECT_EQ(window.controls[kMessageLine].rfind("200 rows written to " + path("report.tab").string() + " in ", 0), 0u);
    EXPECT_NE(readBytes(path("test.log")).find("Affected rows 200\n"), std::string::npos);
}

TEST_F(WorkflowTest, UnopenableDatabaseShowsTheEngineMessageAndNoReport) {
    // An earlier report of that name is not this run's: it is not shown.
    writeBytes(path("report.tab"), "old\n1\n");
    FakeWindow window;
    DialogWorkflow workflow(window);
    fill(window, path("report.tab").string(), path("no/such/dir/x.db").string(), "SELECT 1");
    window.yesNoAnswers = {true};  // "Create new database ...?"
    processToEnd(workflow, window);
    EXPECT_EQ(window.controls[kStatusEdit], "ERR_DB");
    EXPECT_TRUE(window.messages.empty());
    EXPECT_EQ(window.report, nullptr);
    EXPECT_EQ(window.count("clear report"), 1);
    EXPECT_EQ(window.controls[kMessageLine],
              "unable to open database file; Couldn't open database - " + path("no/such/dir/x.db").string() +
                  ": No such file or directory");
    EXPECT_EQ(window.busy, 0);
    EXPECT_EQ(readBytes(path("report.tab")), "old\n1\n");
}

TEST_F(WorkflowTest, FailingStatementShowsErrSqlItsMessageAndTheRowsBeforeIt) {
    FakeWindow window;
    DialogWorkflow workflow(window);
    fill(window, path("report.tab").string(), path("run.db").string(), "SELECT 1 AS a; SELEC 2; SELECT 3;");
    processToEnd(workflow, window);
    EXPECT_EQ(window.controls[kStatusEdit], "ERR_SQL");
    EXPECT_EQ(window.controls[kMessageLine],
              "Error: near \"SELEC\": syntax error; Database: " + path("run.db").string());
    EXPECT_EQ(window.shownLines(), (std::vector<std::string>{"a", "1"}));
    EXPECT_TRUE(window.messages.empty());

    // The next run starts with an empty message line and grid, and succeeds.
    window.controls[kSqlTextEdit] = "SELECT 2 AS b";
    workflow.process();
    EXPECT_EQ(window.controls[kMessageLine], "");
    EXPECT_EQ(window.report, nullptr);
    ASSERT_TRUE(window.pumpUntil([&] { return !workflow.running(); }));
    EXPECT_EQ(window.controls[kStatusEdit], "OK");
    EXPECT_EQ(window.shownLines(), (std::vector<std::string>{"b", "2"}));
}

TEST_F(WorkflowTest, TwoRunsInARowRewriteTheSameFiles) {
    FakeWindow window;
    DialogWorkflow workflow(window);
    fill(window, path("report.tab").string(), path("run.db").string(),
         "CREATE TABLE IF NOT EXISTS t(v);\r\nINSERT INTO t VALUES (1), (2);\r\nSELECT count(*) AS n FROM t;\r\n");
    processToEnd(workflow, window);
    EXPECT_EQ(window.controls[kStatusEdit], "OK");
    EXPECT_EQ(window.shownLines(), (std::vector<std::string>{"n", "2"}));
    EXPECT_EQ(readBytes(path("report.tab")), "n\n2\n");

    processToEnd(workflow, window);  // nothing changed: the insert runs again
    EXPECT_EQ(window.controls[kStatusEdit], "OK");
    EXPECT_EQ(window.shownLines(), (std::vector<std::string>{"n", "4"}));
    EXPECT_EQ(readBytes(path("report.tab")), "n\n4\n");  // truncated, not appended
    const std::string log = readBytes(path("test.log"));
    EXPECT_NE(log.find("Affected rows 1\n"), std::string::npos);
    EXPECT_EQ(log.find("Start SQLite process"), log.rfind("Start SQLite process"));  // one run's log
    EXPECT_EQ(readBytes(path("test.err")).rfind("Normal end of process, no errors: ", 0), 0u);
    EXPECT_EQ(window.count("busy on"), 2);
    EXPECT_EQ(window.count("busy off"), 2);
}

// A real run of an endless query, stopped once it has written rows: the
// report holds whole lines only, the log and error files are complete.
TEST_F(WorkflowTest, StoppingARealRunKeepsWholeRowsAndCompleteFiles) {
    std::atomic<RunControl*> following{nullptr};
    FakeWindow window;
    DialogWorkflow workflow(window, [&](const RunRequest& r, RunSummary& summary, RunControl& control) {
        following = &control;
        return SQLiteQ(r.qvxFile, r.sql, r.report, r.database, r.obs, &summary, &control);
    });
    fill(window, path("report.tab").string(), path("run.db").string(),
         "WITH RECURSIVE c(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM c)\r\n"
         "SELECT n, n * 0.5 AS half, 'label ' || n AS label FROM c;");
    workflow.process();
    const auto until = std::chrono::steady_clock::now() + 20s;
    while ((following.load() == nullptr || following.load()->rowsWritten() < 5000) &&
           std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(1ms);  // polling the count, not waiting for an outcome
    ASSERT_TRUE(workflow.running());
    window.onTick();
    EXPECT_EQ(window.controls[kStatusEdit].rfind("Running: ", 0), 0u);
    workflow.cancel();
    ASSERT_TRUE(window.pumpUntil([&] { return !workflow.running(); }));
    EXPECT_EQ(window.controls[kStatusEdit], "ERR_SQL");

    const std::string report = readBytes(path("report.tab"));
    ASSERT_FALSE(report.empty());
    EXPECT_EQ(report.back(), '\n');
    std::istringstream lines(report);
    std::string line;
    std::getline(lines, line);
    EXPECT_EQ(line, "n\thalf\tlabel");
    long n = 0;
    while (std::getline(lines, line)) {
        ++n;
        ASSERT_EQ(line, std::to_string(n) + "\t" + (n % 2 ? std::to_string(n / 2) + ".5" : std::to_string(n / 2)) +
                            "\tlabel " + std::to_string(n));
    }
    EXPECT_GE(n, 5000);
    EXPECT_EQ(window.reportTotal, n);
    EXPECT_EQ(window.controls[kMessageLine], stoppedMessage(n));
    const std::string log = readBytes(path("test.log"));
    EXPECT_NE(log.find("Affected rows " + std::to_string(n) + "\n"), std::string::npos);
    EXPECT_NE(log.find("End SQLite process: "), std::string::npos);
    EXPECT_EQ(readBytes(path("test.err")), "Error: interrupted\nDatabase: " + path("run.db").string() + "\n");
}

// --- Texts ---------------------------------------------------------------------

TEST(WorkflowTexts, RunningFinishedAndFailureMessages) {
    EXPECT_EQ(runningStatusText(0, 0), "Running: 0 rows, 0 s");
    EXPECT_EQ(runningStatusText(1, 61), "Running: 1 row, 61 s");
    EXPECT_EQ(runningStatusText(1234567, 5), "Running: 1234567 rows, 5 s");
    EXPECT_EQ(finishedMessage(200, "/d/r.tab", 0.04), "200 rows written to /d/r.tab in 0.0 s");
    EXPECT_EQ(finishedMessage(1, "r.tab", 12.25), "1 row written to r.tab in 12.2 s");
    EXPECT_EQ(finishedMessage(0, "r.tab", 1.96), "0 rows written to r.tab in 2.0 s");

    const struct {
        const char* errorFile;
        const char* reason;
        const char* shown;
    } cases[] = {
        {"Error: no such table: journal\nDatabase: l.db\n", "no such table: journal",
         "Error: no such table: journal; Database: l.db"},
        // The engine's open message has no line end of its own.
        {"unable to open database fileCouldn't open database - /x/l.db\n", "unable to open database file",
         "unable to open database file; Couldn't open database - /x/l.db"},
        {"Can't open log file\n", "can't open log file test.log", "Can't open log file"},
        {"", "can't open error file test.err", "can't open error file test.err"},  // no error file
        {"\n\nError: x\r\n\n", "", "Error: x"},
        {"", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.errorFile);
        EXPECT_EQ(failureMessage(c.errorFile, c.reason), c.shown);
    }
    EXPECT_EQ(fileMessage(kCannotOpenReport, "/d/r.tab", "Permission denied"),
              "Couldn't open outputfile\n/d/r.tab: Permission denied");
}

// --- File choosers and the SQL text -------------------------------------------

TEST(Choosers, AreSetUpAsTheCommandsNeedWithAllFilesLast) {
    struct Case {
        const char* name;
        FileChooser chooser;
        FileChooser::Kind kind;
        const char* filter;
        const char* extension;
        const char* initial;
        bool mustExist, askBeforeOverwrite;
    };
    const Case cases[] = {
        {"sql", sqlFileChooser(), FileChooser::Kind::Open, "SQL Files (*.sql)|(*.sql)|All files (*)|(*)||", "sql",
         "*.sql", true, false},
        {"report", reportFileChooser(), FileChooser::Kind::Save,
         "Tab Separated Files (*.tab)|(*.tab)|Log Files (*.log)|(*.log)|All files (*)|(*)||", "tab", "*.tab", false,
         true},
        {"database", databaseFileChooser(), FileChooser::Kind::Open,
         "SQLite Datbase  Files (*.db)|(*.db)|DuckDB Database Files (*.duckdb)|(*.duckdb)|All files (*)|(*)||", "db",
         "*.db", true, false},
        {"sql save", sqlSaveChooser(), FileChooser::Kind::Save, "SQL Files (*.sql)|(*.sql)|All files (*)|(*)||",
         "sql", "*.sql", false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.chooser.kind, c.kind);
        EXPECT_EQ(c.chooser.filter, c.filter);
        EXPECT_EQ(c.chooser.defaultExtension, c.extension);
        EXPECT_EQ(c.chooser.initialName, c.initial);
        EXPECT_EQ(c.chooser.mustExist, c.mustExist);
        EXPECT_EQ(c.chooser.askBeforeOverwrite, c.askBeforeOverwrite);
        const auto filters = parseFileFilter(c.chooser.filter);
        ASSERT_FALSE(filters.empty());
        EXPECT_EQ(filters.back().display, "All files (*)");
        EXPECT_EQ(filters.back().patterns, std::vector<std::string>{"*"});
    }
}

TEST_F(WorkflowTest, ChoosersStartInTheFieldsFolderElseTheLastFolderUsed) {
    fs::create_directories(path("sql"));
    fs::create_directories(path("data"));
    fs::create_directories(path("out"));
    writeBytes(path("sql/q.sql"), "SELECT 1;\n");
    FakeWindow window;
    DialogWorkflow workflow(window);
    workflow.open();

    window.chooserAnswers.push_back(path("sql/q.sql").string());
    workflow.chooseSqlFile();  // nothing in the field, no folder used yet
    window.controls[kDatabaseNameEdit] = path("data/ledger.db").string();  // typed, need not exist
    window.chooserAnswers.push_back(path("data/ledger.db").string());
    workflow.chooseDatabase();  // the typed name's folder
    window.controls[kReportNameEdit] = "";
    window.chooserAnswers.push_back(path("out/r.tab").string());
    workflow.chooseReport();  // empty field: the last folder used
    window.controls[kReportNameEdit] = path("gone/r.tab").string();
    workflow.chooseReport();  // a folder that does not exist: the last folder used (cancelled)
    workflow.chooseSqlFile();  // the SQL field holds sql/q.sql (cancelled)

    ASSERT_EQ(window.choosersShown.size(), 5u);
    EXPECT_EQ(window.choosersShown[0].startFolder, "");
    EXPECT_EQ(window.choosersShown[1].startFolder, path("data").string());
    EXPECT_EQ(window.choosersShown[2].startFolder, path("data").string());
    EXPECT_EQ(window.choosersShown[3].startFolder, path("out").string());
    EXPECT_EQ(window.choosersShown[4].startFolder, path("sql").string());
}

TEST(FileFilterText, ReadsRealPatternsAndKeepsDisplayTexts) {
    const auto report = parseFileFilter("Tab Separated Files (*.tab)|(*.tab)|Log Files (*.log)|(*.log)||");
    ASSERT_EQ(report.size(), 2u);
    EXPECT_EQ(report[0].display, "Tab Separated Files (*.tab)");
    EXPECT_EQ(report[0].patterns, std::vector<std::string>{"*.tab"});
    EXPECT_EQ(report[1].display, "Log Files (*.log)");
    EXPECT_EQ(report[1].patterns, std::vector<std::string>{"*.log"});

    const auto database = parseFileFilter("SQLite Datbase  Files (*.db)|(*.db)||");
    ASSERT_EQ(database.size(), 1u);
    EXPECT_EQ(database[0].display, "SQLite Datbase  Files (*.db)");
    EXPECT_EQ(database[0].patterns, std::vector<std::string>{"*.db"});

    const auto several = parseFileFilter("Texts|*.txt;*.text|All|*||");
    ASSERT_EQ(several.size(), 2u);
    EXPECT_EQ(several[0].patterns, (std::vector<std::string>{"*.txt", "*.text"}));
    EXPECT_EQ(several[1].patterns, std::vector<std::string>{"*"});

    EXPECT_TRUE(parseFileFilter("").empty());
    EXPECT_TRUE(parseFileFilter("Dangling display").empty());
}

TEST_F(WorkflowTest, LoadingSqlFilesEndsEveryLineInCrLf) {
    const struct {
        const char* name;
        std::string file;
        std::string text;
    } cases[] = {
        {"three lines", "SELECT 1;\nSELECT 2;\nSELECT 3;\n", "SELECT 1;\r\nSELECT 2;\r\nSELECT 3;\r\n"},
        {"empty", "", ""},
        {"last line without LF", "SELECT 1;\nSELECT 2;", "SELECT 1;\r\nSELECT 2;\r\n"},
        {"CR LF file", "SELECT 1;\r\nSELECT 2;\r\n", "SELECT 1;\r\nSELECT 2;\r\n"},
        {"empty lines", "\n\nx\n", "\r\n\r\nx\r\n"},
        {"long line", std::string(2000, 'a') + "\n", std::string(2000, 'a') + "\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        writeBytes(path("q.sql"), c.file);
        FakeWindow window;
        DialogWorkflow workflow(window);
        window.controls[kSqlTextEdit] = "old text";
        window.chooserAnswers.push_back(path("q.sql").string());
        workflow.chooseSqlFile();
        EXPECT_TRUE(window.messages.empty());
        EXPECT_EQ(window.controls[kSqlFileNameEdit], path("q.sql").string());
        EXPECT_EQ(workflow.sqlFileName(), path("q.sql").string());
        EXPECT_EQ(window.controls[kSqlTextEdit], c.text);
        EXPECT_EQ(workflow.sqlText(), c.text);
        ASSERT_EQ(window.choosersShown.size(), 1u);
        EXPECT_EQ(window.choosersShown[0].filter, sqlFileChooser().filter);
    }
}

TEST_F(WorkflowTest, SqlFileThatCannotBeOpenedKeepsTheNewPathAndTheOldText) {
    fs::create_directory(path("folder.sql"));  // chosen, but not readable as a file
    const struct {
        std::string chosen;
        const char* reason;
    } cases[] = {{path("folder.sql").string(), "Is a directory"},
                 {path("gone.sql").string(), "No such file or directory"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.chosen);
        FakeWindow window;
        DialogWorkflow workflow(window);
        window.controls[kSqlTextEdit] = "old text";
        window.chooserAnswers.push_back(c.chosen);
        workflow.chooseSqlFile();
        EXPECT_EQ(window.messages, std::vector<std::string>{" can't open input SQL File\n" + c.chosen + ": " + c.reason});
        EXPECT_EQ(window.controls[kSqlFileNameEdit], c.chosen);
        EXPECT_EQ(workflow.sqlFileName(), c.chosen);
        EXPECT_EQ(window.controls[kSqlTextEdit], "old text");
        EXPECT_EQ(workflow.sqlText(), "");
    }
}

TEST_F(WorkflowTest, TypedSqlFileNameLoadsLikeAChoice) {
    writeBytes(path("typed.sql"), "SELECT 1;\nSELECT 2;\n");
    FakeWindow window;
    DialogWorkflow workflow(window);
    workflow.open();
    window.controls[kSqlFileNameEdit] = path("typed.sql").string();
    workflow.loadTypedSqlFile();
    EXPECT_TRUE(window.messages.empty());
    EXPECT_EQ(window.controls[kSqlTextEdit], "SELECT 1;\r\nSELECT 2;\r\n");
    EXPECT_EQ(workflow.sqlFileName(), path("typed.sql").string());
    EXPECT_FALSE(workflow.sqlTextChanged());
    EXPECT_TRUE(window.choosersShown.empty());

    window.controls[kSqlFileNameEdit] = path("missing.sql").string();
    workflow.loadTypedSqlFile();
    EXPECT_EQ(window.messages, std::vector<std::string>{" can't open input SQL File\n" + path("missing.sql").string() +
                                                        ": No such file or directory"});
    EXPECT_EQ(window.controls[kSqlTextEdit], "SELECT 1;\r\nSELECT 2;\r\n");

    window.messages.clear();
    window.controls[kSqlFileNameEdit] = "";
    workflow.loadTypedSqlFile();  // nothing typed: nothing happens
    EXPECT_TRUE(window.messages.empty());
}

TEST_F(WorkflowTest, CancelledChoosersChangeNothing) {
    const struct {
        int command;
        const char* message;
    } cases[] = {
        {kSqlStatementsButton, "No File selected"},
        {kReportFileButton, "No File selected"},
        {kDatabaseButton, "No Database selected"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        FakeWindow window;
        DialogWorkflow workflow(window);
        for (int id : {kSqlFileNameEdit, kReportNameEdit, kDatabaseNameEdit, kSqlTextEdit, kStatusEdit, kMessageLine})
            window.controls[id] = "text " + std::to_string(id);
        const auto before = window.controls;
        ASSERT_TRUE(workflow.command(c.command));
        EXPECT_EQ(window.messages, std::vector<std::string>{c.message});
        EXPECT_EQ(window.controls, before);
        EXPECT_EQ(workflow.sqlFileName(), "");
        EXPECT_EQ(workflow.reportName(), "");
        EXPECT_EQ(workflow.databaseName(), "");
        EXPECT_EQ(workflow.sqlText(), "");
    }
}

TEST_F(WorkflowTest, ReportChoiceDropsAClosingParenthesis) {
    const struct {
        const char* chosen;
        const char* shown;
    } cases[] = {{"/data/out.tab)", "/data/out.tab"}, {"/data/out.tab", "/data/out.tab"}, {"/d/x))", "/d/x)"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.chosen);
        FakeWindow window;
        DialogWorkflow workflow(window);
        window.chooserAnswers.push_back(c.chosen);
        workflow.chooseReport();
        EXPECT_TRUE(window.messages.empty());
        EXPECT_EQ(window.controls[kReportNameEdit], c.shown);
        EXPECT_EQ(workflow.reportName(), c.shown);
        ASSERT_EQ(window.choosersShown.size(), 1u);
        EXPECT_EQ(window.choosersShown[0].kind, FileChooser::Kind::Save);
    }
}

// Save writes the file the field names. A name typed into the field (no
// file loaded, or another file loaded) is asked about first; No writes
// nothing. Every save is confirmed in the message line.
TEST_F(WorkflowTest, SaveWritesTheFileTheFieldNamesAskingWhenItIsNotTheLoadedOne) {
    writeBytes(path("q.sql"), "SELECT 1;\n");
    writeBytes(path("other.sql"), "old\n");
    const struct {
        const char* name;
        const char* load;   // the file loaded first, nullptr for none
        const char* field;  // then typed into the field
        std::optional<bool> answer;  // nothing: no question expected
        const char* question;        // the question's file exists
        const char* writes;          // the file written, nullptr for none
    } cases[] = {
        {"loaded file", "q.sql", "q.sql", std::nullopt, nullptr, "q.sql"},
        {"typed without a load, yes", nullptr, "typed.sql", true, "new", "typed.sql"},
        {"typed without a load, no", nullptr, "typed.sql", false, "new", nullptr},
        {"another existing file, yes", "q.sql", "other.sql", true, "exists", "other.sql"},
        {"another existing file, no", "q.sql", "other.sql", false, "exists", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        writeBytes(path("q.sql"), "SELECT 1;\n");
        writeBytes(path("other.sql"), "old\n");
        std::error_code ignored;
        fs::remove(path("typed.sql"), ignored);
        FakeWindow window;
        DialogWorkflow workflow(window);
        if (c.load) {
            window.chooserAnswers.push_back(path(c.load).string());
            workflow.chooseSqlFile();
        }
        window.controls[kSqlTextEdit] = "SELECT 2;\r\n-- 100%s\r\nSELECT 3;\r\n";  // edited
        window.controls[kSqlFileNameEdit] = path(c.field).string();
        window.controls[kMessageLine] = "";
        if (c.answer) window.yesNoAnswers = {*c.answer};
        ASSERT_TRUE(workflow.command(kSaveSqlCommand));
        EXPECT_TRUE(window.messages.empty());
        if (c.answer) {
            EXPECT_EQ(window.questions, std::vector<std::string>{saveToFieldFileQuestion(
                                            path(c.field).string(), std::string(c.question) == "exists")});
        } else {
            EXPECT_TRUE(window.questions.empty());
        }
        EXPECT_EQ(readBytes(path("q.sql")), std::string(c.writes && std::string(c.writes) == "q.sql"
                                                            ? "SELECT 2;\n-- 100%s\nSELECT 3;\n"
                                                            : "SELECT 1;\n"));
        EXPECT_EQ(readBytes(path("other.sql")), std::string(c.writes && std::string(c.writes) == "other.sql"
                                                                ? "SELECT 2;\n-- 100%s\nSELECT 3;\n"
                                                                : "old\n"));
        EXPECT_EQ(fs::exists(path("typed.sql")), c.writes && std::string(c.writes) == "typed.sql");
        EXPECT_EQ(window.controls[kMessageLine], c.writes ? savedMessage(path(c.writes).string()) : "");
        EXPECT_EQ(workflow.sqlTextChanged(), c.writes == nullptr);
        if (c.writes) {
            EXPECT_EQ(workflow.sqlFileName(), path(c.writes).string());
        }
    }
}

TEST_F(WorkflowTest, SaveWithAnEmptyFieldAsksForANewFileName) {
    FakeWindow window;
    DialogWorkflow workflow(window);
    window.controls[kSqlTextEdit] = "SELECT 1;\r\n";
    workflow.saveSqlText();  // cancelled chooser: nothing written, nothing said
    EXPECT_EQ(window.choosersShown.size(), 1u);
    EXPECT_TRUE(fs::is_empty(dir_));
    window.chooserAnswers.push_back(path("new.sql").string());
    EXPECT_TRUE(workflow.saveSqlText());
    EXPECT_EQ(readBytes(path("new.sql")), "SELECT 1;\n");
    EXPECT_EQ(window.controls[kSqlFileNameEdit], path("new.sql").string());
    EXPECT_EQ(window.controls[kMessageLine], savedMessage(path("new.sql").string()));
}

// Saving keeps the file's own line ends: LF or CR LF, and a last line
// without one stays without.
TEST_F(WorkflowTest, SavingKeepsTheLineEndsTheFileHad) {
    const struct {
        const char* file;
        const char* edited;  // the SQL text control after the edit
        const char* saved;
    } cases[] = {
        {"SELECT 1;\n", "SELECT 2;\r\nSELECT 3;\r\n", "SELECT 2;\nSELECT 3;\n"},
        {"SELECT 1;\r\n", "SELECT 2;\r\nSELECT 3;\r\n", "SELECT 2;\r\nSELECT 3;\r\n"},
        {"SELECT 1;", "SELECT 2;\r\nSELECT 3;\r\n", "SELECT 2;\nSELECT 3;"},
        {"a\r\nb", "a\r\nc\r\n", "a\r\nc"},
        {"a\r\nb\r\nc\n", "x\r\n", "x\r\n"},  // mixed: saved as most lines end
        {"", "x\r\n", "x\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        writeBytes(path("q.sql"), c.file);
        FakeWindow window;
        DialogWorkflow workflow(window);
        window.chooserAnswers.push_back(path("q.sql").string());
        workflow.chooseSqlFile();
        // Unedited, a file of one kind of line end saves back byte for byte.
        ASSERT_TRUE(workflow.saveSqlText());
        const bool mixed = std::string(c.file) == "a\r\nb\r\nc\n";
        EXPECT_EQ(readBytes(path("q.sql")), mixed ? "a\r\nb\r\nc\r\n" : c.file);
        window.controls[kSqlTextEdit] = c.edited;
        ASSERT_TRUE(workflow.saveSqlText());
        EXPECT_EQ(readBytes(path("q.sql")), c.saved);
    }
}

TEST_F(WorkflowTest, SaveToAnUnwritableFileShowsTheMessageWithPathAndReason) {
    fs::create_directory(path("folder.sql"));
    FakeWindow window;
    DialogWorkflow workflow(window);
    window.chooserAnswers.push_back(path("folder.sql").string());
    workflow.chooseSqlFile();  // " can't open input SQL File", but the name is kept
    window.messages.clear();
    workflow.saveSqlText();
    EXPECT_EQ(window.messages,
              std::vector<std::string>{"Can't open SQLFile for output\n" + path("folder.sql").string() + ": Is a directory"});
}

TEST_F(WorkflowTest, SaveThatCannotBeCompletedIsReported) {
    if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    writeBytes(path("q.sql"), "SELECT 1;\n");
    FakeWindow window;
    DialogWorkflow workflow(window);
    window.chooserAnswers.push_back(path("q.sql").string());
    workflow.chooseSqlFile();
    // The chosen file now leads to a device that is always full.
    fs::remove(path("q.sql"));
    fs::create_symlink("/dev/full", path("q.sql"));
    window.controls[kSqlTextEdit] = "SELECT 2;";
    workflow.saveSqlText();
    EXPECT_EQ(window.messages, std::vector<std::string>{std::string(kCannotWriteSqlFile) + "\n" +
                                                        path("q.sql").string() + ": No space left on device"});
    EXPECT_TRUE(workflow.sqlTextChanged());  // not saved
}

// --- Opening and closing ------------------------------------------------------

TEST_F(WorkflowTest, OpenFillsControlsFromFieldsAndFinishReadsThemBack) {
    FakeWindow window;
    DialogWorkflow workflow(window);
    window.controls[kReportNameEdit] = "junk";
    workflow.open();
    for (int id : {kReportNameEdit, kSqlFileNameEdit, kDatabaseNameEdit, kSqlTextEdit})
        EXPECT_EQ(window.controls.at(id), "") << id;
    fill(window, "r.tab", "d.db", "SELECT 1");
    window.controls[kSqlFileNameEdit] = "q.sql";
    workflow.finish();
    EXPECT_EQ(workflow.reportName(), "r.tab");
    EXPECT_EQ(workflow.databaseName(), "d.db");
    EXPECT_EQ(workflow.sqlText(), "SELECT 1");
    EXPECT_EQ(workflow.sqlFileName(), "q.sql");
    EXPECT_FALSE(workflow.command(kFinishedButton));  // closing is the dialog's own business
}

// --- Dialog units ---------------------------------------------------------------

TEST(DialogUnits, ConvertWithTheFontsAverageWidthAndHeight) {
    // A font whose 52 letters measure 312 px averages 6 px; height 13 px.
    const DialogBaseUnits base = dialogBaseUnits(312, 13);
    EXPECT_EQ(base.x, 6);
    EXPECT_EQ(base.y, 13);
    // The average rounds: 337 / 26 = 12 -> 6.5 -> (12 + 1) / 2 = 6; 338 / 26 = 13 -> 7.
    EXPECT_EQ(dialogBaseUnits(337, 13).x, 6);
    EXPECT_EQ(dialogBaseUnits(338, 13).x, 7);
    // 339 x 271 units: 339 * 6 / 4 = 508.5 -> 509; 271 * 13 / 8 = 440.375 -> 440.
    EXPECT_EQ(dialogRect(0, 0, 339, 271, base), (PixelRect{0, 0, 509, 440}));
    // 23, 13, 68 x 16: 34.5 -> 35, 21.125 -> 21, 102, 26.
    EXPECT_EQ(dialogRect(23, 13, 68, 16, base), (PixelRect{35, 21, 102, 26}));
    EXPECT_EQ(dialogRect(1, 1, 2, 4, base), (PixelRect{2, 2, 3, 7}));  // 1.5 -> 2, 1.625 -> 2, 3, 6.5 -> 7
}

}  // namespace
}  // namespace ledgrix

namespace ledgrix {
namespace {

// --- Enter in the SQL file field, output-only fields, runs that did not start

// Enter in the SQL statements field loads the file it names; over edited
// SQL text it asks first, and "No" (the default) keeps the edits.
TEST_F(WorkflowTest, EnterInTheSqlFileFieldAsksBeforeEditedSqlIsLost) {
    writeBytes(path("first.sql"), "SELECT 1;\n");
    writeBytes(path("second.sql"), "SELECT 2;\n");
    FakeWindow window;
    DialogWorkflow workflow(window);
    workflow.open();
    window.controls[kSqlFileNameEdit] = path("first.sql").string();
    workflow.loadTypedSqlFile();
    EXPECT_TRUE(window.questions.empty()) << "nothing to lose: no question";
    ASSERT_EQ(window.controls[kSqlTextEdit], "SELECT 1;\r\n");

    const std::string edited = "SELECT 1, 'edited';\r\n";
    for (const bool edits : {true, false}) {
        SCOPED_TRACE(edits ? "the text edited, then the same file's name" : "the file's name, unchanged");
        window.controls[kSqlTextEdit] = edited;
        window.questions.clear();
        window.controls[kSqlFileNameEdit] = path(edits ? "second.sql" : "first.sql").string();
        workflow.loadTypedSqlFile();  // no answer given: No
        ASSERT_EQ(window.questions.size(), 1u);
        EXPECT_EQ(window.questions[0], openOverChangesQuestion(window.controls[kSqlFileNameEdit]));
        EXPECT_NE(window.questions[0].find("would be lost"), std::string::npos) << window.questions[0];
        EXPECT_EQ(window.controls[kSqlTextEdit], edited) << "the edits are kept";
        EXPECT_EQ(workflow.sqlFileName(), path("first.sql").string());
    }
    window.controls[kSqlFileNameEdit] = path("second.sql").string();
    window.yesNoAnswers.push_back(true);
    workflow.loadTypedSqlFile();
    EXPECT_EQ(window.controls[kSqlTextEdit], "SELECT 2;\r\n");
    EXPECT_EQ(workflow.sqlFileName(), path("second.sql").string());
    EXPECT_FALSE(workflow.sqlTextChanged());
}

TEST_F(WorkflowTest, TheStatusAndTheMessageLineAreOutputOnlyBeforeAndAfterARun) {
    FakeWindow window;
    DialogWorkflow workflow(window, fakeRunner());
    workflow.open();
    EXPECT_TRUE(window.readOnly[kStatusEdit]);
    EXPECT_TRUE(window.readOnly[kMessageLine]);
    EXPECT_FALSE(window.readOnly.count(kSqlTextEdit) && window.readOnly[kSqlTextEdit]);
    fill(window, "out.tab", "db.db", "SELECT 1");
    processToEnd(workflow, window);
    EXPECT_EQ(window.controls[kStatusEdit], "OK");
    EXPECT_TRUE(window.readOnly[kStatusEdit]) << "a run does not make it editable";
}

// "No" to "Create new database ...?": what is on screen says nothing ran,
// not the previous run's result.
TEST_F(WorkflowTest, NoToANewDatabaseClearsThePreviousResultAndSaysNothingRan) {
    FakeWindow window;
    DialogWorkflow workflow(window, fakeRunner());
    workflow.open();
    fill(window, "out.tab", "db.db", "SELECT 1");
    processToEnd(workflow, window);
    ASSERT_EQ(window.controls[kStatusEdit], "OK");
    ASSERT_NE(window.report, nullptr);

    window.controls[kDatabaseNameEdit] = "mistyped.db";
    workflow.process();  // no answer: No
    EXPECT_FALSE(workflow.running());
    EXPECT_EQ(calls.size(), 1u);
    EXPECT_EQ(window.questions.back(), createDatabaseQuestion("mistyped.db"));
    EXPECT_EQ(window.controls[kStatusEdit], kNotRunStatus);
    EXPECT_EQ(window.controls[kMessageLine], notCreatedMessage("mistyped.db"));
    EXPECT_EQ(window.report, nullptr);
    EXPECT_FALSE(fs::exists("mistyped.db"));
}

// A build without DuckDB does not make an SQLite file of a *.duckdb name.
TEST_F(WorkflowTest, ANewDuckDbDatabaseInABuildWithoutDuckDbIsRefused) {
    FakeWindow window;
    DialogWorkflow workflow(window, fakeRunner());
    workflow.setDuckDbAvailable(false);
    workflow.open();
    fill(window, "out.tab", "", "SELECT 1");
    window.controls[kDatabaseNameEdit] = "new.duckdb";
    window.yesNoAnswers.push_back(true);  // would create it, if asked
    workflow.process();
    EXPECT_TRUE(calls.empty());
    EXPECT_TRUE(window.questions.empty()) << window.questions[0];
    ASSERT_EQ(window.messages.size(), 1u);
    EXPECT_EQ(window.messages[0], noDuckDbMessage("new.duckdb"));
    EXPECT_NE(window.messages[0].find("built without DuckDB"), std::string::npos);
    EXPECT_FALSE(fs::exists("new.duckdb"));

    // An existing file of that name runs on whatever engine its header names.
    writeBytes("old.duckdb", "");
    window.controls[kDatabaseNameEdit] = "old.duckdb";
    processToEnd(workflow, window);
    EXPECT_EQ(calls.size(), 1u);
}

// A stopped run that wrote its manifest says where, like a finished one.
TEST_F(WorkflowTest, AStoppedRunSaysItsManifestWasWritten) {
    Gate gate;
    FakeWindow window;
    DialogWorkflow workflow(window, fakeRunner(&gate));
    workflow.open();
    fill(window, path("out.tab").string(), "db.db", "SELECT 1");
    window.controls[kManifestCheck] = "1";
    workflow.process();
    ASSERT_TRUE(gate.waitReached());
    workflow.stopRun();
    ASSERT_TRUE(window.pumpUntil([&] { return !workflow.running(); }));
    EXPECT_EQ(window.controls[kMessageLine],
              withManifestNote(stoppedMessage(rows), manifestPathFor(path("out.tab").string())));
}

// The real runner: a manifest written from the window still stands after
// three more runs from the same folder rewrote the log and error file.
TEST_F(WorkflowTest, AManifestFromTheWindowVerifiesAfterThreeMoreRuns) {
    FakeWindow window;
    DialogWorkflow workflow(window);
    workflow.open();
    fill(window, path("out.tab").string(), "ledger.db", "CREATE TABLE IF NOT EXISTS t(a);\r\nSELECT 1 AS one;");
    window.controls[kManifestCheck] = "1";
    processToEnd(workflow, window);
    ASSERT_EQ(window.controls[kStatusEdit], "OK") << window.controls[kMessageLine];
    const std::string manifest = path("out.tab.manifest.json").string();
    ASSERT_TRUE(fs::exists(manifest));
    const std::string firstErrors = readBytes(path("test.err"));

    // Three more runs, to other reports; the last one fails.
    for (const char* sql : {"SELECT 2 AS two;", "SELECT 3 AS three;", "SELECT nosuchcolumn FROM t;"}) {
        window.controls[kReportNameEdit] = path(std::string("more") + sql[7] + ".tab").string();
        window.controls[kSqlTextEdit] = sql;
        processToEnd(workflow, window);
    }
    ASSERT_NE(window.controls[kStatusEdit], "OK");
    ASSERT_NE(readBytes(path("test.err")), firstErrors);

    std::vector<ListedFile> files;
    std::string why;
    ASSERT_EQ(readManifest(manifest, files, why), ManifestRead::Ok) << why;
    std::map<std::string, FileState> states;
    for (const auto& file : files) states[file.role] = verifyFile(file);
    EXPECT_EQ(states["database"], FileState::Unchanged);
    EXPECT_EQ(states["report"], FileState::Unchanged);
    EXPECT_EQ(states["sql"], FileState::NotChecked);  // the window's text, from no file
    EXPECT_EQ(states["log"], FileState::Rewritten);
    EXPECT_EQ(states["errors"], FileState::Rewritten);
}

// --- The window's place on the screen ----------------------------------------

TEST(WindowGeometry, AKeptSizeIsFittedToTheScreenItOpensOn) {
    const WindowSize frame{8, 30};
    const WindowSize minimum{593, 474};
    const struct {
        const char* what;
        WindowSize kept;
        ScreenRect available;
        ScreenRect expected;
    } cases[] = {
        {"fits: kept, centred", {900, 760}, {0, 0, 1920, 1200}, {510, 231, 900, 760}},
        {"nothing kept: the minimum", {0, 0}, {0, 0, 1920, 1200}, {663, 374, 593, 474}},
        {"smaller than the minimum: the minimum", {300, 200}, {0, 0, 1920, 1200}, {663, 374, 593, 474}},
        // 2x scaling on a 1280x1024 screen: 640x512 device-independent pixels.
        {"too large at 2x", {900, 760}, {0, 0, 640, 512}, {4, 26, 632, 482}},
        {"too high only", {900, 760}, {0, 0, 1280, 700}, {190, 26, 900, 670}},
        {"a second screen to the right, a panel above", {900, 760}, {1920, 24, 1280, 1000}, {2110, 155, 900, 760}},
        {"a screen smaller than the minimum", {0, 0}, {0, 0, 400, 300}, {4, 26, 392, 270}},
    };
    for (const auto& c : cases) {
        const ScreenRect got = fitWindow(c.kept, minimum, c.available, frame);
        EXPECT_EQ(got, c.expected) << c.what << ": " << got.x << "," << got.y << " " << got.width << "x"
                                   << got.height;
        // Every edge, with the frame, is on the screen.
        EXPECT_GE(got.x - frame.width / 2, c.available.x) << c.what;
        EXPECT_GE(got.y - (frame.height - frame.width / 2), c.available.y) << c.what;
        EXPECT_LE(got.x + got.width + frame.width / 2, c.available.x + c.available.width) << c.what;
        EXPECT_LE(got.y + got.height + frame.width / 2, c.available.y + c.available.height) << c.what;
    }
}

TEST(WindowGeometry, QuittingMaximisedKeepsTheNormalSizeAndTheState) {
    EXPECT_EQ(placementToKeep({1000, 700}, {1000, 700}, false), (KeptPlacement{{1000, 700}, false}));
    EXPECT_EQ(placementToKeep({1920, 1170}, {900, 760}, true), (KeptPlacement{{900, 760}, true}));
    // The normal size unknown: the current one, still marked maximised.
    EXPECT_EQ(placementToKeep({1920, 1170}, {0, 0}, true), (KeptPlacement{{1920, 1170}, true}));
}

}  // namespace
}  // namespace ledgrix
