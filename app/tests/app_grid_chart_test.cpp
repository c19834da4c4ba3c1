// The results grid and the chart view under the offscreen platform:
//  - a generated 2,000,000-row report: every row in the grid once the
//    report is indexed off the window's thread, the last row reached at
//    once, columns widened for deep rows, cut values shown whole as
//    tooltips, copies with the header, a copy of the whole report refused
//    with a message;
//  - the chart's series against the report's values, for a digit table and
//    for any other report, and its PNG and SVG export.
#include <QApplication>
#include <QBarCategoryAxis>
#include <QBarSeries>
#include <QBarSet>
#include <QChart>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QHelpEvent>
#include <QImage>
#include <QLineSeries>
#include <QScatterSeries>
#include <QSignalSpy>
#include <QStackedBarSeries>
#include <QSvgRenderer>
#include <QCategoryAxis>
#include <QPainter>
#include <QTemporaryDir>
#include <QTextDocument>
#include <QToolButton>
#include <QMenu>
#include <QToolTip>
#include <QScreen>
#include <QtTest>
#include <cmath>
#include <cstdio>
#include <memory>

#include "app/report_chart.h"
#include "app/report_grid.h"
#include "app/report_reader.h"
#include "app/report_table_model.h"

using namespace ledgrix;

namespace {

constexpr long kBigRows = 2000000;

// Row r (0-based) of the big report: the number, an amount that grows
// longer deep in the report, and a label; row 1,500,000 holds a value wider
// than any column may be.
QByteArray bigRow(long r) {
    // Rows 0 to 999 get one digit (r % 10), and deeper rows get r * 100003 with ".25". For
    // example, r = 1000 gives "100003000.25" and r = 1,999,999 gives "200005899997.25". The
    // product is taken in long long because it passes the 32-bit range for large r.
    QByteArray amount = r < 1000 ? QByteArray::number(r % 10) : QByteArray::number(r * 100003LL) + ".25";
    QByteArray label = "row " + QByteArray::number(r);
    // "a long description " is 19 characters, so eight repeats plus "end" make 155 characters. The
    // tooltip case expects this to exceed the column's cap.
    if (r == 1500000) label = QByteArray("a long description ").repeated(8) + "end";
    // n is r + 1, so bigRow(kBigRows - 1) is the line numbered 2000000. The fields are
    // tab-separated and carry no line end; callers add the '\n'.
    return QByteArray::number(r + 1) + '\t' + amount + '\t' + label;
}

// Returns the path only when every byte was written, and an empty string otherwise, so a caller
// can QVERIFY(!path.isEmpty()) before using it.
QString writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) return {};
    return path;
}

// The reason text ReportReader::open fills in is discarded here. The shared_ptr owns the returned
// reader so the model can share it.
std::shared_ptr<ReportReader> openReport(const QString& path) {
    std::string reason;
    return std::shared_ptr<ReportReader>(ReportReader::open(path.toStdString(), reason));
}

// A model whose whole report is indexed.
bool waitIndexed(ReportTableModel& model) {
    // Checked before the spy is made: once indexing has already finished, no further indexed
    // signal would come, and the wait would run out its full limit.
    if (model.complete()) return true;
    QSignalSpy indexed(&model, &ReportTableModel::indexed);
    // Waits at most 120 s for one indexed emission and returns false on a timeout.
    return indexed.wait(120000);
}

// Keeps the chart's series that qobject_cast accepts as T, in the chart's own order, so subclasses
// of T are included too.
template <typename T>
QList<T*> seriesOf(QChart* chart) {
    QList<T*> found;
    for (QAbstractSeries* s : chart->series())
        if (auto* t = qobject_cast<T*>(s)) found << t;
    return found;
}

}  // namespace

