/*
 * Drives the dialog's batch runs and SQL text through the WindowLayer interface alone, so the same
 * code runs under Qt or a scripted fake. process checks the report, database and SQL fields, asks
 * before loading another SQL file or creating a database, then starts the runner on a worker
 * thread while a progress timer rewrites the status. The worker posts its end to the window's
 * thread, where finishRun joins it, writes the status and message, keeps the run's evidence for a
 * later working paper and opens the report in the grid. The other handlers choose files, load and
 * save the SQL text with its original line ends, remember paths, folders and recent files in the
 * settings, and close the dialog after asking about a running batch or unsaved edits.
 */
#include "app/workflow.h"

#include <cerrno>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <optional>
#include <system_error>
#include <thread>

#include "app/report_reader.h"
#include "runner/manifest_run.h"
#include "runner/paper_html.h"
#include "runner/run_database.h"
#include "runner/run_manifest.h"

namespace ledgrix {

namespace fs = std::filesystem;

// One run on the worker thread. The worker writes summary and status before
// it posts the end to the window's thread, which joins it before reading
// them.
struct DialogWorkflow::Run {
    // Shared by both threads: the window's thread calls stop() on it, and tick reads rowsWritten()
    // while the worker runs.
    RunControl control;
    RunSummary summary;
    // Written by the worker only; finishRun reads it after the join.
    int status = kRunOk;
    std::string reportPath;
    std::string manifestPath;  // "" when the run writes none
    std::string paperPath;     // "" when the run writes none
    RunEvidence evidence;      // filled by the runner as the run ends
    // Taken from clock_, so tick and finishRun measure the elapsed time with the same clock.
    std::chrono::steady_clock::time_point started;
    // Set by stopRun only when no close is pending; finishRun uses it to tell the user's Stop from
    // a statement error.
    bool stoppedByUser = false;
    // Joined in finishRun or in the destructor, each time before the Run is destroyed.
    std::thread worker;
};

namespace {

// Display text and pattern, each ended by '|'; withAllFiles adds the bar that closes the list.
constexpr const char* kAllFiles = "All files (*)|(*)|";

// Fewer than 2 characters counts as no entry.
bool tooShort(const std::string& text) { return text.size() < 2; }

// Turns an errno value into the system's text, e.g. ENOENT into "No such file or directory".
std::string systemReason(int error) { return std::generic_category().message(error); }

// The whole content of a file, or nothing (with the system's reason) when
// it cannot be opened or read.
std::optional<std::string> readFile(const std::string& path, std::string* reason = nullptr) {
    // Binary mode keeps CR LF bytes as they are, for sqlFileText and lineEndsOf.
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) {
        if (reason) *reason = systemReason(errno);
        return std::nullopt;
    }
    std::string bytes;
    // Read 64 KiB at a time.
    char buffer[65536];
    std::size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) bytes.append(buffer, got);
    // errno is read right after ferror, before fclose can change it.
    const int error = std::ferror(file) ? errno : 0;  // e.g. the path names a directory
    std::fclose(file);
    // A read error throws away what was read so far.
    if (error != 0) {
        if (reason) *reason = systemReason(error);
        return std::nullopt;
    }
    return bytes;
}

// The engine of a run from the window: a connection string names a
// database on a PostgreSQL server; a new database named *.duckdb is made a
// DuckDB database; any other new one an SQLite database, and an existing
// one is run by the engine its header names.
}  // namespace

// A libpq URI, or keyword=value settings libpq reads that name no file.
bool namesServer(const std::string& database) {
    // rfind with position 0 matches only at the start of the text.
    if (database.rfind("postgresql://", 0) == 0 || database.rfind("postgres://", 0) == 0) return true;
    const auto equals = database.find('=');
    // Keyword form: an '=' that is not first with no '/' before it. "host=db dbname=x" passes;
    // "/tmp/a=b" fails, its '/' coming before the '='.
    if (equals == std::string::npos || equals == 0 || database.find('/') < equals) return false;
    std::error_code ignored;
    // An existing file of that name is a file, not settings; otherwise the settings must also name
    // a server.
    return !fs::exists(fs::path(database), ignored) && postgresServerOf(database).has_value();
}

