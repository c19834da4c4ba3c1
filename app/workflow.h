// The main dialog's workflow: "Process" and the file commands, written
// against the window layer (app/window_layer.h) so that it runs without a
// window system.
//
//  1. Fields and controls. The dialog keeps four texts (report name, SQL
//     file name, database name, SQL text). They fill the controls when the
//     dialog opens and are filled from the controls when "Finished" closes
//     it; between those moments the commands read and write the controls
//     directly.
//  2. The database named on screen is the database that runs: "Process"
//     reads the database field every time, so a name typed after a choice
//     with the "DataBase" button is honoured.
//  3. No length limits: names, SQL text and lines of an SQL file are taken
//     whole.
//  4. A report name ending in ")" runs (and is chosen) without that one
//     character.
//  5. A run goes on a worker thread. "Process" clears the message line and
//     the results, puts the window in its running state and returns at once;
//     the status shows "Running" with the rows written so far and the
//     seconds gone, renewed by the progress timer. "Stop" (the "Cancel"
//     button during a run) and Escape stop the run through the engine; it
//     ends as a failed statement ("interrupted"), its files complete.
//  6. When the run ends (on the window's thread): the status text of its
//     code, the message line ("N rows written to REPORT in T s", or the
//     error file's text), and the report in the results grid. A run that
//     ended before it opened its report (ERR_FILE, ERR_LOG, ERR_DB) shows no
//     report: whatever file of that name exists is not this run's.
//  7. Closing. During a run, closing the window asks whether to stop the
//     run; yes stops it and closes once the run has ended and its files are
//     closed. An SQL text changed since it was loaded or saved is offered
//     for saving first (Save / Discard / Cancel).
//  8. Message boxes that name a file give its path and the system's reason
//     on a second line, below the message's own text.
//  9. Slips. "Cancel" and Escape close the window only when no run has
//     ended and no stop was asked for within the last kSlipGraceMs: the
//     second click of a double click on "Stop", or a second Escape, lands
//     after the run has ended and must not close the window with its result.
// 10. The SQL statements field names the file the SQL text belongs to.
//     "Process" with a field that names another file than the one loaded
//     asks to load that file and runs it; "Save" writes the file the field
//     names (asking first when that is not the file loaded) and confirms in
//     the message line. Saving keeps the line ends the file had (LF or
//     CR LF, and whether its last line had one); a new file gets LF.
// 11. A database file that does not exist is created only after the user
//     agreed ("Create new database NAME?").
// 12. The three paths, the last folder and a short list of recent SQL files
//     are kept in the user's settings and restored when the window opens
//     with empty fields (the SQL file is loaded again if it can be read).
// 13. A run the user stopped keeps its status (ERR_SQL) and says "Stopped by
//     you after N rows" in the message line. Any run that wrote its manifest
//     says "Manifest written to PATH" on a line of its own below.
// 14. Enter in the SQL statements field loads the file it names; over SQL
//     text changed since it was loaded or saved it asks first, as Process,
//     Save and the recent files do, "No" being the safe answer.
// 15. The status and the message line are output only: read-only, still
//     selectable and copyable.
// 16. A run that does not start after a question (no new database) says so:
//     the previous run's status, results and message are cleared and the
//     status reads "Not run".
// 17. A new *.duckdb database in a build without DuckDB is refused with the
//     runner's message rather than made an SQLite file.
// 18. Every run keeps what its working paper needs (its record and first
//     rows) and, as it ends, makes the paper as the runner writes it, in
//     memory. "Save working paper..." saves that paper of the last run, at
//     any ending, to a file the user names: atomically, and never over the
//     run's database (or a side file of it), its SQL file, report, log,
//     error file or manifest, nor over any database. It cannot be chosen
//     before a run, during one, or after a run that did not start.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/window_layer.h"
#include "runner/file_collision.h"
#include "runner/run_control.h"
#include "runner/sqliteq.h"

