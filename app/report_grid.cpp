/*
 * A table view over a report model that copies selected cells as tab-separated text, sizes its
 * columns to their contents and shows a cut value whole as its tooltip. A selection is first
 * reduced to sorted, merged row spans, which both the row count and the copied text use, so a row
 * in several overlapping ranges counts and is written once. Column widths start from the header
 * text in fitColumns and then only grow: widenForRows measures the rows in view at the first fit
 * and again after each vertical scroll. Tooltips come from viewportEvent, which asks cutValue
 * whether the text is wider than its cell and tipText for a version that wraps.
 */
#include "app/report_grid.h"

#include <QApplication>
#include <QClipboard>
#include <QHeaderView>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QToolTip>
#include <algorithm>
#include <map>
#include <vector>

namespace ledgrix {

namespace {

// The rows of a selection as sorted, disjoint intervals.
std::vector<std::pair<int, int>> selectedRowSpans(const QItemSelection& selection) {
    std::vector<std::pair<int, int>> spans;
    for (const QItemSelectionRange& range : selection) spans.emplace_back(range.top(), range.bottom());
    // Sorted by top row, a span that overlaps or touches the last merged one (its top at most one
    // past that bottom) extends it. Example: ranges (5,9), (2,4), (8,12) sort to (2,4), (5,9),
    // (8,12); 5 <= 4+1 joins them as (2,9), and 8 <= 9+1 makes (2,12), one span of 11 rows.
    std::sort(spans.begin(), spans.end());
    std::vector<std::pair<int, int>> merged;
    for (const auto& span : spans) {
        if (!merged.empty() && span.first <= merged.back().second + 1)
            merged.back().second = std::max(merged.back().second, span.second);
        else
            merged.push_back(span);
    }
    return merged;
}

}  // namespace

ReportGrid::ReportGrid(QWidget* parent) : QTableView(parent) {
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setSelectionBehavior(QAbstractItemView::SelectItems);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setWordWrap(false);
    setTabKeyNavigation(false);
    horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    horizontalHeader()->setHighlightSections(false);
    // Rows of one line each, all the same height: nothing is measured per row.
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // One fixed height, the font's line height plus 6 pixels, for every row.
    verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 6);
}

long ReportGrid::selectedRowCount() const {
    if (selectionModel() == nullptr) return 0;
    long rows = 0;
    // The spans are disjoint, so no row is counted twice.
    for (const auto& [top, bottom] : selectedRowSpans(selectionModel()->selection())) rows += bottom - top + 1;
    return rows;
}

QString ReportGrid::selectedText(long* selectedRows) const {
    if (model() == nullptr || selectionModel() == nullptr) return {};
    const QItemSelection selection = selectionModel()->selection();
    const auto spans = selectedRowSpans(selection);
    long rows = 0;
    for (const auto& [top, bottom] : spans) rows += bottom - top + 1;
    if (selectedRows != nullptr) *selectedRows = rows;
    // Over the limit the text is empty but the row count has already been stored, so the caller
    // can tell a refused copy from an empty selection.
    if (rows == 0 || rows > kCopyRowLimit) return {};

    std::vector<int> columns;
    for (const QItemSelectionRange& range : selection)
        for (int c = range.left(); c <= range.right(); ++c) columns.push_back(c);
    std::sort(columns.begin(), columns.end());
    // The columns are the union of every range's columns, in ascending order and each once, so a
    // row may show a column that is not selected in it.
    columns.erase(std::unique(columns.begin(), columns.end()), columns.end());
    // Whether every selected row has every selected column: then no cell
    // needs asking about.
    const bool block = selection.size() == 1;

    QString text;
    QStringList line;
    for (int column : columns) line << model()->headerData(column, Qt::Horizontal).toString();
    text += line.join(QLatin1Char('\t')) + QLatin1Char('\n');
    // Rows are written in ascending order, whatever order they were selected in.
    for (const auto& [top, bottom] : spans) {
        for (int row = top; row <= bottom; ++row) {
            line.clear();
            for (int column : columns) {
                const QModelIndex index = model()->index(row, column);
                line << (block || selectionModel()->isSelected(index) ? index.data().toString() : QString());
            }
            text += line.join(QLatin1Char('\t')) + QLatin1Char('\n');
        }
    }
    return text;
}

void ReportGrid::copySelection() {
    long rows = 0;
    const QString text = selectedText(&rows);
    // Tested before the empty text, since a refused selection also yields an empty text.
    if (rows > kCopyRowLimit) {
        emit notice(QStringLiteral("Not copied: %1 rows are selected, more than the %2 rows a copy can hold. "
                                   "The report file holds them all.")
                        .arg(rows)
                        .arg(kCopyRowLimit));
        return;
    }
    // Empty when there is no model or nothing is selected: the clipboard is left as it was.
    if (text.isEmpty()) return;
    QApplication::clipboard()->setText(text);
    emit notice(rows == 1 ? QStringLiteral("1 row copied with its column names")
                          : QStringLiteral("%1 rows copied with their column names").arg(rows));
}