namespace {

bool namesNewDuckDb(const std::string& database) {
    const std::string_view suffix = ".duckdb";
    std::error_code ignored;
    // Longer than the suffix, so ".duckdb" alone does not count, and not yet existing.
    return database.size() > suffix.size() &&
           database.compare(database.size() - suffix.size(), suffix.size(), suffix) == 0 &&
           !fs::exists(fs::path(database), ignored);
}

// Only a server or a new DuckDB name changes the choice; every other name keeps EngineChoice as
// constructed, for the runner to decide.
EngineChoice engineFor(const std::string& database) {
    EngineChoice choice;
    if (namesServer(database)) {
        choice.engine = RunEngine::Postgres;
    } else if (duckDbAvailable() && namesNewDuckDb(database)) {
        choice.engine = RunEngine::DuckDb;
    }
    return choice;
}

#ifndef LEDGRIX_VERSION
// Used when the build defines no version.
#define LEDGRIX_VERSION "1.0.0.1"
#endif

// Every run keeps its record and first rows, so that its working paper can
// be saved after it ended (point 18); the manifest and the paper beside
// the report are written when asked for, and otherwise the paper is made
// when it is saved (RunEvidence).
int runSQLiteQ(const RunRequest& request, RunSummary& summary, RunControl& control) {
    // Describes the run for the manifest and the paper, filled from the request.
    ManifestedRun run;
    run.tool = "ledgrix";
    run.toolVersion = LEDGRIX_VERSION;
    run.started = std::chrono::system_clock::now();
    run.sqlPath = request.sqlFile;
    // Points at request.sql, which lives only as long as this call; the deferred paper points it
    // at its own copy instead.
    run.sqlText = &request.sql;
    run.sqlTextEdited = true;
    run.sqlTextName = "(the window's SQL text)";
    // A connection string is shown without its password, as the runner shows it.
    run.database = namesServer(request.database) ? postgresConninfoShown(request.database) : request.database;
    run.report = request.report;
    // The log and error file names are derived from the run's stem with these extensions.
    run.logFile = derivedFileName(request.qvxFile, ".log");
    run.errorFile = derivedFileName(request.qvxFile, ".err");
    // Shared so that the deferred makePaper closure can keep the record after this function
    // returns.
    auto record = std::make_shared<RunRecord>();
    record->manifestPath = request.manifest;
    record->paperPath = request.paper;
    // Caps the rows the record keeps for the paper.
    record->keepRows = kDefaultPaperRows;
    int status = SQLiteQ(request.qvxFile, request.sql, request.report, request.database, request.obs, &summary,
                         &control, request.sqlFile, engineFor(request.database), record.get());
    // The run's files, kept so that saveWorkingPaper can check a chosen paper path against them.
    if (request.evidence != nullptr) {
        request.evidence->files = RunFiles{request.sqlFile,
                                           request.database,
                                           request.report,
                                           run.logFile,
                                           run.errorFile,
                                           attachedDatabaseNames(request.sql),
                                           record->engine == "DuckDB",
                                           request.manifest,
                                           "",
                                           {}};
    }
    if (request.manifest.empty() && request.paper.empty()) {
        // Nothing to write now: the paper is made if and when it is saved.
        if (request.evidence != nullptr) {
            // A copy of the SQL text that lives as long as the closure.
            auto sql = std::make_shared<const std::string>(request.sql);
            // Must come before the closure copies run, or the copy would still point at
            // request.sql.
            run.sqlText = sql.get();
            request.evidence->makePaper = [run, record, sql, report = request.report, status,
                                           message = summary.message] {
                const Manifest manifest = gatherManifest(run, *record, {status, message, std::nullopt, ""});
                return paperHtml(paperOfRun(manifest, *record, report, *sql, "", LEDGRIX_VERSION));
            };
        }
        return status;
    }
    // Gathered once from the run's own status and message, before any failure note is added.
    const Manifest manifest = gatherManifest(run, *record, {status, summary.message, std::nullopt, ""});
    // A run that could not leave its manifest or its paper did not do all it was asked.
    const auto failed = [&](const char* what, const std::string& problem) {
        const std::string note = std::string("no ") + what + " written: " + problem;
        summary.message = summary.message.empty() ? note : summary.message + "; " + note;
        if (status == kRunOk) status = kRunReport;
    };
    bool manifestWritten = false;
    if (!request.manifest.empty()) {
        const auto problem = writeManifest(manifest, *record);
        if (problem) failed("manifest", *problem);
        // Only a manifest actually written is named in the paper.
        manifestWritten = !problem;
    }
    // The paper is made once: the one written beside the report and the one
    // saved later are the same text.
    const Paper paper = paperOfRun(manifest, *record, request.report, request.sql,
                                   manifestWritten ? request.manifest : "", LEDGRIX_VERSION);
    std::string html = paperHtml(paper);
    if (!request.paper.empty()) {
        std::string why;
        // A problem the runner recorded for the paper stops it being written at all.
        if (record->paperProblem)
            failed("working paper", *record->paperProblem);
        else if (!writeFileAtomically(request.paper, html, why))
            failed("working paper", why);
    }
    // The HTML is kept even when no paper was asked for here or it failed to write, so it can
    // still be saved.
    if (request.evidence != nullptr) request.evidence->paperHtml = std::move(html);
    return status;
}

// The filter list with "All files (*)" added before its closing bar.
std::string withAllFiles(std::string filter) {
    // Drops one of the two closing bars; "SQL Files (*.sql)|(*.sql)||" becomes "SQL Files
    // (*.sql)|(*.sql)|All files (*)|(*)||".
    if (filter.size() >= 2 && filter.compare(filter.size() - 2, 2, "||") == 0) filter.pop_back();
    return filter + kAllFiles + "|";
}

}  // namespace

// Beside the report: "out.tab" gives "out.tab.manifest.json".
std::string manifestPathFor(const std::string& report) { return report + ".manifest.json"; }

// "out.tab" gives "out.tab.paper.html".
std::string paperPathFor(const std::string& report) { return report + ".paper.html"; }

// The note goes on a line of its own under the message.
std::string withManifestNote(const std::string& message, const std::string& manifest) {
    return message + "\nManifest written to " + manifest;
}