namespace ledgrix {

// What a run leaves for "Save working paper..." (point 18): its paper and
// the run's files, which a saved paper may not overwrite.
// A run that wrote neither a manifest nor a paper leaves the paper to be
// made when it is saved (makePaper): the run itself hashes no file, so a
// large database or report costs nothing unless the paper is wanted, and
// the saved paper's digests are those of the files when it is saved.
struct RunEvidence {
    std::string paperHtml;                  // the working paper as the runner writes it
    std::function<std::string()> makePaper;  // or, when paperHtml is empty, its maker
    RunFiles files;                         // the run's inputs and outputs (files.paper unset)
    bool available() const { return !paperHtml.empty() || makePaper != nullptr; }
    std::string html() const { return paperHtml.empty() && makePaper ? makePaper() : paperHtml; }
};

// What the dialog asks the batch runner to do.
struct RunRequest {
    std::string qvxFile;   // stem of the log and error files
    std::string sql;       // the SQL text
    std::string report;    // report path
    std::string database;  // database path
    long obs = 0;          // count shown in the trace
    std::string sqlFile;   // the file the SQL text was loaded from ("" if none): no output may overwrite it
    std::string manifest;  // the run's manifest to write as it ends ("" for none)
    std::string paper;     // the run's working paper to write as it ends ("" for none)
    // Filled as the run ends, when given (by the runner, which makes the
    // paper at every ending; a runner that makes none leaves it empty).
    RunEvidence* evidence = nullptr;
};

// The batch runner, called on the worker thread: fills the summary, follows
// the control's stop and counts rows into it, returns the status code.
using BatchRunner = std::function<int(const RunRequest& request, RunSummary& summary, RunControl& control)>;

// The clock the workflow measures runs with.
using Clock = std::function<std::chrono::steady_clock::time_point()>;

// The fixed arguments the dialog passes to the runner.
inline constexpr const char* kRunStem = "test.qvx";
inline constexpr long kRunObservations = 9999999;
// How often the status is renewed during a run.
inline constexpr int kProgressIntervalMs = 250;

// The dialog's messages.
inline constexpr const char* kMissingReportName = "Missing specification for report name";
inline constexpr const char* kMissingDatabaseName = "Missing specification for db name";
inline constexpr const char* kMissingSqlStatements = "Missing SQL statements";
inline constexpr const char* kCannotOpenReport = "Couldn't open outputfile";
inline constexpr const char* kNoFileSelected = "No File selected";
inline constexpr const char* kNoDatabaseSelected = "No Database selected";
inline constexpr const char* kCannotOpenSqlFile = " can't open input SQL File";
inline constexpr const char* kCannotSaveSqlFile = "Can't open SQLFile for output";
inline constexpr const char* kCannotWriteSqlFile = "Couldn't write the whole SQL text to SQLFile";
inline constexpr const char* kStopRunQuestion = "A run is under way. Stop it and close the window?";
inline constexpr const char* kUnsavedSqlQuestion =
    "The SQL statements have been changed. Save them before the window closes?";
inline constexpr const char* kStoppingMessage = "Stopping the run...";
inline constexpr const char* kNotRunStatus = "Not run";
// Said by a run from the window whose manifest could not be written.
inline constexpr const char* kNoManifestWritten = "no manifest written: ";
// "Save working paper..." refused or failed.
inline constexpr const char* kPaperTargetRefused = "The working paper can't be saved there:";
inline constexpr const char* kCannotSavePaper = "Couldn't save the working paper";
// How long after a run ended, or a stop was asked for, "Cancel" and Escape
// do not close the window (point 9).
inline constexpr int kSlipGraceMs = 1500;
// The recent SQL files kept in the settings.
inline constexpr std::size_t kRecentSqlFiles = 8;
// Settings keys.
inline constexpr const char* kReportSetting = "paths/report";
inline constexpr const char* kSqlFileSetting = "paths/sqlFile";
inline constexpr const char* kDatabaseSetting = "paths/database";
inline constexpr const char* kFolderSetting = "folders/last";
inline constexpr const char* kRecentSetting = "recent/sqlFiles";  // paths, one a line
inline constexpr const char* kManifestSetting = "run/manifest";   // "1": runs write a manifest
inline constexpr const char* kPaperSetting = "run/paper";         // "1": runs write a working paper

// The manifest a run from the window writes beside its report, when "Write
// a manifest" is checked: the report's path with ".manifest.json" added.
std::string manifestPathFor(const std::string& report);
// The working paper a run from the window writes beside its report, when
// "Write a working paper" is checked: the report's path with ".paper.html"
// added.
std::string paperPathFor(const std::string& report);
// The message line after a run that wrote its manifest: the run's message
// and "Manifest written to PATH" on a line of its own.
std::string withManifestNote(const std::string& message, const std::string& manifest);

// "Create new database NAME?"
std::string createDatabaseQuestion(const std::string& database);
// The SQL file field names a file the SQL text was not loaded from; with
// unsaved changes, the question says they are lost.
std::string loadFieldFileQuestion(const std::string& path, bool unsavedChanges = false);
// Opening a recent SQL file, or the one the field names, over unsaved
// changes ("... would be lost").
std::string openOverChangesQuestion(const std::string& path);
// The message line when "Create new database NAME?" was answered No.
std::string notCreatedMessage(const std::string& database);
// A new DuckDB database named in a build without DuckDB.
std::string noDuckDbMessage(const std::string& database);
std::string noPostgresMessage(const std::string& database);
// Whether the database field holds a PostgreSQL connection string (a
// postgresql:// URI, or keyword=value settings that name no file).
bool namesServer(const std::string& database);
// Save to the file the field names when the text came from another file
// (or none); mentions that an existing file is replaced.
std::string saveToFieldFileQuestion(const std::string& path, bool exists);
// "SQL statements saved to PATH".
std::string savedMessage(const std::string& path);
// "Working paper saved to PATH".
std::string paperSavedMessage(const std::string& path);
// "Stopped by you after N rows".
std::string stoppedMessage(long rows);

// The choosers as the commands set them up; every filter list ends with
// "All files (*)".
FileChooser sqlFileChooser();
FileChooser reportFileChooser();
FileChooser databaseFileChooser();
// Naming a new SQL statements file when unsaved SQL text is saved on close.
FileChooser sqlSaveChooser();
// Naming the file "Save working paper..." writes: an HTML file, by default
// named as the run would name it beside its report.
FileChooser paperSaveChooser(const std::string& report);

// Text of an SQL statements file as the SQL text field shows it: every line
// ends in CR LF. A line's own end (LF, or CR LF as a file from Windows has
// it) is replaced; a last line without a line feed is kept whole.
std::string sqlFileText(const std::string& fileBytes);

// The line ends of an SQL statements file, kept when it is saved again.
struct LineEnds {
    bool crlf = false;           // CR LF where most lines end so; else LF
    bool lastLineEnded = true;   // the last line has its line end
};
LineEnds lineEndsOf(const std::string& fileBytes);
// The SQL text control's text (lines ended by CR LF) as the file's bytes.
std::string sqlFileBytes(const std::string& controlText, LineEnds ends);

// "Running: 1234 rows, 7 s".
std::string runningStatusText(long rows, long seconds);
// "1234 rows written to /data/report.tab in 7.0 s" ("1 row written ...").
std::string finishedMessage(long rows, const std::string& report, double seconds);
// The message line for a failed run: the error file's lines joined with
// "; ", the runner's reason where the error file says nothing. The engine's
// message is written to the error file without a line end of its own; it is
// kept apart from the line after it.
std::string failureMessage(const std::string& errorFileText, const std::string& reason);
// A message box text that names a file: the text, then "PATH: REASON".
std::string fileMessage(const std::string& text, const std::string& path, const std::string& reason);

class DialogWorkflow {
public:
    // runner defaults to the batch runner SQLiteQ; clock to the steady clock.
    explicit DialogWorkflow(WindowLayer& window, BatchRunner runner = {});
    // Stops a run that is still going and waits for it.
    ~DialogWorkflow();
    DialogWorkflow(const DialogWorkflow&) = delete;
    DialogWorkflow& operator=(const DialogWorkflow&) = delete;