void ReportGrid::fitColumns() {
    if (model() == nullptr) return;
    const int widest = fontMetrics().averageCharWidth() * kWidestColumnChars;
    const int padding = fontMetrics().averageCharWidth() * 2;
    for (int c = 0; c < model()->columnCount(); ++c) {
        const QString name = model()->headerData(c, Qt::Horizontal).toString();
        // The header name with padding on both sides, capped at kWidestColumnChars average
        // characters.
        const int width = horizontalHeader()->fontMetrics().horizontalAdvance(name) + padding * 2;
        setColumnWidth(c, std::min(width, widest));
    }
    // rowAt gives -1 when no row is at the top; 0 is used instead.
    const int first = std::max(0, rowAt(0));
    const int visible = viewport()->height() / std::max(1, verticalHeader()->defaultSectionSize()) + 1;
    // At least 100 rows from the first in view are measured, never past the last row; with no rows
    // the last is -1 and nothing is measured.
    widenForRows(first, std::min(model()->rowCount() - 1, first + std::max(visible, 100)));
}

void ReportGrid::widenForRows(int first, int last) {
    if (model() == nullptr || first < 0) return;
    const int widest = fontMetrics().averageCharWidth() * kWidestColumnChars;
    const int padding = fontMetrics().averageCharWidth() * 2;
    for (int c = 0; c < model()->columnCount(); ++c) {
        // The current width is the floor: a cell can only widen a column.
        int width = columnWidth(c);
        for (int r = first; r <= last; ++r) {
            const int needed = fontMetrics().horizontalAdvance(model()->index(r, c).data().toString()) + padding;
            width = std::max(width, std::min(needed, widest));
        }
        // Set only when wider, so scrolling never narrows a column.
        if (width > columnWidth(c)) setColumnWidth(c, width);
    }
}

void ReportGrid::scrollContentsBy(int dx, int dy) {
    QTableView::scrollContentsBy(dx, dy);
    if (dy != 0 && model() != nullptr) {
        const int first = rowAt(0);
        // -1 when the rows end above the viewport's bottom; then every row up to the last is
        // measured.
        int last = rowAt(viewport()->height() - 1);
        if (last < 0) last = model()->rowCount() - 1;
        widenForRows(first, last);
    }
}

QString ReportGrid::cutValue(const QModelIndex& index) const {
    const QString text = index.isValid() ? index.data().toString() : QString();
    // The text counts as cut when it is wider than the cell less one average character.
    const int room = visualRect(index).width() - fontMetrics().averageCharWidth();
    return fontMetrics().horizontalAdvance(text) > room ? text : QString();
}

QString ReportGrid::tipText(const QString& value) {
    QString text;
    text.reserve(value.size() + value.size() / kTipBreak + 16);
    int run = 0;
    for (const QChar c : value) {
        // run counts the characters since the last space. Example: 100 characters without a space
        // get a zero-width space before the 41st and the 81st, since run restarts at 1 after each
        // break.
        run = c.isSpace() ? 0 : run + 1;
        if (run > kTipBreak) {
            text += QChar(0x200B);  // zero-width space: a place to break
            run = 1;
        }
        text += c;
    }
    // Rich text is what a tooltip wraps.
    return QStringLiteral("<qt>") + text.toHtmlEscaped() + QStringLiteral("</qt>");
}

bool ReportGrid::viewportEvent(QEvent* event) {
    if (event->type() == QEvent::ToolTip && model() != nullptr) {
        // The full value, only where the cell cuts it.
        auto* help = static_cast<QHelpEvent*>(event);
        const QModelIndex index = indexAt(help->pos());
        const QString text = cutValue(index);
        // Returning true with the tooltip hidden keeps the base view from showing one of its own
        // for an uncut cell.
        if (text.isEmpty()) {
            QToolTip::hideText();
            event->ignore();
            return true;
        }
        // The cell's rectangle is passed so the tooltip is hidden once the pointer leaves that
        // cell.
        QToolTip::showText(help->globalPos(), tipText(text), viewport(), visualRect(index));
        return true;
    }
    return QTableView::viewportEvent(event);
}

void ReportGrid::keyPressEvent(QKeyEvent* event) {
    // Matches the platform's copy shortcut, not only Ctrl+C.
    if (event == QKeySequence::Copy) {
        copySelection();
        event->accept();
        return;
    }
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        // Accepted so the key does not reach the dialog.
        event->accept();  // not the dialog's default button
        return;
    }
    QTableView::keyPressEvent(event);
}

}  // namespace ledgrix
