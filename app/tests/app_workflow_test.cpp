// The main dialog's workflow against a scripted window layer: messages and
// refusals, the fields the commands read and write, the runner's arguments,
// the status texts and the report preview. Runs that need a real report use
// the batch runner on a database file in a fresh directory.
#include "app/workflow.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "app/dialog_units.h"
#include "app/file_filter.h"

namespace ledgrix {
namespace {

namespace fs = std::filesystem;

// A window layer that records what the workflow does to it.
class FakeWindow : public WindowLayer {
public:
    std::map<int, std::string> controls;
    std::vector<std::string> messages;
    std::vector<std::string> events;  // "busy on", "busy off", "message <text>", "set <id>"
    std::deque<std::optional<std::string>> chooserAnswers;  // next answers; empty = cancel
    std::vector<FileChooser> choosersShown;
    int busy = 0;

    std::string controlText(int id) override { return controls[id]; }
    void setControlText(int id, const std::string& text) override {
        controls[id] = text;
        events.push_back("set " + std::to_string(id));
    }
    void messageBox(const std::string& text) override {
        messages.push_back(text);
        events.push_back("message " + text);
        EXPECT_EQ(busy, 0) << "a message box under the busy cursor: " << text;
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

    int count(const std::string& event) const {
        int n = 0;
        for (const auto& e : events) n += e == event;
        return n;
    }
};

struct RunCall {
    std::string qvx, sql, report, database;
    long obs;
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
    // the report path and returns `status`.
    BatchRunner fakeRunner() {
        return [this](const std::string& qvx, const std::string& sql, const std::string& report,
                      const std::string& database, long obs) {
            calls.push_back({qvx, sql, report, database, obs});
            if (reportBytes) writeBytes(report, *reportBytes);
            return status;
        };
    }

    // Fills the three entries of a run.
    void fill(FakeWindow& window, const std::string& report, const std::string& database,
              const std::string& sql) {
        window.controls[kReportNameEdit] = report;
        window.controls[kDatabaseNameEdit] = database;
        window.controls[kSqlTextEdit] = sql;
    }

    fs::path path(const std::string& name) const { return dir_ / name; }

    fs::path dir_, previous_;
    std::vector<RunCall> calls;
    std::optional<std::string> reportBytes = "a\tb\n1\tx\n";
    int status = 0;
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
        workflow.process();
        if (c.message) {
            EXPECT_EQ(window.messages, std::vector<std::string>{c.message});
            EXPECT_TRUE(calls.empty());
            EXPECT_EQ(window.count("busy on"), 0);
            EXPECT_EQ(window.controls[kStatusEdit], "before");
        } else {
            EXPECT_TRUE(window.messages.empty());
            EXPECT_EQ(calls.size(), 1u);
            EXPECT_EQ(window.controls[kStatusEdit], "OK");
        }
    }
}

// --- Process: what reaches the runner ---------------------------------------

TEST_F(WorkflowTest, ProcessPassesStemTextPathsAndCount) {
    FakeWindow window;
    DialogWorkflow workflow(window, fakeRunner());
    fill(window, path("out.tab").string(), "ledger.db", "SELECT 1;\r\nSELECT 2;\r\n");
    workflow.process();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].qvx, "test.qvx");
    EXPECT_EQ(calls[0].sql, "SELECT 1;\r\nSELECT 2;\r\n");
    EXPECT_EQ(calls[0].report, path("out.tab").string());
    EXPECT_EQ(calls[0].database, "ledger.db");
    EXPECT_EQ(calls[0].obs, 9999999);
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
        workflow.process();
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].report, c.runs);
        EXPECT_EQ(workflow.reportName(), c.typed);  // the field keeps what was typed
        EXPECT_EQ(window.controls[kReportNameEdit], c.typed);
        EXPECT_EQ(readBytes(c.runs), *reportBytes);  // the preview reads the path that ran
        EXPECT_EQ(window.controls[kResultsEdit], "a\tb\r\n1\tx\r\n");
    }
}

TEST_F(WorkflowTest, DatabaseFieldIsReadOnEveryRun) {
    FakeWindow window;
    DialogWorkflow workflow(window, fakeRunner());
    fill(window, "out.tab", "typed.db", "SELECT 1");
    workflow.process();

    window.chooserAnswers.push_back("/data/chosen.db");
    workflow.chooseDatabase();
    EXPECT_EQ(window.controls[kDatabaseNameEdit], "/data/chosen.db");
    workflow.process();

    window.controls[kDatabaseNameEdit] = "edited.db";  // typed after the choice
    workflow.process();

    window.controls[kDatabaseNameEdit] = "";  // cleared: refused, not the old choice
    workflow.process();

    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0].database, "typed.db");
    EXPECT_EQ(calls[1].database, "/data/chosen.db");
    EXPECT_EQ(calls[2].database, "edited.db");
    EXPECT_EQ(window.messages, std::vector<std::string>{kMissingDatabaseName});
}