class GridChartTest : public QObject {
    Q_OBJECT

private slots:
    // Runs once before every case; both grid cases open the big.tab written here, and the rest
    // write their own small files into the same dir_.
    void initTestCase() {
        QVERIFY(dir_.isValid());
        // The big report, written once for the grid's cases.
        QFile file(dir_.filePath(QStringLiteral("big.tab")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        // The header line starts the first block; the rows follow in file order.
        QByteArray block = "n\tamount\tlabel\n";
        for (long r = 0; r < kBigRows; ++r) {
            block += bigRow(r) + '\n';
            // Flushes roughly every 1 MiB, so the whole 2,000,000-row text is never held at once.
            // Each write must report its full byte count.
            if (block.size() > (1 << 20)) {
                QCOMPARE(file.write(block), block.size());
                block.clear();
            }
        }
        // Writes the last partial block that the loop left behind.
        QCOMPARE(file.write(block), block.size());
        file.close();
    }

    void theGridReachesTheLastRowOfTwoMillion() {
        ReportGrid grid;
        grid.resize(600, 300);
        auto model = std::make_unique<ReportTableModel>(openReport(dir_.filePath(QStringLiteral("big.tab"))), kBigRows);
        QCOMPARE(model->rowCount(), 1000);  // at once; the rest comes from the indexing thread
        grid.setModel(model.get());
        grid.show();
        QVERIFY(QTest::qWaitForWindowExposed(&grid));
        // Columns are fitted while only the first 1000 one-digit amounts are known. The width
        // check further down then expects column 1 to have widened for deep rows.
        grid.fitColumns();
        QVERIFY(waitIndexed(*model));
        QCOMPARE(model->rowCount(), int(kBigRows));
        QCOMPARE(model->countText(), QStringLiteral("showing 2000000 of 2000000 rows"));

        // Ctrl+End: the last row at once, its values as the file has them.
        grid.setFocus();
        grid.setCurrentIndex(model->index(0, 0));
        // Starts from row 0, so the jump to row 1,999,999 is done by the key alone.
        QTest::keyClick(&grid, Qt::Key_End, Qt::ControlModifier);
        QCOMPARE(grid.currentIndex().row(), int(kBigRows - 1));
        const QList<QByteArray> last = bigRow(kBigRows - 1).split('\t');
        for (int c = 0; c < 3; ++c)
            QCOMPARE(model->index(int(kBigRows - 1), c).data().toString(), QString::fromLatin1(last[c]));
        // -1 is also accepted: when the last row ends above the viewport's bottom edge, no row
        // lies at that pixel.
        QVERIFY(grid.rowAt(grid.viewport()->height() - 1) == int(kBigRows - 1) ||
                grid.rowAt(grid.viewport()->height() - 1) == -1);

        // The deep amounts are wider than the first rows' one digit: the
        // column has widened for them, nothing in view is cut.
        const QString deep = model->index(int(kBigRows - 1), 1).data().toString();
        // The first 1000 amounts are one digit wide; the last one, "200005899997.25", is 15
        // characters. The column must be at least that wide.
        QVERIFY2(grid.columnWidth(1) >= grid.fontMetrics().horizontalAdvance(deep),
                 qPrintable(QStringLiteral("%1 < %2").arg(grid.columnWidth(1)).arg(deep)));

        // A value wider than a column may be: its full text as the tooltip;
        // a value that fits: none.
        grid.scrollTo(model->index(1500000, 2), QAbstractItemView::PositionAtTop);
        // Column 2 holds the 155-character label of row 1,500,000 but may be no wider than
        // kWidestColumnChars average characters, so this cell is cut.
        QVERIFY(grid.columnWidth(2) <= grid.fontMetrics().averageCharWidth() * ReportGrid::kWidestColumnChars);
        const QRect longCell = grid.visualRect(model->index(1500000, 2));
        QVERIFY(longCell.isValid());
        // A ToolTip help event at the cell's centre, sent straight to the viewport so the tip is
        // shown before the next line reads QToolTip::text().
        QHelpEvent tip(QEvent::ToolTip, longCell.center(), grid.viewport()->mapToGlobal(longCell.center()));
        QApplication::sendEvent(grid.viewport(), &tip);
        const QString value = QString::fromLatin1(bigRow(1500000).split('\t')[2]);
        // cutValue gives the cell's whole text only for a cell the column cuts. Columns 0 and 1 of
        // the same row fit, and the checks below expect an empty string for them.
        QCOMPARE(grid.cutValue(model->index(1500000, 2)), value);
        QCOMPARE(QToolTip::text(), ReportGrid::tipText(value));
        // The tip reads as the value, whole.
        QTextDocument shown;
        shown.setHtml(QToolTip::text());
        // U+200B characters are stripped before comparing, because the tip text may hold
        // zero-width spaces as break points. Apart from those, the plain text must equal the
        // value.
        QCOMPARE(shown.toPlainText().remove(QChar(0x200B)), value);
        QCOMPARE(grid.cutValue(model->index(1500000, 0)), QString());
        QCOMPARE(grid.cutValue(model->index(1500000, 1)), QString());
        QToolTip::hideText();
    }

    // A long value without spaces wraps within the screen instead of being
    // cut at its edge; its text stays whole.
    void theTooltipOfALongValueWithoutSpacesWraps() {
        // 3000 characters with no space to break at, followed by "<&>", which an HTML tip has to
        // escape. The plain-text check shows all of it survives.
        const QString value = QString(3000, QLatin1Char('x')) + QStringLiteral("<&>");
        const QString tip = ReportGrid::tipText(value);
        QTextDocument shown;
        shown.setHtml(tip);
        QCOMPARE(shown.toPlainText().remove(QChar(0x200B)), value);
        QWidget anchor;
        anchor.resize(200, 100);
        anchor.show();
        // The tip label is then looked for among the visible top-level widgets by its class name.
        QToolTip::showText(anchor.mapToGlobal(QPoint(10, 10)), tip, &anchor);
        QWidget* label = nullptr;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (QByteArray(w->metaObject()->className()) == "QTipLabel" && w->isVisible()) label = w;
        QVERIFY(label != nullptr);
        const QRect screen = anchor.screen()->geometry();
        // No wider than the anchor's screen; a height above three font lines shows that the single
        // word was wrapped.
        QVERIFY2(label->width() <= screen.width(),
                 qPrintable(QStringLiteral("%1 > %2").arg(label->width()).arg(screen.width())));
        QVERIFY2(label->height() > label->fontMetrics().height() * 3, "the value wraps onto several lines");
        QToolTip::hideText();
    }

    void copiesCarryTheHeaderAndTheWholeReportIsRefused() {
        ReportGrid grid;
        auto model = std::make_unique<ReportTableModel>(openReport(dir_.filePath(QStringLiteral("big.tab"))), kBigRows);
        grid.setModel(model.get());
        QVERIFY(waitIndexed(*model));
        QSignalSpy notices(&grid, &ReportGrid::notice);
        // The clipboard is seeded so that a refused copy can be seen to leave it untouched.
        QApplication::clipboard()->setText(QStringLiteral("before"));

        // Ctrl+A, Ctrl+C on two million rows: refused with a message.
        grid.selectAll();
        // selectAll covers every indexed row. selectedRowCount returns a long, hence the compare
        // with kBigRows.
        QCOMPARE(grid.selectedRowCount(), kBigRows);
        // Ctrl+C goes through the grid's own key handling. One notice is expected, and the
        // clipboard still reads "before".
        QTest::keyClick(&grid, Qt::Key_C, Qt::ControlModifier);
        QCOMPARE(notices.count(), 1);
        QVERIFY2(notices.last().at(0).toString().startsWith(QStringLiteral("Not copied: 2000000 rows")),
                 qPrintable(notices.last().at(0).toString()));
        QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("before"));

        // Exactly the limit: copied, header first.
        const int limit = int(ReportGrid::kCopyRowLimit);
        // Rows 1,000,000 to 1,000,000 + limit - 1 over columns 0 to 2: exactly kCopyRowLimit rows.
        grid.selectionModel()->select(QItemSelection(model->index(1000000, 0), model->index(1000000 + limit - 1, 2)),
                                      QItemSelectionModel::ClearAndSelect);
        grid.copySelection();
        const QString text = QApplication::clipboard()->text();
        // The header and each of the limit rows end in '\n', giving limit + 1 line ends.
        QCOMPARE(text.count(QLatin1Char('\n')), limit + 1);
        QVERIFY(text.startsWith(QStringLiteral("n\tamount\tlabel\n") + QString::fromLatin1(bigRow(1000000)) +
                                QLatin1Char('\n')));
        QVERIFY(text.endsWith(QString::fromLatin1(bigRow(1000000 + limit - 1)) + QLatin1Char('\n')));
        QCOMPARE(notices.last().at(0).toString(), QStringLiteral("%1 rows copied with their column names").arg(limit));

        // One more row: refused.
        grid.selectionModel()->select(QItemSelection(model->index(1000000, 0), model->index(1000000 + limit, 0)),
                                      QItemSelectionModel::ClearAndSelect);
        // selectedText is empty for a selection over the limit. Reading it emits no notice, so the
        // count is still 2 until copySelection is called.
        QCOMPARE(grid.selectedText(), QString());
        QVERIFY(notices.count() == 2);
        grid.copySelection();
        // The expected "100001 rows" ties this check to a kCopyRowLimit of 100,000.
        QVERIFY(notices.last().at(0).toString().startsWith(QStringLiteral("Not copied: 100001 rows")));

        // Ranges over different columns: the rows they span once, blanks
        // where a row's cell is not selected.
        grid.selectionModel()->select(QItemSelection(model->index(0, 0), model->index(1, 0)),
                                      QItemSelectionModel::ClearAndSelect);
        // Rows 0–1 are selected in column 0 and rows 1–2 in column 2. The header lists just n and
        // label; row 0 has a blank label and row 2 a blank n.
        grid.selectionModel()->select(QItemSelection(model->index(1, 2), model->index(2, 2)),
                                      QItemSelectionModel::Select);
        // Three distinct rows (0, 1, 2), compared as a long.
        QCOMPARE(grid.selectedRowCount(), 3L);
        QCOMPARE(grid.selectedText(), QStringLiteral("n\tlabel\n1\t\n2\trow 1\n\trow 2\n"));
    }

    void digitChartHoldsTheReportsSharesExpectedAndMarks() {
        // As a report of json_each(benford_table(...)) joined with
        // benford_test's figures gives it, ordered by z.
        const QString path = writeFile(dir_.filePath(QStringLiteral("travel_digits.tab")),
                                       "digits\tcount\tshare\texpected\tz\tn\tmad\tconformity\n"
                                       "4\t40\t0.4\t0.0969\t7.8\t100\t0.062\tNonconformity\n"
                                       "1\t20\t0.2\t0.30103\t2.1\t100\t0.062\tNonconformity\n"
                                       "2\t15\t0.15\t0.17609\t0.5\t100\t0.062\tNonconformity\n"
                                       "3\t10\t0.1\t0.12494\t0.6\t100\t0.062\tNonconformity\n"
                                       "5\t5\t0.05\t0.07918\t0.9\t100\t0.062\tNonconformity\n"
                                       "6\t4\t0.04\t0.06695\t0.9\t100\t0.062\tNonconformity\n"
                                       "7\t3\t0.03\t0.05799\t1.0\t100\t0.062\tNonconformity\n"
                                       "8\t2\t0.02\t0.05115\t1.2\t100\t0.062\tNonconformity\n"
                                       "9\t1\t0.01\t0.04576\t1.5\t100\t0.062\tNonconformity\n");
        QVERIFY(!path.isEmpty());
        // The model is told the file holds 9 rows.
        ReportTableModel model(openReport(path), 9);
        ReportChart chart;
        chart.resize(800, 500);
        chart.setModel(&model);
        chart.show();
        QVERIFY(QTest::qWaitForWindowExposed(&chart));
        // Digit mode is expected from the columns alone. The title checks below read the file name
        // and the n, mad and conformity values of its rows.
        QVERIFY(chart.digitMode());
        QChart* c = chart.chart();
        QVERIFY(c->title().contains(QStringLiteral("travel_digits")));
        QVERIFY(c->title().contains(QStringLiteral("n = 100")));
        QVERIFY(c->title().contains(QStringLiteral("MAD = 0.062")));
        QVERIFY(c->title().contains(QStringLiteral("Nonconformity")));

        // Both arrays are in digit order 1 to 9, while the file is ordered by z. The chart must
        // therefore reorder: the file's first row, digit 4 with share 0.4, belongs at index 3.
        const double share[] = {0.2, 0.15, 0.1, 0.4, 0.05, 0.04, 0.03, 0.02, 0.01};
        const double expected[] = {0.30103, 0.17609, 0.12494, 0.0969, 0.07918, 0.06695, 0.05799, 0.05115, 0.04576};
        const auto stacks = seriesOf<QStackedBarSeries>(c);
        QCOMPARE(stacks.size(), 1);
        const QList<QBarSet*> sets = stacks[0]->barSets();
        QCOMPARE(sets.size(), 3);  // ordinary, z > 1.96, z > 2.576
        for (int i = 0; i < 9; ++i) {
            double sum = 0;
            int nonZero = 0;
            // A digit's share must fall in exactly one set, with zero in the other two: the sum
            // equals the share and nonZero is 1.
            for (QBarSet* set : sets) {
                sum += set->at(i);
                nonZero += set->at(i) != 0;
            }
            QCOMPARE(sum, share[i]);
            QCOMPARE(nonZero, 1);
        }
        // z 2.1 is above 1.96 but not above 2.576, so digit 1 goes to the middle set; z 7.8 puts
        // digit 4 in the top one.
        QCOMPARE(sets[1]->at(0), 0.2);  // digit 1: z 2.1
        QCOMPARE(sets[2]->at(3), 0.4);  // digit 4: z 7.8
        auto* axis = qobject_cast<QBarCategoryAxis*>(c->axes(Qt::Horizontal).first());
        QCOMPARE(axis->categories(), (QStringList{"1", "2", "3", "4", "5", "6", "7", "8", "9"}));

        // The expected-share line; scatter series are left out of this list before it is counted.
        QList<QLineSeries*> lines;
        for (QLineSeries* l : seriesOf<QLineSeries>(c))
            if (!qobject_cast<QScatterSeries*>(l)) lines << l;
        QCOMPARE(lines.size(), 1);
        QCOMPARE(lines[0]->count(), 9);
        for (int i = 0; i < 9; ++i) {
            // x is the bar's index from 0, not the digit, so digit 1 sits at x = 0.
            QCOMPARE(lines[0]->at(i).x(), double(i));
            QCOMPARE(lines[0]->at(i).y(), expected[i]);
        }
        // The spike is labelled with its digits; the dip at 1 (z 2.1, below
        // its expected share) is coloured, not labelled.
        QStringList labels;
        // Only the labelled marks are counted: one scatter series whose label format is "4".
        for (QScatterSeries* s : seriesOf<QScatterSeries>(c)) labels << s->pointLabelsFormat();
        QCOMPARE(labels, QStringList{"4"});
    }

    void aFirstTwoDigitsChartNamesEveryFewGroupsAndKeepsEveryBar() {
        QByteArray bytes = "digits\tshare\texpected\tz\n";
        for (int d = 10; d <= 99; ++d) {
            // The expected share is log10(1 + 1/d); for example, d = 10 gives about 0.0414, the
            // largest of the 90. Every share is 0.75 of its expected value except d = 49's 0.27 at
            // z 118.2.
            const double expected = std::log10(1.0 + 1.0 / d);
            const double share = d == 49 ? 0.27 : expected * 0.75;
            bytes += QByteArray::number(d) + '\t' + QByteArray::number(share, 'g', 15) + '\t' +
                     QByteArray::number(expected, 'g', 15) + '\t' + (d == 49 ? "118.2" : "0.5") + '\n';
        }
        // d runs from 10 to 99: 90 rows.
        ReportTableModel model(openReport(writeFile(dir_.filePath(QStringLiteral("f2.tab")), bytes)), 90);
        ReportChart chart;
        chart.setModel(&model);
        chart.show();
        QVERIFY(QTest::qWaitForWindowExposed(&chart));
        QVERIFY(chart.digitMode());
        auto* axis = qobject_cast<QCategoryAxis*>(chart.chart()->axes(Qt::Horizontal).first());
        QVERIFY(axis != nullptr);
        QCOMPARE(axis->categoriesLabels(),
                 (QStringList{"10", "20", "30", "40", "50", "60", "70", "80", "90"}));  // every 10th group
        const auto stacks = seriesOf<QStackedBarSeries>(chart.chart());
        QCOMPARE(stacks.size(), 1);
        // All 90 groups keep a bar in set 0, even though only nine axis labels are drawn.
        QCOMPARE(stacks[0]->barSets()[0]->count(), 90);
        // 49, the spike, far above every other share: its bar is cut where
        // the axis ends, a little above the others, and says its share.
        auto* values = qobject_cast<QCategoryAxis*>(chart.chart()->axes(Qt::Vertical).first());
        QVERIFY(values != nullptr);
        // Index 39 is digit 49 (49 - 10). Its z of 118.2 places it in set 2. Its drawn value must
        // lie between 0.0414 (the largest expected share) and 0.135 (half its true 0.27).
        const double cut = stacks[0]->barSets()[2]->at(39);
        QVERIFY2(cut < 0.27 / 2 && cut > std::log10(1.0 + 1.0 / 10), qPrintable(QString::number(cut)));
        QVERIFY(values->max() > cut && values->max() < 0.27 / 2);
        // Digit 10, at index 0, has z 0.5, so its bar is in the ordinary set and uncut.
        QCOMPARE(stacks[0]->barSets()[0]->at(0), std::log10(1.0 + 1.0 / 10) * 0.75);  // the others whole
        QStringList labels;
        for (QScatterSeries* s : seriesOf<QScatterSeries>(chart.chart())) labels << s->pointLabelsFormat();
        QCOMPARE(labels, QStringList{QStringLiteral("49: 0.270 \u25b2")});
    }

    void anyReportAsBarsOrLinesOverTheGridsRows() {
        QByteArray bytes = "vendor\tamount\tlines\tnote\n";
        // 1500 rows: amount r * 2.5, lines r % 7, and a constant note "x". Both amount and lines
        // are numeric.
        for (int r = 0; r < 1500; ++r)
            bytes += "v" + QByteArray::number(r) + '\t' + QByteArray::number(r * 2.5) + '\t' + QByteArray::number(r % 7) +
                     "\tx\n";
        const QString path = writeFile(dir_.filePath(QStringLiteral("vendors.tab")), bytes);
        ReportTableModel model(openReport(path), 1500);
        QVERIFY(waitIndexed(model));
        ReportChart chart;
        chart.setModel(&model);
        chart.show();
        QVERIFY(QTest::qWaitForWindowExposed(&chart));
        QVERIFY(!chart.digitMode());
        QCOMPARE(chart.valueColumns(), QList<int>{1});  // the first column of numbers
        chart.setLabelColumn(0);
        chart.setValueColumns({1, 2});
        // drawnRows is capped at kMostRows. The note text expected below ties that cap to 1000
        // rows.
        QCOMPARE(chart.drawnRows(), ReportChart::kMostRows);
        QVERIFY2(chart.noteText().contains(QStringLiteral("the first 1000 of the report's 1500 rows")),
                 qPrintable(chart.noteText()));

        const auto bars = seriesOf<QBarSeries>(chart.chart());
        QCOMPARE(bars.size(), 1);
        QCOMPARE(bars[0]->barSets().size(), 2);
        QCOMPARE(bars[0]->barSets()[0]->label(), QStringLiteral("amount"));
        QCOMPARE(bars[0]->barSets()[0]->count(), 1000);
        // The first, second and last drawn rows are checked against the generated values.
        for (int r : {0, 1, 999}) {
            QCOMPARE(bars[0]->barSets()[0]->at(r), r * 2.5);
            QCOMPARE(bars[0]->barSets()[1]->at(r), double(r % 7));
        }
        auto* axis = qobject_cast<QBarCategoryAxis*>(chart.chart()->axes(Qt::Horizontal).first());
        QCOMPARE(axis->at(0), QStringLiteral("v0"));
        QCOMPARE(axis->at(999), QStringLiteral("v999"));

        // Switching to lines replaces the bars with one line series per value column, with x as
        // the row index. For example, row 999 of amount is (999, 2497.5).
        chart.setLines(true);
        const auto lines = seriesOf<QLineSeries>(chart.chart());
        QCOMPARE(lines.size(), 2);
        QCOMPARE(lines[0]->name(), QStringLiteral("amount"));
        QCOMPARE(lines[0]->count(), 1000);
        QCOMPARE(lines[0]->at(999), QPointF(999, 999 * 2.5));
        QCOMPARE(lines[1]->at(13), QPointF(13, 13 % 7));
    }

    // The value column drawn first is a measure, not an identifier; the
    // Values menu stays open while columns are ticked.
    void theFirstValueColumnIsAMeasureAndTheValuesMenuStaysOpen() {
        // account (always 6100) and id (1000 + r) are numeric too; the default value column must
        // still be amount, column 3.
        QByteArray bytes = "vendor\taccount\tid\tamount\tlines\n";
        for (int r = 0; r < 20; ++r)
            bytes += "v" + QByteArray::number(r) + "\t6100\t" + QByteArray::number(1000 + r) + '\t' +
                     QByteArray::number(r * 3.5) + '\t' + QByteArray::number(r % 4) + '\n';
        ReportTableModel model(openReport(writeFile(dir_.filePath(QStringLiteral("ids.tab")), bytes)), 20);
        QVERIFY(waitIndexed(model));
        ReportChart chart;
        chart.setModel(&model);
        chart.show();
        QVERIFY(QTest::qWaitForWindowExposed(&chart));
        QCOMPARE(chart.valueColumns(), QList<int>{3});  // amount, not account or id

        auto* button = chart.findChild<QToolButton*>(QStringLiteral("chartValueColumns"));
        auto* menu = chart.findChild<QMenu*>(QStringLiteral("chartValueMenu"));
        QVERIFY(button != nullptr && menu != nullptr);
        // The menu is popped up under the button. QTRY_VERIFY polls until it has been shown.
        menu->popup(button->mapToGlobal(QPoint(0, button->height())));
        QTRY_VERIFY(menu->isVisible());
        QAction* lines = nullptr;
        for (QAction* action : menu->actions())
            if (action->text() == QStringLiteral("lines")) lines = action;
        QVERIFY(lines != nullptr);
        // A mouse click on "lines" adds column 4 and Space on the active action removes it again;
        // after each, the menu must still be visible.
        QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(lines).center());
        QVERIFY(menu->isVisible());
        QCOMPARE(chart.valueColumns(), (QList<int>{3, 4}));
        menu->setActiveAction(lines);
        QTest::keyClick(menu, Qt::Key_Space);
        QVERIFY(menu->isVisible());
        QCOMPARE(chart.valueColumns(), QList<int>{3});
        QTest::keyClick(menu, Qt::Key_Escape);
        QTRY_VERIFY(!menu->isVisible());
    }

