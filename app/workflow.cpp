#include "app/workflow.h"

#include <cstdio>
#include <optional>

#include "runner/sqliteq.h"

namespace ledgrix {

namespace {

// Fewer than 2 characters counts as no entry.
bool tooShort(const std::string& text) { return text.size() < 2; }

// The whole content of a file, or nothing when it cannot be opened or read.
std::optional<std::string> readFile(const std::string& path) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) return std::nullopt;
    std::string bytes;
    char buffer[65536];
    std::size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) bytes.append(buffer, got);
    const bool failed = std::ferror(file) != 0;  // e.g. the path names a directory
    std::fclose(file);
    if (failed) return std::nullopt;
    return bytes;
}

// Switches the busy cursor on for its lifetime; off again on every way out.
class BusyCursor {
public:
    explicit BusyCursor(WindowLayer& window) : window_(window) { window_.beginBusyCursor(); }
    ~BusyCursor() { end(); }
    void end() {
        if (on_) window_.endBusyCursor();
        on_ = false;
    }
    BusyCursor(const BusyCursor&) = delete;
    BusyCursor& operator=(const BusyCursor&) = delete;

private:
    WindowLayer& window_;
    bool on_ = true;
};

int runSQLiteQ(const std::string& qvxFile, const std::string& sql, const std::string& report,
               const std::string& database, long obs) {
    return SQLiteQ(qvxFile, sql, report, database, obs);
}

}  // namespace

FileChooser sqlFileChooser() {
    FileChooser chooser;
    chooser.kind = FileChooser::Kind::Open;
    chooser.filter = "SQL Files (*.sql)|(*.sql)||";
    chooser.defaultExtension = "sql";
    chooser.initialName = "*.sql";
    chooser.mustExist = true;
    return chooser;
}

FileChooser reportFileChooser() {
    FileChooser chooser;
    chooser.kind = FileChooser::Kind::Save;
    chooser.filter = "Tab Separated Files (*.tab)|(*.tab)|Log Files (*.log)|(*.log)||";
    chooser.defaultExtension = "tab";
    chooser.initialName = "*.tab";
    chooser.askBeforeOverwrite = true;
    return chooser;
}

FileChooser databaseFileChooser() {
    FileChooser chooser;
    chooser.kind = FileChooser::Kind::Open;
    chooser.filter = "SQLite Datbase  Files (*.db)|(*.db)||";
    chooser.defaultExtension = "db";
    chooser.initialName = "*.db";
    chooser.mustExist = true;
    return chooser;
}

std::string sqlFileText(const std::string& fileBytes) {
    std::string text;
    text.reserve(fileBytes.size() + fileBytes.size() / 16);
    std::size_t start = 0;
    while (start < fileBytes.size()) {
        const auto lf = fileBytes.find('\n', start);
        std::size_t end = lf == std::string::npos ? fileBytes.size() : lf;
        const std::size_t next = lf == std::string::npos ? fileBytes.size() : lf + 1;
        if (lf != std::string::npos && end > start && fileBytes[end - 1] == '\r') --end;
        text.append(fileBytes, start, end - start);
        text += "\r\n";
        start = next;
    }
    return text;
}

std::string reportPreview(const std::string& reportBytes, int lines) {
    std::string text;
    std::size_t start = 0;
    for (int read = 0; read < lines && start < reportBytes.size(); ++read) {
        const auto lf = reportBytes.find('\n', start);
        const std::size_t end = lf == std::string::npos ? reportBytes.size() : lf;
        text.append(reportBytes, start, end - start);
        text += "\r\n";
        start = lf == std::string::npos ? reportBytes.size() : lf + 1;
    }
    return text;
}

DialogWorkflow::DialogWorkflow(WindowLayer& window, BatchRunner runner)
    : window_(window), runner_(runner ? std::move(runner) : BatchRunner(runSQLiteQ)) {}

