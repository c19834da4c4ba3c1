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
#include <QGuiApplication>
#include <QScreen>
#include <QScrollBar>
#include <QSplitter>
#include <QStyle>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>

#include "app/report_chart.h"
#include "app/report_grid.h"
#include "app/window_geometry.h"

namespace ledgrix {

namespace {

constexpr const char* kCaption = "Tessaro v 1.0";
constexpr const char* kAboutMenuText = "&About Ledgrix...";  // string 101
constexpr const char* kSaveMenuText = "&Save SQL Statements";
constexpr const char* kSavePaperMenuText = "Save &Working Paper...";
constexpr const char* kMakerAddress = "Ledgrix project";

// The template's font: Arial, or the metric-compatible Liberation Sans.
QFont templateFont(int points) {
    QFont font;
    font.setFamilies({QStringLiteral("Arial"), QStringLiteral("Liberation Sans")});
    font.setStyleHint(QFont::SansSerif);
    font.setPointSize(points);
    return font;
}

// A fixed-pitch family asked for by name (the one the install script
// installs first, then DejaVu's), the style hint only after them: what the
// generic "monospace" resolves to differs between machines, and is not
// always a font marked fixed-pitch.
QFont sqlTextFont() {
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setFamilies({QStringLiteral("Liberation Mono"), QStringLiteral("DejaVu Sans Mono")});
    font.setStyleHint(QFont::Monospace, QFont::PreferDefault);
    font.setFixedPitch(true);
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
    sqlText->setFont(sqlTextFont());
    sqlText->setLineWrapMode(QPlainTextEdit::NoWrap);
    // Two lines at least, with the scroll bar: the chart may take the rest.
    sqlText->setMinimumHeight(sqlText->fontMetrics().lineSpacing() * 2 + sqlText->frameWidth() * 2 +
                              sqlText->horizontalScrollBar()->sizeHint().height() + 8);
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
    // The SQL text (with the manifest's and the paper's check boxes beside it, under the file
    // buttons: the status row has no room left for it) and the report's
    // views share a splitter: either takes room from the other.
    splitter_ = new QSplitter(Qt::Vertical, this);
    splitter_->setObjectName(QStringLiteral("sqlViewsSplitter"));
    auto* sqlPane = new QWidget(splitter_);
    auto* sqlRow = new QHBoxLayout(sqlPane);
    sqlRow->setContentsMargins(0, 0, 0, dy(2));
    sqlRow->setSpacing(dx(4));
    manifest->setFixedWidth(sqlButton->width());
    auto* checks = new QVBoxLayout;
    checks->setSpacing(dy(2));
    checks->addWidget(manifest);
    checks->addWidget(paper);
    checks->addStretch(1);
    sqlRow->addLayout(checks);
    sqlRow->addWidget(sqlText, 1);
    splitter_->addWidget(sqlPane);
    splitter_->addWidget(views_);
    // The SQL text folds away when the chart needs its room (dragging the
    // handle down brings it back); the views never do.
    splitter_->setCollapsible(0, true);
    splitter_->setCollapsible(1, false);
    // The chart's export buttons stand beside the tabs, where they take no
    // height from the plot; they are shown with the chart.
    views_->setCornerWidget(chart_->exportButtons(), Qt::TopRightCorner);
    chart_->exportButtons()->setVisible(false);
    splitter_->setStretchFactor(0, 2);
    splitter_->setStretchFactor(1, 3);
    rows->addWidget(splitter_, 3, 0, 1, 2);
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
    rows->setRowStretch(3, 1);
    rows->setColumnStretch(1, 1);

    placeOnScreen();
    const QByteArray splitterState = layer_.settings().value(QStringLiteral("window/splitter")).toByteArray();
    if (!splitterState.isEmpty()) splitter_->restoreState(splitterState);
    // The chart takes from the SQL text the room its plot needs.
    // Once the chart is laid out, so that its frame around the plot is known.
    // The grid's row count is the grid's: the chart says itself when it
    // draws fewer rows than the report has.
    connect(views_, &QTabWidget::currentChanged, this, [this] {
        const bool chart = views_->currentWidget() == chart_;
        // The SQL text's room as it was, before the row count's line goes.
        if (chart && !sizesBeforeChart_) sizesBeforeChart_ = splitter_->sizes();
        chart_->exportButtons()->setVisible(chart);
        layer_.showRowCount(!chart);
        if (!chart) giveSqlTextBack();
        QTimer::singleShot(0, this, [this] { giveChartRoom(); });
    });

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
    // The last run's working paper (point 18 of the workflow); the workflow
    // enables it.
    savePaperAction_ = new QAction(QString::fromLatin1(kSavePaperMenuText), this);
    savePaperAction_->setObjectName(QStringLiteral("savePaperAction"));
    savePaperAction_->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_P));
    savePaperAction_->setEnabled(false);
    connect(savePaperAction_, &QAction::triggered, this, [this] { command(kSavePaperCommand); });
    layer_.addCommand(kSavePaperCommand, savePaperAction_);
    addAction(saveSqlAction_);
    addAction(savePaperAction_);
    addAction(aboutAction_);
    addAction(processAction_);

