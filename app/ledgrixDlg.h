// The main dialog ("Tessaro v 1.0") and the About box.
//
// The dialog lays its controls out as its template gives them, in dialog
// units of its font (Arial 9 pt; Liberation Sans, metric-compatible, where
// Arial is absent). The buttons' commands go to the workflow
// (app/workflow.h); the window layer (app/qt_window_layer.h) gives the
// workflow the controls, message boxes, busy cursor and file choosers.
//
// Keys: Enter outside the SQL text is "Finished" (the default button),
// Escape is "Cancel", Enter inside the SQL text starts a new line. The
// context menu and the keys Ctrl+S and F1 offer saving the SQL text
// (command 1015) and the About box.
#pragma once

#include <QDialog>
#include <QIcon>

#include "app/dialog_units.h"
#include "app/qt_window_layer.h"
#include "app/workflow.h"

class QAction;
class QFont;
class QMenu;

namespace ledgrix {

// The application icon (window, About box).
QIcon applicationIcon();

// The base units of a font on this screen.
DialogBaseUnits fontBaseUnits(const QFont& font);

class LedgrixDlg : public QDialog {
    Q_OBJECT

public:
    // runner defaults to the batch runner SQLiteQ.
    explicit LedgrixDlg(QWidget* parent = nullptr, BatchRunner runner = {});

    // The control with that identifier (1, 2, 1000, ...), or null.
    QWidget* control(int id) const { return layer_.control(id); }
    DialogWorkflow& workflow() { return workflow_; }
    DialogBaseUnits baseUnits() const { return baseUnits_; }

    QAction* saveSqlAction() const { return saveSqlAction_; }
    QAction* aboutAction() const { return aboutAction_; }
    // The context menu: save the SQL text, a separator, the About entry.
    QMenu* createContextMenu(QWidget* parent);

public slots:
    void accept() override;  // "Finished": fields from the controls, then close
    void showAbout();

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    void command(int id);

    QtWindowLayer layer_;
    DialogWorkflow workflow_;
    DialogBaseUnits baseUnits_;
    QAction* saveSqlAction_ = nullptr;
    QAction* aboutAction_ = nullptr;
};

// The About box: the icon, "Ledgrix Version 1.0", the makers' line and a
// paragraph about Benford's law testing; OK or Escape closes it.
class AboutDlg : public QDialog {
    Q_OBJECT

public:
    explicit AboutDlg(QWidget* parent = nullptr);
};

}  // namespace ledgrix
