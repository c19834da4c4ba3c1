// The main dialog ("Tessaro v 1.0") and the About box.
//
// The dialog holds the template's controls, laid out in rows that keep the
// template's order: the three file rows, the SQL text, the results grid
// (with the chart of the report on a second tab) and its "showing R of N
// rows" line, the status row with the buttons, and the run's message line. It opens at the template's size (in dialog units
// of its font, Arial 9 pt or the metric-compatible Liberation Sans), which
// is also its smallest; resizing grows the SQL text and the grid. The
// buttons' commands go to the workflow (app/workflow.h); the window layer
// (app/qt_window_layer.h) gives the workflow the controls, message boxes,
// busy cursor, file choosers and the run's timer and thread hand-over.
//
// Keys: Enter on a button presses it; Enter in a single-line field moves
// the focus on (in the SQL statements field it first loads the typed file);
// Enter elsewhere outside the SQL text, the grid, the chart and the message
// line is "Finished" (the default button); Escape is "Cancel", or stops a
// run. Ctrl+Enter and F5 run "Process". The context menu and the keys
// Ctrl+S, Ctrl+Shift+P and F1 offer saving the SQL text (command 1015),
// saving the last run's working paper (command 1021, once a run has ended)
// and the About box; the context menu also lists the recent SQL files.
//
// The SQL text and the report's views share a splitter; when the chart is
// shown it takes from the SQL text the room its plot needs (folding the SQL
// text away if need be; the window keeps its size), and gives it back when
// the grid is shown again. The chart's export buttons stand beside the tabs
// and the grid's row count is hidden with the grid, so that the plot has
// its least height at the opening size. The window's
// size, whether it was maximised and the splitter's place are kept in the
// user's settings with the workflow's; a kept size is fitted to the screen
// the window opens on (app/window_geometry.h).
#pragma once

#include <QDialog>
#include <QIcon>
#include <QList>
#include <optional>

#include "app/dialog_units.h"
#include "app/qt_window_layer.h"
#include "app/workflow.h"

class QAction;
class QFont;
class QLabel;
class QMenu;
class QSplitter;
class QTabWidget;

namespace ledgrix {

class ReportChart;
class ReportGrid;

// The application icon (window, About box).
QIcon applicationIcon();

// The base units of a font on this screen.
DialogBaseUnits fontBaseUnits(const QFont& font);

class LedgrixDlg : public QDialog {
    Q_OBJECT

public:
    // runner defaults to the batch runner SQLiteQ.
    explicit LedgrixDlg(QWidget* parent = nullptr, BatchRunner runner = {});

    // The control with that identifier (1, 2, 1000, ..., 1018), or null.
    QWidget* control(int id) const { return layer_.control(id); }
    ReportGrid* grid() const { return grid_; }
    ReportChart* reportChart() const { return chart_; }
    QTabWidget* views() const { return views_; }
    QSplitter* splitter() const { return splitter_; }
    // The height the report's views need for the chart's least plot height.
    int chartRoomNeeded() const;
    QtWindowLayer& layer() { return layer_; }
    QLabel* rowCountLine() const { return rowCount_; }
    DialogWorkflow& workflow() { return workflow_; }
    DialogBaseUnits baseUnits() const { return baseUnits_; }
    // The template's size, 339 x 271 dialog units, in pixels.
    QSize templateSize() const;

    QAction* saveSqlAction() const { return saveSqlAction_; }
    QAction* savePaperAction() const { return savePaperAction_; }
    QAction* aboutAction() const { return aboutAction_; }
    QAction* processAction() const { return processAction_; }
    // The context menu: save the SQL text, save the working paper, the
    // recent SQL files, a separator, the About entry.
    QMenu* createContextMenu(QWidget* parent);

signals:
    void runStarted();
    void runFinished();
    void reportShown();

public slots:
    void accept() override;  // "Finished": asks about unsaved SQL, fills the fields, closes
    void reject() override;  // "Cancel" or Escape: stops a run, else closes
    void showAbout();

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void done(int result) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void command(int id);
    void placeOnScreen();
    void giveChartRoom();
    // Back on the grid (or closing): the SQL text gets back the room the
    // chart took, unless the user has moved the handle since.
    void giveSqlTextBack();
    // Moves (and if need be shortens) the framed window into the screen's
    // available area.
    void keepOnScreen();
    // How long the window manager is given to frame and place the window.
    static constexpr int kSettleMs = 150;
    // The message line's lines while the chart needs the room.
    static constexpr int kChartMessageLines = 2;

    QtWindowLayer layer_;
    DialogWorkflow workflow_;
    DialogBaseUnits baseUnits_;
    ReportGrid* grid_ = nullptr;
    ReportChart* chart_ = nullptr;
    QTabWidget* views_ = nullptr;
    QSplitter* splitter_ = nullptr;
    QSize normalSize_;
    bool givingChartRoom_ = false;
    std::optional<QList<int>> sizesBeforeChart_;  // the splitter before the chart took room
    QList<int> sizesGivenToChart_;                // and as the chart left it
    QLabel* rowCount_ = nullptr;
    QAction* saveSqlAction_ = nullptr;
    QAction* savePaperAction_ = nullptr;
    QAction* aboutAction_ = nullptr;
    QAction* processAction_ = nullptr;
};

// The About box: the icon, "Ledgrix Version 1.0", the makers' line and a
// paragraph about Benford's law testing; OK or Escape closes it.
class AboutDlg : public QDialog {
    Q_OBJECT

public:
    explicit AboutDlg(QWidget* parent = nullptr);
};

}  // namespace ledgrix
