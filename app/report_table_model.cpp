/*
 * A Qt table model over a ReportReader whose row count grows as rows are indexed. The constructor
 * indexes the first kFetchRows rows; when the file goes on, a worker thread opens a reader of its
 * own and indexes every row, then posts the result to the model's thread, where adopt takes the
 * offsets over and inserts the new rows. Until then the view's fetchMore grows the model by
 * kFetchRows at a time. The row count is capped to fit an int, and the destructor sets the stop
 * flag and joins the worker.
 */
#include "app/report_table_model.h"

#include <algorithm>
#include <climits>

namespace ledgrix {

namespace {

// The length is passed, so the whole string is decoded, embedded NUL bytes included.
QString fromBytes(const std::string& text) { return QString::fromUtf8(text.data(), qsizetype(text.size())); }

// A model row number holds an int.
constexpr long kMostRows = INT_MAX - 1;

}  // namespace

ReportTableModel::ReportTableModel(std::shared_ptr<ReportReader> report, long totalRows, QObject* parent)
    : QAbstractTableModel(parent), report_(std::move(report)), totalRows_(totalRows) {
    columns_ = static_cast<int>(report_->header().size());
    rows_ = static_cast<int>(report_->indexRows(kFetchRows));
    // The whole report fits in the first fetch: no worker is started.
    if (report_->atEnd()) return;
    // The whole index on a worker thread, through a reader of its own.
    indexer_ = std::thread([this, path = report_->path(), stop = stop_] {
        std::string reason;
        std::shared_ptr<ReportReader> whole = ReportReader::open(path, reason);
        if (whole != nullptr) whole->indexRows(kMostRows, stop.get());
        // A set flag means the model is being destroyed: the result is not posted.
        if (whole == nullptr || stop->load()) return;
        // Dropped by Qt if the model is gone by the time it would run.
        QMetaObject::invokeMethod(this, [this, whole] { adopt(whole); }, Qt::QueuedConnection);
    });
}

ReportTableModel::~ReportTableModel() {
    // Set before the join, so the worker's scan ends at its next chunk instead of running to the
    // end.
    stop_->store(true);
    if (indexer_.joinable()) indexer_.join();
}

void ReportTableModel::adopt(const std::shared_ptr<ReportReader>& whole) {
    // Posted only after the worker's last step, so the join is short; afterwards the destructor
    // finds nothing to join.
    if (indexer_.joinable()) indexer_.join();
    // On a mismatch neither the offsets nor the row count change.
    if (!report_->adoptIndex(std::move(*whole))) return;  // the file changed under the grid
    growTo(report_->indexedRows());
    emit indexed();
}

void ReportTableModel::growTo(long rows) {
    // Rows are only ever added, and never past kMostRows.
    const int now = static_cast<int>(std::min(rows, kMostRows));
    if (now <= rows_) return;
    beginInsertRows({}, rows_, now - 1);
    rows_ = now;
    endInsertRows();
}

int ReportTableModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : rows_; }

int ReportTableModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : columns_; }

QVariant ReportTableModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || (role != Qt::DisplayRole && role != Qt::TextAlignmentRole))
        return {};
    // Rows past the indexed ones come back empty and show as blank cells.
    const auto& fields = report_->row(index.row());
    const auto column = static_cast<std::size_t>(index.column());
    const std::string* value = column < fields.size() ? &fields[column] : nullptr;
    if (role == Qt::TextAlignmentRole) {
        // A missing field is aligned left.
        const bool number = value != nullptr && isNumberText(*value);
        return QVariant::fromValue(Qt::Alignment((number ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter));
    }
    // A row with more fields than the header shows the first ones only.
    return value != nullptr ? fromBytes(*value) : QString();
}

QVariant ReportTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < columns_)
        return fromBytes(report_->header()[static_cast<std::size_t>(section)]);
    return QAbstractTableModel::headerData(section, orientation, role);
}

bool ReportTableModel::canFetchMore(const QModelIndex& parent) const {
    // Fetching stops at the end of the file, or before rows_ plus one fetch would pass kMostRows.
    return !parent.isValid() && !report_->atEnd() && rows_ < kMostRows - kFetchRows;
}

void ReportTableModel::fetchMore(const QModelIndex& parent) {
    if (!canFetchMore(parent)) return;
    // At the end of the file fewer rows than asked may be indexed; growTo adds only what is new.
    growTo(report_->indexRows(rows_ + kFetchRows));
}

QString ReportTableModel::countText() const {
    // The total is never shown below the rows shown, even when totalRows_ is smaller.
    return QStringLiteral("showing %1 of %2 rows").arg(rows_).arg(std::max<long>(totalRows_, rows_));
}

}  // namespace ledgrix