    layer_.onRunningChanged([this](bool running) {
        if (running)
            emit runStarted();
        else
            emit runFinished();
    });
    layer_.onReportShown([this] {
        // The chart's title names the data the report came from.
        const QString database = QString::fromUtf8(layer_.controlText(kDatabaseNameEdit).c_str());
        const std::string sql = layer_.controlText(kSqlTextEdit);
        chart_->setSource(database, QString::fromUtf8(sql.data(), qsizetype(sql.size())));
        QTimer::singleShot(0, this, [this] { giveChartRoom(); });
        emit reportShown();
    });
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

void LedgrixDlg::keepOnScreen() {
    if (windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen)) return;
    const QScreen* where = screen();
    if (where == nullptr) return;
    const QRect area = where->availableGeometry();
    QRect frame = frameGeometry();
    if (area.contains(frame)) return;
    // Too high with its frame (the window manager's frame may be larger
    // than the estimate it was fitted with): shortened.
    if (frame.height() > area.height()) {
        resize(width(), std::max(minimumHeight(), height() - (frame.height() - area.height())));
        frame = frameGeometry();
    }
    if (frame.width() > area.width()) {
        resize(std::max(minimumWidth(), width() - (frame.width() - area.width())), height());
        frame = frameGeometry();
    }
    if (frame.bottom() > area.bottom()) frame.moveBottom(area.bottom());
    if (frame.right() > area.right()) frame.moveRight(area.right());
    if (frame.top() < area.top()) frame.moveTop(area.top());
    if (frame.left() < area.left()) frame.moveLeft(area.left());
    move(frame.topLeft());
}

void LedgrixDlg::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Once the window manager has framed and placed the window.
    QTimer::singleShot(kSettleMs, this, [this] { keepOnScreen(); });
}

void LedgrixDlg::placeOnScreen() {
    QSettings& settings = layer_.settings();
    const QSize kept = settings.value(QStringLiteral("window/size")).toSize();
    const bool maximized = settings.value(QStringLiteral("window/maximized")).toBool();
    const QSize minimum = templateSize();
    const QScreen* where = screen() != nullptr ? screen() : QGuiApplication::primaryScreen();
    const QRect area = where != nullptr ? where->availableGeometry() : QRect(0, 0, minimum.width(), minimum.height());
    // The window manager's frame, as the style draws one.
    const int border = style()->pixelMetric(QStyle::PM_MdiSubWindowFrameWidth, nullptr, this);
    const int titleBar = style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, this);
    const WindowSize frame{2 * border, titleBar + 2 * border};
    const ScreenRect fitted =
        fitWindow({kept.isValid() ? kept.width() : 0, kept.isValid() ? kept.height() : 0},
                  {minimum.width(), minimum.height()}, {area.x(), area.y(), area.width(), area.height()}, frame);
    // A screen smaller than the opening size: the minimum gives way.
    setMinimumSize(minimum.boundedTo(QSize(fitted.width, fitted.height)));
    setGeometry(fitted.x, fitted.y, fitted.width, fitted.height);
    normalSize_ = size();
    if (maximized) setWindowState(windowState() | Qt::WindowMaximized);
}

