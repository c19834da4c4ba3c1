#include "app/ledgrixDlg.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QFontMetrics>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>

namespace ledgrix {

namespace {

constexpr const char* kCaption = "Tessaro v 1.0";
constexpr const char* kAboutMenuText = "&About Ledgrix...";  // string 101
constexpr const char* kSaveMenuText = "&Save SQL Statements";
constexpr const char* kMakerAddress = "Ledgrix project";

// The template's font: Arial, or the metric-compatible Liberation Sans.
QFont templateFont(int points) {
    QFont font;
    font.setFamilies({QStringLiteral("Arial"), QStringLiteral("Liberation Sans")});
    font.setStyleHint(QFont::SansSerif);
    font.setPointSize(points);
    return font;
}

void place(QWidget* widget, int x, int y, int width, int height, DialogBaseUnits base) {
    const PixelRect r = dialogRect(x, y, width, height, base);
    widget->setGeometry(r.x, r.y, r.width, r.height);
}

}  // namespace

QIcon applicationIcon() {
    // The scalable drawing where Qt can read SVG; otherwise the renderings
    // of the same drawing at the usual sizes.
    if (QImageReader::supportedImageFormats().contains("svg"))
        return QIcon(QStringLiteral(":/ledgrix/ledgrix.svg"));
    QIcon icon;
    for (int size : {16, 24, 32, 48, 64, 128, 256})
        icon.addFile(QStringLiteral(":/ledgrix/ledgrix-%1.png").arg(size), QSize(size, size));
    return icon;
}

DialogBaseUnits fontBaseUnits(const QFont& font) {
    const QFontMetrics metrics(font);
    return dialogBaseUnits(
        metrics.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz")),
        metrics.height());
}

LedgrixDlg::LedgrixDlg(QWidget* parent, BatchRunner runner)
    : QDialog(parent), layer_(this), workflow_(layer_, std::move(runner)) {
    // An application window with caption, system menu, minimise and
    // maximise boxes and a fixed size.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint);
    setWindowTitle(QString::fromLatin1(kCaption));
    setWindowIcon(applicationIcon());
    setFont(templateFont(9));
    baseUnits_ = fontBaseUnits(font());
    const DialogBaseUnits& du = baseUnits_;
    const PixelRect size = dialogRect(0, 0, 339, 271, du);
    setFixedSize(size.width, size.height);

    auto button = [&](int id, const char* text, int x, int y, int w, int h) {
        auto* b = new QPushButton(QString::fromLatin1(text), this);
        b->setObjectName(QStringLiteral("control%1").arg(id));
        place(b, x, y, w, h, du);
        layer_.addControl(id, b);
        return b;
    };
    auto lineEdit = [&](int id, int x, int y, int w, int h, bool tabStop) {
        auto* e = new QLineEdit(this);
        e->setObjectName(QStringLiteral("control%1").arg(id));
        place(e, x, y, w, h, du);
        if (!tabStop) e->setFocusPolicy(Qt::ClickFocus);
        layer_.addControl(id, e);
        return e;
    };
    auto textEdit = [&](int id, int x, int y, int w, int h) {
        auto* e = new QPlainTextEdit(this);
        e->setObjectName(QStringLiteral("control%1").arg(id));
        place(e, x, y, w, h, du);
        e->setTabChangesFocus(true);
        layer_.addControl(id, e);
        return e;
    };

    // The controls in template order, which is also the tab order.
    QPushButton* finished = button(kFinishedButton, "Finished", 286, 245, 39, 15);
    finished->setDefault(true);
    QPushButton* cancel = button(kCancelButton, "Cancel", 247, 244, 36, 15);
    QPushButton* sqlButton = button(kSqlStatementsButton, "SQL Statements", 23, 13, 68, 16);
    QLineEdit* sqlFile = lineEdit(kSqlFileNameEdit, 98, 13, 220, 15, false);
    QPushButton* reportButton = button(kReportFileButton, "Report File", 23, 34, 68, 15);
    QLineEdit* reportName = lineEdit(kReportNameEdit, 98, 34, 220, 16, true);
    QPushButton* process = button(kProcessButton, "Process", 203, 244, 39, 15);
    QPlainTextEdit* results = textEdit(kResultsEdit, 20, 159, 302, 80);
    results->setReadOnly(true);
    results->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    results->setFocusPolicy(Qt::StrongFocus);
    results->setLineWrapMode(QPlainTextEdit::NoWrap);
    results->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    results->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    auto* maker = new QLabel(QString::fromLatin1(kMakerAddress), this);
    maker->setObjectName(QStringLiteral("makerText"));
    maker->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    maker->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    place(maker, 115, 245, 80, 15, du);
    QPushButton* databaseButton = button(kDatabaseButton, "DataBase", 23, 61, 68, 15);
    QPlainTextEdit* sqlText = textEdit(kSqlTextEdit, 97, 82, 221, 72);
    sqlText->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    sqlText->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    sqlText->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    QLineEdit* databaseName = lineEdit(kDatabaseNameEdit, 98, 61, 221, 16, true);
    auto* statusLabel = new QLabel(QStringLiteral("Status"), this);
    statusLabel->setObjectName(QStringLiteral("statusLabel"));
    statusLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    place(statusLabel, 19, 245, 26, 13, du);
    QLineEdit* status = lineEdit(kStatusEdit, 47, 245, 61, 15, true);

    const QList<QWidget*> order = {finished, cancel,  sqlButton, sqlFile,        reportButton, reportName,
                                   process,  results, databaseButton, sqlText, databaseName, status};
    for (qsizetype i = 0; i + 1 < order.size(); ++i) setTabOrder(order[i], order[i + 1]);

    connect(finished, &QPushButton::clicked, this, &LedgrixDlg::accept);
    connect(cancel, &QPushButton::clicked, this, &LedgrixDlg::reject);
    for (int id : {kSqlStatementsButton, kReportFileButton, kProcessButton, kDatabaseButton}) {
        auto* b = static_cast<QPushButton*>(control(id));
        connect(b, &QPushButton::clicked, this, [this, id] { command(id); });
    }

    saveSqlAction_ = new QAction(QString::fromLatin1(kSaveMenuText), this);
    saveSqlAction_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_S));
    connect(saveSqlAction_, &QAction::triggered, this, [this] { command(kSaveSqlCommand); });
    aboutAction_ = new QAction(QString::fromLatin1(kAboutMenuText), this);
    aboutAction_->setShortcut(QKeySequence(Qt::Key_F1));
    connect(aboutAction_, &QAction::triggered, this, &LedgrixDlg::showAbout);
    addAction(saveSqlAction_);
    addAction(aboutAction_);

    // The controls start from the (empty) fields; the first tab stop,
    // "Finished", has the focus.
    workflow_.open();
    finished->setFocus();
}