// Opens an existing .sql file only.
FileChooser sqlFileChooser() {
    FileChooser chooser;
    chooser.kind = FileChooser::Kind::Open;
    chooser.filter = withAllFiles("SQL Files (*.sql)|(*.sql)||");
    chooser.defaultExtension = "sql";
    chooser.initialName = "*.sql";
    chooser.mustExist = true;
    return chooser;
}

// A report may be a new file; an existing one is replaced only after the chooser asks.
FileChooser reportFileChooser() {
    FileChooser chooser;
    chooser.kind = FileChooser::Kind::Save;
    chooser.filter = withAllFiles("Tab Separated Files (*.tab)|(*.tab)|Log Files (*.log)|(*.log)||");
    chooser.defaultExtension = "tab";
    chooser.initialName = "*.tab";
    chooser.askBeforeOverwrite = true;
    return chooser;
}

// An existing file only: new databases are typed and confirmed in process.
FileChooser databaseFileChooser() {
    FileChooser chooser;
    chooser.kind = FileChooser::Kind::Open;
    // A DuckDB database runs on DuckDB: the runner knows it by its header.
    chooser.filter =
        withAllFiles("SQLite Datbase  Files (*.db)|(*.db)|DuckDB Database Files (*.duckdb)|(*.duckdb)||");
    chooser.defaultExtension = "db";
    chooser.initialName = "*.db";
    chooser.mustExist = true;
    return chooser;
}

// The same filter, extension and initial name as opening, but for a file that may not exist yet.
FileChooser sqlSaveChooser() {
    FileChooser chooser = sqlFileChooser();
    chooser.kind = FileChooser::Kind::Save;
    chooser.mustExist = false;
    chooser.askBeforeOverwrite = true;
    return chooser;
}

// Each line ends in CR LF as multi-line controls want: "a\r\nb\nc" becomes "a\r\nb\r\nc\r\n". A
// last line without LF gets one too; empty bytes give "".
std::string sqlFileText(const std::string& fileBytes) {
    std::string text;
    // Room for the CRs added, guessed at one per 16 bytes.
    text.reserve(fileBytes.size() + fileBytes.size() / 16);
    std::size_t start = 0;
    while (start < fileBytes.size()) {
        const auto lf = fileBytes.find('\n', start);
        std::size_t end = lf == std::string::npos ? fileBytes.size() : lf;
        const std::size_t next = lf == std::string::npos ? fileBytes.size() : lf + 1;
        // Only a CR right before an LF belongs to the line end; a lone CR stays in the text.
        if (lf != std::string::npos && end > start && fileBytes[end - 1] == '\r') --end;
        text.append(fileBytes, start, end - start);
        text += "\r\n";
        start = next;
    }
    return text;
}

// The file's style: CR LF only when there are strictly more CR LF ends than LF ones, so "a\r\nb\n"
// counts as LF.
LineEnds lineEndsOf(const std::string& fileBytes) {
    LineEnds ends;
    std::size_t crlf = 0, lf = 0;
    for (std::size_t i = fileBytes.find('\n'); i != std::string::npos; i = fileBytes.find('\n', i + 1))
        ++(i > 0 && fileBytes[i - 1] == '\r' ? crlf : lf);
    ends.crlf = crlf > lf;
    // An empty file counts as ended, so saving keeps the last line end.
    ends.lastLineEnded = fileBytes.empty() || fileBytes.back() == '\n';
    return ends;
}

// The reverse of sqlFileText: each CR LF of the control becomes the file's line end; text after
// the last CR LF is copied as it is.
std::string sqlFileBytes(const std::string& controlText, LineEnds ends) {
    std::string bytes;
    bytes.reserve(controlText.size());
    for (std::size_t start = 0; start < controlText.size();) {
        const auto crlf = controlText.find("\r\n", start);
        if (crlf == std::string::npos) {
            bytes.append(controlText, start, std::string::npos);
            break;
        }
        bytes.append(controlText, start, crlf - start);
        bytes += ends.crlf ? "\r\n" : "\n";
        start = crlf + 2;
    }
    // sqlFileText always ends the last line, so one end is taken off again: "a\nb" loads as
    // "a\r\nb\r\n" and saves back as "a\nb".
    if (!ends.lastLineEnded) {
        const std::size_t end = ends.crlf ? 2 : 1;
        if (bytes.size() >= end && bytes.compare(bytes.size() - end, end, ends.crlf ? "\r\n" : "\n") == 0)
            bytes.resize(bytes.size() - end);
    }
    return bytes;
}

// Offers the report's paper name: "/x/out.tab" gives "out.tab.paper.html".
FileChooser paperSaveChooser(const std::string& report) {
    FileChooser chooser;
    chooser.kind = FileChooser::Kind::Save;
    chooser.filter = withAllFiles("HTML Files (*.html)|(*.html)||");
    chooser.defaultExtension = "html";
    chooser.initialName = fs::path(paperPathFor(report)).filename().string();
    chooser.askBeforeOverwrite = true;
    return chooser;
}

std::string createDatabaseQuestion(const std::string& database) { return "Create new database " + database + "?"; }

// The changes line is added only when there are unsaved edits.
std::string loadFieldFileQuestion(const std::string& path, bool unsavedChanges) {
    return "The SQL text was not loaded from " + path + ", the file the SQL statements field names.\n" +
           (unsavedChanges ? "The changes to the SQL text are not saved and would be lost.\n" : "") + "Load " +
           path + " and run it?";
}

