/*
 * Writes the report as an xlsx workbook through libxlsxwriter. create starts the workbook in a
 * hidden temporary file beside the report, with a first sheet named Run. row writes each result
 * row and opens a new sheet whenever the statement index changes; it keeps rows, columns and cell
 * texts within a sheet's limits and notes what it left out. setRunFacts stores label and value
 * pairs. close ends the last sheet, writes the facts and notes on the Run sheet, then syncs the
 * file and renames it over the report.
 */
#include "runner/xlsx_report.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>
#include <xlsxwriter.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "runner/utf8_text.h"

namespace ledgrix {
namespace {

// Column widths in characters stay within these bounds: a header "id" gets 8, and a 200-character
// text gets 80.
constexpr double kMinWidth = 8;
constexpr double kMaxWidth = 80;
// Rows of a sheet whose texts set the column widths.
constexpr long kWidthRows = 1000;
// An INTEGER of more digits than this is not held exactly by a workbook number.
constexpr std::size_t kMaxNumberDigits = 15;

// Puts a comma before every third digit from the right: 1234567 gives "1,234,567".
std::string grouped(long value) {
    std::string digits = std::to_string(value);
    for (int at = static_cast<int>(digits.size()) - 3; at > 0; at -= 3) digits.insert(static_cast<std::size_t>(at), ",");
    return digits;
}

const char* reason(lxw_error error) { return lxw_strerror(error); }

// Whether a cell can take the text as it is (point 4 and 5 change nothing):
// printable ASCII, TAB, LF and CR, within a cell's characters. Most report
// texts are; they skip the copy that validText makes.
bool plainCellText(std::string_view text, std::size_t limit) {
    // The limit is in bytes here; for the printable ASCII this accepts, bytes and characters are
    // the same.
    if (text.size() > limit) return false;
    return std::all_of(text.begin(), text.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return (byte >= 0x20 && byte < 0x7F) || byte == '\t' || byte == '\n' || byte == '\r';
    });
}

}  // namespace

bool isWorkbookName(const std::string& path) {
    // The extension is compared case-blind, so "Out.XLSX" names a workbook.
    if (path.size() < 5) return false;
    std::string tail = path.substr(path.size() - 5);
    for (char& c : tail) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return tail == ".xlsx";
}

// Builds the sheet name from the column names joined by ", ". The result is valid UTF-8, and
// Excel's forbidden sheet-name characters and control bytes become '_'.
std::string sheetName(const std::vector<std::string>& columns, const std::vector<std::string>& taken) {
    constexpr std::size_t kMaxName = 31;
    std::string joined;
    for (const std::string& column : columns) {
        if (!joined.empty()) joined += ", ";
        joined += column;
    }
    std::string base = validText(joined);
    for (char& c : base) {
        if (std::strchr("[]:*?/\\", c) != nullptr || static_cast<unsigned char>(c) < 0x20) c = '_';
    }
    // Excel refuses a name that begins or ends with an apostrophe.
    if (!base.empty() && base.front() == '\'') base.front() = '_';
    if (!base.empty() && base.back() == '\'') base.back() = '_';
    // An empty join, for a row without columns, gives "Result".
    if (base.empty()) base = "Result";
    const auto lower = [](std::string text) {
        for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return text;
    };
    const auto isTaken = [&](const std::string& name) {
        // Names are compared case-blind, as Excel compares sheet names; taken always holds "Run".
        if (lower(name) == "history") return true;  // a name Excel keeps for itself
        return std::any_of(taken.begin(), taken.end(), [&](const std::string& t) { return lower(t) == lower(name); });
    };
    // Tries base, then "base (2)", "base (3)" and so on. The base is cut by characters so that
    // base plus suffix stays within 31: with " (2)" of 4 characters, 27 are kept.
    for (int n = 1;; ++n) {
        const std::string suffix = n == 1 ? "" : " (" + std::to_string(n) + ")";
        std::string name = base.substr(0, prefixBytes(base, kMaxName - characterCount(suffix)));
        // A cut can leave an apostrophe last; it becomes '_' as for the uncut base.
        if (!name.empty() && name.back() == '\'') name.back() = '_';
        name += suffix;
        if (!isTaken(name)) return name;
    }
}

struct XlsxReport::Impl {
    std::string path;      // the report
    std::string temporary;  // where libxlsxwriter writes it, renamed over path on close
    lxw_workbook* workbook = nullptr;
    lxw_worksheet* runSheet = nullptr;
    lxw_format* bold = nullptr;
    lxw_format* wrap = nullptr;
    std::vector<std::pair<std::string, std::string>> facts;
    // The names of the sheets added so far, which sheetName must avoid; "Run" is the first.
    std::vector<std::string> names = {"Run"};

