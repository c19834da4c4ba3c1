// ledgrix-run --paper: a working paper at every ending of a run, the rows
// of each statement up to the limit and the count of the rest, numbers as
// the report shows them, the digit chart's bars and figures against the
// report, benford_test's figures, hostile and broken texts, wide and long
// values, and a paper path that would overwrite an input or an output.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "runner/json_text.h"
#include "runner/paper_chart.h"
#include "runner/paper_html.h"
#include "tests/support/manifest_json.h"
#include "tests/support/run_dir.h"
#include "tests/support/sql_fixture.h"

namespace {

namespace fs = std::filesystem;
using ledgrix::testing::makeLedger;
using ledgrix::testing::makeTempDir;
using ledgrix::testing::Outcome;
using ledgrix::testing::readFile;
using ledgrix::testing::reportFields;
using ledgrix::testing::runIn;
using ledgrix::testing::sha256sumOf;
using ledgrix::testing::snapshot;
using ledgrix::testing::spawnRun;
using ledgrix::testing::waitForText;
using ledgrix::testing::writeFile;

// Turns the five entities the paper writes back into their characters, so that a cell's text can
// be compared with the report's text. "&amp;" is replaced last, so a value that was itself "&lt;"
// (written "&amp;lt;") decodes once to "&lt;" and goes no further to "<".
std::string unescape(std::string text) {
    static const std::pair<const char*, const char*> kEntities[] = {
        {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&#39;", "'"}, {"&amp;", "&"}};
    for (const auto& [entity, plain] : kEntities) {
        // The search resumes after the replacement, so an "&" that a replacement produced is not
        // read as the start of another entity.
        for (std::size_t at = 0; (at = text.find(entity, at)) != std::string::npos; at += std::strlen(plain)) {
            text.replace(at, std::strlen(entity), plain);
        }
    }
    return text;
}

// One body cell of a paper table: its text with the entities decoded, and whether it carried class
// "n", which the paper gives to the cells the engine returned as numbers.
struct Cell {
    std::string text;
    bool number = false;
};

// The body cells of the rows table of statement `number` (from 1), row by row.
std::vector<std::vector<Cell>> rowsOf(const std::string& html, int number) {
    // The closing quote in the id keeps "statement-1" from matching "statement-10".
    const std::string id = "id=\"statement-" + std::to_string(number) + "\"";
    const std::size_t section = html.find(id);
    // A statement with no section gives an empty list.
    if (section == std::string::npos) return {};
    const std::size_t table = html.find("<table class=\"rows\">", section);
    const std::size_t end = html.find("</section>", section);
    // A rows table found after this section's "</section>" belongs to a later statement. Rejecting
    // it means a statement without rows gives no rows, not its neighbour's rows.
    if (table == std::string::npos || table > end) return {};
    const std::size_t body = html.find("<tbody>", table);
    const std::size_t bodyEnd = html.find("</tbody>", body);
    const std::string rows = html.substr(body, bodyEnd - body);
    // Scanned by hand: std::regex recurses per character and runs out of
    // stack on a row of 2,000 cells.
    std::vector<std::vector<Cell>> result;
    // Each row runs from its "<tr>" to the next "</tr>". The cell search stops at that end, so
    // cells of the following row are not taken.
    for (std::size_t row = rows.find("<tr>"); row != std::string::npos; row = rows.find("<tr>", row)) {
        const std::size_t rowEnd = rows.find("</tr>", row);
        std::vector<Cell> values;
        for (std::size_t cell = rows.find("<td", row); cell != std::string::npos && cell < rowEnd;
             cell = rows.find("<td", cell)) {
            const std::size_t open = rows.find('>', cell);
            const std::size_t close = rows.find("</td>", open);
            // The tag is the opening tag without its closing '>', so only exactly class "n" marks
            // a number cell.
            const std::string tag = rows.substr(cell, open - cell);
            values.push_back({unescape(rows.substr(open + 1, close - open - 1)), tag == "<td class=\"n\""});
            // The next search begins after this cell's "</td>", so text inside the cell cannot be
            // mistaken for a new cell.
            cell = close;
        }
        result.push_back(std::move(values));
        row = rowEnd;
    }
    return result;
}

// Gives the code in the paper's first status badge, such as OK or ERR_SQL, or an empty string when
// no badge matches.
std::string statusOf(const std::string& html) {
    static const std::regex kStatus("<span class=\"status \\w+\">([A-Z_]+)</span>");
    std::smatch match;
    return std::regex_search(html, match, kStatus) ? std::string(match[1]) : "";
}

TEST(Paper, EveryWayARunEndsWritesOne) {
    // Each case is a way a run can end: a successful run, an error log that cannot be opened, a
    // log that cannot be opened, a missing database, a report that cannot be written, and a
    // failing second statement. Exit codes run from 0 to 6.
    const struct {
        const char* what;
        const char* sql;
        const char* args;
        int exitCode;
        const char* status;
        const char* message;  // part of the paper's text
    } cases[] = {
        {"ok", "SELECT 1 AS one;", "q.sql test.db out.tab", 0, "OK", "completed"},
        {"error file", "SELECT 1;", "--log-stem nodir/run.qvx q.sql test.db out.tab", 2, "ERR_FILE", "nodir/run.err"},
        {"log file", "SELECT 1;", "--log-stem logdir.qvx q.sql test.db out.tab", 3, "ERR_LOG", "logdir.log"},
        {"database", "SELECT 1;", "q.sql nodir/test.db out.tab", 4, "ERR_DB", "unable to open"},
        {"report", "SELECT 1;", "q.sql test.db nodir/out.tab", 5, "ERR_OUT", "nodir/out.tab"},
        {"statement", "SELECT 1 AS one; SELECT * FROM missing;", "q.sql test.db out.tab", 6, "ERR_SQL",
         "failed: no such table: missing"},
    };
    // Each case runs in a fresh directory, so no paper or log left by an earlier case is read.
    for (const auto& c : cases) {
        const std::string dir = makeTempDir();
        writeFile(dir + "/q.sql", c.sql);
        // A directory named logdir.log makes "--log-stem logdir.qvx" unable to open its log, which
        // gives the ERR_LOG case; the other cases leave it unused.
        ASSERT_EQ(mkdir((dir + "/logdir.log").c_str(), 0700), 0);
        const Outcome run = runIn(dir, std::string("--paper p.html ") + c.args);
        EXPECT_EQ(run.exitCode, c.exitCode) << c.what << ": " << run.stderrText;
        const std::string html = readFile(dir + "/p.html");
        // An ASSERT inside the loop ends the whole test at the first case that produced no paper.
        ASSERT_FALSE(html.empty()) << c.what << ": " << run.stderrText;
        EXPECT_EQ(statusOf(html), c.status) << c.what;
        EXPECT_NE(html.find(c.message), std::string::npos) << c.what;
        // The closing tag shows the paper was written to its end, even when the run failed.
        EXPECT_NE(html.find("</html>"), std::string::npos) << c.what;
        EXPECT_NE(run.stderrText.find("working paper written to p.html"), std::string::npos) << c.what;
        // Written whole under its name: no temporary file is left beside it.
        for (const auto& entry : fs::directory_iterator(dir)) {
            EXPECT_EQ(entry.path().filename().string().find(".p.html."), std::string::npos) << c.what;
        }
    }
}

TEST(Paper, ARunStoppedBySignalWritesOneThatSaysSo) {
    // Both signals are tried, each in a fresh directory. Each must give ERR_SQL and name the
    // signal in the paper.
    for (const auto& [signal, name] : {std::pair{SIGINT, "SIGINT"}, std::pair{SIGTERM, "SIGTERM"}}) {
        const std::string dir = makeTempDir();
        // The second statement counts up without end, so the run can only be ended by the signal.
        writeFile(dir + "/q.sql",
                  "SELECT 'first' AS n; WITH RECURSIVE c(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM c) "
                  "SELECT n FROM c;");
        const pid_t pid = spawnRun(dir, {"--paper", "p.html", "q.sql", "test.db", "report.tab"});
        ASSERT_GT(pid, 0);
        // Waiting until the endless statement's first value reaches the report makes sure the
        // first statement is done and the second has rows before the signal is sent.
        ASSERT_TRUE(waitForText(dir + "/report.tab", "\n1\n"));
        kill(pid, signal);
        int status = 0;
        // waitpid reaps the child, so the paper it writes on its way out is complete before it is
        // read.
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        const std::string html = readFile(dir + "/p.html");
        ASSERT_FALSE(html.empty()) << readFile(dir + "/stderr.txt");
        EXPECT_EQ(statusOf(html), "ERR_SQL");
        EXPECT_NE(html.find(std::string("stopped by ") + name), std::string::npos) << name;
        // The first statement completed and is shown; the stopped one
        // lists the first rows and says how many more the report holds.
        EXPECT_EQ(rowsOf(html, 1).size(), 1u);
        // The stopped statement wrote far more rows than the paper lists. Without --paper-rows,
        // 1000 rows are listed.
        EXPECT_EQ(rowsOf(html, 2).size(), 1000u) << name;
        EXPECT_NE(html.find("more rows in report.tab"), std::string::npos) << name;
    }
}

TEST(Paper, ShowsTheFirstRowsOfEachStatementAsTheReportShowsThemAndCountsTheRest) {
    const std::string dir = makeTempDir();
    writeFile(dir + "/q.sql",
              "WITH RECURSIVE c(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM c WHERE n < 25)\n"
              "SELECT n, n / 4.0 AS quarter FROM c;\n"
              "SELECT '007' AS code, 1e20 AS big, 0.1 + 0.2 AS sum, NULL AS empty_value, -3 AS minus;\n"
              "CREATE TABLE empty(x);\n");
    // --paper-rows 10 caps each statement's listed rows at ten.
    const Outcome run = runIn(dir, "--paper p.html --paper-rows 10 q.sql test.db report.tab");
    ASSERT_EQ(run.exitCode, 0) << run.stderrText;
    const std::string html = readFile(dir + "/p.html");
    const auto report = reportFields(readFile(dir + "/report.tab"));
    ASSERT_EQ(report.size(), 27u);  // one header, 25 + 1 rows

    const auto first = rowsOf(html, 1);
    // 25 rows with a limit of 10 gives 10 listed rows and 15 counted.
    ASSERT_EQ(first.size(), 10u);
    for (std::size_t r = 0; r < first.size(); ++r) {
        ASSERT_EQ(first[r].size(), 2u);
        // Paper row r is report row r + 1, because the report starts with a header.
        EXPECT_EQ(first[r][0].text, report[r + 1][0]);
        EXPECT_EQ(first[r][1].text, report[r + 1][1]);
        // Both columns hold integer or real values, so both are number cells.
        EXPECT_TRUE(first[r][0].number && first[r][1].number);
    }
    EXPECT_NE(html.find("… and 15 more rows in report.tab"), std::string::npos);
    EXPECT_NE(html.find("Lists 25 rows"), std::string::npos);

    // The report's texts, right-aligned where the engine gave a number; a
    // text that looks like one stays text.
    const auto second = rowsOf(html, 2);
    ASSERT_EQ(second.size(), 1u);
    const std::vector<std::pair<std::string, bool>> expected = {
        {"007", false}, {"1e+20", true}, {"0.3", true}, {"(null)", false}, {"-3", true}};
    ASSERT_EQ(second[0].size(), expected.size());
    for (std::size_t c = 0; c < expected.size(); ++c) {
        EXPECT_EQ(second[0][c].text, expected[c].first) << c;
        // report[26] is the second statement's only row, after the header and the first
        // statement's 25 rows.
        EXPECT_EQ(second[0][c].text, report[26][c]) << c;
        EXPECT_EQ(second[0][c].number, expected[c].second) << c;
    }
    // A statement without rows has its section, with no table.
    EXPECT_NE(html.find("id=\"statement-3\""), std::string::npos);
    EXPECT_EQ(rowsOf(html, 3).size(), 0u);
    // Only the first statement went past the limit, so no notice follows the second statement's
    // section.
    EXPECT_EQ(html.find("more rows", html.find("id=\"statement-2\"")), std::string::npos);
}

// A digit table of first digits of 2,000 values: one bar per group, each
// with the share, expected share and z of the report.
TEST(Paper, TheDigitChartHasOneBarPerGroupWithTheReportsFigures) {
    const std::string dir = makeTempDir();
    // 2,000 multiples of 7.3 go to benford_table. json_each unpacks its JSON into one report row
    // per digit group.
    writeFile(dir + "/q.sql",
              "WITH RECURSIVE c(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM c WHERE n < 2000)\n"
              "SELECT g.value ->> 'digits' AS digits, g.value ->> 'share' AS share,\n"
              "       g.value ->> 'expected' AS expected, g.value ->> 'z' AS z\n"
              "FROM (SELECT benford_table(n * 7.3, 'F1') AS t FROM c) AS d, json_each(d.t) AS g;\n");
    const Outcome run = runIn(dir, "--paper p.html q.sql test.db report.tab");
    ASSERT_EQ(run.exitCode, 0) << run.stderrText;
    const std::string html = readFile(dir + "/p.html");
    const auto report = reportFields(readFile(dir + "/report.tab"));
    // One header plus nine rows, one for each leading digit from 1 to 9.
    ASSERT_EQ(report.size(), 10u);

    // Captures the digits, share, expected share and z attributes that each bar of the chart
    // carries.
    static const std::regex kBar(
        "<rect class=\"bar[^\"]*\"[^>]* data-digits=\"([^\"]*)\" data-share=\"([^\"]*)\" "
        "data-expected=\"([^\"]*)\"(?: data-z=\"([^\"]*)\")?>");
    std::vector<std::smatch> bars;
    for (auto bar = std::sregex_iterator(html.begin(), html.end(), kBar); bar != std::sregex_iterator(); ++bar) {
        bars.push_back(*bar);
    }
    ASSERT_EQ(bars.size(), 9u);
    long flagged = 0;
    for (std::size_t g = 0; g < bars.size(); ++g) {
        // Bars appear in the report's order: bar g is checked against report row g + 1.
        const auto& row = report[g + 1];
        EXPECT_EQ(bars[g][1].str(), row[0]) << g;
        // The figures are compared as doubles, so the paper may write other digits as long as they
        // read back to the same number.
        EXPECT_EQ(std::stod(bars[g][2].str()), std::stod(row[1])) << g;
        EXPECT_EQ(std::stod(bars[g][3].str()), std::stod(row[2])) << g;
        EXPECT_EQ(std::stod(bars[g][4].str()), std::stod(row[3])) << g;
        // A group counts as flagged when its absolute z exceeds 1.96, the limit named in the
        // paper's notice.
        flagged += std::fabs(std::stod(row[3])) > 1.96;
    }
    EXPECT_GT(flagged, 0);  // multiples of 7.3 do not follow the law
    // The notice uses "digit group" for exactly one flagged group and "digit groups" for any other
    // count.
    EXPECT_NE(html.find(std::to_string(flagged) + (flagged == 1 ? " digit group" : " digit groups") +
                        " beyond the z limit of 1.96"),
              std::string::npos);
    // One chart, complete, inside a figure that print does not split.
    EXPECT_NE(html.find("<figure><svg class=\"digit-chart\""), std::string::npos);
    EXPECT_NE(html.find("<polyline class=\"expected\""), std::string::npos);
}

TEST(Paper, ABenfordTestResultIsShownWithItsFigures) {
    const std::string dir = makeTempDir();
    // 500 multiples of 3.7 are given to benford_test for the first-digit test.
    writeFile(dir + "/q.sql",
              "WITH RECURSIVE c(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM c WHERE n < 500)\n"
              "SELECT 'F1' AS test, benford_test(n * 3.7, 'F1') AS result FROM c;\n");
    const Outcome run = runIn(dir, "--paper p.html q.sql test.db report.tab");
    ASSERT_EQ(run.exitCode, 0) << run.stderrText;
    const std::string html = readFile(dir + "/p.html");
    // Row 1, column 1 of the report: the JSON result of the only data row.
    const std::string json = reportFields(readFile(dir + "/report.tab")).at(1).at(1);
    for (const auto& [key, label] : {std::pair{"n", "n (values tested)"}, std::pair{"chi2", "Chi-square"},
                                     std::pair{"mad", "MAD (mean absolute deviation)"},
                                     std::pair{"conformity", "Conformity"}}) {
        // The value as the JSON text holds it, every digit.
        const std::regex member("\"" + std::string(key) + "\":\"?([^,\"}]*)");
        std::smatch value;
        ASSERT_TRUE(std::regex_search(json, value, member)) << key;
        // The paper must show each figure in a labelled row with exactly the JSON's digits.
        const std::string row = "<tr><th scope=\"row\">" + std::string(label) + "</th><td>" + value[1].str() +
                                "</td></tr>";
        EXPECT_NE(html.find(row), std::string::npos) << row;
    }
}

TEST(Paper, HostileAndBrokenTextsStayText) {
    const std::string dir = makeTempDir();
    // The SQL file's text, a column name, values: markup of every kind, and
    // bytes that are no UTF-8.
    writeFile(dir + "/q.sql",
              "-- </pre><script>alert('sql')</script>\n"
              "SELECT '<script>alert(1)</script>' AS \"<b>vendor</b>\", "
              "'\"><img src=x onerror=alert(2)>' AS quote, "
              "CAST(X'41FF42C0' AS TEXT) AS broken, '&amp; &lt;' AS entity;\n");
    const Outcome run = runIn(dir, "--paper p.html q.sql test.db report.tab");
    ASSERT_EQ(run.exitCode, 0) << run.stderrText;
    const std::string html = readFile(dir + "/p.html");
    // No raw tag of these kinds may survive, whether it came from the SQL text, a name or a value.
    EXPECT_EQ(html.find("<script"), std::string::npos);
    EXPECT_EQ(html.find("<img"), std::string::npos);
    EXPECT_EQ(html.find("<b>"), std::string::npos);
    EXPECT_TRUE(ledgrix::isValidUtf8(html));
    const auto rows = rowsOf(html, 1);
    ASSERT_EQ(rows.size(), 1u);
    ASSERT_EQ(rows[0].size(), 4u);
    // The decoded cell texts equal the originals, so the markup was escaped rather than dropped.
    EXPECT_EQ(rows[0][0].text, "<script>alert(1)</script>");
    EXPECT_EQ(rows[0][1].text, "\"><img src=x onerror=alert(2)>");
    // Each byte that is not valid UTF-8 becomes the three-byte replacement character. The literal
    // is split because 'B' is a hex digit and would otherwise extend the \xbd escape.
    EXPECT_EQ(rows[0][2].text, "A\xef\xbf\xbd" "B\xef\xbf\xbd");
    // A value that already looks like entities is escaped once more, so it reads back unchanged.
    EXPECT_EQ(rows[0][3].text, "&amp; &lt;");
    // The column name is escaped in the header as well.
    EXPECT_NE(html.find("&lt;b&gt;vendor&lt;/b&gt;"), std::string::npos);
    // No external resource and no script of any kind.
    for (const char* fetch : {" src=\"", " href=\"http", "@import", "url(", "<link", "<iframe", "<object"}) {
        EXPECT_EQ(html.find(fetch), std::string::npos) << fetch;
    }
}

TEST(Paper, WideRowsAndLongTextsStayWithinBounds) {
    const std::string dir = makeTempDir();
    // A 10 MB text and a statement of 2,000 columns (SQLite's most).
    std::string wide = "SELECT ";
    // Builds 2,000 columns named c1 to c2000 with the values 1 to 2000.
    for (int c = 1; c <= 2000; ++c) wide += (c > 1 ? ", " : "") + std::to_string(c) + " AS c" + std::to_string(c);
    // printf with a precision of 10,000,000 pads the single character out to ten million x's.
    writeFile(dir + "/q.sql", "SELECT length(x) AS length, x FROM (SELECT printf('%.*c', 10000000, 'x') AS x);\n" +
                                  wide + ";\n");
    const Outcome run = runIn(dir, "--paper p.html q.sql test.db report.tab");
    ASSERT_EQ(run.exitCode, 0) << run.stderrText;
    const std::string html = readFile(dir + "/p.html");
    // 2u << 20 is 2,097,152 bytes, so the ten-million-character value must be cut short in the
    // paper.
    EXPECT_LT(html.size(), 2u << 20);
    // 10,000,000 minus 9,998,000 leaves 2,000 characters shown in the paper.
    EXPECT_NE(html.find("(9,998,000 more characters in report.tab)"), std::string::npos);
    const auto rows = rowsOf(html, 2);
    ASSERT_EQ(rows.size(), 1u);
    ASSERT_EQ(rows[0].size(), 2000u);
    // Checks the last of the 2,000 cells.
    EXPECT_EQ(rows[0][1999].text, "2000");
}

TEST(Paper, GivesTheManifestsDigestAndTheDataFilesTheSqlNames) {
    const std::string dir = makeTempDir();
    writeFile(dir + "/vendors.csv", "id,name\n1,Acme\n");
    // The SQL names the files only inside string literals. vendors.csv exists and missing.csv does
    // not.
    writeFile(dir + "/q.sql", "SELECT 'vendors.csv' AS file, 'missing.csv' AS other;\n");
    const Outcome run = runIn(dir, "--manifest m.json --paper p.html q.sql test.db report.tab");
    ASSERT_EQ(run.exitCode, 0) << run.stderrText;
    const std::string html = readFile(dir + "/p.html");
    // In the paper, a file's entry is its name, a line break, then its SHA-256 as sha256sum prints
    // it.
    EXPECT_NE(html.find("m.json<br><span class=\"hash\">SHA-256 " + sha256sumOf(dir + "/m.json")), std::string::npos);
    EXPECT_NE(html.find("vendors.csv<br><span class=\"hash\">SHA-256 " + sha256sumOf(dir + "/vendors.csv")),
              std::string::npos);
    EXPECT_NE(html.find("q.sql<br><span class=\"hash\">SHA-256 " + sha256sumOf(dir + "/q.sql")), std::string::npos);
    // A named file that does not exist gets no digest entry.
    EXPECT_EQ(html.find("missing.csv<br>"), std::string::npos);
}

TEST(Paper, APathThatWouldOverwriteAnInputOrAnOutputIsRefusedBeforeAnythingIsTouched) {
    // Each case points --paper at an input or output of the run: the database, the SQL file, the
    // report, the manifest, or SQLite's journal beside the database.
    const struct {
        const char* what;
        const char* args;
        const char* message;
    } cases[] = {
        {"database", "--paper test.db q.sql test.db report.tab", "the database"},
        {"sql file", "--paper q.sql q.sql test.db report.tab", "SQL file"},
        {"report", "--paper report.tab q.sql test.db report.tab", "report"},
        {"manifest", "--manifest m.html --paper m.html q.sql test.db report.tab", "manifest"},
        {"side file", "--paper test.db-journal q.sql test.db report.tab", "journal"},
    };
    for (const auto& c : cases) {
        const std::string dir = makeTempDir();
        // Real inputs and an earlier report exist, so any write to them would show up in the
        // snapshot.
        makeLedger(dir + "/test.db");
        writeFile(dir + "/q.sql", "SELECT x FROM t;");
        writeFile(dir + "/report.tab", "earlier report\n");
        const auto before = snapshot(dir);
        const Outcome run = runIn(dir, c.args);
        // The refusal uses exit code 5, the same code the first test expects when the report
        // cannot be written.
        EXPECT_EQ(run.exitCode, 5) << c.what << ": " << run.stderrText;
        EXPECT_NE(run.stderrText.find("working paper"), std::string::npos) << c.what << ": " << run.stderrText;
        EXPECT_NE(run.stderrText.find(c.message), std::string::npos) << c.what << ": " << run.stderrText;
        // changes gives an empty text when the two snapshots agree, meaning no file in the
        // directory was created, removed or altered.
        EXPECT_EQ(ledgrix::testing::changes(before, snapshot(dir)), "") << c.what;
    }
}

TEST(Paper, HtmlTextEscapesMarkupAndMendsBrokenBytes) {
    // Covers markup escaping, unchanged valid UTF-8, and a lone bad byte becoming the replacement
    // character. A control byte is replaced while tab and newline are kept. A sequence cut after
    // two of its three bytes gives one replacement per byte. "a\x01" and "b" are split because 'b'
    // is a hex digit.
    const struct {
        std::string text, html;
    } cases[] = {
        {"plain", "plain"},
        {"<a href='x'>&</a>", "&lt;a href=&#39;x&#39;&gt;&amp;&lt;/a&gt;"},
        {"\"quoted\"", "&quot;quoted&quot;"},
        {"caf\xc3\xa9", "caf\xc3\xa9"},
        {"\xff", "\xef\xbf\xbd"},
        {"a\x01" "b", "a\xef\xbf\xbd" "b"},
        {"tab\tand\nline", "tab\tand\nline"},
        {"\xe2\x82", "\xef\xbf\xbd\xef\xbf\xbd"},
    };
    for (const auto& c : cases) EXPECT_EQ(ledgrix::htmlText(c.text), c.html) << c.text;
}

}  // namespace