    // Value axes read as numbers: grouped thousands or "M", never "3e+07".
    void valueAxesReadAsNumbers() {
        QByteArray bytes = "month\ttotal\n";
        // Totals of r * 2,500,000 reach 30,000,000 at r = 12, which still fits in an int.
        for (int r = 1; r <= 12; ++r) bytes += "m" + QByteArray::number(r) + '\t' + QByteArray::number(r * 2500000) + '\n';
        ReportTableModel model(openReport(writeFile(dir_.filePath(QStringLiteral("totals.tab")), bytes)), 12);
        QVERIFY(waitIndexed(model));
        ReportChart chart;
        chart.setModel(&model);
        chart.show();
        QVERIFY(QTest::qWaitForWindowExposed(&chart));
        auto* axis = qobject_cast<QCategoryAxis*>(chart.chart()->axes(Qt::Vertical).first());
        QVERIFY(axis != nullptr);
        const QStringList labels = axis->categoriesLabels();
        QVERIFY2(labels.contains(QStringLiteral("30,000,000")), qPrintable(labels.join(QLatin1Char('|'))));
        // No label may hold an 'e', which rules out exponent forms such as "3e+07".
        for (const QString& label : labels) QVERIFY2(!label.contains(QLatin1Char('e')), qPrintable(label));
    }

