/*
 * Draws a report's rows as a chart beside the grid and exports it as an SVG or PNG file. setModel
 * attaches a ReportTableModel; readModel copies at most kMostRows rows and works out the digit
 * table and the numeric columns; fillChoices then fills the "Labels" box and the "Values" menu.
 * When digitTableOf finds a digit table, rebuild draws a digit-test chart; otherwise it draws bars
 * or lines of the ticked columns. The stale_ flag defers the re-read and redraw until the widget
 * is shown or exported. Exports build a separate chart at a fixed page size in a scene of their
 * own, so the view is left as it is.
 */
#include "app/report_chart.h"

#include <QActionGroup>
#include <QBarCategoryAxis>
#include <QBarSeries>
#include <QBarSet>
#include <QCategoryAxis>
#include <QChart>
#include <QChartView>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDir>
#include <QFileDialog>
#include <QFile>
#include <QFileInfo>
#include <QGraphicsLayout>
#include <QGraphicsScene>
#include <QHBoxLayout>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QLegendMarker>
#include <QLineSeries>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QScatterSeries>
#include <QStackedBarSeries>
#include <QSvgGenerator>
#include <QToolButton>
#include <QVBoxLayout>
#include <QValueAxis>
#include <algorithm>
#include <cmath>
#include <optional>
#include <QDate>
#include <QEvent>
#include <QMouseEvent>
#include <QRegularExpression>

#include "app/report_table_model.h"