void DialogWorkflow::open() {
    window_.setControlText(kReportNameEdit, reportName_);
    window_.setControlText(kSqlFileNameEdit, sqlFileName_);
    window_.setControlText(kDatabaseNameEdit, databaseName_);
    window_.setControlText(kSqlTextEdit, sqlText_);
    window_.setControlText(kResultsEdit, resultsText_);
}

void DialogWorkflow::finish() {
    reportName_ = window_.controlText(kReportNameEdit);
    sqlFileName_ = window_.controlText(kSqlFileNameEdit);
    databaseName_ = window_.controlText(kDatabaseNameEdit);
    sqlText_ = window_.controlText(kSqlTextEdit);
    resultsText_ = window_.controlText(kResultsEdit);
}

void DialogWorkflow::process() {
    reportName_ = window_.controlText(kReportNameEdit);
    if (tooShort(reportName_)) {
        window_.messageBox(kMissingReportName);
        return;
    }
    std::string reportPath = reportName_;
    if (reportPath.back() == ')') reportPath.pop_back();

    databaseName_ = window_.controlText(kDatabaseNameEdit);
    if (tooShort(databaseName_)) {
        window_.messageBox(kMissingDatabaseName);
        return;
    }

    sqlText_ = window_.controlText(kSqlTextEdit);
    if (tooShort(sqlText_)) {
        window_.messageBox(kMissingSqlStatements);
        return;
    }

    BusyCursor busy(window_);
    const int status = runner_(kRunStem, sqlText_, reportPath, databaseName_, kRunObservations);
    window_.setControlText(kStatusEdit, statusText(status));

    const auto report = readFile(reportPath);
    if (!report) {
        busy.end();
        window_.messageBox(kCannotOpenReport);
        return;
    }
    resultsText_ = reportPreview(*report);
    window_.setControlText(kResultsEdit, resultsText_);
}

void DialogWorkflow::chooseSqlFile() {
    const auto path = window_.chooseFile(sqlFileChooser());
    if (!path) {
        window_.messageBox(kNoFileSelected);
        return;
    }
    sqlFileName_ = *path;
    window_.setControlText(kSqlFileNameEdit, sqlFileName_);
    const auto bytes = readFile(sqlFileName_);
    if (!bytes) {
        window_.messageBox(kCannotOpenSqlFile);
        return;
    }
    sqlText_ = sqlFileText(*bytes);
    window_.setControlText(kSqlTextEdit, sqlText_);
}

void DialogWorkflow::chooseReport() {
    const auto path = window_.chooseFile(reportFileChooser());
    if (!path) {
        window_.messageBox(kNoFileSelected);
        return;
    }
    std::string name = *path;
    if (!name.empty() && name.back() == ')') name.pop_back();
    window_.setControlText(kReportNameEdit, name);
    reportName_ = name;
}

void DialogWorkflow::chooseDatabase() {
    const auto path = window_.chooseFile(databaseFileChooser());
    if (!path) {
        window_.messageBox(kNoDatabaseSelected);
        return;
    }
    databaseName_ = *path;
    window_.setControlText(kDatabaseNameEdit, databaseName_);
}

void DialogWorkflow::saveSqlText() {
    std::FILE* file = sqlFileName_.empty() ? nullptr : std::fopen(sqlFileName_.c_str(), "wb");
    if (!file) {
        window_.messageBox(kCannotSaveSqlFile);
        return;
    }
    const std::string text = window_.controlText(kSqlTextEdit);
    const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
    const bool closed = std::fclose(file) == 0;
    // A disk that fills up must not pass for a saved file.
    if (!written || !closed) window_.messageBox(kCannotWriteSqlFile);
}

bool DialogWorkflow::command(int id) {
    switch (id) {
        case kProcessButton: process(); return true;
        case kSqlStatementsButton: chooseSqlFile(); return true;
        case kReportFileButton: chooseReport(); return true;
        case kDatabaseButton: chooseDatabase(); return true;
        case kSaveSqlCommand: saveSqlText(); return true;
        default: return false;
    }
}

}  // namespace ledgrix