void LedgrixDlg::command(int id) { workflow_.command(id); }

void LedgrixDlg::accept() {
    workflow_.finish();
    QDialog::accept();
}

void LedgrixDlg::showAbout() {
    AboutDlg about(this);
    about.exec();
}

QMenu* LedgrixDlg::createContextMenu(QWidget* parent) {
    auto* menu = new QMenu(parent);
    menu->addAction(saveSqlAction_);
    menu->addSeparator();
    menu->addAction(aboutAction_);
    return menu;
}

void LedgrixDlg::contextMenuEvent(QContextMenuEvent* event) {
    QMenu* menu = createContextMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->exec(event->globalPos());
    event->accept();
}

AboutDlg::AboutDlg(QWidget* parent) : QDialog(parent) {
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint);
    setWindowTitle(QStringLiteral("About Ledgrix"));
    setWindowIcon(applicationIcon());
    setFont(templateFont(8));
    const DialogBaseUnits du = fontBaseUnits(font());
    const PixelRect size = dialogRect(0, 0, 235, 94, du);
    setFixedSize(size.width, size.height);

    auto* icon = new QLabel(this);
    icon->setObjectName(QStringLiteral("aboutIcon"));
    const PixelRect iconRect = dialogRect(11, 17, 21, 20, du);
    const int side = std::min(iconRect.width, iconRect.height);
    icon->setPixmap(applicationIcon().pixmap(QSize(side, side)));
    icon->setGeometry(iconRect.x, iconRect.y, iconRect.width, iconRect.height);
    icon->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    auto label = [&](const char* name, const QString& text, int x, int y, int w, int h) {
        auto* l = new QLabel(text, this);
        l->setObjectName(QString::fromLatin1(name));
        l->setTextFormat(Qt::PlainText);
        l->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        l->setWordWrap(true);
        place(l, x, y, w, h, du);
        return l;
    };
    label("versionText", QStringLiteral("Ledgrix Version 1.0"), 40, 10, 119, 8)->setWordWrap(false);
    label("makerText", QStringLiteral("The Ledgrix developers, 2026"), 40, 22, 67, 24);
    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setObjectName(QStringLiteral("control1"));
    ok->setDefault(true);
    place(ok, 178, 7, 50, 14, du);
    connect(ok, &QPushButton::clicked, this, &AboutDlg::accept);
    label("aboutParagraph",
          QStringLiteral("Further discussion, articles and examples on testing data for compliance "
                         "with Benford's law come with Ledgrix: see its README and examples."),
          38, 49, 171, 32);
    ok->setFocus();
}

}  // namespace ledgrix
