// The window layer on Qt Widgets: control texts of QLineEdit and
// QPlainTextEdit (whose lines the layer hands over separated by CR LF),
// message boxes and questions, the override cursor, QFileDialog, the
// window's running state, a QTimer for progress, queued calls back to the
// window's thread, the results grid with its "showing R of N rows" line and
// the chart beside it, and the user's settings (QSettings, INI format, user
// scope, "Ledgrix/ledgrix"; tests point QSettings::setPath elsewhere).
//
// Message boxes and questions carry the product's name, "Ledgrix", as their
// title, and are wide enough for a window manager to show it whole; their
// buttons have access keys. The message line is a read-only text that wraps and grows to a few
// lines, so a long message is seen whole and can be selected and copied.
// After a run the "Cancel" button stays disabled for the slip grace
// (kSlipGraceMs), so that the second click of a double click on "Stop" hits
// nothing.
#pragma once

#include <functional>
#include <map>

#include "app/window_layer.h"

class QAction;
class QDialog;
class QSettings;
class QFileDialog;
class QLabel;
class QMessageBox;
class QTimer;
class QWidget;

namespace ledgrix {

class ReportChart;
class ReportGrid;
class ReportTableModel;

// The product's name: message box titles, the About box, the settings.
inline constexpr const char* kProductName = "Ledgrix";

class QtWindowLayer : public WindowLayer {
public:
    explicit QtWindowLayer(QDialog* owner);
    ~QtWindowLayer() override;

    void addControl(int id, QWidget* control) { controls_[id] = control; }
    // The action (menu entry and key) of a command the workflow enables.
    void addCommand(int id, QAction* action) { commands_[id] = action; }
    QWidget* control(int id) const;
    void setGrid(ReportGrid* grid, QLabel* rowCount, ReportChart* chart) {
        grid_ = grid;
        rowCount_ = rowCount;
        chart_ = chart;
    }
    ReportTableModel* model() const { return model_; }
    // The user's settings store.
    QSettings& settings();
    // Called after the running state changed and after a report was shown.
    void onRunningChanged(std::function<void(bool)> hook) { runningChanged_ = std::move(hook); }
    void onReportShown(std::function<void()> hook) { reportShown_ = std::move(hook); }

    std::string controlText(int id) override;
    void setControlText(int id, const std::string& text) override;
    void setReadOnly(int id, bool readOnly) override;
    void messageBox(const std::string& text) override;
    bool askYesNo(const std::string& text) override;
    SaveAnswer askSaveDiscardCancel(const std::string& text) override;
    void beginBusyCursor() override;
    void endBusyCursor() override;
    std::optional<std::string> chooseFile(const FileChooser& chooser) override;
    void setRunning(bool running) override;
    void setCommandEnabled(int id, bool enabled) override;
    void startProgressTimer(std::function<void()> onTick) override;
    void stopProgressTimer() override;
    void postToWindowThread(std::function<void()> task) override;
    void showReport(std::shared_ptr<ReportReader> report, long totalRows) override;
    void clearReport() override;
    void closeDialog(int result) override;
    std::string setting(const std::string& key) override;
    void setSetting(const std::string& key, const std::string& value) override;

    // Whether the grid's "showing R of N rows" line may show (it shows
    // only with a report).
    void showRowCount(bool shown);

    // Sizes the message line for its text: one to kMessageLines lines, or
    // to the fewer lines set by setMessageLinesMost (its scroll bar reaches
    // the rest).
    void fitMessageLine();
    void setMessageLinesMost(int lines);
    static constexpr int kMessageLines = 4;

    // Sets up a QFileDialog as the chooser describes (used by chooseFile;
    // public so that the set-up can be checked without showing it).
    static void setUpFileDialog(QFileDialog& dialog, const FileChooser& chooser);

    // Widens a message box so that its title is not cut by the window
    // manager, and gives its standard buttons access keys.
    static void makeReadable(QMessageBox& box);

    // The texts of the "Cancel" button, ordinarily and during a run.
    static const char* cancelText();
    static const char* stopText();

private:
    void updateRowCount();

    QDialog* owner_;
    std::map<int, QWidget*> controls_;
    std::map<int, QAction*> commands_;
    ReportGrid* grid_ = nullptr;
    ReportChart* chart_ = nullptr;
    QSettings* settings_ = nullptr;
    QLabel* rowCount_ = nullptr;
    bool rowCountShown_ = true;
    int messageLinesMost_ = kMessageLines;
    ReportTableModel* model_ = nullptr;
    QTimer* timer_ = nullptr;
    std::function<void()> onTick_;
    std::function<void(bool)> runningChanged_;
    std::function<void()> reportShown_;
};

}  // namespace ledgrix