TEST_F(WorkflowTest, StatusTextForEveryCode) {
    const struct {
        int code;
        const char* text;
    } cases[] = {
        {0, "OK"},        {-2, "ERR_FILE"}, {-3, "ERR_LOG"},   {-4, "ERR_DB"},    {-5, "ERR_OUT"},
        {-6, "ERR_SQL"},  {-1, "ERR_OTHER"}, {1, "ERR_OTHER"}, {-7, "ERR_OTHER"}, {9999, "ERR_OTHER"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        status = c.code;
        FakeWindow window;
        DialogWorkflow workflow(window, fakeRunner());
        fill(window, "out.tab", "db.db", "SELECT 1");
        workflow.process();
        EXPECT_EQ(window.controls[kStatusEdit], c.text);
        EXPECT_TRUE(window.messages.empty());
    }
}

TEST_F(WorkflowTest, MissingReportAfterTheRunShowsMessageAfterBusyCursorOff) {
    reportBytes.reset();  // the runner leaves no report
    status = -5;
    FakeWindow window;
    DialogWorkflow workflow(window, fakeRunner());
    fill(window, path("none.tab").string(), "db.db", "SELECT 1");
    window.controls[kResultsEdit] = "earlier preview";
    workflow.process();
    EXPECT_EQ(window.controls[kStatusEdit], "ERR_OUT");
    EXPECT_EQ(window.controls[kResultsEdit], "earlier preview");
    const std::vector<std::string> tail(window.events.end() - 3, window.events.end());
    EXPECT_EQ(tail, (std::vector<std::string>{"set 1017", "busy off",
                                              std::string("message ") + kCannotOpenReport}));
}

TEST_F(WorkflowTest, ReportThatIsADirectoryCannotBeReadBack) {
    reportBytes.reset();
    fs::create_directory(path("dir.tab"));
    FakeWindow window;
    DialogWorkflow workflow(window, fakeRunner());
    fill(window, path("dir.tab").string(), "db.db", "SELECT 1");
    workflow.process();
    EXPECT_EQ(window.messages, std::vector<std::string>{kCannotOpenReport});
    EXPECT_EQ(window.busy, 0);
}

// --- The preview ------------------------------------------------------------

TEST(ReportPreview, KeepsLinesWholeAndEndsEachInCrLf) {
    const struct {
        std::string report;
        int lines;
        std::string preview;
    } cases[] = {
        {"", 51, ""},
        {"h\n", 51, "h\r\n"},
        {"h\n1\n2\n", 2, "h\r\n1\r\n"},
        {"h\nlast", 51, "h\r\nlast\r\n"},          // a last line without LF stays whole
        {"h\n\n2\n", 51, "h\r\n\r\n2\r\n"},       // an empty line is a line
        {std::string(1200, 'x') + "\n", 51, std::string(1200, 'x') + "\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.report.substr(0, 20));
        EXPECT_EQ(reportPreview(c.report, c.lines), c.preview);
    }
}

// --- Runs with the batch runner ----------------------------------------------

constexpr const char* kTwoHundredRows =
    "WITH RECURSIVE c(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM c WHERE n < 200)\r\n"
    "SELECT n, 'row ' || n AS label FROM c;\r\n";

TEST_F(WorkflowTest, TwoHundredRowReportPreviewsHeaderAndFiftyRows) {
    FakeWindow window;
    DialogWorkflow workflow(window);
    fill(window, path("report.tab").string(), path("run.db").string(), kTwoHundredRows);
    workflow.process();
    EXPECT_EQ(window.controls[kStatusEdit], "OK");
    EXPECT_TRUE(window.messages.empty());
    std::string expected = "n\tlabel\r\n";
    for (int i = 1; i <= 50; ++i) expected += std::to_string(i) + "\trow " + std::to_string(i) + "\r\n";
    EXPECT_EQ(window.controls[kResultsEdit], expected);
    EXPECT_EQ(workflow.resultsText(), expected);
    // The report itself has all 201 lines.
    const std::string report = readBytes(path("report.tab"));
    EXPECT_EQ(std::count(report.begin(), report.end(), '\n'), 201);
    EXPECT_NE(readBytes(path("test.log")).find("Affected rows 200\n"), std::string::npos);
}

TEST_F(WorkflowTest, UnopenableDatabaseWithoutEarlierReport) {
    FakeWindow window;
    DialogWorkflow workflow(window);
    fill(window, path("report.tab").string(), path("no/such/dir/x.db").string(), "SELECT 1");
    window.controls[kResultsEdit] = "kept";
    workflow.process();
    EXPECT_EQ(window.controls[kStatusEdit], "ERR_DB");
    EXPECT_EQ(window.messages, std::vector<std::string>{kCannotOpenReport});
    EXPECT_EQ(window.controls[kResultsEdit], "kept");
    EXPECT_EQ(window.busy, 0);
    EXPECT_EQ(window.count("busy off"), 1);
    EXPECT_FALSE(fs::exists(path("report.tab")));
}

TEST_F(WorkflowTest, UnopenableDatabaseShowsTheEarlierReport) {
    FakeWindow window;
    DialogWorkflow workflow(window);
    fill(window, path("report.tab").string(), path("run.db").string(), "SELECT 7 AS seven, 'x' AS t");
    workflow.process();
    ASSERT_EQ(window.controls[kStatusEdit], "OK");
    window.controls[kDatabaseNameEdit] = path("no/such/dir/x.db").string();
    window.controls[kSqlTextEdit] = "SELECT 8 AS eight";
    workflow.process();
    EXPECT_EQ(window.controls[kStatusEdit], "ERR_DB");
    EXPECT_TRUE(window.messages.empty());
    EXPECT_EQ(window.controls[kResultsEdit], "seven\tt\r\n7\tx\r\n");  // what the first run left
}

TEST_F(WorkflowTest, TwoRunsInARowRewriteTheSameFiles) {
    FakeWindow window;
    DialogWorkflow workflow(window);
    fill(window, path("report.tab").string(), path("run.db").string(),
         "CREATE TABLE IF NOT EXISTS t(v);\r\nINSERT INTO t VALUES (1), (2);\r\nSELECT count(*) AS n FROM t;\r\n");
    workflow.process();
    EXPECT_EQ(window.controls[kStatusEdit], "OK");
    EXPECT_EQ(window.controls[kResultsEdit], "n\r\n2\r\n");
    EXPECT_EQ(readBytes(path("report.tab")), "n\n2\n");

    workflow.process();  // nothing changed: the insert runs again
    EXPECT_EQ(window.controls[kStatusEdit], "OK");
    EXPECT_EQ(window.controls[kResultsEdit], "n\r\n4\r\n");
    EXPECT_EQ(readBytes(path("report.tab")), "n\n4\n");  // truncated, not appended
    const std::string log = readBytes(path("test.log"));
    EXPECT_NE(log.find("Affected rows 1\n"), std::string::npos);
    EXPECT_EQ(log.find("Start SQLite process"), log.rfind("Start SQLite process"));  // one run's log
    EXPECT_EQ(readBytes(path("test.err")).rfind("Normal end of process, no errors: ", 0), 0u);
    EXPECT_EQ(window.count("busy on"), 2);
    EXPECT_EQ(window.count("busy off"), 2);
}

TEST_F(WorkflowTest, FailingStatementShowsErrSqlAndTheRowsBeforeIt) {
    FakeWindow window;
    DialogWorkflow workflow(window);
    fill(window, path("report.tab").string(), path("run.db").string(),
         "SELECT 1 AS a; SELEC 2; SELECT 3;");
    workflow.process();
    EXPECT_EQ(window.controls[kStatusEdit], "ERR_SQL");
    EXPECT_EQ(window.controls[kResultsEdit], "a\r\n1\r\n");
    EXPECT_TRUE(window.messages.empty());
}

// --- File choosers and the SQL text -------------------------------------------

TEST(Choosers, AreSetUpAsTheCommandsNeed) {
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
        {"sql", sqlFileChooser(), FileChooser::Kind::Open, "SQL Files (*.sql)|(*.sql)||", "sql", "*.sql", true,
         false},
        {"report", reportFileChooser(), FileChooser::Kind::Save,
         "Tab Separated Files (*.tab)|(*.tab)|Log Files (*.log)|(*.log)||", "tab", "*.tab", false, true},
        {"database", databaseFileChooser(), FileChooser::Kind::Open, "SQLite Datbase  Files (*.db)|(*.db)||", "db",
         "*.db", true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.chooser.kind, c.kind);
        EXPECT_EQ(c.chooser.filter, c.filter);
        EXPECT_EQ(c.chooser.defaultExtension, c.extension);
        EXPECT_EQ(c.chooser.initialName, c.initial);
        EXPECT_EQ(c.chooser.mustExist, c.mustExist);
        EXPECT_EQ(c.chooser.askBeforeOverwrite, c.askBeforeOverwrite);
    }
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
    for (const std::string& chosen : {path("folder.sql").string(), path("gone.sql").string()}) {
        SCOPED_TRACE(chosen);
        FakeWindow window;
        DialogWorkflow workflow(window);
        window.controls[kSqlTextEdit] = "old text";
        window.chooserAnswers.push_back(chosen);
        workflow.chooseSqlFile();
        EXPECT_EQ(window.messages, std::vector<std::string>{" can't open input SQL File"});
        EXPECT_EQ(window.controls[kSqlFileNameEdit], chosen);
        EXPECT_EQ(workflow.sqlFileName(), chosen);
        EXPECT_EQ(window.controls[kSqlTextEdit], "old text");
        EXPECT_EQ(workflow.sqlText(), "");
    }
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
        for (int id : {kSqlFileNameEdit, kReportNameEdit, kDatabaseNameEdit, kSqlTextEdit, kResultsEdit, kStatusEdit})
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

TEST_F(WorkflowTest, SaveBeforeAnyChoiceWritesNothing) {
    FakeWindow window;
    DialogWorkflow workflow(window);
    window.controls[kSqlTextEdit] = "SELECT 1;\r\n";
    window.controls[kSqlFileNameEdit] = path("typed.sql").string();  // the field counts, not the control
    ASSERT_TRUE(workflow.command(kSaveSqlCommand));
    EXPECT_EQ(window.messages, std::vector<std::string>{"Can't open SQLFile for output"});
    EXPECT_TRUE(fs::is_empty(dir_));
}

TEST_F(WorkflowTest, SaveWritesTheSqlControlToTheChosenFileUnchanged) {
    writeBytes(path("q.sql"), "SELECT 1;\n");
    FakeWindow window;
    DialogWorkflow workflow(window);
    window.chooserAnswers.push_back(path("q.sql").string());
    workflow.chooseSqlFile();
    window.controls[kSqlTextEdit] = "SELECT 2;\r\n-- 100%s\r\nSELECT 3;";  // edited
    window.controls[kSqlFileNameEdit] = path("other.sql").string();      // the control is not the field
    workflow.saveSqlText();
    EXPECT_TRUE(window.messages.empty());
    EXPECT_EQ(readBytes(path("q.sql")), "SELECT 2;\r\n-- 100%s\r\nSELECT 3;");
    EXPECT_FALSE(fs::exists(path("other.sql")));

    // Loading the saved file gives the same text back (with the last line ended).
    window.chooserAnswers.push_back(path("q.sql").string());
    workflow.chooseSqlFile();
    EXPECT_EQ(window.controls[kSqlTextEdit], "SELECT 2;\r\n-- 100%s\r\nSELECT 3;\r\n");
}

TEST_F(WorkflowTest, SaveToAnUnwritableFileShowsTheMessage) {
    fs::create_directory(path("folder.sql"));
    FakeWindow window;
    DialogWorkflow workflow(window);
    window.chooserAnswers.push_back(path("folder.sql").string());
    workflow.chooseSqlFile();  // " can't open input SQL File", but the name is kept
    window.messages.clear();
    workflow.saveSqlText();
    EXPECT_EQ(window.messages, std::vector<std::string>{"Can't open SQLFile for output"});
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
    workflow.saveSqlText();
    EXPECT_EQ(window.messages, std::vector<std::string>{kCannotWriteSqlFile});
}

// --- Opening and closing ------------------------------------------------------

TEST_F(WorkflowTest, OpenFillsControlsFromFieldsAndFinishReadsThemBack) {
    FakeWindow window;
    DialogWorkflow workflow(window);
    window.controls[kReportNameEdit] = "junk";
    workflow.open();
    for (int id : {kReportNameEdit, kSqlFileNameEdit, kDatabaseNameEdit, kSqlTextEdit, kResultsEdit})
        EXPECT_EQ(window.controls.at(id), "") << id;
    fill(window, "r.tab", "d.db", "SELECT 1");
    window.controls[kSqlFileNameEdit] = "q.sql";
    window.controls[kResultsEdit] = "res";
    workflow.finish();
    EXPECT_EQ(workflow.reportName(), "r.tab");
    EXPECT_EQ(workflow.databaseName(), "d.db");
    EXPECT_EQ(workflow.sqlText(), "SELECT 1");
    EXPECT_EQ(workflow.sqlFileName(), "q.sql");
    EXPECT_EQ(workflow.resultsText(), "res");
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