namespace ledgrix {

namespace {

// The length comes from size(), not from a terminating zero, and the bytes are read as UTF-8.
QString fromBytes(const std::string& text) { return QString::fromUtf8(text.data(), qsizetype(text.size())); }

// The colours of a digit chart: the ordinary bars, the two levels of
// significance, the expected line.
const QColor kBarColour(0x4e, 0x79, 0xa7);
const QColor kSignificantColour(0xf2, 0x8e, 0x2b);
const QColor kHighlySignificantColour(0xd6, 0x27, 0x28);
const QColor kExpectedColour(0x22, 0x22, 0x22);

// Category labels stay readable up to this many; beyond, they are left out.
constexpr int kMostLabels = 120;
// A digit chart names each group up to this many groups; beyond, every
// 2nd, 5th, 10th, ... so that about kNamedDigitGroups are named.
constexpr int kMostDigitLabels = 30;
constexpr int kNamedDigitGroups = 12;

// Thresholds by category count. Above 20 the labels turn vertical, above 40 the font shrinks by
// two points (never below 6), and above kMostLabels the labels are hidden. For example, 50 rows
// give vertical labels in a smaller font that are still shown.
void styleCategoryAxis(QBarCategoryAxis* axis, int categories) {
    if (categories > 20) axis->setLabelsAngle(-90);
    if (categories > kMostLabels) axis->setLabelsVisible(false);
    QFont font = axis->labelsFont();
    if (categories > 40) font.setPointSizeF(std::max(6.0, font.pointSizeF() - 2));
    axis->setLabelsFont(font);
    axis->setGridLineVisible(false);
}

// How far a digit chart's axis reaches above the top its spike is cut at.
constexpr double kCutLabelRoom = 1.15;

// A value axis from zero (or the lowest value) to a little above the
// highest, its ticks at nice numbers labelled as numbers are written
// ("30,000,000", "30 M"; never "3e+07"). top, when given, ends the axis
// there (a digit chart's spike cut off).
QCategoryAxis* valueAxis(double low, double high, const QString& title, std::optional<double> top = std::nullopt) {
    // Labels sit on their tick values, not between ticks, so each number marks its own gridline.
    auto* axis = new QCategoryAxis;
    axis->setLabelsPosition(QCategoryAxis::AxisLabelsPositionOnValue);
    axis->setGridLineVisible(true);
    // min(0, low) keeps zero on the axis, so bars grow from zero even when every value is
    // positive.
    const double from = std::min(0.0, low);
    // A range of zero width is widened. For example, all values 0 give from 0 and high 1.
    if (high <= from) high = from + 1;
    // Without a cut, the headroom is 12% of the span. For example, from 0 and high 100 give an
    // upper end of 112, which is then handed to niceTicks with 5.
    const double upper = top ? *top : high + (high - from) * 0.12;
    const AxisTicks ticks = niceTicks(from, upper, 5);
    axis->setStartValue(ticks.first);
    // The tolerance of a millionth of a step keeps floating-point drift from dropping the last
    // tick. Each label is formatted with the step and the larger magnitude of the two ends, so all
    // labels share one style.
    for (double value = ticks.first; value <= ticks.last + ticks.step * 1e-6; value += ticks.step)
        axis->append(fromBytes(axisNumberText(value, ticks.step, std::max(std::fabs(ticks.first), std::fabs(ticks.last)))), value);
    // Above a cut bar, room for the label that gives its share.
    axis->setRange(ticks.first, top ? *top * kCutLabelRoom : ticks.last);
    axis->setTitleText(title);
    return axis;
}

// The chart's frame made small: the plot gets the room.
void tighten(QChart* chart) {
    // Only 4 pixels on the left and right and none above or below; the chart layout's own margins
    // are removed as well.
    chart->setMargins(QMargins(4, 0, 4, 0));
    chart->setBackgroundRoundness(0);
    if (chart->layout() != nullptr) chart->layout()->setContentsMargins(0, 0, 0, 0);
}

}  // namespace

// Builds the view, the choice row, the export buttons and the note, then wires them together.
// Calling setModel(nullptr) at the end starts the widget empty, with its "No report to draw." note
// showing.
ReportChart::ReportChart(QWidget* parent) : QWidget(parent) {
    view_ = new QChartView(this);
    view_->setObjectName(QStringLiteral("chartView"));
    view_->setRenderHint(QPainter::Antialiasing);
    // With NoContextMenu, a right click on the view goes to this widget's contextMenuEvent, so the
    // view and the widget share one export menu.
    view_->setContextMenuPolicy(Qt::NoContextMenu);  // the widget's own menu
    view_->setFrameShape(QFrame::NoFrame);

    choices_ = new QWidget(this);
    labelColumn_ = new QComboBox(choices_);
    labelColumn_->setObjectName(QStringLiteral("chartLabelColumn"));
    labelColumn_->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    valueColumns_ = new QToolButton(choices_);
    valueColumns_->setObjectName(QStringLiteral("chartValueColumns"));
    valueColumns_->setText(QStringLiteral("Values"));
    // InstantPopup opens the menu on any click on the button, since the button has no action of
    // its own.
    valueColumns_->setPopupMode(QToolButton::InstantPopup);
    valueMenu_ = new QMenu(valueColumns_);
    valueMenu_->setObjectName(QStringLiteral("chartValueMenu"));
    // Columns are ticked with the menu open: a click or Space toggles one
    // and leaves the menu up (Escape or a click outside closes it).
    valueMenu_->installEventFilter(this);
    valueColumns_->setMenu(valueMenu_);
    kind_ = new QComboBox(choices_);
    kind_->setObjectName(QStringLiteral("chartKind"));
    kind_->addItems({QStringLiteral("Bars"), QStringLiteral("Lines")});
    auto* choiceRow = new QHBoxLayout(choices_);
    choiceRow->setContentsMargins(0, 0, 0, 0);
    choiceRow->addWidget(new QLabel(QStringLiteral("Labels"), choices_));
    choiceRow->addWidget(labelColumn_);
    choiceRow->addWidget(valueColumns_);
    choiceRow->addWidget(kind_);
    choiceRow->addStretch(1);

    // Tool buttons: as high as a tab, so that a dialog can put them beside
    // its tabs (exportButtons).
    exports_ = new QWidget(this);
    exports_->setObjectName(QStringLiteral("chartExports"));
    auto* png = new QToolButton(exports_);
    png->setText(QStringLiteral("Export PNG..."));
    png->setObjectName(QStringLiteral("chartExportPng"));
    auto* svg = new QToolButton(exports_);
    svg->setText(QStringLiteral("Export SVG..."));
    svg->setObjectName(QStringLiteral("chartExportSvg"));
    auto* exportRow = new QHBoxLayout(exports_);
    exportRow->setContentsMargins(0, 0, 0, 0);
    exportRow->setSpacing(2);
    exportRow->addWidget(png);
    exportRow->addWidget(svg);
    note_ = new QLabel(this);
    note_->setObjectName(QStringLiteral("chartNote"));
    note_->setTextInteractionFlags(Qt::TextSelectableByMouse);

    auto* top = new QHBoxLayout;
    top->setContentsMargins(0, 0, 0, 0);
    top->addWidget(choices_);
    top->addStretch(1);
    top->addWidget(exports_);
    auto* column = new QVBoxLayout(this);
    // No frame around the view: the tabs frame it, and the plot keeps the pixels.
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    column->addLayout(top);
    column->addWidget(view_, 1);
    column->addWidget(note_);

    connect(png, &QToolButton::clicked, this, [this] { exportAs("png"); });
    connect(svg, &QToolButton::clicked, this, [this] { exportAs("svg"); });
    // Changing the label column or the kind redraws at once; fillChoices blocks the label box's
    // signals so that refilling it doesn't redraw once per item.
    connect(labelColumn_, &QComboBox::currentIndexChanged, this, [this] { rebuild(); });
    connect(kind_, &QComboBox::currentIndexChanged, this, [this] { rebuild(); });
    setModel(nullptr);
}

QChart* ReportChart::chart() const { return view_->chart(); }

// Catches a mouse release, or Space, Return or Enter, on a checkable, enabled action of the value
// menu. It toggles that action and returns true, so QMenu never triggers the action and never
// closes. Each toggle fires toggled, and so a rebuild. Every other event, and every other watched
// object, goes on to QWidget.
bool ReportChart::eventFilter(QObject* watched, QEvent* event) {
    if (watched == valueMenu_) {
        QAction* action = nullptr;
        if (event->type() == QEvent::MouseButtonRelease)
            action = valueMenu_->actionAt(static_cast<QMouseEvent*>(event)->position().toPoint());
        else if (event->type() == QEvent::KeyPress &&
                 (static_cast<QKeyEvent*>(event)->key() == Qt::Key_Space ||
                  static_cast<QKeyEvent*>(event)->key() == Qt::Key_Return ||
                  static_cast<QKeyEvent*>(event)->key() == Qt::Key_Enter))
            action = valueMenu_->activeAction();
        if (action != nullptr && action->isCheckable() && action->isEnabled()) {
            action->toggle();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

// Only stored here; exportTitle reads both at the next export to write the data-source line.
void ReportChart::setSource(const QString& database, const QString& sql) {
    database_ = database;
    sql_ = sql;
}

// Gives the vertical pixels spent outside the plot area. That is the space around the view (tool
// row and note) plus the part of the view that isn't plot. For example, a widget 500 high with a
// view 450 high and a plot 380 high gives 50 + 70 = 120. While hidden or not yet laid out, seven
// font lines are assumed instead.
int ReportChart::frameAllowance() const {
    const QChart* shown = view_->chart();
    const int around = height() - view_->height();
    if (shown != nullptr && isVisible() && shown->plotArea().height() > 0 && view_->height() > 0)
        return around + view_->height() - static_cast<int>(shown->plotArea().height());
    // Before the first layout: the title's two lines, the axes' labels and
    // titles, the legend, the tool row and the note.
    return fontMetrics().height() * 7;
}

// Builds up to three lines: the heading (prefixed with the digit test's name when there is one),
// the data source if dataSourceText gives one, and the facts joined by middle dots. The facts
// always end with today's date in ISO form.
QString ReportChart::exportTitle() const {
    QStringList lines;
    QString heading = title();
    if (digits_) {
        const std::string test = digitTestName(*digits_);
        if (!test.empty()) heading = QStringLiteral("%1 digit test: %2").arg(fromBytes(test), heading);
    }
    lines << heading;
    const std::string source = dataSourceText(database_.toStdString(), sql_.toStdString());
    if (!source.empty()) lines << fromBytes(source);
    QStringList facts;
    if (digits_) {
        if (digits_->n) facts << QStringLiteral("n = %1").arg(fromBytes(axisNumberText(*digits_->n, 1, *digits_->n)));
        if (digits_->mad) facts << QStringLiteral("MAD = %1").arg(QString::number(*digits_->mad, 'g', 4));
        if (!digits_->conformity.empty()) facts << fromBytes(digits_->conformity);
    }
    facts << QDate::currentDate().toString(Qt::ISODate);
    lines << facts.join(QStringLiteral(" \u00b7 "));
    return lines.join(QLatin1Char('\n'));
}

// The note as last set by rebuild; it is empty when the note is hidden.
QString ReportChart::noteText() const { return note_->text(); }

// Drops every connection from the previous model to this widget before switching, so that its row
// signals no longer reach here. stale_ stays true after readModel, so the next rebuild reads the
// model again.
void ReportChart::setModel(ReportTableModel* model) {
    if (model_ != nullptr) disconnect(model_, nullptr, this, nullptr);
    model_ = model;
    stale_ = true;
    rows_.clear();
    if (model_ != nullptr) {
        // The grid's rows grow when the whole report is indexed.
        connect(model_, &QAbstractItemModel::rowsInserted, this, [this] {
            // readModel never keeps more than kMostRows rows, so once that many are drawn, added
            // rows change nothing in the chart.
            if (drawnRows_ >= kMostRows) return;  // nothing more would be drawn
            stale_ = true;
            if (isVisible()) rebuild();
        });
        // Detaches on destruction, so model_ never points to a deleted model.
        connect(model_, &QObject::destroyed, this, [this] { setModel(nullptr); });
        // readModel must run before fillChoices, which needs numeric_ and rows_ to pick the label
        // and value columns.
        readModel();
        fillChoices();
    } else {
        digits_.reset();
        numeric_.clear();
    }
    // A hidden chart waits for showEvent; with no model it redraws at once so the empty note
    // replaces the old chart.
    if (isVisible() || model_ == nullptr) rebuild();
}

// Copies the fields of the first min(rowCount, kMostRows) rows. From those rows alone it finds the
// digit table (when there is one, a digit chart is drawn) and the indices of the numeric columns.
void ReportChart::readModel() {
    rows_.clear();
    if (model_ == nullptr) return;
    const int rows = std::min(model_->rowCount(), kMostRows);
    rows_.reserve(static_cast<std::size_t>(rows));
    for (int r = 0; r < rows; ++r) rows_.push_back(model_->fields(r));
    digits_ = digitTableOf(model_->header(), rows_);
    numeric_ = numericColumns(model_->header(), rows_);
}

// The label box lists "(row number)" with data -1, then every column with its index as data.
void ReportChart::fillChoices() {
    const QSignalBlocker blockLabels(labelColumn_);
    labelColumn_->clear();
    valueMenu_->clear();
    if (model_ == nullptr) return;
    const auto& header = model_->header();
    labelColumn_->addItem(QStringLiteral("(row number)"), -1);
    int firstText = -1;
    for (std::size_t c = 0; c < header.size(); ++c) {
        labelColumn_->addItem(fromBytes(header[c]), static_cast<int>(c));
        if (firstText < 0 && std::find(numeric_.begin(), numeric_.end(), static_cast<int>(c)) == numeric_.end())
            firstText = static_cast<int>(c);
    }
    // Selects the first non-numeric column. If there is none, firstText stays -1 and index 0, the
    // row number, is selected. For example, a header of Name, Amount and Id with Amount and Id
    // numeric selects Name at index 1.
    labelColumn_->setCurrentIndex(firstText + 1);
    // The first column ticked is a measure: identifiers come after the
    // others, and are ticked only when nothing else is left.
    int chosen = -1;
    // Ticks exactly one numeric column when there is any. The first pass looks for columns that
    // identifierColumn does not flag, and the second pass allows flagged ones; the first match
    // wins, because chosen >= 0 skips the rest.
    for (bool identifiers : {false, true}) {
        for (int c : numeric_) {
            if (chosen >= 0 || c == firstText) continue;
            if (identifierColumn(header[static_cast<std::size_t>(c)], rows_, c) == identifiers) chosen = c;
        }
    }
    for (int c : numeric_) {
        QAction* action = valueMenu_->addAction(fromBytes(header[static_cast<std::size_t>(c)]));
        action->setCheckable(true);
        action->setData(c);
        // Each action is checked before its toggled signal is connected, so filling the menu
        // triggers no rebuild.
        action->setChecked(c == chosen);
        connect(action, &QAction::toggled, this, [this] { rebuild(); });
    }
}

// Looks the column up by its item data: -1 is the row number, and a column that isn't listed is
// ignored. A real change of index redraws through currentIndexChanged.
void ReportChart::setLabelColumn(int column) {
    const int index = labelColumn_->findData(column);
    if (index >= 0) labelColumn_->setCurrentIndex(index);
}

// Each action's signals are blocked while it is set, so the whole change costs a single rebuild at
// the end instead of one per action.
void ReportChart::setValueColumns(const QList<int>& columns) {
    for (QAction* action : valueMenu_->actions()) {
        const QSignalBlocker block(action);
        action->setChecked(columns.contains(action->data().toInt()));
    }
    rebuild();
}

// Gives the ticked columns in menu order, which is the order of numeric_.
QList<int> ReportChart::valueColumns() const {
    QList<int> columns;
    for (QAction* action : valueMenu_->actions())
        if (action->isChecked()) columns << action->data().toInt();
    return columns;
}

void ReportChart::setLines(bool lines) { kind_->setCurrentIndex(lines ? 1 : 0); }

// Draws here whatever changed while the widget was hidden.
void ReportChart::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (stale_) rebuild();
}

// Re-reads the model if it is marked stale, then swaps in a new chart. QChartView gives up
// ownership of the chart it replaces, so the old one is deleted here after the swap. The choice
// row hides for a digit chart and when there is no model.
void ReportChart::rebuild() {
    if (stale_) readModel();
    stale_ = false;
    choices_->setVisible(model_ != nullptr && !digits_);
    QChart* old = view_->chart();
    view_->setChart(buildChart());
    delete old;

    drawnRows_ = static_cast<int>(rows_.size());
    QString note;
    if (model_ == nullptr) {
        note = QStringLiteral("No report to draw.");
    } else {
        // The total is the larger of the model's totalRows and its loaded rows, so the note can
        // say how many rows were left out. For example, with 5000 rows in the report, 5000 is
        // compared against the rows drawn.
        const long total = std::max<long>(model_->totalRows(), model_->rowCount());
        // A digit chart's legend says what its colours mean; the longer
        // reading is the chart's tooltip, so that the plot keeps the line.
        if (digits_)
            view_->setToolTip(QStringLiteral("Digit test: %1 groups; bars are the observed shares, the line the "
                                             "expected shares; orange: z > 1.96, red: z > 2.576.")
                                  .arg(digits_->digits.size()));
        else
            view_->setToolTip(QString());
        if (!digits_ && numeric_.empty())
            note = QStringLiteral("The report has no column of numbers to draw.");
        else if (!digits_ && valueColumns().isEmpty())
            note = QStringLiteral("Choose one or more columns of numbers under \"Values\".");
        if (total > drawnRows_)
            note += (note.isEmpty() ? QString() : QStringLiteral(" ")) +
                    QStringLiteral("Drawn: the first %1 of the report's %2 rows.").arg(drawnRows_).arg(total);
    }
    note_->setText(note);
    note_->setVisible(!note.isEmpty());
}

// The model's file name without its last suffix, read in the local 8-bit encoding; for example,
// "q1.sales.csv" gives "q1.sales". It is empty with no model.
QString ReportChart::title() const {
    if (model_ == nullptr) return {};
    return QFileInfo(QString::fromLocal8Bit(model_->path().c_str())).completeBaseName();
}

// Picks the digit chart only when there is a model and a digit table. The caller owns the returned
// chart.
QChart* ReportChart::buildChart(bool forExport) const {
    QChart* chart = model_ != nullptr && digits_ ? buildDigitChart(*digits_, forExport) : buildReportChart(forExport);
    tighten(chart);
    return chart;
}

namespace {

// The title as the chart draws it: the first line bold.
QString richTitle(const QString& plain) {
    // Escapes each line, bolds the first, and joins them with <br>. For example, "a<b" and "c" on
    // two lines become "<b>a&lt;b</b><br>c".
    QStringList lines = plain.split(QLatin1Char('\n'));
    for (QString& line : lines) line = line.toHtmlEscaped();
    if (!lines.isEmpty()) lines.first() = QStringLiteral("<b>%1</b>").arg(lines.first());
    return lines.join(QStringLiteral("<br>"));
}

}  // namespace

// Puts the title on one line in the window and the three-line exportTitle on a page. Then come the
// group axis, three stacked bar sets coloured by z, the expected line, and the share axis.
// Invisible scatter points carry the text labels above significant spikes and above bars cut at
// the top.
QChart* ReportChart::buildDigitChart(const DigitTable& table, bool forExport) const {
    auto* chart = new QChart;
    chart->setAnimationOptions(QChart::NoAnimation);
    if (forExport) {
        chart->setTitle(richTitle(exportTitle()));
    } else {
        QString heading = title();
        const std::string test = digitTestName(table);
        if (!test.empty()) heading = fromBytes(test) + QStringLiteral(": ") + heading;
        QStringList facts;
        if (table.n) facts << QStringLiteral("n = %1").arg(fromBytes(axisNumberText(*table.n, 1, *table.n)));
        if (table.mad) facts << QStringLiteral("MAD = %1").arg(QString::number(*table.mad, 'g', 4));
        if (!table.conformity.empty()) facts << fromBytes(table.conformity);
        // One line in the window: the plot keeps the room.
        if (!facts.isEmpty()) heading += QStringLiteral(" \u00b7 ") + facts.join(QStringLiteral(" \u00b7 "));
        chart->setTitle(richTitle(heading));
    }

    const int groups = static_cast<int>(table.digits.size());
    QAbstractAxis* axisX = nullptr;
    if (groups <= kMostDigitLabels) {
        auto* categories = new QBarCategoryAxis;
        for (const auto& d : table.digits) categories->append(fromBytes(d));
        styleCategoryAxis(categories, groups);
        axisX = categories;
    } else {
        // Too many groups to name each (90 first-two-digit groups, 900 of
        // the first three): every few groups are named along the axis.
        auto* labelled = new QCategoryAxis;
        labelled->setLabelsPosition(QCategoryAxis::AxisLabelsPositionOnValue);
        // The range from -0.5 to groups - 0.5 puts each group index at its bar's centre, matching
        // the category positions of the bars and of the expected line.
        labelled->setRange(-0.5, groups - 0.5);
        labelled->setStartValue(-0.5);
        int step = 1;
        // Takes the first step that names no more than kNamedDigitGroups groups. For example, with
        // 90 groups: 90/1, 90/2 and 90/5 are each above 12, so the step becomes 10, and 9 groups
        // are named (0, 10, ..., 80). With 900 groups the step ends at 100.
        for (int nice : {2, 5, 10, 20, 50, 100, 200, 500, 1000})
            if (groups / step > kNamedDigitGroups) step = nice;
        for (int i = 0; i < groups; i += step) labelled->append(fromBytes(table.digits[static_cast<std::size_t>(i)]), i);
        labelled->setGridLineVisible(false);
        axisX = labelled;
    }
    // The groups say what they are; a page has the room for the axis title.
    if (forExport) axisX->setTitleText(QStringLiteral("Digits"));

    // One bar per group, in the colour of its z: three stacked sets, each
    // group's share in exactly one of them.
    auto* bars = new QStackedBarSeries;
    // Three stacked sets give each group exactly one non-zero part, so each bar shows as one
    // colour.
    bars->setBarWidth(0.8);
    auto* ordinary = new QBarSet(QStringLiteral("Observed"));
    auto* significant = new QBarSet(QStringLiteral("Observed, z > 1.96"));
    auto* highly = new QBarSet(QStringLiteral("Observed, z > 2.576"));
    ordinary->setColor(kBarColour);
    significant->setColor(kSignificantColour);
    highly->setColor(kHighlySignificantColour);
    for (QBarSet* set : {ordinary, significant, highly}) set->setBorderColor(set->color());
    double high = 0;
    // When spikeAxisTop gives a top, each bar above it is drawn cut at that top.
    const std::optional<double> top = spikeAxisTop(table, kSpikeRatio);
    for (int i = 0; i < groups; ++i) {
        const double share = top ? std::min(table.share[static_cast<std::size_t>(i)], *top)
                                 : table.share[static_cast<std::size_t>(i)];
        const double z = table.z[static_cast<std::size_t>(i)];
        // A z above kZHighlySignificant puts the bar in the highly significant set, and a z above
        // kZSignificant in the significant set; any other z, NaN included, leaves it ordinary.
        const int level = z > kZHighlySignificant ? 2 : z > kZSignificant ? 1 : 0;
        ordinary->append(level == 0 ? share : 0.0);
        significant->append(level == 1 ? share : 0.0);
        highly->append(level == 2 ? share : 0.0);
        // high follows the cut shares and the expected shares, so the expected line always fits
        // under the axis.
        high = std::max({high, share, table.expected[static_cast<std::size_t>(i)]});
    }
    bars->append(ordinary);
    bars->append(significant);
    bars->append(highly);

    auto* expected = new QLineSeries;
    expected->setName(QStringLiteral("Expected"));
    QPen pen(kExpectedColour);
    pen.setWidthF(2);
    expected->setPen(pen);
    // Expected points sit at x = i, the same positions as the bar categories.
    for (int i = 0; i < groups; ++i) expected->append(i, table.expected[static_cast<std::size_t>(i)]);

    QCategoryAxis* axisY = valueAxis(0, high, QStringLiteral("Share"), top);
    chart->addSeries(bars);
    chart->addSeries(expected);
    chart->addAxis(axisX, Qt::AlignBottom);
    chart->addAxis(axisY, Qt::AlignLeft);
    for (QAbstractSeries* s : {static_cast<QAbstractSeries*>(bars), static_cast<QAbstractSeries*>(expected)}) {
        s->attachAxis(axisX);
        s->attachAxis(axisY);
    }

    // The spikes (straying groups above their expected share) labelled with
    // their digits, above their bars.
    for (int i = 0; i < groups; ++i) {
        // Only groups above their expected share with z above kZSignificant get a spike label.
        // Because the test is negated, a NaN z is skipped.
        if (!(table.z[static_cast<std::size_t>(i)] > kZSignificant) ||
            table.share[static_cast<std::size_t>(i)] <= table.expected[static_cast<std::size_t>(i)])
            continue;
        auto* label = new QScatterSeries;
        label->setName(fromBytes(table.digits[static_cast<std::size_t>(i)]));
        const double share = table.share[static_cast<std::size_t>(i)];
        label->append(i, top ? std::min(share, *top) : share);
        // Each label is a one-point series with a tiny transparent marker, so only its text is
        // seen. Turning clipping off lets a label above the plot's top still be drawn.
        label->setMarkerSize(1);
        label->setColor(Qt::transparent);
        label->setBorderColor(Qt::transparent);
        // A bar cut at the axis's top says its share.
        QString text = fromBytes(table.digits[static_cast<std::size_t>(i)]);
        // A cut spike also gives its share to three decimals. For example, a share of 0.4123 reads
        // "7: 0.412 ▲" for group 7.
        if (top && share > *top) text += QStringLiteral(": %1 \u25b2").arg(QString::number(share, 'f', 3));
        label->setPointLabelsFormat(text);
        label->setPointLabelsVisible(true);
        label->setPointLabelsClipping(false);
        label->setPointLabelsColor(table.z[static_cast<std::size_t>(i)] > kZHighlySignificant ? kHighlySignificantColour
                                                                                            : kSignificantColour);
        chart->addSeries(label);
        label->attachAxis(axisX);
        label->attachAxis(axisY);
        // Hides the label series from the legend, which otherwise would list every spike.
        for (QLegendMarker* marker : chart->legend()->markers(label)) marker->setVisible(false);
    }
    // A cut bar that is no spike above its expected share still says its share.
    if (top) {
        for (int i = 0; i < groups; ++i) {
            const double share = table.share[static_cast<std::size_t>(i)];
            // This test is the exact opposite of the spike test, so no cut bar is labelled twice.
            if (share <= *top || (table.z[static_cast<std::size_t>(i)] > kZSignificant &&
                                  share > table.expected[static_cast<std::size_t>(i)]))
                continue;
            auto* label = new QScatterSeries;
            label->append(i, *top);
            label->setMarkerSize(1);
            label->setColor(Qt::transparent);
            label->setBorderColor(Qt::transparent);
            label->setPointLabelsFormat(fromBytes(table.digits[static_cast<std::size_t>(i)]) +
                                        QStringLiteral(": %1 \u25b2").arg(QString::number(share, 'f', 3)));
            label->setPointLabelsVisible(true);
            label->setPointLabelsClipping(false);
            chart->addSeries(label);
            label->attachAxis(axisX);
            label->attachAxis(axisY);
            for (QLegendMarker* marker : chart->legend()->markers(label)) marker->setVisible(false);
        }
    }
    // The legend beside the plot in the window (a wide window has the
    // room, a low one not), below it on a page.
    chart->legend()->setAlignment(forExport ? Qt::AlignBottom : Qt::AlignRight);
    return chart;
}

// With no model, the chart is empty; with no ticked column or no rows, it has only a title.
QChart* ReportChart::buildReportChart(bool forExport) const {
    auto* chart = new QChart;
    chart->setAnimationOptions(QChart::NoAnimation);
    if (model_ == nullptr) return chart;
    chart->setTitle(forExport ? richTitle(exportTitle()) : QStringLiteral("<b>%1</b>").arg(title().toHtmlEscaped()));
    const QList<int> values = valueColumns();
    if (values.isEmpty() || rows_.empty()) return chart;

    const int labelColumn = labelColumn_->currentData().isValid() ? labelColumn_->currentData().toInt() : -1;
    const int rows = static_cast<int>(rows_.size());
    auto* axisX = new QBarCategoryAxis;
    QStringList categories;
    for (int r = 0; r < rows; ++r) {
        const auto& row = rows_[static_cast<std::size_t>(r)];
        // Labels come from the label column. A row shorter than that column, or the "(row number)"
        // choice, gives the 1-based row number.
        QString label = labelColumn >= 0 && static_cast<std::size_t>(labelColumn) < row.size()
                            ? fromBytes(row[static_cast<std::size_t>(labelColumn)])
                            : QString::number(r + 1);
        // Categories must differ: a repeated label gets its row number.
        if (categories.contains(label)) label += QStringLiteral(" (%1)").arg(r + 1);
        categories << label;
    }
    axisX->append(categories);
    styleCategoryAxis(axisX, rows);
    if (labelColumn >= 0) axisX->setTitleText(labelColumn_->currentText());

    const auto& header = model_->header();
    // Starting at 0 keeps zero inside the axis, whatever the values are.
    double low = 0, high = 0;
    const bool lines = kind_->currentIndex() == 1;
    QList<QAbstractSeries*> series;
    // Lines mode draws one QLineSeries per column, and bars mode uses a single QBarSeries with one
    // set per column.
    auto* bars = lines ? nullptr : new QBarSeries;
    for (int c : values) {
        const QString name = fromBytes(header[static_cast<std::size_t>(c)]);
        QLineSeries* line = nullptr;
        QBarSet* set = nullptr;
        if (lines) {
            line = new QLineSeries;
            line->setName(name);
            series << line;
        } else {
            set = new QBarSet(name);
            bars->append(set);
        }
        for (int r = 0; r < rows; ++r) {
            const auto& row = rows_[static_cast<std::size_t>(r)];
            const auto value = static_cast<std::size_t>(c) < row.size() ? reportNumber(row[static_cast<std::size_t>(c)])
                                                                         : std::nullopt;
            if (value) {
                low = std::min(low, *value);
                high = std::max(high, *value);
            }
            // A missing or non-numeric value is left out of a line, while a bar draws it as 0.
            if (line != nullptr && value) line->append(r, *value);
            if (set != nullptr) set->append(value.value_or(0.0));
        }
    }
    if (bars != nullptr) series << bars;
    // The value axis is titled only when a single column is drawn; with several columns the legend
    // names them.
    QCategoryAxis* axisY = valueAxis(low, high, values.size() == 1 ? fromBytes(header[static_cast<std::size_t>(values[0])]) : QString());
    chart->addAxis(axisX, Qt::AlignBottom);
    chart->addAxis(axisY, Qt::AlignLeft);
    for (QAbstractSeries* s : series) {
        chart->addSeries(s);
        s->attachAxis(axisX);
        s->attachAxis(axisY);
    }
    chart->legend()->setAlignment(Qt::AlignBottom);
    // The legend shows only for two or more columns.
    chart->legend()->setVisible(values.size() > 1);
    return chart;
}

namespace {

// The SVG's font families end with a generic one ("sans-serif",
// "monospace", "serif"), so that a browser or an office program without the
// named font still draws text of the same kind.
bool withGenericFontFamilies(const QString& path) {
    // Reads the whole file, rewrites each font-family attribute, and writes the file back. It
    // returns false if the file can't be read or reopened, or if not every byte is written and
    // flushed.
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return false;
    QString svg = QString::fromUtf8(file.readAll());
    file.close();
    static const QRegularExpression family(QStringLiteral("font-family=\"([^\"]*)\""));
    QString out;
    qsizetype last = 0;
    for (auto it = family.globalMatch(svg); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        QString families = match.captured(1);
        const QString lower = families.toLower();
        static const QStringList generics = {QStringLiteral("sans-serif"), QStringLiteral("serif"),
                                             QStringLiteral("monospace"), QStringLiteral("cursive"),
                                             QStringLiteral("fantasy"), QStringLiteral("system-ui")};
        // Looks at the last family, lower-cased and without single quotes. For example, "'Noto
        // Sans', sans-serif" ends in a generic family and is left unchanged.
        const QString lastFamily = lower.section(QLatin1Char(','), -1).trimmed().remove(QLatin1Char('\''));
        if (!generics.contains(lastFamily)) {
            // A generic family is guessed from the names: "mono" or "courier" gives monospace;
            // "serif" or "times" without "sans" gives serif; anything else gives sans-serif. For
            // example, "Arial" becomes "Arial, sans-serif", and "Times New Roman" becomes "Times
            // New Roman, serif".
            const bool mono = lower.contains(QStringLiteral("mono")) || lower.contains(QStringLiteral("courier"));
            const bool serif = !mono && !lower.contains(QStringLiteral("sans")) &&
                               (lower.contains(QStringLiteral("serif")) || lower.contains(QStringLiteral("times")));
            families += mono ? QStringLiteral(", monospace") : serif ? QStringLiteral(", serif") : QStringLiteral(", sans-serif");
        }
        // Copies the text between matches unchanged, so only the font-family attributes differ in
        // the written file.
        out += svg.mid(last, match.capturedStart() - last);
        out += QStringLiteral("font-family=\"%1\"").arg(families);
        last = match.capturedEnd();
    }
    out += svg.mid(last);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
    const QByteArray bytes = out.toUtf8();
    return file.write(bytes) == bytes.size() && file.flush();
}

}  // namespace

// Brings the rows up to date first, then draws a new export chart at kExportWidth by kExportHeight
// in a scene of its own; the scene deletes the chart when it goes out of scope. reason is filled
// only when it is non-null.
bool ReportChart::exportTo(const QString& path, QString* reason) {
    if (stale_) rebuild();
    // Drawn anew at the export size, apart from the view.
    QGraphicsScene scene;
    QChart* chart = buildChart(true);
    scene.addItem(chart);
    const QRectF page(0, 0, kExportWidth, kExportHeight);
    chart->setGeometry(page);
    chart->setBackgroundRoundness(0);
    // The layout is activated so that the title, legend and axes are placed before rendering.
    if (chart->layout() != nullptr) chart->layout()->activate();
    scene.setSceneRect(page);

    const bool svg = path.endsWith(QStringLiteral(".svg"), Qt::CaseInsensitive);
    if (svg) {
        QSvgGenerator generator;
        generator.setFileName(path);
        generator.setSize(page.size().toSize());
        generator.setViewBox(page);
        generator.setResolution(96);  // 254 x 159 mm: an A4 landscape page with margins
        generator.setTitle(exportTitle().replace(QLatin1Char('\n'), QStringLiteral("; ")));
        generator.setDescription(QStringLiteral("Chart of the report %1").arg(title()));
        QPainter painter;
        if (!painter.begin(&generator)) {
            if (reason) *reason = QStringLiteral("can't write %1").arg(path);
            return false;
        }
        painter.setRenderHint(QPainter::Antialiasing);
        scene.render(&painter, page, page);
        painter.end();
        // The painter ending is not taken as proof that the file was written: the file must exist,
        // be non-empty, and have its fonts rewritten.
        if (!QFileInfo(path).isFile() || QFileInfo(path).size() == 0 || !withGenericFontFamilies(path)) {
            if (reason) *reason = QStringLiteral("can't write %1").arg(path);
            return false;
        }
        return true;
    }
    // Twice the page size in pixels, so the rendering is scaled 2x. The white fill matters because
    // the image format has an alpha channel.
    QImage image(kExportWidth * 2, kExportHeight * 2, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::TextAntialiasing);
        scene.render(&painter, QRectF(image.rect()), page);
    }
    // Stores the title and the program name as PNG text entries; newlines become "; " there.
    image.setText(QStringLiteral("Title"), exportTitle().replace(QLatin1Char('\n'), QStringLiteral("; ")));
    image.setText(QStringLiteral("Software"), QStringLiteral("Ledgrix"));
    if (!image.save(path, "PNG")) {
        if (reason) *reason = QStringLiteral("can't write %1").arg(path);
        return false;
    }
    return true;
}

// Starts in the folder of the last export, or else in the model file's folder, and proposes the
// title, or "chart", with the suffix. The suffix is added if the user left it out, so "q1" becomes
// "q1.png". The result is reported through notice.
void ReportChart::exportAs(const char* suffix) {
    const bool svg = QByteArray(suffix) == "svg";
    QString start = lastFolder_;
    if (start.isEmpty() && model_ != nullptr)
        start = QFileInfo(QString::fromLocal8Bit(model_->path().c_str())).absolutePath();
    const QString name = QDir(start).filePath((title().isEmpty() ? QStringLiteral("chart") : title()) +
                                              QLatin1Char('.') + QLatin1String(suffix));
    QString path = QFileDialog::getSaveFileName(
        this, svg ? QStringLiteral("Export the chart as SVG") : QStringLiteral("Export the chart as PNG"), name,
        svg ? QStringLiteral("SVG drawings (*.svg)") : QStringLiteral("PNG images (*.png)"));
    // An empty path means the dialog was cancelled; nothing is written or announced.
    if (path.isEmpty()) return;
    if (!path.endsWith(QLatin1Char('.') + QLatin1String(suffix), Qt::CaseInsensitive))
        path += QLatin1Char('.') + QLatin1String(suffix);
    lastFolder_ = QFileInfo(path).absolutePath();
    QString reason;
    if (exportTo(path, &reason))
        emit notice(QStringLiteral("Chart saved to %1").arg(path));
    else
        emit notice(QStringLiteral("Chart not saved: %1").arg(reason));
}

// The parent owns the menu. The actions run in this widget's context, so they stop once this
// widget is destroyed.
QMenu* ReportChart::createContextMenu(QWidget* parent) {
    auto* menu = new QMenu(parent);
    menu->addAction(QStringLiteral("Export as &PNG..."), this, [this] { exportAs("png"); });
    menu->addAction(QStringLiteral("Export as S&VG..."), this, [this] { exportAs("svg"); });
    return menu;
}

void ReportChart::contextMenuEvent(QContextMenuEvent* event) {
    QMenu* menu = createContextMenu(this);
    // popup returns at once, so WA_DeleteOnClose is what frees the menu after it closes.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
    event->accept();
}

// Only Return and Enter are consumed here; every other key goes on to QWidget.
void ReportChart::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        event->accept();  // not the dialog's default button
        return;
    }
    QWidget::keyPressEvent(event);
}

}  // namespace ledgrix
