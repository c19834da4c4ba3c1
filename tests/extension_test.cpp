// ledgrix.so in real hosts: the sqlite3 shell (".load" and SELECT
// load_extension) and Debian's Python. Every function of the registration
// tables must load, and give the values the linked library gives.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "catalogue/catalogue.h"
#include "runner/function_tables.h"
#include "tests/support/sql_fixture.h"

namespace ledgrix {
namespace {

// Holds one shell command's exit code and everything it wrote, with standard output and standard
// error kept apart.
struct Captured {
    int exitCode;
    std::string out;
    std::string err;
};

// Runs the command through std::system with standard output and standard error sent to the files
// "out" and "err" in a fresh temporary directory, then reads both files back. The directory is
// placed inside single quotes, so its path must hold no single quote.
Captured capture(const std::string& command) {
    const std::string dir = testing::makeTempDir();
    const int status = std::system((command + " >'" + dir + "/out' 2>'" + dir + "/err'").c_str());
    // A process that did not exit normally, such as one killed by a signal, reports -1, which no
    // real exit status can equal.
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, testing::readFile(dir + "/out"),
            testing::readFile(dir + "/err")};
}

// Each single quote becomes '\'' (close the quote, an escaped quote, reopen it), so any text
// survives the shell as one word; for example, it's becomes 'it'\''s'.
std::string quoted(const std::string& text) {  // for a single-quoted shell word
    std::string out = "'";
    for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// Drops the last three characters without checking them, so "/b/ledgrix.so" gives "/b/ledgrix".
std::string extensionStem() {  // the path without ".so", as hosts take it
    std::string path = LEDGRIX_EXTENSION_PATH;
    return path.substr(0, path.size() - 3);
}

// Each table ends at the first entry whose name is null. The set removes names that occur in
// several tables and sorts the rest, and the shell test below relies on that sorted order.
std::set<std::string> registeredNames() {
    std::set<std::string> names;
    for (auto* e = scalarFunctionTable; e->name; ++e) names.insert(e->name);
    for (auto* e = aggregateFunctionTable; e->name; ++e) names.insert(e->name);
    for (auto* e = nativeFunctionTable; e->name; ++e) names.insert(e->name);
    for (const auto* entry : catalogueAdaptedEntries()) names.insert(std::string(entry->name));
    return names;
}

// A small table and calls of the library's functions over it; a case runs
// once its function is in the registration tables.
const char* const kSetup =
    "CREATE TABLE v(x, y); INSERT INTO v VALUES (2, 1), (4, 3), (4, 2), (4, 5), (5, 4), (5, 7), (7, 6), (9, 8);";
// Each case runs only when its one named function is registered, even though its query calls
// others too. The first sigma window case also needs variance, dispersion and stddev, for example.
// A function may gate several cases.
const struct {
    const char* function;
    const char* query;
} kCases[] = {
    {"sqrt", "SELECT sqrt(16), sqrt('2.25'), sqrt(2)"},
    {"distance", "SELECT distance(0, 0, 3, 4), distance(1, 2, 3, 5)"},
    {"difftime", "SELECT difftime(100, 40), difftime(40, 100)"},
    {"format_gmtime", "SELECT format_gmtime(1000000000, '%d.%m.%Y'), format_gmtime(0, '')"},
    {"ld", "SELECT ld('kitten', 'sitting'), ld('flaw', 'lawn')"},
    {"sim", "SELECT sim('kitten', 'sitting'), sim('abc', 'abc')"},
    {"sigma", "SELECT sigma(x), sigma(y) FROM v"},
    // Window functions: a sliding frame, with the classic messages as values.
    {"sigma", "SELECT sigma(x) OVER w, variance(y) OVER w, dispersion(x) OVER w, stddev(y) OVER w FROM v"
              " WINDOW w AS (ORDER BY rowid ROWS BETWEEN 2 PRECEDING AND CURRENT ROW)"},
    {"rsmax", "SELECT rsmax(x) OVER w, rsmin(y) OVER w FROM v WINDOW w AS (ORDER BY rowid ROWS 3 PRECEDING)"},
    {"slope", "SELECT slope(x, y) OVER w, intercept(x, y) OVER w, corrcoeff(x, y) OVER w FROM v"
              " WINDOW w AS (ORDER BY x RANGE BETWEEN 1 PRECEDING AND CURRENT ROW)"},
    {"benford", "SELECT benford(x * 37) OVER w, benfordf1(y) OVER w, dbg(y) OVER w FROM v"
                " WINDOW w AS (ORDER BY rowid ROWS BETWEEN 1 FOLLOWING AND 2 FOLLOWING)"},
    {"variance", "SELECT variance(x) FROM v"},
    {"dispersion", "SELECT dispersion(x) FROM v"},
    {"rsmax", "SELECT rsmax(x), rsmin(x) FROM v"},
    {"slope", "SELECT slope(x, y), intercept(x, y), corrcoeff(x, y) FROM v"},
    {"benford", "SELECT benford(x * 137) FROM v"},
    {"benfordf1", "SELECT benfordf1(x), dbg(x) FROM v"},
    {"digit_group", "SELECT digit_group(x * 137, 'F2'), digit_group('4937.25', 'C2'), benford_share(4, 'F1') FROM v"},
    {"benford_test", "SELECT benford_test(x * 137, 'F1'), benford_table(y, 'SD') FROM v"},
    {"benford_mad", "SELECT benford_mad(x, 'F1'), benford_conformity(x, 'F1'), benford_chi2(x, 'F2'), "
                    "benford_p(x, 'F2'), benford_ks(x, 'F1') FROM v"},
    {"mantissa_arc", "SELECT mantissa_arc(x * 13), distortion_factor(x * 13) FROM v"},
    {"benford_mad", "SELECT benford_mad(x, 'F1') OVER (ORDER BY y ROWS 2 PRECEDING) FROM v"},
    {"sample_size", "SELECT sample_size(0.05, 0.95, 0.025, 'binomial'), sample_size(0.05, 0.95, 2, 'hypergeometric', 1000)"},
    {"upper_bound", "SELECT upper_bound(60, 0, 0.95, 'poisson'), upper_bound(100, 3, 0.9, 'binomial')"},
    {"mus_hits", "SELECT x, mus_hits(sum(x) OVER (ORDER BY rowid), x, 5, 2), mus_cell_hits(sum(x) OVER (ORDER BY rowid), x, 5, 7) FROM v"},
    {"stringer_bound", "SELECT stringer_bound((x - y) / 10.0, 60, 0.95, 'meikle'), most_likely_error((x - y) / 10.0, 60) FROM v"},
    {"doc_number", "SELECT doc_number('INV-0' || x), doc_prefix('0496J1' || y, 'first'), doc_suffix('0496J1' || y, 'first'), "
                   "doc_number(x * 1000 + y) FROM v"},
    {"seq_gaps", "SELECT seq_missing(x), seq_repeats(x), seq_gaps(x), seq_gaps(y, 1) FROM v"},
    {"seq_gaps", "SELECT seq_missing(x) OVER w, seq_repeats(y) OVER w, seq_gaps(x) OVER w FROM v"
                 " WINDOW w AS (ORDER BY rowid ROWS BETWEEN 2 PRECEDING AND 1 FOLLOWING)"},
    {"stratum", "SELECT stratum(x * 100, '0,300,700'), stratum_label(y * 1.5, '0, 3,7.5') FROM v"},
    {"age_bucket", "SELECT age_bucket('2024-12-' || (20 + y), '2025-01-' || (10 + x), '15,20'), "
                   "age_bucket(x * 86400, y * 86400, '1,2') FROM v"},
    {"round_level", "SELECT round_level(x * 1000 / y), round_level(x / 8.0), round_level(y * 5e3) FROM v"},
};

// Keeps the order of kCases and is empty when no gating function is registered.
std::vector<const char*> activeQueries() {
    const auto names = registeredNames();
    std::vector<const char*> queries;
    for (const auto& c : kCases) {
        if (names.count(c.function)) queries.push_back(c.query);
    }
    return queries;
}

// The linked library's answer, with SQLite's own text for each value (what
// the sqlite3 shell prints) or with a typed rendering (what Python sees).
std::string linkedAnswer(const char* query, bool typed) {
    // A new fixture for each call, so every query sees only the eight rows of kSetup.
    testing::SqlFixture sql;
    sql.exec(kSetup);
    sqlite3_stmt* statement = nullptr;
    // A failed prepare is recorded against the query rather than ending the test.
    EXPECT_EQ(sqlite3_prepare_v2(sql.db(), query, -1, &statement, nullptr), SQLITE_OK) << query;
    std::string out;
    while (sqlite3_step(statement) == SQLITE_ROW) {
        for (int i = 0; i < sqlite3_column_count(statement); ++i) {
            // '|' is the sqlite3 shell's separator in its default list mode. A space is what the
            // Python script's join uses.
            if (i > 0) out += typed ? " " : "|";
            const int type = sqlite3_column_type(statement, i);
            if (!typed) {
                // SQLite converts every value to text. A NULL gives a null pointer, written as
                // nothing, just as the shell prints NULL in list mode.
                const auto* text = sqlite3_column_text(statement, i);
                out += text ? reinterpret_cast<const char*>(text) : "";
            } else if (type == SQLITE_FLOAT) {
                char text[40];
                // %.17g writes enough digits to give back the exact double, in the same format as
                // the Python script's 'float:%.17g'. 40 bytes hold "float:" and the longest such
                // number, such as -1.2345678901234567e-308.
                std::snprintf(text, sizeof text, "float:%.17g", sqlite3_column_double(statement, i));
                out += text;
            } else if (type == SQLITE_INTEGER) {
                out += "int:" + std::to_string(sqlite3_column_int64(statement, i));
            } else if (type == SQLITE_NULL) {
                out += "None";
            } else {
                // Whatever is neither float, integer nor NULL is shown as text with the str:
                // prefix, matching the Python script's last case.
                out += std::string("str:") + reinterpret_cast<const char*>(sqlite3_column_text(statement, i));
            }
        }
        out += "\n";
    }
    sqlite3_finalize(statement);
    return out;
}

TEST(Extension, ShellLoadsEveryFunctionOfTheTables) {
    std::string names;
    // Builds an SQL list such as 'ld','sim'; names are not escaped.
    for (const auto& name : registeredNames()) names += (names.empty() ? "'" : ",'") + name + "'";
    if (names.empty()) GTEST_SKIP() << "no functions registered yet";
    const std::string query =
        "SELECT group_concat(name, ' ') FROM (SELECT DISTINCT name FROM pragma_function_list WHERE name IN (" +
        names + ") ORDER BY name)";
    // -cmd runs .load before the query given as the last argument.
    const Captured shell = capture(testing::extensionHost("sqlite3 :memory: -cmd " + quoted(".load " + extensionStem()) + " " + quoted(query)));
    ASSERT_EQ(shell.exitCode, 0) << shell.err;
    std::string expected;
    // A registered name that the loaded extension lacks drops out of shell.out and breaks the
    // equality.
    for (const auto& name : registeredNames()) expected += (expected.empty() ? "" : " ") + name;
    EXPECT_EQ(shell.out, expected + "\n");
    EXPECT_EQ(shell.err, "");
}

// Each active query runs in its own shell process, with kSetup joined to it in one argument.
// CREATE and INSERT print nothing, so only the query's rows reach standard output.
TEST(Extension, ShellGivesTheLinkedLibrarysValues) {
    for (const char* query : activeQueries()) {
        const Captured shell = capture(testing::extensionHost("sqlite3 :memory: -cmd " + quoted(".load " + extensionStem()) + " " +
                                       quoted(std::string(kSetup) + query)));
        EXPECT_EQ(shell.exitCode, 0) << query << ": " << shell.err;
        EXPECT_EQ(shell.out, linkedAnswer(query, false)) << query;
    }
}

TEST(Extension, LoadsThroughSelectLoadExtensionSkippingBuiltInsInUse) {
    // While the SELECT runs, SQLite refuses to replace a built-in of the same
    // name (sqrt); that one is skipped, every other function loads.
    const bool haveLd = registeredNames().count("ld") > 0;
    // haveLd picks between ld('kitten', 'sitting') and the literal 3. Either way the second line
    // must read 3, and sqrt(16) must print 4.0, the value of SQLite's built-in sqrt.
    const Captured shell = capture(testing::extensionHost("sqlite3 :memory: " +
                                   quoted("SELECT load_extension('" + extensionStem() + "'); SELECT " +
                                          (haveLd ? "ld('kitten', 'sitting')" : "3") + ", sqrt(16);")));
    EXPECT_EQ(shell.exitCode, 0) << shell.err;
    // The first, empty line is the result of SELECT load_extension.
    EXPECT_EQ(shell.out, "\n3|4.0\n");
    // Whatever was refused is named on standard error, nothing else.
    std::size_t at = 0;
    // Checks each line of standard error, including a last line with no newline. An empty standard
    // error passes without any check.
    while (at < shell.err.size()) {
        const std::size_t end = shell.err.find('\n', at);
        // 15 is the length of "Can't register ".
        EXPECT_EQ(shell.err.compare(at, 15, "Can't register "), 0) << shell.err;
        at = end == std::string::npos ? shell.err.size() : end + 1;
    }
}

TEST(Extension, PythonGivesTheLinkedLibrarysValues) {
    const auto queries = activeQueries();
    if (queries.empty()) GTEST_SKIP() << "no functions registered yet";
    for (const char* query : queries) {
        // The script takes the extension stem, the setup and the query as sys.argv[1] to [3]. It
        // runs the setup with executescript and prints each row in the typed form that
        // linkedAnswer(query, true) writes.
        const std::string script =
            "import sqlite3, sys\n"
            "db = sqlite3.connect(':memory:')\n"
            "db.enable_load_extension(True)\n"
            "db.load_extension(sys.argv[1])\n"
            "db.executescript(sys.argv[2])\n"
            "def show(v):\n"
            "    if v is None: return 'None'\n"
            "    if isinstance(v, float): return 'float:%.17g' % v\n"
            "    if isinstance(v, int): return 'int:%d' % v\n"
            "    return 'str:' + v\n"
            "for row in db.execute(sys.argv[3]):\n"
            "    print(' '.join(show(v) for v in row))\n";
        // Each query starts a new Python process, so no connection or loaded state carries over
        // between queries.
        const Captured python = capture(testing::extensionHost("/usr/bin/python3 -c " + quoted(script) + " " +
                                                                quoted(extensionStem()) + " " + quoted(kSetup) +
                                                                " " + quoted(query)));
        EXPECT_EQ(python.exitCode, 0) << query << ": " << python.err;
        EXPECT_EQ(python.out, linkedAnswer(query, true)) << query;
    }
}

TEST(Extension, RandomStateOutlivesUnloadingAndLoadingAgain) {
    // One host process: a connection loads the extension and draws, closes
    // (SQLite then closes the library), a new one loads it and draws on.
    const std::string script =
        "import sqlite3, sys\n"
        "def draw(count):\n"
        "    db = sqlite3.connect(':memory:')\n"
        "    db.enable_load_extension(True)\n"
        "    db.load_extension(sys.argv[1])\n"
        "    values = [db.execute('SELECT rand(0)').fetchone()[0] for _ in range(count)]\n"
        "    db.close()\n"
        "    return values\n"
        "print(draw(2), draw(2), draw(1))\n";
    const Captured python =
        capture(testing::extensionHost("/usr/bin/python3 -c " + quoted(script) + " " + quoted(extensionStem())));
    EXPECT_EQ(python.exitCode, 0) << python.err;
    // Python prints each returned list in brackets with ", " between values, and print puts one
    // space between the three lists.
    EXPECT_EQ(python.out, "[41, 18467] [6334, 26500] [19169]\n");
}

}  // namespace
}  // namespace ledgrix