std::string openOverChangesQuestion(const std::string& path) {
    return "The SQL statements have been changed and are not saved.\nThe changes to the SQL text would be lost.\nOpen " +
           path + " all the same?";
}

std::string notCreatedMessage(const std::string& database) {
    return "Nothing ran: the database " + database + " does not exist and was not created.";
}

std::string noPostgresMessage(const std::string& database) {
    return "Can't connect to " + postgresConninfoShown(database) +
           ":\nthis build of Ledgrix has no PostgreSQL client (it was built without libpq)";
}

std::string noDuckDbMessage(const std::string& database) {
    return "Can't create the DuckDB database " + database +
           ":\nthis build of Ledgrix runs on SQLite only (it was built without DuckDB)";
}

std::string saveToFieldFileQuestion(const std::string& path, bool exists) {
    return "Save the SQL text to " + path + "?" +
           (exists ? "\nThat file exists and was not loaded; its contents are replaced." : "");
}

std::string savedMessage(const std::string& path) { return "SQL statements saved to " + path; }

std::string paperSavedMessage(const std::string& path) { return "Working paper saved to " + path; }

// "1 row" but "0 rows" and "2 rows".
std::string stoppedMessage(long rows) {
    return "Stopped by you after " + std::to_string(rows) + (rows == 1 ? " row" : " rows");
}

// For example "Running: 1 row, 3 s".
std::string runningStatusText(long rows, long seconds) {
    return "Running: " + std::to_string(rows) + (rows == 1 ? " row, " : " rows, ") + std::to_string(seconds) +
           " s";
}

// One decimal: finishedMessage(1, "r.tab", 12.34) gives "1 row written to r.tab in 12.3 s".
std::string finishedMessage(long rows, const std::string& report, double seconds) {
    char time[32];
    std::snprintf(time, sizeof time, "%.1f", seconds);
    return std::to_string(rows) + (rows == 1 ? " row written to " : " rows written to ") + report + " in " + time +
           " s";
}

std::string failureMessage(const std::string& errorFileText, const std::string& reason) {
    std::string text = errorFileText;
    if (!reason.empty() && text.size() > reason.size() && text.compare(0, reason.size(), reason) == 0 &&
        text[reason.size()] != '\n')
        text.insert(reason.size(), 1, '\n');
    std::string joined;
    std::size_t start = 0;
    while (start < text.size()) {
        auto end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
        if (!line.empty()) joined += (joined.empty() ? "" : "; ") + line;
        start = end + 1;
    }
    // Nothing left of the error text falls back on the reason.
    return joined.empty() ? reason : joined;
}

std::string fileMessage(const std::string& text, const std::string& path, const std::string& reason) {
    return text + "\n" + path + ": " + reason;
}

// An empty runner means runSQLiteQ; whether DuckDB is built in is asked once.
DialogWorkflow::DialogWorkflow(WindowLayer& window, BatchRunner runner)
    : window_(window),
      runner_(runner ? std::move(runner) : BatchRunner(runSQLiteQ)),
      clock_([] { return std::chrono::steady_clock::now(); }),
      duckDb_(duckDbAvailable()) {}

// Stops and joins a worker still running, so it never outlives the workflow.
DialogWorkflow::~DialogWorkflow() {
    if (run_ != nullptr) {
        run_->control.stop();
        if (run_->worker.joinable()) run_->worker.join();
    }
}

// Settings are restored before the fields are filled with them.
void DialogWorkflow::open() {
    restoreSettings();
    window_.setControlText(kReportNameEdit, reportName_);
    window_.setControlText(kSqlFileNameEdit, sqlFileName_);
    window_.setControlText(kDatabaseNameEdit, databaseName_);
    window_.setControlText(kSqlTextEdit, sqlText_);
    // Read back from the control, so later comparisons see the text as the control holds it.
    savedSqlText_ = window_.controlText(kSqlTextEdit);
    window_.setControlText(kManifestCheck, window_.setting(kManifestSetting) == "1" ? "1" : "");
    window_.setReadOnly(kStatusEdit, true);
    window_.setReadOnly(kMessageLine, true);
    window_.setControlText(kPaperCheck, window_.setting(kPaperSetting) == "1" ? "1" : "");
    window_.setCommandEnabled(kSavePaperCommand, paperAvailable());
}

// Copies the four fields back into the members.
void DialogWorkflow::finish() {
    reportName_ = window_.controlText(kReportNameEdit);
    sqlFileName_ = window_.controlText(kSqlFileNameEdit);
    databaseName_ = window_.controlText(kDatabaseNameEdit);
    sqlText_ = window_.controlText(kSqlTextEdit);
}