    void setClock(Clock clock) { clock_ = std::move(clock); }
    // Whether this build runs DuckDB (tests pose a build without it).
    void setDuckDbAvailable(bool available) { duckDb_ = available; }

    // The dialog opens: controls are filled from the fields.
    void open();
    // "Finished": fields are filled from the controls.
    void finish();

    void process();         // command 1010: starts a run (point 5)
    void chooseSqlFile();   // command 1000
    void chooseReport();    // command 1008
    void chooseDatabase();  // command 1013
    bool saveSqlText();     // command 1015; true when saved
    bool saveWorkingPaper();  // command 1021 (point 18); true when saved
    // A name typed into the SQL statements field and confirmed: loads that
    // file as a choice with the chooser would.
    void loadTypedSqlFile();

    // "Cancel" or Escape: stops a run, else closes the dialog (point 7)
    // unless that would be a slip (point 9).
    void cancel();
    // Stops the run, if one is going.
    void stopRun();
    // "Finished" (result kFinishedButton) or the close box (kCancelButton).
    void requestClose(int result);

    bool running() const { return run_ != nullptr; }
    // The last run left a working paper to save, and no run is going on.
    bool paperAvailable() const { return !running() && lastEvidence_.has_value(); }
    // The SQL text differs from what was last loaded or saved.
    bool sqlTextChanged();