int LedgrixDlg::chartRoomNeeded() const {
    // The plot's least height, with what the chart draws around it (title,
    // axis labels and title, legend), its tool row, note and the tab bar.
    return ReportChart::kLeastPlotHeight + chart_->frameAllowance() + views_->tabBar()->sizeHint().height();
}

void LedgrixDlg::giveChartRoom() {
    if (givingChartRoom_ || views_->currentWidget() != chart_ || !isVisible()) return;
    const QList<int> sizes = splitter_->sizes();
    const int needed = chartRoomNeeded();
    if (sizes.size() != 2 || sizes[1] >= needed) return;
    givingChartRoom_ = true;
    // From the SQL text, down to its least height; when even that leaves
    // the plot too low, the SQL text folds away. The window keeps its size.
    const int total = sizes[0] + sizes[1];
    const int least = splitter_->widget(0)->minimumSizeHint().height();
    const int sqlHeight = total - needed >= least ? total - needed : 0;
    if (!sizesBeforeChart_) sizesBeforeChart_ = sizes;
    splitter_->setSizes({sqlHeight, total - sqlHeight});
    // Still too low: the message line keeps kChartMessageLines lines, its
    // scroll bar reaching the rest, until the grid is shown again.
    if (total < needed) {
        layer_.setMessageLinesMost(kChartMessageLines);
        if (layout() != nullptr) layout()->activate();
        const QList<int> grown = splitter_->sizes();
        if (grown.size() == 2 && grown[0] > 0 && grown[0] + grown[1] - needed < least)
            splitter_->setSizes({0, grown[0] + grown[1]});
    }
    sizesGivenToChart_ = splitter_->sizes();
    givingChartRoom_ = false;
}

void LedgrixDlg::giveSqlTextBack() {
    // Only what the chart took, and only while the handle stayed where the
    // chart put it: a place the user chose since is kept.
    // (The views' height follows the window's and the message line's.)
    const bool untouched = sizesBeforeChart_ && splitter_->sizes().value(0) == sizesGivenToChart_.value(0);
    layer_.setMessageLinesMost(QtWindowLayer::kMessageLines);
    if (layout() != nullptr) layout()->activate();
    if (untouched) {
        const QList<int> before = *sizesBeforeChart_;
        const int total = splitter_->sizes().value(0) + splitter_->sizes().value(1);
        const int sql = std::min(before.value(0), total);
        splitter_->setSizes({sql, total - sql});
    }
    sizesBeforeChart_.reset();
    sizesGivenToChart_.clear();
}

QSize LedgrixDlg::templateSize() const {
    const PixelRect r = dialogRect(0, 0, 339, 271, baseUnits_);
    return {r.width, r.height};
}

void LedgrixDlg::command(int id) { workflow_.command(id); }

void LedgrixDlg::accept() { workflow_.requestClose(kFinishedButton); }

void LedgrixDlg::done(int result) {
    const bool maximized = isMaximized() || isFullScreen();
    const QSize normal = normalGeometry().isValid() && maximized ? normalGeometry().size() : normalSize_;
    const KeptPlacement kept =
        placementToKeep({width(), height()}, {normal.width(), normal.height()}, maximized);
    QSettings& settings = layer_.settings();
    settings.setValue(QStringLiteral("window/size"), QSize(kept.size.width, kept.size.height));
    settings.setValue(QStringLiteral("window/maximized"), kept.maximized);
    // The SQL text's room as the user left it, not as the chart took it.
    giveSqlTextBack();
    settings.setValue(QStringLiteral("window/splitter"), splitter_->saveState());
    QDialog::done(result);
}

void LedgrixDlg::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    // The normal size, kept apart from a maximised or full-screen one.
    if (!(windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen))) normalSize_ = size();
    layer_.fitMessageLine();  // the message wraps anew
    giveChartRoom();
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
    menu->addAction(savePaperAction_);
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