// Checks run in order, each ending the call with its own message; nothing is started until all
// pass.
void DialogWorkflow::process() {
    if (running()) return;
    reportName_ = window_.controlText(kReportNameEdit);
    if (tooShort(reportName_)) {
        window_.messageBox(kMissingReportName);
        return;
    }
    std::string reportPath = reportName_;
    // tooShort has made sure of at least two characters; a trailing ')' is dropped, as
    // chooseReport does.
    if (reportPath.back() == ')') reportPath.pop_back();

    databaseName_ = window_.controlText(kDatabaseNameEdit);
    if (tooShort(databaseName_)) {
        window_.messageBox(kMissingDatabaseName);
        return;
    }

    // Point 10: the field names the file that runs.
    const std::string field = window_.controlText(kSqlFileNameEdit);
    // An empty field, or the file already loaded, asks nothing.
    if (!field.empty() && field != sqlFileName_) {
        if (!window_.askYesNo(loadFieldFileQuestion(field, sqlTextChanged()))) return;
        if (!loadSqlFile(field)) return;
    }

    // Read after a possible load, so the loaded text is what runs.
    sqlText_ = window_.controlText(kSqlTextEdit);
    if (tooShort(sqlText_)) {
        window_.messageBox(kMissingSqlStatements);
        return;
    }

    const bool onServer = namesServer(databaseName_);
    if (onServer && !postgresAvailable()) {
        window_.messageBox(noPostgresMessage(databaseName_));
        return;
    }
    // Point 17: no SQLite file under a DuckDB name.
    if (!duckDb_ && namesNewDuckDb(databaseName_)) {
        window_.messageBox(noDuckDbMessage(databaseName_));
        return;
    }
    // Point 11: a mistyped name must not become an empty database.
    std::error_code ignored;
    // In-memory and server databases never ask; a refused question still shows a not-run status.
    if (!onServer && databaseName_ != ":memory:" && !fs::exists(fs::path(databaseName_), ignored) &&
        !window_.askYesNo(createDatabaseQuestion(databaseName_))) {
        showNotRun(notCreatedMessage(databaseName_));
        return;
    }
    // Paths are remembered only once a run is certain to start.
    rememberPaths();

    window_.setControlText(kMessageLine, "");
    window_.clearReport();
    window_.setControlText(kStatusEdit, runningStatusText(0, 0));
    // Drops the previous run's evidence, disabling Save working paper during the run.
    keepEvidence(std::nullopt);
    window_.beginBusyCursor();
    window_.setRunning(true);

    // One Run per run; it stays in run_ until finishRun takes it.
    run_ = std::make_unique<Run>();
    run_->reportPath = reportPath;
    if (window_.controlText(kManifestCheck) == "1") run_->manifestPath = manifestPathFor(reportPath);
    if (window_.controlText(kPaperCheck) == "1") run_->paperPath = paperPathFor(reportPath);
    run_->started = clock_();
    // The timer's ticks come on the window's thread.
    window_.startProgressTimer([this] { tick(); });
    // The request points at run_->evidence, which stays alive until finishRun has joined the
    // worker.
    RunRequest request{kRunStem,         sqlText_,     reportPath,          databaseName_,
                       kRunObservations, sqlFileName_, run_->manifestPath, run_->paperPath,
                       &run_->evidence};
    Run* run = run_.get();
    std::weak_ptr<char> alive = alive_;
    // The worker gets a copy of the runner and a raw Run pointer, valid because the Run is
    // destroyed only after the join.
    run->worker = std::thread([this, run, alive, request = std::move(request), runner = runner_] {
        try {
            run->status = runner(request, run->summary, run->control);
        } catch (const std::exception& error) {
            run->status = -1;
            run->summary.message = error.what();
        }
        // The worker touches the window only by posting; the check makes a post arriving after the
        // workflow is gone, or for an older run, do nothing.
        window_.postToWindowThread([this, alive, run] {
            if (alive.lock() && run_.get() == run) finishRun(run->status);
        });
    });
}

// The window of a refused run: no evidence, no grid, the not-run status and the reason.
void DialogWorkflow::showNotRun(const std::string& message) {
    keepEvidence(std::nullopt);
    window_.clearReport();
    window_.setControlText(kStatusEdit, kNotRunStatus);
    window_.setControlText(kMessageLine, message);
}

// Save working paper is enabled exactly while kept evidence can make a paper.
void DialogWorkflow::keepEvidence(std::optional<RunEvidence> evidence) {
    lastEvidence_ = std::move(evidence);
    window_.setCommandEnabled(kSavePaperCommand, paperAvailable());
}

// Elapsed seconds are truncated: 2.9 s shows as 2 s.
void DialogWorkflow::tick() {
    if (!running()) return;
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(clock_() - run_->started).count();
    window_.setControlText(kStatusEdit, runningStatusText(run_->control.rowsWritten(), static_cast<long>(seconds)));
}