    // The sheet of the statement whose rows come now.
    lxw_worksheet* sheet = nullptr;
    // The statement index of the open sheet; a row with another index opens a new sheet.
    std::size_t statement = 0;
    std::string sheetTitle;
    int columns = 0;            // columns written
    // The result's columns that the sheet cannot hold; when this is nonzero, the sheet's last
    // column holds a note instead of data.
    int columnsLeftOut = 0;
    long rows = 0;              // data rows written
    // Rows counted but not written because the sheet was full.
    long rowsLeftOut = 0;
    bool cellCut = false;
    // The width of each written column, only ever widened by fitWidth; endSheet sets these widths
    // on the sheet.
    std::vector<double> widths;
    std::string value;  // a value's text, reused

    ~Impl() {
        if (workbook != nullptr) {
            // Never closed: the run failed before the workbook was written.
            workbook_close(workbook);
            ::unlink(temporary.c_str());
        }
    }

    void fitWidth(int column, std::string_view text) {
        // The width is the character count plus 2, within the bounds: a 10-character value gives
        // 12.
        const double width = std::clamp(static_cast<double>(characterCount(text)) + 2, kMinWidth, kMaxWidth);
        double& current = widths[static_cast<std::size_t>(column)];
        current = std::max(current, width);
    }

    // A cell's text within Excel's limit of characters (point 5).
    std::string cellText(std::string_view text) {
        std::string valid = validText(text);
        // A text within kMaxCellCharacters goes as validText leaves it.
        if (characterCount(valid) <= kMaxCellCharacters) return valid;
        cellCut = true;
        const std::size_t total = characterCount(valid);
        // A longer text is cut at the byte offset of character kKeptCellCharacters and ends with
        // its full count. cellCut makes endSheet add a note for the Run sheet.
        valid.resize(prefixBytes(valid, kKeptCellCharacters));
        valid += " … [cut: the value has " + grouped(static_cast<long>(total)) +
                 " characters; a workbook cell holds 32,767]";
        return valid;
    }

    // Ends the open sheet: the rows-left-out note in its last row, notes for the Run sheet, column
    // widths, and an autofilter. It does nothing when no sheet is open.
    void endSheet(std::vector<std::string>& notes) {
        if (sheet == nullptr) return;
        if (rowsLeftOut > 0) {
            const std::string note = "… and " + grouped(rowsLeftOut) +
                                     " more rows are not in this workbook: a sheet holds 1,048,576 rows";
            // row stops at kMaxRows - 2 data rows after the header, so row kMaxRows - 1 is free
            // for this note.
            worksheet_write_string(sheet, static_cast<lxw_row_t>(kMaxRows - 1), 0, note.c_str(), bold);
            // The Run sheet's note drops the "… and " that opens the cell's note.
            notes.push_back("Sheet \"" + sheetTitle + "\": " + note.substr(std::strlen("… and ")));
        }
        if (columnsLeftOut > 0) {
            notes.push_back("Sheet \"" + sheetTitle + "\": " + std::to_string(columnsLeftOut) +
                            " more columns are not in this workbook: a sheet holds 16,384 columns");
        }
        if (cellCut) {
            notes.push_back("Sheet \"" + sheetTitle +
                            "\": texts longer than the 32,767 characters a workbook cell holds were cut, "
                            "as their cells say");
        }
        for (int c = 0; c < columns; ++c) {
            worksheet_set_column(sheet, static_cast<lxw_col_t>(c), static_cast<lxw_col_t>(c),
                                 widths[static_cast<std::size_t>(c)], nullptr);
        }
        if (columns > 0) {
            // Row 0 is the header and rows 1 to rows hold the data, so the filter covers only the
            // written rows, not the note row.
            worksheet_autofilter(sheet, 0, 0, static_cast<lxw_row_t>(rows), static_cast<lxw_col_t>(columns - 1));
        }
        // With sheet cleared, a second call does nothing; close calls this again after row has
        // already ended earlier sheets.
        sheet = nullptr;
    }

