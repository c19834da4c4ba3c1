// The window operations the dialog's workflow needs, and nothing more: read
// and replace a control's text, message boxes and questions, the busy
// cursor, the two kinds of file chooser, the window's state while a run goes
// on, commands that can be chosen or not, a progress timer, the results
// grid, a way back to the window's thread from the run's worker, and the
// user's settings. The desktop program implements them with Qt
// (app/qt_window_layer.h); the tests implement them with a scripted fake.
//
// No toolkit header is included here or in the workflow, so the workflow
// builds and runs without a window system.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace ledgrix {

class ReportReader;

// Control and command identifiers of the main dialog.
enum ControlId : int {
    kFinishedButton = 1,         // default push button "Finished"
    kCancelButton = 2,           // push button "Cancel" ("Stop" during a run)
    kSqlStatementsButton = 1000, // SQL file chooser
    kSqlFileNameEdit = 1001,     // SQL statements file name; Enter loads a typed name
    kResultsEdit = 1003,         // the results grid: the report's first rows
    kSqlTextEdit = 1007,         // the SQL text, multi-line
    kReportFileButton = 1008,    // report file chooser
    kReportNameEdit = 1009,      // report file name
    kProcessButton = 1010,       // runs the batch
    kDatabaseButton = 1013,      // database file chooser
    kDatabaseNameEdit = 1014,    // database file name
    kSaveSqlCommand = 1015,      // saves the SQL text (context menu, Ctrl+S)
    kStatusEdit = 1017,          // status text of the last run, "Running ..." during one; read-only
    kMessageLine = 1018,         // the last run's message in full, read-only
    kManifestCheck = 1019,       // check box "Write a manifest": text "1" when checked, "" when not
    kPaperCheck = 1020,          // check box "Write a working paper": text "1" when checked, "" when not
    kSavePaperCommand = 1021,    // saves the last run's working paper (context menu, Ctrl+Shift+P)
};

// How a file chooser is set up.
struct FileChooser {
    enum class Kind { Open, Save };
    Kind kind = Kind::Open;
    // Pairs of display text and file pattern, each part ended by '|', the
    // list closed by one more '|' (see app/file_filter.h).
    std::string filter;
    std::string defaultExtension;  // added when the user types a name without one
    std::string initialName;       // a name, or a pattern such as "*.sql"
    bool mustExist = false;        // only an existing file can be chosen
    bool askBeforeOverwrite = false;  // choosing an existing file asks first
    std::string startFolder;       // where the chooser opens; "" for the toolkit's choice
};

// The answer to a question with Save, Discard and Cancel buttons.
enum class SaveAnswer { Save, Discard, Cancel };

class WindowLayer {
public:
    virtual ~WindowLayer() = default;

    // The whole text of a control. Multi-line controls separate their lines
    // with CR LF.
    virtual std::string controlText(int id) = 0;
    // Replaces the whole text of a control.
    virtual void setControlText(int id, const std::string& text) = 0;
    // An output-only control: the user cannot type into it, but can still
    // select and copy its text.
    virtual void setReadOnly(int id, bool readOnly) = 0;
    // A message box: the text, one OK button, no icon, the dialog as owner
    // and the product's name ("Ledgrix") as caption. Returns when it is
    // confirmed.
    virtual void messageBox(const std::string& text) = 0;
    // Questions, captioned like the message box: Yes/No (true for Yes), and
    // Save/Discard/Cancel.
    virtual bool askYesNo(const std::string& text) = 0;
    virtual SaveAnswer askSaveDiscardCancel(const std::string& text) = 0;
    // The busy cursor; the workflow always switches it on and off in pairs.
    virtual void beginBusyCursor() = 0;
    virtual void endBusyCursor() = 0;
    // Shows a file chooser; the full path of the chosen file, or nothing
    // when the user cancels.
    virtual std::optional<std::string> chooseFile(const FileChooser& chooser) = 0;

    // The window while a run goes on: "Process" and the three choosers
    // disabled, the SQL text read-only, "Cancel" reading "Stop". false
    // returns the window to its ordinary state.
    virtual void setRunning(bool running) = 0;
    // Calls onTick on the window's thread a few times a second until
    // stopProgressTimer.
    virtual void startProgressTimer(std::function<void()> onTick) = 0;
    virtual void stopProgressTimer() = 0;
    // Runs task on the window's thread, soon. Safe to call from any thread.
    virtual void postToWindowThread(std::function<void()> task) = 0;

    // A command offered by a menu entry or a key (kSavePaperCommand) can be
    // chosen, or is shown disabled.
    virtual void setCommandEnabled(int id, bool enabled) = 0;

    // The results grid: shows a report (header as column headers, rows read
    // as the grid needs them) with the count of rows the run wrote, or
    // nothing.
    virtual void showReport(std::shared_ptr<ReportReader> report, long totalRows) = 0;
    virtual void clearReport() = 0;

    // Closes the dialog with that result (kFinishedButton or kCancelButton),
    // asking nothing more.
    virtual void closeDialog(int result) = 0;

    // The user's settings that outlive the window (paths, folders, recent
    // files): a text per key, "" for a key never set.
    virtual std::string setting(const std::string& key) = 0;
    virtual void setSetting(const std::string& key, const std::string& value) = 0;
};

}  // namespace ledgrix