// Join first, so all the worker wrote is seen; moving the Run out of run_ destroys it when this
// call ends.
void DialogWorkflow::finishRun(int status) {
    if (!running()) return;
    run_->worker.join();
    std::unique_ptr<Run> run = std::move(run_);
    window_.stopProgressTimer();
    const double seconds = std::chrono::duration<double>(clock_() - run->started).count();

    // Starts the grace time in which Cancel does not close.
    lastRunEnd_ = clock_();
    window_.setControlText(kStatusEdit, statusText(status));
    // Point 13: a run that wrote its manifest says where.
    const bool manifestWritten =
        !run->manifestPath.empty() && run->summary.message.find(kNoManifestWritten) == std::string::npos;
    const auto noted = [&](const std::string& message) {
        return manifestWritten ? withManifestNote(message, run->manifestPath) : message;
    };
    if (status == kRunOk) {
        std::string message = noted(finishedMessage(run->summary.rowCount, run->reportPath, seconds));
        if (!run->paperPath.empty()) message += "\nWorking paper written to " + run->paperPath;
        window_.setControlText(kMessageLine, message);
    } else if (status == kRunStatement && run->stoppedByUser) {
        // The status stays ERR_SQL: callers rely on it.
        std::string message = stoppedMessage(run->summary.rowCount);
        const auto problem = run->summary.message.find(kNoManifestWritten);
        // Keeps the manifest problem from where its note begins in the summary.
        if (problem != std::string::npos) message += "; " + run->summary.message.substr(problem);
        window_.setControlText(kMessageLine, noted(message));
    } else {
        // A run that changed nothing left an older error file, if any, behind.
        const auto errorText = run->summary.errorPath.empty() || run->summary.untouched
                                   ? std::nullopt
                                   : readFile(run->summary.errorPath);
        window_.setControlText(kMessageLine,
                               noted(failureMessage(errorText.value_or(""), run->summary.message)));
    }

    // Point 18: the paper of this run, whatever its ending.
    keepEvidence(run->evidence.available() ? std::optional<RunEvidence>(std::move(run->evidence)) : std::nullopt);

    // Point 6: these runs ended before they opened the report.
    // So did a run refused because an output would overwrite another file.
    const bool reportOpened = status != kRunErrorFile && status != kRunLogFile && status != kRunDatabase &&
                              !run->summary.untouched;
    std::string reason;
    // open fills reason only when it fails.
    std::shared_ptr<ReportReader> report = reportOpened ? ReportReader::open(run->reportPath, reason) : nullptr;
    if (report != nullptr) window_.showReport(std::move(report), run->summary.rowCount);

    window_.setRunning(false);
    window_.endBusyCursor();
    // A failed run says why in the message line; a box would say it twice.
    if (reportOpened && !reason.empty()) {
        const std::string message = fileMessage(kCannotOpenReport, run->reportPath, reason);
        // A successful run shows a box; a failed one says it in the message line, and only when
        // that is still empty.
        if (status == kRunOk)
            window_.messageBox(message);
        else if (window_.controlText(kMessageLine).empty())
            window_.setControlText(kMessageLine, failureMessage(message, ""));
    }

    // A close asked for during the run is carried out now; resetting first makes requestClose
    // treat it as a new close.
    if (closeAfterRun_) {
        const int result = *closeAfterRun_;
        closeAfterRun_.reset();
        requestClose(result);
    }
}

void DialogWorkflow::stopRun() {
    if (!running()) return;
    // Starts the grace time in which Cancel does not close.
    lastStop_ = clock_();
    // A close asked for during the run stops it too; that is not the user's Stop.
    if (!closeAfterRun_) run_->stoppedByUser = true;
    run_->control.stop();
    window_.setControlText(kMessageLine, kStoppingMessage);
}

// True within kSlipGraceMs after a run ended or a Stop; cancel ignores the click then.
bool DialogWorkflow::slipGraceActive() const {
    const auto now = clock_();
    const auto grace = std::chrono::milliseconds(kSlipGraceMs);
    return (lastRunEnd_ && now - *lastRunEnd_ < grace) || (lastStop_ && now - *lastStop_ < grace);
}

// During a run Cancel stops it; otherwise it closes, except within the grace time.
void DialogWorkflow::cancel() {
    if (running())
        stopRun();
    else if (!slipGraceActive())
        requestClose(kCancelButton);
}

// Compared with the text as last loaded or saved.
bool DialogWorkflow::sqlTextChanged() { return window_.controlText(kSqlTextEdit) != savedSqlText_; }

// During a run: asks once, stores the result and stops; finishRun calls back here when the run has
// ended.
void DialogWorkflow::requestClose(int result) {
    if (running()) {
        if (closeAfterRun_) return;  // already stopping to close
        if (!window_.askYesNo(kStopRunQuestion)) return;
        closeAfterRun_ = result;
        stopRun();
        return;
    }
    if (sqlTextChanged()) {
        switch (window_.askSaveDiscardCancel(kUnsavedSqlQuestion)) {
            case SaveAnswer::Cancel: return;
            case SaveAnswer::Discard: break;
            case SaveAnswer::Save:
                if (!saveSqlText()) return;
                break;
        }
    }
    // Only Finished copies the fields into the members.
    if (result == kFinishedButton) finish();
    rememberPaths();
    window_.closeDialog(result);
}

// The field's folder, or the parent of the file it names: "/data/q.sql" gives "/data" when that
// folder exists; else the last folder used.
std::string DialogWorkflow::startFolder(int fieldId) const {
    const std::string field = window_.controlText(fieldId);
    if (!field.empty()) {
        std::error_code ignored;
        const fs::path path(field);
        if (fs::is_directory(path, ignored)) return path.string();
        const fs::path parent = path.parent_path();
        if (!parent.empty() && fs::is_directory(parent, ignored)) return parent.string();
    }
    return lastFolder_;
}

// The setting is written even when the path has no folder, with the folder kept from before.
void DialogWorkflow::rememberFolder(const std::string& path) {
    const fs::path parent = fs::path(path).parent_path();
    if (!parent.empty()) lastFolder_ = parent.string();
    window_.setSetting(kFolderSetting, lastFolder_);
}