    // Runs the command with that identifier; false for an unknown one.
    bool command(int id);

    // The recent SQL files, the latest first (point 12), and loading one.
    std::vector<std::string> recentSqlFiles();
    void openRecentSqlFile(const std::string& path);

    const std::string& reportName() const { return reportName_; }
    const std::string& sqlFileName() const { return sqlFileName_; }
    const std::string& databaseName() const { return databaseName_; }
    const std::string& sqlText() const { return sqlText_; }

private:
    struct Run;
    void tick();
    void finishRun(int status);
    bool loadSqlFile(const std::string& path, bool quiet = false);
    bool writeSqlFile(const std::string& path, LineEnds ends);
    std::string startFolder(int fieldId) const;
    void rememberFolder(const std::string& path);
    void rememberPaths();
    void rememberRecent(const std::string& path);
    void restoreSettings();
    bool slipGraceActive() const;
    void showNotRun(const std::string& message);
    void keepEvidence(std::optional<RunEvidence> evidence);

    WindowLayer& window_;
    BatchRunner runner_;
    Clock clock_;
    bool duckDb_;
    std::string reportName_;
    std::string sqlFileName_;
    std::string databaseName_;
    std::string sqlText_;
    std::string savedSqlText_;  // the SQL control's text when last loaded or saved
    std::string lastFolder_;    // the folder of the last file chosen
    LineEnds lineEnds_;         // those of the SQL file last loaded
    // When the last run ended and the last stop was asked for (point 9).
    std::optional<std::chrono::steady_clock::time_point> lastRunEnd_, lastStop_;
    std::unique_ptr<Run> run_;
    std::optional<int> closeAfterRun_;  // the close asked for during the run
    std::optional<RunEvidence> lastEvidence_;  // the last run's working paper (point 18)
    // Lives as long as the workflow: a run's end posted to the window's
    // thread is dropped when the workflow is gone by then.
    std::shared_ptr<char> alive_ = std::make_shared<char>();
};

}  // namespace ledgrix
