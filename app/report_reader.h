// The report of a run, read for the results grid without loading it: the
// grid asks for the header and for rows by number, and only the lines it
// asks for are read.
//
//  1. A report is the runner's tab-separated text: the first line holds the
//     column names, every further line one row; fields are split at TAB, a
//     line ends at LF. A last line without LF is a line all the same; an
//     empty report has no header and no rows.
//  2. Rows are indexed in the order they are asked for: indexRows(n) scans
//     forward until n rows are known (or the file ends), keeping one offset
//     per row; nothing before that scan is read twice and nothing after it
//     is read at all.
//  3. Rows are read back in blocks of kBlockRows lines with one read call,
//     and the last few blocks stay cached, so a view that scrolls reads each
//     line about once.
//  4. A whole index can be made apart: a second reader of the same file
//     indexes every row on another thread (a stop flag ends it early), and
//     the first adopts its offsets, so any row can be reached at once
//     without the window's thread scanning the file.
#pragma once

#include <atomic>
#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "runner/digit_table.h"

namespace ledgrix {

class ReportReader {
public:
    static constexpr long kBlockRows = 256;
    static constexpr std::size_t kCachedBlocks = 8;

    // Opens the report and reads its header line. Null when it cannot be
    // opened or read, with the system's reason in `reason`.
    static std::unique_ptr<ReportReader> open(const std::string& path, std::string& reason);

    ~ReportReader();
    ReportReader(const ReportReader&) = delete;
    ReportReader& operator=(const ReportReader&) = delete;

    const std::string& path() const { return path_; }
    // The column names; empty for an empty report.
    const std::vector<std::string>& header() const { return header_; }

    // Rows whose place in the file is known (point 2).
    long indexedRows() const { return static_cast<long>(starts_.size()) - 1; }
    // True once the scan has reached the end of the file.
    bool atEnd() const { return atEnd_; }
    // Scans until `rows` rows are indexed or the file ends; the count now
    // indexed. False reason via failure() when a read fails. A set `stop`
    // ends the scan early.
    long indexRows(long rows, const std::atomic<bool>* stop = nullptr);
    // Takes over the offsets of another reader of the same report (point 4)
    // when they reach further; false when they do not fit (another header).
    bool adoptIndex(ReportReader&& other);

    // The fields of row `index` (0 is the first line after the header); the
    // row must have been indexed. An unreadable row comes back empty. The
    // reference holds until the next call.
    const std::vector<std::string>& row(long index);

    // The system's reason for the last failed read, "" if none.
    const std::string& failure() const { return failure_; }

private:
    explicit ReportReader(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
    bool readAt(std::uint64_t offset, std::size_t size, std::string& out);
    const std::vector<std::string>& cachedLine(long index);

    struct Block {
        long first = 0;                              // first row of the block
        std::vector<std::vector<std::string>> rows;  // its rows' fields
    };

    int fd_;
    std::string path_;
    std::vector<std::string> header_;
    // starts_[i] is where row i begins; one more entry marks where the scan
    // stands (the end of the last indexed row).
    std::vector<std::uint64_t> starts_;
    bool atEnd_ = false;
    std::string failure_;
    std::list<Block> cache_;  // most recently used first
};

// The fields of one line (without its LF), split at TAB.
std::vector<std::string> splitReportLine(std::string_view line);

// isNumberText (runner/digit_table.h): true when a report value is a number
// as the runner writes them (decimal integers, "%.15g" texts such as "1.5",
// "-2e-07", "inf"); the grid right-aligns those.

}  // namespace ledgrix