// The SQL file kept is the one loaded, not what is typed in its field.
void DialogWorkflow::rememberPaths() {
    window_.setSetting(kReportSetting, window_.controlText(kReportNameEdit));
    window_.setSetting(kSqlFileSetting, sqlFileName_);
    // A connection string is remembered without its password.
    const std::string database = window_.controlText(kDatabaseNameEdit);
    window_.setSetting(kDatabaseSetting, namesServer(database) ? postgresConninfoShown(database) : database);
    window_.setSetting(kManifestSetting, window_.controlText(kManifestCheck) == "1" ? "1" : "0");
    window_.setSetting(kPaperSetting, window_.controlText(kPaperCheck) == "1" ? "1" : "0");
}

// One path per line; empty lines are skipped and at most kRecentSqlFiles are taken.
std::vector<std::string> DialogWorkflow::recentSqlFiles() {
    std::vector<std::string> files;
    const std::string list = window_.setting(kRecentSetting);
    for (std::size_t start = 0; start < list.size();) {
        auto end = list.find('\n', start);
        if (end == std::string::npos) end = list.size();
        if (end > start && files.size() < kRecentSqlFiles) files.push_back(list.substr(start, end - start));
        start = end + 1;
    }
    return files;
}

// Stored absolute and normalised, so one file counts once: any earlier entry is removed, the new
// one goes first and the list is cut to kRecentSqlFiles.
void DialogWorkflow::rememberRecent(const std::string& path) {
    std::error_code ignored;
    fs::path full = fs::absolute(fs::path(path), ignored);
    // When absolute fails the path is taken as given.
    const std::string entry = (full.empty() ? fs::path(path) : full).lexically_normal().string();
    std::vector<std::string> files = recentSqlFiles();
    std::erase(files, entry);
    files.insert(files.begin(), entry);
    if (files.size() > kRecentSqlFiles) files.resize(kRecentSqlFiles);
    std::string list;
    for (const auto& file : files) list += (list.empty() ? "" : "\n") + file;
    window_.setSetting(kRecentSetting, list);
}

// Edits are lost only after the user agrees.
void DialogWorkflow::openRecentSqlFile(const std::string& path) {
    if (running()) return;  // the SQL text is read-only during a run
    if (sqlTextChanged() && !window_.askYesNo(openOverChangesQuestion(path))) return;
    window_.setControlText(kSqlFileNameEdit, path);
    if (loadSqlFile(path)) rememberPaths();
}

// Only members still empty are filled, so values held from earlier in the session win.
void DialogWorkflow::restoreSettings() {
    if (lastFolder_.empty()) lastFolder_ = window_.setting(kFolderSetting);
    if (reportName_.empty()) reportName_ = window_.setting(kReportSetting);
    if (databaseName_.empty()) databaseName_ = window_.setting(kDatabaseSetting);
    // The SQL file is loaded only when neither its name nor any text is known.
    if (sqlFileName_.empty() && sqlText_.empty()) {
        const std::string sqlFile = window_.setting(kSqlFileSetting);
        std::string reason;
        const auto bytes = sqlFile.empty() ? std::nullopt : readFile(sqlFile, &reason);
        if (bytes) {
            sqlFileName_ = sqlFile;
            sqlText_ = sqlFileText(*bytes);
            lineEnds_ = lineEndsOf(*bytes);
        } else if (!sqlFile.empty()) {
            // Said in the message line: a box before the window shows would be in the way.
            window_.setControlText(kMessageLine, fileMessage("The last SQL statements file can't be opened.",
                                                             sqlFile, reason));
        }
    }
}

// A cancelled chooser is reported in a box; a chosen file is named in the field and loaded at
// once.
void DialogWorkflow::chooseSqlFile() {
    FileChooser chooser = sqlFileChooser();
    chooser.startFolder = startFolder(kSqlFileNameEdit);
    const auto path = window_.chooseFile(chooser);
    if (!path) {
        window_.messageBox(kNoFileSelected);
        return;
    }
    rememberFolder(*path);
    window_.setControlText(kSqlFileNameEdit, *path);
    if (loadSqlFile(*path)) rememberPaths();
}

void DialogWorkflow::loadTypedSqlFile() {
    if (running()) return;  // the SQL text is read-only during a run
    const std::string path = window_.controlText(kSqlFileNameEdit);
    if (path.empty()) return;
    // Point 14: edits are not thrown away without a question.
    if (sqlTextChanged() && !window_.askYesNo(openOverChangesQuestion(path))) return;
    if (loadSqlFile(path)) rememberPaths();
}

// The name is kept even when the read fails, so process will not ask about that file again; quiet
// leaves out the box.
bool DialogWorkflow::loadSqlFile(const std::string& path, bool quiet) {
    sqlFileName_ = path;
    std::string reason;
    const auto bytes = readFile(sqlFileName_, &reason);
    if (!bytes) {
        if (!quiet) window_.messageBox(fileMessage(kCannotOpenSqlFile, path, reason));
        return false;
    }
    sqlText_ = sqlFileText(*bytes);
    lineEnds_ = lineEndsOf(*bytes);
    window_.setControlText(kSqlTextEdit, sqlText_);
    // Read back from the control, so sqlTextChanged is false right after a load.
    savedSqlText_ = window_.controlText(kSqlTextEdit);
    rememberRecent(path);
    return true;
}

