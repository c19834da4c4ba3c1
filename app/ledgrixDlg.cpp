#include "app/ledgrixDlg.h"

#include <algorithm>

#include <QAction>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QFontDatabase>
#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QVBoxLayout>
#include <QKeyEvent>
#include <QFontMetrics>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSettings>
#include <QTabBar>
#include <QTabWidget>

#include "app/report_chart.h"
#include "app/report_grid.h"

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
    // maximise boxes; it can be resized, down to the template's size.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint);
    setWindowTitle(QString::fromLatin1(kCaption));
    setWindowIcon(applicationIcon());
    setFont(templateFont(9));
    baseUnits_ = fontBaseUnits(font());
    const DialogBaseUnits& du = baseUnits_;
    auto dx = [&](int units) { return horizontalPixels(units, du); };
    auto dy = [&](int units) { return verticalPixels(units, du); };

    auto named = [](QWidget* w, int id) {
        w->setObjectName(QStringLiteral("control%1").arg(id));
        return w;
    };
    // Buttons keep the template's size, or what their text needs if more.
    auto button = [&](int id, const char* text, int width) {
        auto* b = new QPushButton(QString::fromLatin1(text), this);
        named(b, id);
        const int textWidth = b->fontMetrics().horizontalAdvance(b->text().remove(QLatin1Char('&'))) + dx(6);
        b->setFixedSize(std::max(dx(width), textWidth), dy(15));
        layer_.addControl(id, b);
        return b;
    };
    auto lineEdit = [&](int id, bool tabStop) {
        auto* e = new QLineEdit(this);
        named(e, id);
        e->setMinimumHeight(dy(14));
        if (!tabStop) e->setFocusPolicy(Qt::ClickFocus);
        e->installEventFilter(this);  // Enter moves the focus on
        layer_.addControl(id, e);
        return e;
    };

    // The controls in template order, which is also the tab order.
    QPushButton* finished = button(kFinishedButton, "&Finished", 39);
    finished->setDefault(true);
    QPushButton* cancel = button(kCancelButton, QtWindowLayer::cancelText(), 36);
    QPushButton* sqlButton = button(kSqlStatementsButton, "&SQL Statements", 68);
    QLineEdit* sqlFile = lineEdit(kSqlFileNameEdit, false);
    QPushButton* reportButton = button(kReportFileButton, "&Report File", 68);
    QLineEdit* reportName = lineEdit(kReportNameEdit, true);
    QPushButton* process = button(kProcessButton, "&Process", 39);
    views_ = new QTabWidget(this);
    views_->setObjectName(QStringLiteral("reportViews"));
    views_->setDocumentMode(true);
    // The tabs are switched with the mouse, their access keys or Ctrl+Tab;
    // the tab stops stay the template's.
    views_->tabBar()->setFocusPolicy(Qt::NoFocus);
    views_->setMinimumHeight(dy(50));
    grid_ = new ReportGrid(views_);
    named(grid_, kResultsEdit);
    layer_.addControl(kResultsEdit, grid_);
    chart_ = new ReportChart(views_);
    chart_->setObjectName(QStringLiteral("reportChart"));
    views_->addTab(grid_, QStringLiteral("&Grid"));
    views_->addTab(chart_, QStringLiteral("C&hart"));
    auto* maker = new QLabel(QString::fromLatin1(kMakerAddress), this);
    maker->setObjectName(QStringLiteral("makerText"));
    maker->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    maker->setAlignment(Qt::AlignCenter);
    maker->setMinimumSize(dx(80), dy(15));
    maker->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    QPushButton* databaseButton = button(kDatabaseButton, "&DataBase", 68);
    auto* sqlText = new QPlainTextEdit(this);
    named(sqlText, kSqlTextEdit);
    sqlText->setTabChangesFocus(true);
    sqlText->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    sqlText->setLineWrapMode(QPlainTextEdit::NoWrap);
    sqlText->setMinimumHeight(dy(40));
    layer_.addControl(kSqlTextEdit, sqlText);
    QLineEdit* databaseName = lineEdit(kDatabaseNameEdit, true);
    auto* statusLabel = new QLabel(QStringLiteral("Status"), this);
    statusLabel->setObjectName(QStringLiteral("statusLabel"));
    QLineEdit* status = lineEdit(kStatusEdit, true);
    status->setMinimumWidth(dx(61));
    // The message line: the whole message, wrapped, selectable and copyable.
    auto* message = new QPlainTextEdit(this);
    named(message, kMessageLine);
    message->setReadOnly(true);
    message->setTabChangesFocus(true);
    message->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    message->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    message->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    message->document()->setDocumentMargin(2);
    layer_.addControl(kMessageLine, message);
    // Runs write a manifest beside the report (REPORT.manifest.json).
    auto* manifest = new QCheckBox(QStringLiteral("Write a &manifest"), this);
    named(manifest, kManifestCheck);
    manifest->setToolTip(QStringLiteral("Each run writes REPORT.manifest.json: the run's engine, times, status and "
                                        "statements, with the size and SHA-256 of every file it read or wrote"));
    // Outside the tab order, as the template's controls keep it: reached by
    // its access key (Alt+M) or the mouse.
    manifest->setFocusPolicy(Qt::ClickFocus);
    layer_.addControl(kManifestCheck, manifest);
    // Runs write a working paper beside the report (REPORT.paper.html).
    auto* paper = new QCheckBox(QStringLiteral("Write a &working paper"), this);
    named(paper, kPaperCheck);
    paper->setToolTip(QStringLiteral("Each run writes REPORT.paper.html: one self-contained page with the run's "
                                     "facts and hashes, each statement's rows and digit charts, and a sign-off block"));
    paper->setFocusPolicy(Qt::ClickFocus);
    layer_.addControl(kPaperCheck, paper);
    rowCount_ = new QLabel(this);
    rowCount_->setObjectName(QStringLiteral("rowCountLine"));
    rowCount_->setVisible(false);
    layer_.setGrid(grid_, rowCount_, chart_);
    layer_.fitMessageLine();

    // Rows: the three files, the SQL text (with the manifest's check box
    // beside it), the grid and its count, the status row with the buttons,
    // the message line.
    auto* rows = new QGridLayout(this);
    rows->setContentsMargins(dx(7), dy(7), dx(7), dy(7));
    rows->setHorizontalSpacing(dx(4));
    rows->setVerticalSpacing(dy(4));
    rows->addWidget(sqlButton, 0, 0);
    rows->addWidget(sqlFile, 0, 1);
    rows->addWidget(reportButton, 1, 0);
    rows->addWidget(reportName, 1, 1);
    rows->addWidget(databaseButton, 2, 0);
    rows->addWidget(databaseName, 2, 1);
    rows->addWidget(sqlText, 3, 1);
    // Under the file buttons, beside the SQL text: the status row has no
    // room left for it.
    auto* checks = new QVBoxLayout;
    checks->setSpacing(dy(2));
    checks->addWidget(manifest);
    checks->addWidget(paper);
    checks->addStretch(1);
    rows->addLayout(checks, 3, 0);
    rows->addWidget(views_, 4, 0, 1, 2);
    rows->addWidget(rowCount_, 5, 0, 1, 2);
    auto* bottom = new QHBoxLayout;
    bottom->setSpacing(dx(4));
    bottom->addWidget(statusLabel);
    bottom->addWidget(status, 1);
    bottom->addWidget(maker);
    bottom->addWidget(process);
    bottom->addWidget(cancel);
    bottom->addWidget(finished);
    rows->addLayout(bottom, 6, 0, 1, 2);
    rows->addWidget(message, 7, 0, 1, 2);
    rows->setRowStretch(3, 2);
    rows->setRowStretch(4, 3);
    rows->setColumnStretch(1, 1);

    const QSize size = templateSize();
    setMinimumSize(size);
    const QSize kept = layer_.settings().value(QStringLiteral("window/size")).toSize();
    resize(kept.isValid() ? kept.expandedTo(size) : size);

    const QList<QWidget*> order = {finished, cancel,  sqlButton,      sqlFile, reportButton, reportName, process,
                                   grid_,    databaseButton, sqlText, databaseName, status,  message};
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
    processAction_ = new QAction(QStringLiteral("Process"), this);
    processAction_->setShortcuts({QKeySequence(Qt::Key_F5), QKeySequence(Qt::CTRL | Qt::Key_Return),
                                  QKeySequence(Qt::CTRL | Qt::Key_Enter)});
    connect(processAction_, &QAction::triggered, this, [this] {
        if (control(kProcessButton)->isEnabled()) command(kProcessButton);
    });
    addAction(saveSqlAction_);
    addAction(aboutAction_);
    addAction(processAction_);

    layer_.onRunningChanged([this](bool running) {
        if (running)
            emit runStarted();
        else
            emit runFinished();
    });
    layer_.onReportShown([this] { emit reportShown(); });
    // What the grid and the chart have to say goes to the message line.
    auto say = [this](const QString& text) {
        const QByteArray bytes = text.toUtf8();
        layer_.setControlText(kMessageLine, std::string(bytes.constData(), std::size_t(bytes.size())));
    };
    connect(grid_, &ReportGrid::notice, this, say);
    connect(chart_, &ReportChart::notice, this, say);

    // The controls start from the (empty) fields; the first tab stop,
    // "Finished", has the focus.
    workflow_.open();
    finished->setFocus();
}

