#include "app/qt_window_layer.h"

#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QStringList>

#include "app/file_filter.h"

namespace ledgrix {

namespace {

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
    if (patterns.isEmpty() || display.endsWith(tail)) return display;
    return display + QLatin1Char(' ') + tail;
}

}  // namespace

QWidget* QtWindowLayer::control(int id) const {
    const auto found = controls_.find(id);
    return found == controls_.end() ? nullptr : found->second;
}

std::string QtWindowLayer::controlText(int id) {
    QWidget* widget = control(id);
    if (auto* line = qobject_cast<QLineEdit*>(widget)) return toBytes(line->text());
    if (auto* text = qobject_cast<QPlainTextEdit*>(widget)) {
        QString plain = text->toPlainText();
        plain.replace(QLatin1Char('\n'), QLatin1String("\r\n"));
        return toBytes(plain);
    }
    return {};
}

void QtWindowLayer::setControlText(int id, const std::string& text) {
    QWidget* widget = control(id);
    if (auto* line = qobject_cast<QLineEdit*>(widget)) {
        line->setText(fromBytes(text));
        line->setCursorPosition(0);
    } else if (auto* edit = qobject_cast<QPlainTextEdit*>(widget)) {
        // CR LF and a lone LF both end a line in QPlainTextEdit.
        edit->setPlainText(fromBytes(text));
    }
}

void QtWindowLayer::messageBox(const std::string& text) {
    QMessageBox box(QMessageBox::NoIcon, QCoreApplication::applicationName(), fromBytes(text),
                    QMessageBox::Ok, owner_);
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

void QtWindowLayer::beginBusyCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }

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
    // A wildcard initial name is a pattern that the name filter already
    // applies; only a real name goes into the name field.
    const QString initial = fromBytes(chooser.initialName);
    if (!initial.isEmpty() && !initial.contains(QLatin1Char('*')) && !initial.contains(QLatin1Char('?')))
        dialog.selectFile(initial);
}

std::optional<std::string> QtWindowLayer::chooseFile(const FileChooser& chooser) {
    QFileDialog dialog(owner_);
    setUpFileDialog(dialog, chooser);
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    const QStringList files = dialog.selectedFiles();
    if (files.isEmpty()) return std::nullopt;
    const QByteArray path = QFile::encodeName(files.first());
    return std::string(path.constData(), std::size_t(path.size()));
}

}  // namespace ledgrix
