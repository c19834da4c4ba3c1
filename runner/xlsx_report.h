// The report as an Excel workbook, for a report name ending in ".xlsx"
// (libxlsxwriter, in its constant-memory mode: rows go to the file as they
// come, so a report of millions of rows needs no more memory than one of ten).
//
//  1. A "Run" sheet first, filled as the run ends with the facts of the run
//     (runFacts); then one sheet per statement that returns rows, named
//     after the statement's columns (their names joined by ", "), cut to
//     Excel's 31 characters and made unique by " (2)", " (3)", ...; the
//     characters Excel refuses in a sheet name ([ ] : * ? / \) become '_'.
//  2. Row 1 of a statement's sheet holds its column names, bold, frozen,
//     with an autofilter over the columns.
//  3. INTEGER and REAL values are numbers: a REAL is the number its report
//     text ("%.15g") names, so the 15 digits the report shows are the
//     workbook's; an INTEGER of more than 15 digits, which a workbook number
//     cannot hold exactly, is written as its text. TEXT is always a text
//     cell, whatever it looks like: "00123" stays text, and "=1+1" is never
//     a formula. NULL is an empty cell.
//  4. A text that is not valid UTF-8 has each stray byte replaced by U+FFFD,
//     and control characters other than TAB, LF and CR (which XML cannot
//     hold) by U+FFFD too: the workbook stays a valid file.
//  5. Excel's limits: a text of more than 32,767 characters keeps its first
//     32,000 and says in the cell how long it was; a statement with more rows
//     than a sheet holds (1,048,576 with the header) fills the sheet up to its
//     last row, which says how many rows were left out and that the
//     tab-separated report holds them all; more than 16,384 columns keep the
//     first 16,383 and say so in the last header cell. Each cut is told once
//     per sheet in notes(), for the log and the message line.
//  6. Column widths follow the longest text of the header and of the first
//     rows of each column, within 8 and 80 characters.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "runner/run_record.h"
#include "runner/sqliteq.h"

namespace ledgrix {

class XlsxReport {
public:
    // Limits of one sheet.
    static constexpr long kMaxRows = 1048576;
    static constexpr int kMaxColumns = 16384;
    static constexpr std::size_t kMaxCellCharacters = 32767;
    static constexpr std::size_t kKeptCellCharacters = 32000;

    // Starts the workbook at path (libxlsxwriter writes it whole on close,
    // through a temporary file); null with the reason when it cannot.
    static std::unique_ptr<XlsxReport> create(const std::string& path, std::string& why);
    ~XlsxReport();
    XlsxReport(const XlsxReport&) = delete;
    XlsxReport& operator=(const XlsxReport&) = delete;

    // A row of the statement with the given index (statements are numbered
    // from 0 in the order they run; a new index starts a new sheet).
    void row(std::size_t statement, const ReportRow& row);

    // The facts of the "Run" sheet, label and value, written as the
    // workbook closes.
    void setRunFacts(std::vector<std::pair<std::string, std::string>> facts);

    // Ends the last sheet and writes the file; false with the reason.
    bool close(std::string& why);

    // The cuts made at Excel's limits (point 5), one line each.
    const std::vector<std::string>& notes() const { return notes_; }

private:
    struct Impl;
    explicit XlsxReport(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
    std::vector<std::string> notes_;
};

// True when a report name asks for a workbook: it ends in ".xlsx", in any case.
bool isWorkbookName(const std::string& path);

// A sheet name from a statement's column names (point 1), unique among taken.
std::string sheetName(const std::vector<std::string>& columns, const std::vector<std::string>& taken);

}  // namespace ledgrix