QSize LedgrixDlg::templateSize() const {
    const PixelRect r = dialogRect(0, 0, 339, 271, baseUnits_);
    return {r.width, r.height};
}

void LedgrixDlg::command(int id) { workflow_.command(id); }

void LedgrixDlg::accept() { workflow_.requestClose(kFinishedButton); }

void LedgrixDlg::done(int result) {
    layer_.settings().setValue(QStringLiteral("window/size"), size());
    QDialog::done(result);
}

void LedgrixDlg::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    layer_.fitMessageLine();  // the message wraps anew
}

void LedgrixDlg::keyPressEvent(QKeyEvent* event) {
    // Enter in the report's views or the message line is not "Finished".
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    QWidget* focus = focusWidget();
    if (enter && focus != nullptr &&
        (views_->isAncestorOf(focus) || focus == views_ || focus == control(kMessageLine))) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void LedgrixDlg::reject() { workflow_.cancel(); }

void LedgrixDlg::closeEvent(QCloseEvent* event) {
    // The close box: the workflow asks what it must (a run going on, unsaved
    // SQL text) and closes the dialog itself when it may.
    event->ignore();
    workflow_.requestClose(kCancelButton);
    if (!isVisible()) event->accept();
}

bool LedgrixDlg::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
        if (enter && key->modifiers() == Qt::NoModifier) {
            if (watched == control(kSqlFileNameEdit)) workflow_.loadTypedSqlFile();
            focusNextChild();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void LedgrixDlg::showAbout() {
    AboutDlg about(this);
    about.exec();
}

QMenu* LedgrixDlg::createContextMenu(QWidget* parent) {
    auto* menu = new QMenu(parent);
    menu->addAction(saveSqlAction_);
    QMenu* recent = menu->addMenu(QStringLiteral("&Recent SQL Statements"));
    recent->setObjectName(QStringLiteral("recentSqlMenu"));
    for (const std::string& path : workflow_.recentSqlFiles()) {
        QAction* open = recent->addAction(QString::fromUtf8(path.data(), qsizetype(path.size())));
        open->setEnabled(!workflow_.running());
        connect(open, &QAction::triggered, this, [this, path] { workflow_.openRecentSqlFile(path); });
    }
    recent->setEnabled(!recent->isEmpty());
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
