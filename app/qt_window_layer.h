// The window layer on Qt Widgets: control texts of QLineEdit and
// QPlainTextEdit (whose lines the layer hands over separated by CR LF), the
// message box, the override cursor and QFileDialog.
#pragma once

#include <map>

#include "app/window_layer.h"

class QWidget;
class QFileDialog;

namespace ledgrix {

class QtWindowLayer : public WindowLayer {
public:
    explicit QtWindowLayer(QWidget* owner) : owner_(owner) {}

    void addControl(int id, QWidget* control) { controls_[id] = control; }
    QWidget* control(int id) const;

    std::string controlText(int id) override;
    void setControlText(int id, const std::string& text) override;
    void messageBox(const std::string& text) override;
    void beginBusyCursor() override;
    void endBusyCursor() override;
    std::optional<std::string> chooseFile(const FileChooser& chooser) override;

    // Sets up a QFileDialog as the chooser describes (used by chooseFile;
    // public so that the set-up can be checked without showing it).
    static void setUpFileDialog(QFileDialog& dialog, const FileChooser& chooser);

private:
    QWidget* owner_;
    std::map<int, QWidget*> controls_;
};

}  // namespace ledgrix
