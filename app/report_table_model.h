// The results grid's model: a report read through ReportReader, the header
// as column headers, numbers right-aligned and text left-aligned.
//
// The first thousand rows are there at once; a second reader indexes the
// whole report on a worker thread, and when it is done every row is in the
// model, so the view reaches any row without loading the ones before it.
// Until then the view can fetch more rows a thousand at a time as it
// scrolls towards them.
#pragma once

#include <QAbstractTableModel>
#include <atomic>
#include <memory>
#include <thread>

#include "app/report_reader.h"

namespace ledgrix {

class ReportTableModel : public QAbstractTableModel {
    Q_OBJECT

public:
    static constexpr long kFetchRows = 1000;

    // totalRows: the rows the run wrote, shown as "of N".
    ReportTableModel(std::shared_ptr<ReportReader> report, long totalRows, QObject* parent = nullptr);
    // Stops the indexing thread and waits for it.
    ~ReportTableModel() override;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    bool canFetchMore(const QModelIndex& parent) const override;
    void fetchMore(const QModelIndex& parent) override;

    long totalRows() const { return totalRows_; }
    // Every row of the report is in the model.
    bool complete() const { return report_->atEnd(); }
    // "showing R of N rows".
    QString countText() const;
    // The header and the fields of a row, as the report has them.
    const std::vector<std::string>& header() const { return report_->header(); }
    const std::vector<std::string>& fields(int row) const { return report_->row(row); }
    const std::string& path() const { return report_->path(); }

signals:
    // The whole report is indexed: rowCount() is every row.
    void indexed();

private:
    void adopt(const std::shared_ptr<ReportReader>& whole);
    void growTo(long rows);

    std::shared_ptr<ReportReader> report_;
    long totalRows_;
    int rows_ = 0;
    int columns_ = 0;
    std::shared_ptr<std::atomic<bool>> stop_ = std::make_shared<std::atomic<bool>>(false);
    std::thread indexer_;
};

}  // namespace ledgrix
