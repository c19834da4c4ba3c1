// The window operations the dialog's workflow needs, and nothing more: read
// and replace a control's text, a message box, the busy cursor and the two
// kinds of file chooser. The desktop program implements them with Qt
// (app/qt_window_layer.h); the tests implement them with a scripted fake.
//
// No toolkit header is included here or in the workflow, so the workflow
// builds and runs without a window system.
#pragma once

#include <optional>
#include <string>

namespace ledgrix {

// Control and command identifiers of the main dialog.
enum ControlId : int {
    kFinishedButton = 1,         // default push button "Finished"
    kCancelButton = 2,           // push button "Cancel"
    kSqlStatementsButton = 1000, // SQL file chooser
    kSqlFileNameEdit = 1001,     // SQL statements file name (shown only)
    kResultsEdit = 1003,         // first lines of the report, read-only
    kSqlTextEdit = 1007,         // the SQL text, multi-line
    kReportFileButton = 1008,    // report file chooser
    kReportNameEdit = 1009,      // report file name
    kProcessButton = 1010,       // runs the batch
    kDatabaseButton = 1013,      // database file chooser
    kDatabaseNameEdit = 1014,    // database file name
    kSaveSqlCommand = 1015,      // saves the SQL text (context menu, Ctrl+S)
    kStatusEdit = 1017,          // status text of the last run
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
};

class WindowLayer {
public:
    virtual ~WindowLayer() = default;

    // The whole text of a control. Multi-line controls separate their lines
    // with CR LF.
    virtual std::string controlText(int id) = 0;
    // Replaces the whole text of a control.
    virtual void setControlText(int id, const std::string& text) = 0;
    // A message box: the text, one OK button, no icon, the dialog as owner
    // and the application's name as caption. Returns when it is confirmed.
    virtual void messageBox(const std::string& text) = 0;
    // The busy cursor; the workflow always switches it on and off in pairs.
    virtual void beginBusyCursor() = 0;
    virtual void endBusyCursor() = 0;
    // Shows a file chooser; the full path of the chosen file, or nothing
    // when the user cancels.
    virtual std::optional<std::string> chooseFile(const FileChooser& chooser) = 0;
};

}  // namespace ledgrix
