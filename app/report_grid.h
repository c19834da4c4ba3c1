// The results grid (control 1003): a table view of the report whose cells
// can be selected and copied.
//
//  - Ctrl+C copies the selected cells as tab-separated lines: the selected
//    columns' names first, then one line per row, blanks where a row's cell
//    is not selected. A selection of more than kCopyRowLimit rows is not
//    copied: the grid says so (notice) instead of building a text that
//    would hold the window up.
//  - Columns are as wide as the values they show, up to kWidestColumnChars
//    average characters; as rows come into view the columns widen for them.
//    A value wider than its column shows its full text as the tooltip.
//  - Enter and Return do nothing in the grid: they are not "Finished".
#pragma once

#include <QTableView>

namespace ledgrix {

class ReportGrid : public QTableView {
    Q_OBJECT

public:
    static constexpr long kCopyRowLimit = 100000;
    static constexpr int kWidestColumnChars = 60;

    explicit ReportGrid(QWidget* parent = nullptr);

    // The selected cells as the clipboard gets them, header first; nothing
    // when the selection is over the limit (with the count of its rows).
    QString selectedText(long* selectedRows = nullptr) const;
    // Rows with a selected cell, counted from the selection's ranges.
    long selectedRowCount() const;

    // The tooltip of a cell: its full value where the cell cuts it, else "".
    QString cutValue(const QModelIndex& index) const;
    // The tooltip of a cut value: rich text that wraps, with a break allowed
    // every kTipBreak characters of a run without spaces, so that a long
    // value is shown whole within the screen rather than cut at its edge.
    static QString tipText(const QString& value);
    static constexpr int kTipBreak = 40;

    // Sizes the columns for the header and the rows in view (the first rows
    // when the model is new).
    void fitColumns();

public slots:
    void copySelection();

signals:
    // A message for the user about a command of the grid's.
    void notice(const QString& text);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    bool viewportEvent(QEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    void widenForRows(int first, int last);
};

}  // namespace ledgrix
