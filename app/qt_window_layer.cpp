/*
 * Links the workflow's window-layer calls to Qt, with text passed as UTF-8 bytes in std::string
 * and converted to and from QString. Widgets are found by the dialog's control identifiers;
 * message boxes and file dialogs are modal to the owning dialog; settings go to an INI file in the
 * user's scope, created on first use. setRunning switches the controls between a run and idle,
 * while the progress timer and queued tasks carry the run's work back to the window thread. The
 * layer also owns the report's table model, hands it to the grid and chart, and keeps the row
 * count line in step with it.
 */
#include "app/qt_window_layer.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <algorithm>
#include <cmath>
#include <QDialog>
#include <QFile>
#include <QFileDialog>
#include <QFontMetrics>
#include <QGridLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSettings>
#include <QSpacerItem>
#include <QStringList>
#include <QStyle>
#include <QTextDocument>
#include <QTimer>

#include "app/file_filter.h"
#include "app/report_chart.h"
#include "app/report_grid.h"
#include "app/report_table_model.h"
#include "app/workflow.h"

namespace ledgrix {

namespace {

// The size is passed explicitly, so any zero bytes inside the string are kept rather than ending
// it.
QString fromBytes(const std::string& text) { return QString::fromUtf8(text.data(), qsizetype(text.size())); }

std::string toBytes(const QString& text) {
    const QByteArray bytes = text.toUtf8();
    return std::string(bytes.constData(), std::size_t(bytes.size()));
}

// The Qt name filter for one entry: the display text, with the patterns
// added in parentheses unless the display text already ends with them
// (Qt reads the patterns from the last parentheses).
QString qtNameFilter(const FileFilter& filter) {
    QStringList patterns;
    for (const auto& pattern : filter.patterns) patterns << fromBytes(pattern);
    const QString display = fromBytes(filter.display);
    const QString tail = QLatin1Char('(') + patterns.join(QLatin1Char(' ')) + QLatin1Char(')');
    // For display "Text files" and pattern *.txt the result is "Text files (*.txt)"; "Text files
    // (*.txt)" already ends with the tail and is returned as it stands; no patterns leaves the
    // display text alone.
    if (patterns.isEmpty() || display.endsWith(tail)) return display;
    return display + QLatin1Char(' ') + tail;
}

QString title() { return QString::fromLatin1(kProductName); }

}  // namespace

QtWindowLayer::QtWindowLayer(QDialog* owner) : owner_(owner) {}

QtWindowLayer::~QtWindowLayer() { delete settings_; }

// Created on first use and owned by the layer, which deletes it in the destructor; the
// organisation is the product name and the application "ledgrix".
QSettings& QtWindowLayer::settings() {
    if (settings_ == nullptr)
        settings_ = new QSettings(QSettings::IniFormat, QSettings::UserScope, title(), QStringLiteral("ledgrix"));
    return *settings_;
}

// A key that was never set gives an empty QVariant and so an empty string.
std::string QtWindowLayer::setting(const std::string& key) {
    return toBytes(settings().value(fromBytes(key)).toString());
}

void QtWindowLayer::setSetting(const std::string& key, const std::string& value) {
    settings().setValue(fromBytes(key), fromBytes(value));
}

const char* QtWindowLayer::cancelText() { return "&Cancel"; }
const char* QtWindowLayer::stopText() { return "S&top"; }

// An unknown identifier gives null, and qobject_cast of null is null, so the methods below do
// nothing for a control that is not there.
QWidget* QtWindowLayer::control(int id) const {
    const auto found = controls_.find(id);
    return found == controls_.end() ? nullptr : found->second;
}

// A check box reads as "1" or empty; newlines in the plain text become CR LF, so "a\nb" reads as
// "a\r\nb"; any other widget gives an empty string.
std::string QtWindowLayer::controlText(int id) {
    QWidget* widget = control(id);
    if (auto* line = qobject_cast<QLineEdit*>(widget)) return toBytes(line->text());
    if (auto* box = qobject_cast<QCheckBox*>(widget)) return box->isChecked() ? "1" : "";
    if (auto* text = qobject_cast<QPlainTextEdit*>(widget)) {
        QString plain = text->toPlainText();
        plain.replace(QLatin1Char('\n'), QLatin1String("\r\n"));
        return toBytes(plain);
    }
    return {};
}

// A check box is checked only by exactly "1"; the cursor goes back to the start so a long path
// shows its beginning.
void QtWindowLayer::setControlText(int id, const std::string& text) {
    QWidget* widget = control(id);
    if (auto* line = qobject_cast<QLineEdit*>(widget)) {
        line->setText(fromBytes(text));
        line->setCursorPosition(0);
    } else if (auto* box = qobject_cast<QCheckBox*>(widget)) {
        box->setChecked(text == "1");
    } else if (auto* edit = qobject_cast<QPlainTextEdit*>(widget)) {
        // CR LF and a lone LF both end a line in QPlainTextEdit.
        edit->setPlainText(fromBytes(text));
        if (id == kMessageLine) fitMessageLine();
    }
}

void QtWindowLayer::setReadOnly(int id, bool readOnly) {
    QWidget* widget = control(id);
    if (auto* line = qobject_cast<QLineEdit*>(widget)) line->setReadOnly(readOnly);
    else if (auto* text = qobject_cast<QPlainTextEdit*>(widget)) text->setReadOnly(readOnly);
}

// Plain text format shows any markup in the message literally; a spacer row spanning every column
// sets the box's least width; the standard buttons get mnemonic labels.
void QtWindowLayer::makeReadable(QMessageBox& box) {
    box.setTextFormat(Qt::PlainText);
    // Room for the title and the window manager's buttons beside it: a box
    // with a short text is otherwise so narrow that its title shows as "L...".
    const QFont titleFont = QApplication::font("QMdiSubWindowTitleBar");
    // For example, a title 60 px wide, a 20 px title-bar button and a 7 px average character give
    // 90 + 80 + 112 = 282 px.
    const int titleWidth = QFontMetrics(titleFont).horizontalAdvance(box.windowTitle()) * 3 / 2 +
                           box.style()->pixelMetric(QStyle::PM_TitleBarButtonSize) * 4 +
                           box.fontMetrics().averageCharWidth() * 16;
    if (auto* grid = qobject_cast<QGridLayout*>(box.layout()))
        grid->addItem(new QSpacerItem(titleWidth, 0, QSizePolicy::Minimum, QSizePolicy::Minimum), grid->rowCount(), 0,
                      1, grid->columnCount());
    const struct {
        QMessageBox::StandardButton button;
        const char* text;
    } keys[] = {{QMessageBox::Ok, "&OK"},           {QMessageBox::Yes, "&Yes"},
                {QMessageBox::No, "&No"},           {QMessageBox::Save, "&Save"},
                {QMessageBox::Discard, "&Discard"}, {QMessageBox::Cancel, "&Cancel"}};
    // box.button is null for buttons the box does not have, so only those present are relabelled.
    for (const auto& key : keys)
        if (QAbstractButton* button = box.button(key.button)) button->setText(QString::fromLatin1(key.text));
}

// The height is the document's line count rounded up and held between 1 and messageLinesMost_,
// plus the frame; a message of 3 wrapped lines with a limit of 2 gets 2 lines and a scroll bar.
void QtWindowLayer::fitMessageLine() {
    auto* line = qobject_cast<QPlainTextEdit*>(control(kMessageLine));
    if (line == nullptr) return;
    // The document's height counts its wrapped lines.
    const int lines =
        std::clamp(static_cast<int>(std::ceil(line->document()->size().height())), 1, messageLinesMost_);
    // Both frame edges, both document margins and 2 more pixels.
    const int frame = line->frameWidth() * 2 + static_cast<int>(line->document()->documentMargin() * 2) + 2;
    line->setFixedHeight(line->fontMetrics().lineSpacing() * lines + frame);
    // A scroll bar only for a message longer than the line may grow.
    line->setVerticalScrollBarPolicy(line->document()->size().height() > messageLinesMost_ ? Qt::ScrollBarAsNeeded
                                                                                          : Qt::ScrollBarAlwaysOff);
}

// The limit is held between 1 and kMessageLines, and the line is refitted at once.
void QtWindowLayer::setMessageLinesMost(int lines) {
    messageLinesMost_ = std::clamp(lines, 1, kMessageLines);
    fitMessageLine();
}

void QtWindowLayer::messageBox(const std::string& text) {
    QMessageBox box(QMessageBox::NoIcon, title(), fromBytes(text), QMessageBox::Ok,
                    owner_);
    makeReadable(box);
    box.exec();
}

bool QtWindowLayer::askYesNo(const std::string& text) {
    QMessageBox box(QMessageBox::Question, title(), fromBytes(text),
                    QMessageBox::Yes | QMessageBox::No, owner_);
    makeReadable(box);
    // No is the default, so Enter alone does not confirm.
    box.setDefaultButton(QMessageBox::No);
    return box.exec() == QMessageBox::Yes;
}

SaveAnswer QtWindowLayer::askSaveDiscardCancel(const std::string& text) {
    QMessageBox box(QMessageBox::Question, title(), fromBytes(text),
                    QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel, owner_);
    makeReadable(box);
    // Escape or closing the box falls to the default branch and gives Cancel.
    box.setDefaultButton(QMessageBox::Save);
    switch (box.exec()) {
        case QMessageBox::Save: return SaveAnswer::Save;
        case QMessageBox::Discard: return SaveAnswer::Discard;
        default: return SaveAnswer::Cancel;
    }
}

// The window stays usable during a run: the cursor says "working", not
// "wait".
void QtWindowLayer::beginBusyCursor() { QApplication::setOverrideCursor(Qt::BusyCursor); }

// restoreOverrideCursor undoes one setOverrideCursor, so each begin needs exactly one end.
void QtWindowLayer::endBusyCursor() { QApplication::restoreOverrideCursor(); }

void QtWindowLayer::setUpFileDialog(QFileDialog& dialog, const FileChooser& chooser) {
    const bool save = chooser.kind == FileChooser::Kind::Save;
    dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dialog.setFileMode(chooser.mustExist ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
    dialog.setOption(QFileDialog::DontConfirmOverwrite, !chooser.askBeforeOverwrite);
    QStringList filters;
    for (const auto& filter : parseFileFilter(chooser.filter)) filters << qtNameFilter(filter);
    dialog.setNameFilters(filters);
    dialog.setDefaultSuffix(fromBytes(chooser.defaultExtension));
    // The folder is decoded with Qt's file name encoding, the same one chooseFile uses to encode
    // the chosen path.
    if (!chooser.startFolder.empty()) dialog.setDirectory(QFile::decodeName(chooser.startFolder.c_str()));
    // A wildcard initial name is a pattern that the name filter already
    // applies; only a real name goes into the name field.
    const QString initial = fromBytes(chooser.initialName);
    if (!initial.isEmpty() && !initial.contains(QLatin1Char('*')) && !initial.contains(QLatin1Char('?')))
        dialog.selectFile(initial);
}

std::optional<std::string> QtWindowLayer::chooseFile(const FileChooser& chooser) {
    QFileDialog dialog(owner_);
    setUpFileDialog(dialog, chooser);
    // A cancelled dialog or an empty selection gives no path.
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    const QStringList files = dialog.selectedFiles();
    if (files.isEmpty()) return std::nullopt;
    const QByteArray path = QFile::encodeName(files.first());
    return std::string(path.constData(), std::size_t(path.size()));
}

void QtWindowLayer::setRunning(bool running) {
    // During a run the Process, file chooser buttons and both check boxes are disabled, the SQL
    // text becomes read-only and Cancel reads "Stop".
    for (int id : {kProcessButton, kSqlStatementsButton, kReportFileButton, kDatabaseButton, kManifestCheck, kPaperCheck})
        if (QWidget* w = control(id)) w->setEnabled(!running);
    if (auto* sql = qobject_cast<QPlainTextEdit*>(control(kSqlTextEdit))) sql->setReadOnly(running);
    if (auto* cancel = qobject_cast<QPushButton*>(control(kCancelButton))) {
        cancel->setText(QString::fromLatin1(running ? stopText() : cancelText()));
        if (!running) {
            // The second click of a double click on "Stop" must not land on
            // "Cancel". A focused "Stop" hands the focus to the grid, where a
            // second Enter does nothing (the next button might close).
            if (cancel->hasFocus() && grid_ != nullptr) grid_->setFocus();
            cancel->setEnabled(false);
            // The timer's context is the button, so the re-enable does not run if the button is
            // gone before the grace period ends.
            QTimer::singleShot(kSlipGraceMs, cancel, [cancel] { cancel->setEnabled(true); });
        }
    }
    // The callback runs after the controls are switched, so it sees them in their new state.
    if (runningChanged_) runningChanged_(running);
}

void QtWindowLayer::setCommandEnabled(int id, bool enabled) {
    const auto found = commands_.find(id);
    if (found != commands_.end() && found->second != nullptr) found->second->setEnabled(enabled);
}

// The timer is made once, parented to the dialog; later calls only replace the callback and
// restart it, and each tick reads onTick_ when it fires.
void QtWindowLayer::startProgressTimer(std::function<void()> onTick) {
    onTick_ = std::move(onTick);
    if (timer_ == nullptr) {
        timer_ = new QTimer(owner_);
        timer_->setInterval(kProgressIntervalMs);
        QObject::connect(timer_, &QTimer::timeout, owner_, [this] {
            if (onTick_) onTick_();
        });
    }
    timer_->start();
}

void QtWindowLayer::stopProgressTimer() {
    if (timer_ != nullptr) timer_->stop();
    // Clearing the callback releases what it captured; a timeout already queued finds it empty and
    // does nothing.
    onTick_ = nullptr;
}

void QtWindowLayer::postToWindowThread(std::function<void()> task) {
    // Queued to the dialog: runs in its thread's event loop, and is dropped
    // if the dialog is gone by then.
    QMetaObject::invokeMethod(owner_, std::move(task), Qt::QueuedConnection);
}

// The new model is parented to the grid; setModel replaces the grid's selection model without
// deleting it, so the old one is deleted here, after the grid no longer uses it.
void QtWindowLayer::showReport(std::shared_ptr<ReportReader> report, long totalRows) {
    if (grid_ == nullptr) return;
    auto* model = new ReportTableModel(std::move(report), totalRows, grid_);
    QItemSelectionModel* oldSelection = grid_->selectionModel();
    grid_->setModel(model);
    delete oldSelection;
    delete model_;
    model_ = model;
    // Whenever the model adds rows, the "showing R of N" line is refreshed.
    QObject::connect(model, &QAbstractItemModel::rowsInserted, grid_, [this] { updateRowCount(); });
    grid_->fitColumns();
    if (chart_ != nullptr) chart_->setModel(model);
    updateRowCount();
    if (reportShown_) reportShown_();
}

// The grid and chart drop the model before it and the old selection model are deleted.
void QtWindowLayer::clearReport() {
    if (grid_ == nullptr) return;
    QItemSelectionModel* oldSelection = grid_->selectionModel();
    grid_->setModel(nullptr);
    if (chart_ != nullptr) chart_->setModel(nullptr);
    delete oldSelection;
    delete model_;
    model_ = nullptr;
    updateRowCount();
}

void QtWindowLayer::updateRowCount() {
    if (rowCount_ == nullptr) return;
    rowCount_->setText(model_ != nullptr ? model_->countText() : QString());
    // No report, no line: it leaves no empty band above the status row.
    rowCount_->setVisible(model_ != nullptr && rowCountShown_);
}

void QtWindowLayer::showRowCount(bool shown) {
    rowCountShown_ = shown;
    updateRowCount();
}

void QtWindowLayer::closeDialog(int result) {
    // Only kFinishedButton closes as Accepted; any other result closes as Rejected.
    owner_->done(result == kFinishedButton ? QDialog::Accepted : QDialog::Rejected);
}

}  // namespace ledgrix