    // Ends the open sheet, then adds one named from this row's column names, with those names as a
    // bold header. It returns false with why set when libxlsxwriter refuses the sheet.
    bool beginSheet(std::size_t index, const ReportRow& row, std::vector<std::string>& notes, std::string& why) {
        endSheet(notes);
        std::vector<std::string> columnNames;
        const int n = row.columnCount();
        for (int i = 0; i < n; ++i) columnNames.emplace_back(row.columnName(i));
        sheetTitle = sheetName(columnNames, names);
        sheet = workbook_add_worksheet(workbook, sheetTitle.c_str());
        if (sheet == nullptr) {
            why = "the workbook refused the sheet name " + sheetTitle;
            return false;
        }
        names.push_back(sheetTitle);
        statement = index;
        rows = 0;
        rowsLeftOut = 0;
        cellCut = false;
        // If the result has exactly kMaxColumns columns, one is left out: the last sheet column
        // takes the note, so data fills only kMaxColumns - 1 columns.
        columnsLeftOut = std::max(0, n - (kMaxColumns - 1));
        columns = columnsLeftOut > 0 ? kMaxColumns : n;
        widths.assign(static_cast<std::size_t>(columns), kMinWidth);
        // The header fills every column except the note's.
        for (int c = 0; c < std::min(n, kMaxColumns - (columnsLeftOut > 0 ? 1 : 0)); ++c) {
            const std::string name = cellText(columnNames[static_cast<std::size_t>(c)]);
            worksheet_write_string(sheet, 0, static_cast<lxw_col_t>(c), name.c_str(), bold);
            fitWidth(c, name);
        }
        if (columnsLeftOut > 0) {
            const std::string note = "… and " + std::to_string(columnsLeftOut) +
                                     " more columns, beyond the 16,384 a sheet holds, are not in this workbook";
            worksheet_write_string(sheet, 0, static_cast<lxw_col_t>(kMaxColumns - 1), note.c_str(), bold);
        }
        // The header row stays in view while scrolling.
        worksheet_freeze_panes(sheet, 1, 0);
        return true;
    }

    // Writes one value. A NULL leaves the cell empty. An INTEGER or REAL becomes a workbook number
    // when its whole text parses to a finite double. Anything else becomes text.
    void writeValue(lxw_row_t at, int column, const ReportRow& row) {
        const auto col = static_cast<lxw_col_t>(column);
        const ValueKind kind = row.valueKind(column);
        if (kind == ValueKind::Null) return;
        value.clear();
        row.appendValue(column, value);
        if (kind == ValueKind::Integer || kind == ValueKind::Real) {
            // An integer of more digits than kMaxNumberDigits goes as text, because a double would
            // round it: 1234567890123456789 has 19 digits and stays exact as text.
            const bool exact = kind == ValueKind::Real ||
                               static_cast<std::size_t>(std::count_if(value.begin(), value.end(), [](char c) {
                                   return c >= '0' && c <= '9';
                               })) <= kMaxNumberDigits;
            double number = 0;
            // The whole text must parse. "inf" or "nan" fails isfinite, and an out-of-range
            // "1e400" fails from_chars, so both fall through to text.
            const auto parsed = exact ? std::from_chars(value.data(), value.data() + value.size(), number)
                                      : std::from_chars_result{value.data(), std::errc::invalid_argument};
            if (parsed.ec == std::errc() && parsed.ptr == value.data() + value.size() && std::isfinite(number)) {
                worksheet_write_number(sheet, at, col, number, nullptr);
                // Only the first kWidthRows data rows set widths, so a long result counts no
                // characters after them.
                if (rows <= kWidthRows) fitWidth(column, value);
                return;
            }
        }
        if (plainCellText(value, kMaxCellCharacters)) {
            worksheet_write_string(sheet, at, col, value.c_str(), nullptr);
            if (rows <= kWidthRows) fitWidth(column, value);
            return;
        }
        // Only texts with bytes outside plain ASCII, or too long for a cell, take this copy.
        const std::string text = cellText(value);
        worksheet_write_string(sheet, at, col, text.c_str(), nullptr);
        if (rows <= kWidthRows) fitWidth(column, text);
    }
};

XlsxReport::XlsxReport(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
XlsxReport::~XlsxReport() = default;

// Returns null with why set when the temporary file or the workbook cannot be made; the report
// itself is not touched until close.
std::unique_ptr<XlsxReport> XlsxReport::create(const std::string& path, std::string& why) {
    auto impl = std::make_unique<Impl>();
    impl->path = path;
    // The workbook is written beside the report under a name of its own and
    // renamed over it when whole, so the report is never half a workbook.
    const std::size_t slash = path.find_last_of('/');
    // For "out/r.xlsx" the temporary file is "out/.r.xlsx.XXXXXX", with the X's filled in by
    // mkostemp. Being in the same directory lets rename replace the report in one step.
    std::string name = (slash == std::string::npos ? "" : path.substr(0, slash + 1)) + "." +
                       (slash == std::string::npos ? path : path.substr(slash + 1)) + ".XXXXXX";
    const int fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0) {
        why = "can't create a temporary file beside " + path + ": " + std::strerror(errno);
        return nullptr;
    }
    // Readable as any new file of the user would be (mkstemp makes it 0600).
    const mode_t mask = ::umask(0);
    ::umask(mask);
    ::fchmod(fd, 0666 & ~mask);
    ::close(fd);
    impl->temporary = name;
    lxw_workbook_options options{};
    // constant_memory makes libxlsxwriter flush rows as it goes, which needs each sheet's rows
    // written in order, as row does; use_zip64 lets the file pass the 4 GB of plain ZIP.
    options.constant_memory = LXW_TRUE;
    options.use_zip64 = LXW_TRUE;
    impl->workbook = workbook_new_opt(impl->temporary.c_str(), &options);
    if (impl->workbook == nullptr) {
        ::unlink(impl->temporary.c_str());
        why = "the workbook could not be started";
        return nullptr;
    }
    // The Run sheet is added first so that it is the first tab, though its cells are written only
    // at close.
    impl->runSheet = workbook_add_worksheet(impl->workbook, "Run");
    impl->bold = workbook_add_format(impl->workbook);
    format_set_bold(impl->bold);
    impl->wrap = workbook_add_format(impl->workbook);
    format_set_text_wrap(impl->wrap);
    format_set_align(impl->wrap, LXW_ALIGN_VERTICAL_TOP);
    return std::unique_ptr<XlsxReport>(new XlsxReport(std::move(impl)));
}

