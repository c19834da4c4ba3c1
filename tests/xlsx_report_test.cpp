// A report named *.xlsx: the workbook read back by an independent reader
// (openpyxl, tests/workbook/read_workbook.py) holds the values, types and
// texts of the tab-separated report of the same SQL, one sheet per
// statement with rows, no formula; Excel's limits end a sheet with a note.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "runner/json_text.h"
#include "runner/utf8_text.h"
#include "runner/xlsx_report.h"
#include "tests/support/run_dir.h"
#include "tests/support/sql_fixture.h"

namespace {

namespace fs = std::filesystem;
using ledgrix::testing::makeTempDir;
using ledgrix::testing::Outcome;
using ledgrix::testing::readFile;
using ledgrix::testing::reportFields;
using ledgrix::testing::runIn;
using ledgrix::testing::writeFile;

// One cell as the reader prints it: the type letter comes first, and the value is the hex-decoded
// text after it. Empty cells keep an empty value.
struct Cell {
    char type = 'e';  // n number, s text, e empty, f formula, o other
    std::string value;
};

// One worksheet: the title is hex-decoded, while frozen and autofilter are the reader's cell
// references as printed (for example "A2" and "A1:D10"). The header counts as row 0 of rows.
struct Sheet {
    std::string title, frozen, autofilter;
    bool boldHeader = false;
    std::vector<std::vector<Cell>> rows;
};

struct Workbook {
    std::vector<Sheet> sheets;
    // Stays -1 unless the reader printed a "formulas" line, so a missing count fails the tests
    // that expect 0.
    int formulas = -1;
};

// Splits on every tab and keeps empty fields. An empty line gives one empty field, and "a\t" gives
// {"a", ""}.
std::vector<std::string> split(const std::string& line) {
    std::vector<std::string> fields;
    std::size_t start = 0;
    for (;;) {
        const std::size_t tab = line.find('\t', start);
        fields.push_back(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
        if (tab == std::string::npos) return fields;
        start = tab + 1;
    }
}

std::string unhex(const std::string& hex) {
    std::string bytes;
    EXPECT_TRUE(ledgrix::fromHex(hex, bytes)) << hex;
    return bytes;
}

// Runs the openpyxl reader on the workbook and parses its line protocol into a Workbook. A "sheet"
// line carries hex title, frozen cell, autofilter and bold flag ("1"). A "row" line carries one
// field per cell, each a type letter, one separator and hex bytes. A "formulas" line carries the
// count.
Workbook readBack(const std::string& path) {
    const std::string out = makeTempDir() + "/workbook.txt";
    const std::string command = "/usr/bin/python3 '" LEDGRIX_SOURCE_DIR "/tests/workbook/read_workbook.py' '" + path +
                                "' >'" + out + "'";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    Workbook book;
    const std::string text = readFile(out);
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find('\n', start);
        const auto fields = split(text.substr(start, end - start));
        // The last line may lack a newline; end is then npos and the loop stops after it.
        start = end == std::string::npos ? text.size() : end + 1;
        if (fields[0] == "sheet") {
            book.sheets.push_back({unhex(fields[1]), fields[2], fields[3], fields[4] == "1", {}});
        } else if (fields[0] == "row" && !book.sheets.empty()) {
            std::vector<Cell> row;
            for (std::size_t i = 1; i < fields.size(); ++i) {
                // substr(2) skips the type letter and its separator, leaving only the hex value.
                row.push_back({fields[i][0], unhex(fields[i].substr(2))});
            }
            book.sheets.back().rows.push_back(std::move(row));
        } else if (fields[0] == "formulas") {
            book.formulas = std::stoi(fields[1]);
        }
    }
    return book;
}

TEST(XlsxReport, TheWorkbookHoldsTheValuesAndTypesOfTheTabSeparatedReport) {
    const std::string dir = makeTempDir();
    writeFile(dir + "/q.sql",
              "CREATE TABLE v(i INTEGER, r REAL, t TEXT);\n"
              "INSERT INTO v VALUES (1, 0.1, '007'), (-42, 1e20, '=1+1'), (999999999999999, 1.0/3, '+1'),\n"
              "  (12345678901234567, -2.5e-7, '-1'), (NULL, 0.1 + 0.2, '@SUM(A1)'), (0, 123456789.123456789, "
              "' two  spaces '),\n"
              "  (7, NULL, 'caf\xc3\xa9'), (8, 4.0, NULL), (9, 1e300, '1e5');\n"
              "SELECT i, r, t, i * 2 AS twice FROM v;\n");
    // The same SQL is run twice, once to a tab-separated report and once to a workbook, so the
    // text report is the reference for every cell.
    ASSERT_EQ(runIn(dir, "q.sql tsv.db report.tab").exitCode, 0);
    const Outcome run = runIn(dir, "q.sql xlsx.db report.xlsx");
    ASSERT_EQ(run.exitCode, 0) << run.stderrText;
    EXPECT_NE(run.stderrText.find("9 rows written to report.xlsx"), std::string::npos) << run.stderrText;

    const auto tsv = reportFields(readFile(dir + "/report.tab"));
    const Workbook book = readBack(dir + "/report.xlsx");
    EXPECT_EQ(book.formulas, 0);
    ASSERT_EQ(book.sheets.size(), 2u);
    EXPECT_EQ(book.sheets[0].title, "Run");
    const Sheet& sheet = book.sheets[1];
    EXPECT_EQ(sheet.title, "i, r, t, twice");
    EXPECT_EQ(sheet.frozen, "A2");
    // Four columns and the header plus nine rows give A1:D10.
    EXPECT_EQ(sheet.autofilter, "A1:D10");
    EXPECT_TRUE(sheet.boldHeader);
    ASSERT_EQ(sheet.rows.size(), tsv.size());
    for (std::size_t r = 0; r < tsv.size(); ++r) {
        ASSERT_EQ(sheet.rows[r].size(), tsv[r].size()) << r;
        for (std::size_t c = 0; c < tsv[r].size(); ++c) {
            const Cell& cell = sheet.rows[r][c];
            const std::string& text = tsv[r][c];
            const std::string where = "row " + std::to_string(r) + " column " + std::to_string(c) + ": " + text;
            // Row 0 is the header, and column 2 is the TEXT column t, so values such as '007',
            // '=1+1' and '@SUM(A1)' must stay text and not become numbers or formulas.
            if (r == 0 || c == 2) {
                // Names and TEXT values are text, whatever they look like.
                if (text == "(null)") {
                    EXPECT_EQ(cell.type, 'e') << where;
                } else {
                    EXPECT_EQ(cell.type, 's') << where;
                    EXPECT_EQ(cell.value, text) << where;
                }
            } else if (text == "(null)") {
                EXPECT_EQ(cell.type, 'e') << where;
            } else if (c != 1 && text.size() - (text[0] == '-') > 15) {
                // More digits than a workbook number holds: the report's text.
                EXPECT_EQ(cell.type, 's') << where;
                EXPECT_EQ(cell.value, text) << where;
            } else {
                EXPECT_EQ(cell.type, 'n') << where;
                EXPECT_EQ(std::stod(cell.value), std::stod(text)) << where;
            }
        }
    }
}

TEST(XlsxReport, EachStatementWithRowsHasASheetNamedAfterItsColumns) {
    const std::string dir = makeTempDir();
    // CREATE TABLE returns no rows, so it gets no sheet. Six sheets are expected: Run plus one for
    // each of the five SELECTs.
    writeFile(dir + "/q.sql",
              "SELECT 1 AS a, 2 AS b;\n"
              "CREATE TABLE t(x);\n"
              "SELECT 3 AS a, 4 AS b UNION ALL SELECT 5, 6;\n"
              "SELECT 'x' AS \"what/is:this*[name]?\";\n"
              "SELECT 1 AS a_very_long_column_name_that_goes_on, 2 AS and_on_and_on;\n"
              "SELECT 1 AS run;\n");
    const Outcome run = runIn(dir, "q.sql test.db report.xlsx");
    ASSERT_EQ(run.exitCode, 0) << run.stderrText;
    const Workbook book = readBack(dir + "/report.xlsx");
    std::vector<std::string> titles;
    for (const Sheet& sheet : book.sheets) titles.push_back(sheet.title);
    // A repeated title gets " (2)". The characters / : * [ ] ? become "_". Titles are cut to 31
    // characters. "run" counts as taken by "Run", so case is ignored when names clash.
    EXPECT_EQ(titles, (std::vector<std::string>{"Run", "a, b", "a, b (2)", "what_is_this__name__",
                                                "a_very_long_column_name_that_go", "run (2)"}));
    ASSERT_EQ(book.sheets.size(), 6u);
    // Header plus the two UNION ALL rows.
    EXPECT_EQ(book.sheets[2].rows.size(), 3u);
    // The Run sheet names the run's facts.
    const Sheet& facts = book.sheets[0];
    ASSERT_GE(facts.rows.size(), 2u);
    bool status = false;
    for (const auto& row : facts.rows) status = status || (row[0].value == "Status" && row[1].value == "OK");
    EXPECT_TRUE(status);
}

TEST(XlsxReport, ALongTextIsCutWithANoteInTheCellTheLogAndTheMessage) {
    const std::string dir = makeTempDir();
    // 40,000 characters are over the 32,767 a cell takes. X'41FF00' is 'A', an invalid byte and a
    // zero byte.
    writeFile(dir + "/q.sql", "SELECT printf('%.*c', 40000, 'y') AS long, CAST(X'41FF00' AS TEXT) AS broken;\n");
    const Outcome run = runIn(dir, "q.sql test.db report.xlsx");
    ASSERT_EQ(run.exitCode, 0) << run.stderrText;
    EXPECT_NE(run.stderrText.find("32,767 characters"), std::string::npos) << run.stderrText;
    EXPECT_NE(readFile(dir + "/test.log").find("32,767 characters"), std::string::npos);
    const Workbook book = readBack(dir + "/report.xlsx");
    ASSERT_EQ(book.sheets.size(), 2u);
    const Cell& cell = book.sheets[1].rows.at(1).at(0);
    EXPECT_EQ(cell.value.substr(0, 32000), std::string(32000, 'y'));
    EXPECT_NE(cell.value.find("the value has 40,000 characters"), std::string::npos);
    // The invalid 0xFF becomes U+FFFD, and nothing of the zero byte reaches the cell.
    EXPECT_EQ(book.sheets[1].rows.at(1).at(1).value, "A\xef\xbf\xbd");
}

// Texts at the edges of what a cell takes as it is: the longest kept whole
// and the shortest cut, the control characters XML holds and those it
// does not (DEL included), next to plain ASCII and UTF-8.
TEST(XlsxReport, TextsAtACellsLimitsAndOfEachKindOfByteAreWrittenAsTheyShouldBe) {
    struct Case {
        const char* sql;       // the value
        std::string expected;  // the cell's text
    };
    const std::string replacement = "\xef\xbf\xbd";
    // 32,767 is the longest text kept whole. Tab and LF are kept, while char(1) and DEL (127)
    // become U+FFFD. char(233) is SQLite's code-point form and arrives as UTF-8 é.
    const Case cases[] = {
        {"printf('%.*c', 32767, 'z')", std::string(32767, 'z')},
        // CR is stored as the format's escape _x000D_, which Excel reads as
        // CR and the reader shows as written.
        {"'a' || char(9) || 'b' || char(10) || 'c' || char(13) || 'd'", "a\tb\nc_x000D_d"},
        {"'x' || char(1) || 'y'", "x" + replacement + "y"},
        {"'x' || char(127) || 'y'", "x" + replacement + "y"},
        {"'caf' || char(233)", "caf\xc3\xa9"},
        {"' ~plain! '", " ~plain! "},
    };
    std::string select = "SELECT ";
    for (std::size_t k = 0; k < std::size(cases); ++k) {
        select += (k > 0 ? ", " : "") + std::string(cases[k].sql) + " AS c" + std::to_string(k);
    }
    // One character past the limit, so this value must be cut with a note.
    select += ", printf('%.*c', 32768, 'w') AS cut;\n";
    const std::string dir = makeTempDir();
    writeFile(dir + "/q.sql", select);
    const Outcome run = runIn(dir, "q.sql test.db report.xlsx");
    ASSERT_EQ(run.exitCode, 0) << run.stderrText;
    const Workbook book = readBack(dir + "/report.xlsx");
    ASSERT_EQ(book.sheets.size(), 2u);
    const auto& row = book.sheets[1].rows.at(1);
    // One cell per case plus the cut one, all in the single data row at index 1.
    ASSERT_EQ(row.size(), std::size(cases) + 1);
    for (std::size_t k = 0; k < std::size(cases); ++k) {
        EXPECT_EQ(row[k].type, 's') << cases[k].sql;
        EXPECT_EQ(row[k].value, cases[k].expected) << cases[k].sql;
    }
    EXPECT_EQ(row.back().value.substr(0, 32000), std::string(32000, 'w'));
    EXPECT_NE(row.back().value.find("the value has 32,768 characters"), std::string::npos);
}

TEST(XlsxReport, AStatementBeyondASheetsRowsEndsTheSheetWithANote) {
    const std::string dir = makeTempDir();
    // 1,048,600 rows against a sheet's 1,048,576. Row 1 is the header and row 1,048,576 holds the
    // note, which leaves 1,048,574 data rows and 26 over.
    writeFile(dir + "/q.sql",
              "WITH RECURSIVE c(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM c WHERE n < 1048600) SELECT n FROM c;\n"
              "SELECT 'after' AS next;\n");
    const Outcome run = runIn(dir, "q.sql test.db report.xlsx");
    ASSERT_EQ(run.exitCode, 0) << run.stderrText;
    // 1,048,574 rows fit under the header with the note's row.
    EXPECT_NE(run.stderrText.find("26 more rows are not in this workbook"), std::string::npos) << run.stderrText;
    EXPECT_NE(readFile(dir + "/test.log").find("26 more rows are not in this workbook"), std::string::npos);
    // The last row of the sheet, read from the file itself.
    const std::string out = dir + "/tail.txt";
    // Reads sheet2.xml straight from the zip, because sheet1 is the Run sheet. It prints the last
    // row number, whether the note text is near the end, and the entry count.
    const std::string command =
        "/usr/bin/python3 -c \"import zipfile,re,sys; z=zipfile.ZipFile(sys.argv[1]); "
        "x=z.read('xl/worksheets/sheet2.xml').decode(); rows=re.findall(r'<row r=\\\"(\\d+)\\\"', x); "
        "print(rows[-1]); print('and 26 more rows' in x[-2000:]); print(len(z.namelist()))\" '" +
        dir + "/report.xlsx' > '" + out + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
    // Only the first 13 characters are compared, the row number and "True"; the entry count is
    // printed but not checked.
    EXPECT_EQ(readFile(out).substr(0, 13), "1048576\nTrue\n");
}

TEST(XlsxReport, ARunThatFailsOrIsStoppedLeavesAWorkbookThatOpens) {
    const std::string dir = makeTempDir();
    // The first statement writes two rows, and the second names a missing table, so the run fails
    // after its rows are written.
    writeFile(dir + "/q.sql", "SELECT 1 AS a UNION ALL SELECT 2; SELECT * FROM missing;");
    const Outcome run = runIn(dir, "q.sql test.db report.xlsx");
    // Exit code 6 goes with the ERR_SQL status checked on the Run sheet below.
    EXPECT_EQ(run.exitCode, 6) << run.stderrText;
    const Workbook book = readBack(dir + "/report.xlsx");
    ASSERT_EQ(book.sheets.size(), 2u);
    // Header plus the two rows written before the failure.
    EXPECT_EQ(book.sheets[1].rows.size(), 3u);
    bool status = false;
    for (const auto& row : book.sheets[0].rows) status = status || (row[0].value == "Status" && row[1].value == "ERR_SQL");
    EXPECT_TRUE(status);
    // Nothing is left beside it.
    for (const auto& entry : fs::directory_iterator(dir)) {
        // Any file whose name contains ".report.xlsx." would mean a file beside the report was
        // left behind.
        EXPECT_EQ(entry.path().filename().string().find(".report.xlsx."), std::string::npos);
    }
}

TEST(XlsxReport, SheetNamesAndCellTexts) {
    const struct {
        std::vector<std::string> columns;
        std::vector<std::string> taken;
        std::string name;
    } names[] = {
        {{"digits", "share"}, {"Run"}, "digits, share"},
        {{"run"}, {"Run"}, "run (2)"},
        {{"History"}, {"Run"}, "History (2)"},
        {{"a"}, {"Run", "a", "A (2)"}, "a (3)"},
        {{"'quoted'"}, {}, "_quoted_"},
        {{""}, {}, "Result"},
        {{"abcdefghijklmnopqrstuvwxyz0123456789"}, {}, "abcdefghijklmnopqrstuvwxyz01234"},
        {{"abcdefghijklmnopqrstuvwxyz0123456789"}, {"abcdefghijklmnopqrstuvwxyz01234"}, "abcdefghijklmnopqrstuvwxyz0 (2)"},
        {{"\xc3\xa9t\xc3\xa9"}, {}, "\xc3\xa9t\xc3\xa9"},
    };
    for (const auto& c : names) EXPECT_EQ(ledgrix::sheetName(c.columns, c.taken), c.name) << c.name;

    // Each byte of an invalid sequence becomes one U+FFFD. A surrogate's three bytes give three,
    // and an overlong pair gives two. Tab, CR and LF pass unchanged here, even though the workbook
    // escapes CR, and a four-byte emoji passes whole.
    const struct {
        std::string text, valid;
    } texts[] = {
        {"plain", "plain"},
        {"caf\xc3\xa9", "caf\xc3\xa9"},
        {"\xc3", "\xef\xbf\xbd"},
        {"\xed\xa0\x80", "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"},  // a surrogate
        {"\xc0\xaf", "\xef\xbf\xbd\xef\xbf\xbd"},                  // an overlong form
        {"bell\x07", "bell\xef\xbf\xbd"},
        {"a\tb\r\nc", "a\tb\r\nc"},
        {"\xf0\x9f\x98\x80", "\xf0\x9f\x98\x80"},
    };
    for (const auto& c : texts) EXPECT_EQ(ledgrix::validText(c.text), c.valid) << c.text;

    // The extension is matched case-insensitively after a dot, so "xlsx" alone does not count.
    EXPECT_TRUE(ledgrix::isWorkbookName("a.xlsx"));
    EXPECT_TRUE(ledgrix::isWorkbookName("dir/REPORT.XLSX"));
    EXPECT_FALSE(ledgrix::isWorkbookName("report.tab"));
    EXPECT_FALSE(ledgrix::isWorkbookName("xlsx"));
}

}  // namespace