void DialogWorkflow::chooseReport() {
    FileChooser chooser = reportFileChooser();
    chooser.startFolder = startFolder(kReportNameEdit);
    const auto path = window_.chooseFile(chooser);
    if (!path) {
        window_.messageBox(kNoFileSelected);
        return;
    }
    rememberFolder(*path);
    std::string name = *path;
    // Done after choosing too, so field and member match what process would use.
    if (!name.empty() && name.back() == ')') name.pop_back();
    window_.setControlText(kReportNameEdit, name);
    reportName_ = name;
}

void DialogWorkflow::chooseDatabase() {
    FileChooser chooser = databaseFileChooser();
    chooser.startFolder = startFolder(kDatabaseNameEdit);
    const auto path = window_.chooseFile(chooser);
    if (!path) {
        window_.messageBox(kNoDatabaseSelected);
        return;
    }
    rememberFolder(*path);
    databaseName_ = *path;
    window_.setControlText(kDatabaseNameEdit, databaseName_);
}

// "wb" replaces the file's contents; errno is taken before fclose can change it.
bool DialogWorkflow::writeSqlFile(const std::string& path, LineEnds ends) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) {
        window_.messageBox(fileMessage(kCannotSaveSqlFile, path, systemReason(errno)));
        return false;
    }
    const std::string text = window_.controlText(kSqlTextEdit);
    const std::string bytes = sqlFileBytes(text, ends);
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    int error = written ? 0 : errno;
    // A close that fails, e.g. on flushing buffered bytes, counts as a failed write.
    if (std::fclose(file) != 0 && error == 0) error = errno;
    // A disk that fills up must not pass for a saved file.
    if (!written || error != 0) {
        // EIO stands in when no errno was set.
        window_.messageBox(fileMessage(kCannotWriteSqlFile, path, systemReason(error != 0 ? error : EIO)));
        return false;
    }
    // The exact text written, so sqlTextChanged is false after a save.
    savedSqlText_ = text;
    lineEnds_ = ends;
    window_.setControlText(kMessageLine, savedMessage(path));
    rememberRecent(path);
    return true;
}

// Saves to the loaded file with its own line ends; a new name, chosen or typed, gets LF ends.
bool DialogWorkflow::saveSqlText() {
    std::string path = window_.controlText(kSqlFileNameEdit);
    LineEnds ends = lineEnds_;
    if (path.empty()) {
        // No file named: the user names one.
        FileChooser chooser = sqlSaveChooser();
        chooser.startFolder = lastFolder_;
        const auto chosen = window_.chooseFile(chooser);
        if (!chosen) return false;
        path = *chosen;
        rememberFolder(path);
        ends = LineEnds{};  // a new file: LF-ended lines
    } else if (path != sqlFileName_) {
        std::error_code ignored;
        // Asks before writing to a file other than the one loaded, saying whether it exists.
        if (!window_.askYesNo(saveToFieldFileQuestion(path, fs::exists(fs::path(path), ignored)))) return false;
        ends = LineEnds{};
    }
    if (!writeSqlFile(path, ends)) return false;
    // The saved file now counts as the loaded one.
    sqlFileName_ = path;
    window_.setControlText(kSqlFileNameEdit, path);
    rememberPaths();
    return true;
}

// Nothing to save when no run left evidence.
bool DialogWorkflow::saveWorkingPaper() {
    if (!paperAvailable()) return false;
    const RunEvidence& evidence = *lastEvidence_;
    FileChooser chooser = paperSaveChooser(evidence.files.report);
    const fs::path reportFolder = fs::path(evidence.files.report).parent_path();
    std::error_code ignored;
    chooser.startFolder =
        !reportFolder.empty() && fs::is_directory(reportFolder, ignored) ? reportFolder.string() : lastFolder_;
    const auto chosen = window_.chooseFile(chooser);
    if (!chosen) return false;
    rememberFolder(*chosen);
    // The same rules as the run's own outputs: not over its files, nor over
    // any database.
    RunFiles files = evidence.files;
    files.paper = *chosen;
    // The chosen path is checked as the run's own paper output would be.
    if (const auto problem = RunFileCheck(std::move(files)).outputProblem(Output::Paper)) {
        window_.messageBox(std::string(kPaperTargetRefused) + "\n" + *problem);
        return false;
    }
    std::string why;
    // Written atomically with the evidence's HTML.
    if (!writeFileAtomically(*chosen, evidence.html(), why)) {
        window_.messageBox(fileMessage(kCannotSavePaper, *chosen, why));
        return false;
    }
    window_.setControlText(kMessageLine, paperSavedMessage(*chosen));
    return true;
}

// Returns false for ids it does not handle, leaving them to the caller.
bool DialogWorkflow::command(int id) {
    switch (id) {
        case kProcessButton: process(); return true;
        case kSqlStatementsButton: chooseSqlFile(); return true;
        case kReportFileButton: chooseReport(); return true;
        case kDatabaseButton: chooseDatabase(); return true;
        case kSaveSqlCommand: saveSqlText(); return true;
        case kSavePaperCommand: saveWorkingPaper(); return true;
        default: return false;
    }
}

}  // namespace ledgrix