// When the statement index changes, a new sheet begins. If that fails, the reason becomes a note
// and the row is dropped; sheet stays null, so the next row of that statement tries again.
void XlsxReport::row(std::size_t statement, const ReportRow& row) {
    Impl& d = *impl_;
    if (d.sheet == nullptr || statement != d.statement) {
        std::string why;
        if (!d.beginSheet(statement, row, notes_, why)) {
            notes_.push_back(why);
            return;
        }
    }
    if (d.sheet == nullptr) return;
    // The last row of a full sheet is kept for the note that says so.
    if (d.rows >= kMaxRows - 2) {
        // Rows left out are still counted for endSheet's note.
        ++d.rowsLeftOut;
        return;
    }
    ++d.rows;
    const auto at = static_cast<lxw_row_t>(d.rows);
    // When columns were left out, the note's column stays free; a row shorter than the header
    // writes only its own columns.
    const int n = std::min(row.columnCount(), d.columnsLeftOut > 0 ? kMaxColumns - 1 : d.columns);
    for (int c = 0; c < n; ++c) d.writeValue(at, c, row);
}

void XlsxReport::setRunFacts(std::vector<std::pair<std::string, std::string>> facts) {
    // The facts are only stored here; close writes them on the Run sheet.
    impl_->facts = std::move(facts);
}

// Returns false with why set when libxlsxwriter, fsync or rename fails. The temporary file is then
// removed and any earlier report stays in place.
bool XlsxReport::close(std::string& why) {
    Impl& d = *impl_;
    // The last sheet is ended first, so its notes reach notes_ before they are written below.
    d.endSheet(notes_);
    worksheet_write_string(d.runSheet, 0, 0, "Fact", d.bold);
    worksheet_write_string(d.runSheet, 0, 1, "Value", d.bold);
    lxw_row_t at = 1;
    for (const auto& [label, value] : d.facts) {
        const std::string text = d.cellText(value);
        worksheet_write_string(d.runSheet, at, 0, validText(label).c_str(), nullptr);
        worksheet_write_string(d.runSheet, at, 1, text.c_str(), d.wrap);
        ++at;
    }
    for (const std::string& note : notes_) {
        worksheet_write_string(d.runSheet, at, 0, "Note", d.bold);
        worksheet_write_string(d.runSheet, at, 1, d.cellText(note).c_str(), d.wrap);
        ++at;
    }
    worksheet_set_column(d.runSheet, 0, 0, 34, nullptr);
    worksheet_set_column(d.runSheet, 1, 1, 100, nullptr);
    const lxw_error closed = workbook_close(d.workbook);
    // The handle is cleared before the checks, so ~Impl does not close the workbook again.
    d.workbook = nullptr;
    if (closed != LXW_NO_ERROR) {
        ::unlink(d.temporary.c_str());
        why = reason(closed);
        return false;
    }
    // The workbook reaches the disk before it takes the report's name.
    const int fd = ::open(d.temporary.c_str(), O_RDONLY | O_CLOEXEC);
    // The fsync comes before the rename, so a crash cannot leave the report's name on a file whose
    // data never reached the disk.
    const bool synced = fd >= 0 && ::fsync(fd) == 0;
    if (fd >= 0) ::close(fd);
    if (!synced) {
        why = "can't write " + d.temporary + ": " + std::strerror(errno);
        ::unlink(d.temporary.c_str());
        return false;
    }
    if (std::rename(d.temporary.c_str(), d.path.c_str()) != 0) {
        why = std::strerror(errno);
        ::unlink(d.temporary.c_str());
        return false;
    }
    return true;
}

}  // namespace ledgrix