    void exportWritesPngAndSvgAtWorkingPaperSize() {
        const QString path = writeFile(dir_.filePath(QStringLiteral("small.tab")),
                                       "digits\tshare\texpected\n1\t0.3\t0.30103\n2\t0.7\t0.69897\n");
        // The chart is neither shown nor given an indexed model; exportTo must work from this
        // state.
        ReportTableModel model(openReport(path), 2);
        ReportChart chart;
        chart.setModel(&model);
        const QString png = dir_.filePath(QStringLiteral("chart.png"));
        const QString svg = dir_.filePath(QStringLiteral("chart.svg"));
        QVERIFY(chart.exportTo(png));
        QVERIFY(chart.exportTo(svg));
        QImage image(png);
        // The PNG is twice kExportWidth by kExportHeight; the SVG checks below expect a 960 by 600
        // viewBox.
        QCOMPARE(image.size(), QSize(ReportChart::kExportWidth * 2, ReportChart::kExportHeight * 2));
        // Something was drawn: not every pixel is the white background.
        int dark = 0;
        // Every 7th pixel in each direction is sampled; more than 50 samples darker than gray 128
        // counts as drawn content.
        for (int y = 0; y < image.height(); y += 7)
            for (int x = 0; x < image.width(); x += 7) dark += qGray(image.pixel(x, y)) < 128;
        QVERIFY(dark > 50);
        QFile file(svg);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray drawing = file.readAll();
        QVERIFY(drawing.contains("<svg"));
        QVERIFY(drawing.contains("viewBox=\"0 0 960 600\""));
        QVERIFY(drawing.contains("width=\"254mm\""));
        // A drawing Qt's own SVG renderer reads back and draws.
        QSvgRenderer renderer(svg);
        QVERIFY(renderer.isValid());
        // The SVG is rendered into half its viewBox size on white, sampled every 3rd pixel; more
        // than 20 dark samples is required.
        QImage drawn(480, 300, QImage::Format_ARGB32);
        drawn.fill(Qt::white);
        {
            QPainter painter(&drawn);
            renderer.render(&painter);
        }
        int inked = 0;
        for (int y = 0; y < drawn.height(); y += 3)
            for (int x = 0; x < drawn.width(); x += 3) inked += qGray(drawn.pixel(x, y)) < 128;
        QVERIFY(inked > 20);
        QString reason;
        // Exporting into a folder that does not exist must fail and fill in the reason.
        QVERIFY(!chart.exportTo(dir_.filePath(QStringLiteral("no/such/folder/chart.png")), &reason));
        QVERIFY(!reason.isEmpty());
    }

private:
    // One temporary directory serves every case in this object, and all the report and export
    // files are written into it.
    QTemporaryDir dir_;
};

// QTEST_MAIN creates the QApplication that the widgets, the clipboard and the tooltips need, then
// runs each private slot in order.
QTEST_MAIN(GridChartTest)
#include "app_grid_chart_test.moc"
