// The chart view beside the results grid (Qt Charts).
//
//  - A report of the digit-table shape (app/chart_data.h) is drawn as the
//    digit test is read: the observed share of each group as a bar, the
//    expected share as a line, the groups whose z exceeds 1.96 and 2.576 in
//    two warning colours and labelled with their digits; the title is the
//    report's name, with n, the MAD and its conformity class when the report
//    has them.
//  - Any other report: a label column and one or more numeric columns, as
//    bars or lines, over the grid's rows in the grid's order, at most
//    kMostRows of them; the note under the chart says when the report has
//    more rows than are drawn.
//  - Value axes read as numbers: "30,000,000" or "30 M", never "3e+07". On
//    a digit chart one spike (a share more than kSpikeRatio times the next
//    highest) does not flatten the rest: the axis ends above the others,
//    the spike's bar is cut there and labelled with its share.
//  - The plot keeps at least kLeastPlotHeight pixels: the dialog gives the
//    chart that room from the SQL text.
//  - Export as PNG or SVG (the buttons and the chart's context menu), drawn
//    anew at kExportSize, a size for a working paper; the PNG at twice its
//    pixels. The exported title names the test (F1, F2, ...), the data (the
//    database and table, with the SQL's filter when it has one), n, MAD and
//    conformity, and the date; the PNG carries it as its "Title" text too,
//    and the SVG's fonts end with a generic family that any reader resolves.
//  - The value column chosen first is a measure: a column named like an
//    identifier (id, account, code, ...) or holding whole numbers that are
//    all distinct comes after the others.
#pragma once

#include <QWidget>
#include <optional>

#include "app/chart_data.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QToolButton;
class QMenu;
class QChart;
class QChartView;

namespace ledgrix {

class ReportTableModel;

class ReportChart : public QWidget {
    Q_OBJECT

public:
    static constexpr int kMostRows = 1000;
    static constexpr int kExportWidth = 960;
    static constexpr int kExportHeight = 600;
    static constexpr int kLeastPlotHeight = 200;
    static constexpr double kSpikeRatio = 2.5;

    explicit ReportChart(QWidget* parent = nullptr);

    // The report to draw, or none; the chart follows the model's rows.
    void setModel(ReportTableModel* model);
    // Where the report's data came from: the database and the SQL text that
    // wrote it (for the exported title).
    void setSource(const QString& database, const QString& sql);
    // The exported chart's title, as plain text (lines joined by "\n").
    QString exportTitle() const;
    // The height the widget needs beyond the plot area (title, axes,
    // legend, tool row, note), as laid out now or, before that, estimated.
    int frameAllowance() const;
    // Draws the chart anew from the model (done when the chart is shown or
    // the model changes while it is).
    void rebuild();

    // What is drawn now.
    QChart* chart() const;
    bool digitMode() const { return digits_.has_value(); }
    const std::optional<DigitTable>& digitTable() const { return digits_; }
    QString noteText() const;
    int drawnRows() const { return drawnRows_; }

    // The other reports' choices.
    void setLabelColumn(int column);
    void setValueColumns(const QList<int>& columns);
    void setLines(bool lines);
    QList<int> valueColumns() const;

    // Writes the chart to a file: SVG when the name ends in ".svg", else
    // PNG. False with the reason when it cannot be written.
    bool exportTo(const QString& path, QString* reason = nullptr);
    QMenu* createContextMenu(QWidget* parent);
    // The "Export PNG..." and "Export SVG..." buttons, in the chart's tool
    // row until a dialog puts them elsewhere (beside its tabs).
    QWidget* exportButtons() const { return exports_; }

signals:
    // A message for the user (an export written or refused).
    void notice(const QString& text);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    QChart* buildChart(bool forExport = false) const;
    QChart* buildDigitChart(const DigitTable& table, bool forExport) const;
    QChart* buildReportChart(bool forExport) const;
    void readModel();
    void fillChoices();
    void exportAs(const char* suffix);
    QString title() const;

    ReportTableModel* model_ = nullptr;
    ReportRows rows_;  // the rows drawn, read from the model
    std::optional<DigitTable> digits_;
    std::vector<int> numeric_;
    int drawnRows_ = 0;
    bool stale_ = true;

    QChartView* view_ = nullptr;
    QWidget* choices_ = nullptr;
    QComboBox* labelColumn_ = nullptr;
    QToolButton* valueColumns_ = nullptr;
    QMenu* valueMenu_ = nullptr;
    QComboBox* kind_ = nullptr;
    QLabel* note_ = nullptr;
    QWidget* exports_ = nullptr;
    QString lastFolder_;
    QString database_;
    QString sql_;
};

}  // namespace ledgrix
