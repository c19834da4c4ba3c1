// The SQL function reference (docs/functions/*.md) against the code: every
// function the library offers has exactly one reference entry, on the page
// of its family, whose signature takes the argument counts the function
// takes; and every reference entry names a function that exists.
//
// An entry is a line "### name(arguments)" outside fenced code blocks, as
// docs/functions/README.md states. The functions that exist are the
// catalogue's entries and whatever SQLite registers beyond its own built-in
// functions and modules (a form of SQLite's own that no catalogue entry
// names would show there).
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "catalogue/catalogue.h"
#include "tests/support/sql_fixture.h"

namespace ledgrix {
namespace {

namespace fs = std::filesystem;

const fs::path kReferenceDir = fs::path(LEDGRIX_SOURCE_DIR) / "docs" / "functions";

// ---- reading the reference ------------------------------------------------

struct ReferenceEntry {
    std::string name;
    std::set<std::size_t> argumentCounts;  // empty when the arguments cannot be read
    std::string page;                      // file name without ".md"
    int line = 0;
    bool namesItsCheck = false;            // a "**Checked against:**" line before the next heading
};

// The argument counts a signature's argument list allows. Optional
// arguments are bracketed and may nest: "a, b [, c [, d]]" allows 2, 3 and
// 4, "a [, b, c]" allows 1 and 3. Nothing when the brackets do not balance.
std::optional<std::set<std::size_t>> argumentCounts(std::string_view arguments) {
    std::vector<std::size_t> namesAtDepth(1, 0);
    std::size_t depth = 0;
    bool inName = false;
    for (const char c : arguments) {
        if (c == '[') {
            ++depth;
            if (namesAtDepth.size() <= depth) namesAtDepth.resize(depth + 1, 0);
            inName = false;
        } else if (c == ']') {
            if (depth == 0) return std::nullopt;
            --depth;
            inName = false;
        } else if (c == ',' || c == ' ') {
            inName = false;
        } else if (!inName) {
            inName = true;
            ++namesAtDepth[depth];
        }
    }
    if (depth != 0) return std::nullopt;
    std::set<std::size_t> counts;
    std::size_t total = 0;
    for (const std::size_t names : namesAtDepth) {
        total += names;
        counts.insert(total);
    }
    return counts;
}

// Reads one "### ..." heading; a heading that is not "name(arguments)" is
// reported as an entry whose arguments cannot be read.
ReferenceEntry parseHeading(const std::string& heading, const std::string& page, int line) {
    ReferenceEntry entry;
    entry.page = page;
    entry.line = line;
    const std::string text = heading.substr(4);
    const std::size_t open = text.find('(');
    if (open == std::string::npos || text.back() != ')') {
        entry.name = text;
        return entry;
    }
    entry.name = text.substr(0, open);
    if (auto counts = argumentCounts(std::string_view(text).substr(open + 1, text.size() - open - 2))) {
        entry.argumentCounts = *counts;
    }
    return entry;
}

bool isSqlName(const std::string& name) {
    return !name.empty() && std::ranges::all_of(name, [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_'; });
}

std::vector<ReferenceEntry> entriesOfPage(const fs::path& path) {
    std::vector<ReferenceEntry> entries;
    std::ifstream in(path);
    std::string text;
    bool fenced = false;
    bool inEntry = false;
    int number = 0;
    while (std::getline(in, text)) {
        ++number;
        if (text.starts_with("```")) fenced = !fenced;
        if (fenced) continue;
        if (text.starts_with("### ")) {
            entries.push_back(parseHeading(text, path.stem().string(), number));
            inEntry = true;
        } else if (text.starts_with("#")) {
            inEntry = false;
        } else if (inEntry && text.starts_with("**Checked against:**")) {
            entries.back().namesItsCheck = true;
        }
    }
    return entries;
}

std::vector<fs::path> familyPages() {
    std::vector<fs::path> pages;
    for (const auto& file : fs::directory_iterator(kReferenceDir)) {
        if (file.path().extension() == ".md" && file.path().filename() != "README.md") pages.push_back(file.path());
    }
    std::ranges::sort(pages);
    return pages;
}

std::vector<ReferenceEntry> referenceEntries() {
    std::vector<ReferenceEntry> entries;
    for (const fs::path& page : familyPages()) {
        for (ReferenceEntry& entry : entriesOfPage(page)) entries.push_back(std::move(entry));
    }
    return entries;
}

std::string readWhole(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// ---- what the code offers -------------------------------------------------

std::set<std::string> namesFrom(sqlite3* db, const char* query) {
    std::set<std::string> names;
    sqlite3_stmt* statement = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(db, query, -1, &statement, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
    while (sqlite3_step(statement) == SQLITE_ROW) {
        names.insert(reinterpret_cast<const char*>(sqlite3_column_text(statement, 0)));
    }
    sqlite3_finalize(statement);
    return names;
}

// Functions (by name and argument count) and modules of a connection.
std::set<std::string> offeredBy(sqlite3* db) {
    std::set<std::string> offered = namesFrom(db, "SELECT name || '/' || narg FROM pragma_function_list");
    for (const std::string& module : namesFrom(db, "SELECT name FROM pragma_module_list")) offered.insert(module + "/module");
    return offered;
}

// The names SQLite offers once the library is registered and not before.
std::set<std::string> namesTheLibraryAddsOnSqlite() {
    sqlite3* plain = nullptr;
    EXPECT_EQ(sqlite3_open(":memory:", &plain), SQLITE_OK);
    const std::set<std::string> builtIn = offeredBy(plain);
    sqlite3_close(plain);
    testing::SqlFixture library(testing::Library::Linked);
    std::set<std::string> added;
    for (const std::string& item : offeredBy(library.db())) {
        if (!builtIn.contains(item)) added.insert(item.substr(0, item.find('/')));
    }
    return added;
}

// Every function that exists, with the family page it belongs on ("" where
// no catalogue entry names it: any family page will do).
std::map<std::string, std::string> realFunctions() {
    std::map<std::string, std::string> functions;
    for (const std::string& name : namesTheLibraryAddsOnSqlite()) functions[name] = "";
    for (const catalogue::FunctionEntry& entry : catalogue::functionCatalogue()) {
        functions[std::string(entry.name)] = std::string(entry.family);
    }
    return functions;
}

// ---- forms of every aggregate ---------------------------------------------
//
// A form the library gives each aggregate of a kind (a suffixed SQL name
// such as NAME_state for the aggregate NAME) is documented once for all of
// them: an entry "### f_SUFFIX(arguments)" in docs/functions/README.md
// stands for every function NAME_SUFFIX whose NAME is a catalogue aggregate.

std::vector<ReferenceEntry> formEntries() { return entriesOfPage(kReferenceDir / "README.md"); }

std::set<std::string> catalogueAggregates() {
    std::set<std::string> names;
    for (const catalogue::FunctionEntry& entry : catalogue::functionCatalogue()) {
        if (entry.kind == catalogue::Kind::Aggregate) names.insert(std::string(entry.name));
    }
    return names;
}

// The form entry ("f_state") that stands for the SQL name, or "" when none
// does: the name is an aggregate's name followed by the form's suffix.
std::string formOf(const std::string& name, const std::set<std::string>& aggregates, const std::set<std::string>& forms) {
    for (const std::string& form : forms) {
        const std::string suffix = form.substr(1);  // "_state" of "f_state"
        if (name.size() > suffix.size() && name.ends_with(suffix) &&
            aggregates.contains(name.substr(0, name.size() - suffix.size()))) {
            return form;
        }
    }
    return "";
}

std::set<std::string> formNames() {
    std::set<std::string> forms;
    for (const ReferenceEntry& entry : formEntries()) forms.insert(entry.name);
    return forms;
}

std::string where(const ReferenceEntry& entry) { return entry.page + ".md:" + std::to_string(entry.line); }


// ---- the examples ---------------------------------------------------------

// An example statement of a reference page and the rows it shows.
struct Example {
    std::string statement;
    std::vector<std::string> rows;
    int line = 0;
};

// The SQL of a statement line without a comment after it.
std::string withoutComment(const std::string& line) {
    const std::size_t comment = line.find("--");
    return comment == std::string::npos ? line : line.substr(0, comment);
}

bool endsStatement(const std::string& line) {
    const std::string code = withoutComment(line);
    const std::size_t last = code.find_last_not_of(" \t");
    return last != std::string::npos && code[last] == ';';
}

// The statements of a page's ```sql blocks, in order. A statement ends with
// a line whose code ends in ';'; the lines right after it that start with
// "-- " are its rows, one a line, and a line that starts with "--  "
// continues the row before. Lines of comment before a statement belong to
// no statement.
std::vector<Example> examplesOfPage(const fs::path& path) {
    std::vector<Example> examples;
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    bool inSql = false;
    Example current;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string& line = lines[i];
        if (!inSql) {
            inSql = line.starts_with("```sql");
            continue;
        }
        if (line.starts_with("```")) {
            inSql = false;
            current = Example{};
            continue;
        }
        if (current.statement.empty() && (line.starts_with("--") || line.empty())) continue;
        if (current.statement.empty()) current.line = static_cast<int>(i + 1);
        current.statement += line + "\n";
        if (!endsStatement(line)) continue;
        while (i + 1 < lines.size() && lines[i + 1].starts_with("-- ")) {
            const std::string& row = lines[++i];
            if (row.starts_with("--  ") && !current.rows.empty()) {
                current.rows.back() += row.substr(4);
            } else {
                current.rows.push_back(row.substr(3));
            }
        }
        examples.push_back(std::move(current));
        current = Example{};
    }
    return examples;
}

// Whether a row the library gives reads as the row an example shows: the
// same text around the numbers, and numbers equal to 1e-12 of their size.
// A figure computed in floating point may differ in its last printed digit
// from one compiler's build to another's (the sanitized build's, say);
// counts, codes and every other text must be exact.
bool readsAs(const std::string& given, const std::string& shown) {
    static const std::regex number(R"(-?[0-9]+(\.[0-9]+)?([eE][-+]?[0-9]+)?)");
    std::sregex_iterator a(given.begin(), given.end(), number), b(shown.begin(), shown.end(), number), end;
    std::size_t givenAt = 0, shownAt = 0;
    for (; a != end && b != end; ++a, ++b) {
        if (given.compare(givenAt, a->position() - givenAt, shown, shownAt, b->position() - shownAt) != 0) return false;
        const double x = std::stod(a->str()), y = std::stod(b->str());
        if (std::fabs(x - y) > 1e-12 * std::max(std::fabs(x), std::fabs(y))) return false;
        givenAt = a->position() + a->length();
        shownAt = b->position() + b->length();
    }
    return a == end && b == end && given.substr(givenAt) == shown.substr(shownAt);
}

bool rowsReadAs(const std::vector<std::string>& given, const std::vector<std::string>& shown) {
    return given.size() == shown.size() && std::ranges::equal(given, shown, readsAs);
}

// s(value): the 772 amounts of the reference data, which the digit
// examples name.
void createReferenceAmounts(testing::SqlFixture& sql) {
    std::ifstream in(fs::path(LEDGRIX_SOURCE_DIR) / "tests" / "fixtures" / "sino_forest.csv");
    std::string line, values;
    std::getline(in, line);  // the header
    while (std::getline(in, line)) {
        if (line.empty()) continue;
        values += (values.empty() ? "(" : ", (") + line + ")";
    }
    sql.exec("CREATE TEMP TABLE s(value); INSERT INTO s VALUES " + values + ";");
}

// ---- the checks -----------------------------------------------------------

TEST(ArgumentCounts, OfSignatures) {
    const struct {
        const char* arguments;
        std::set<std::size_t> counts;
    } cases[] = {
        {"", {0}},
        {"v", {1}},
        {"x1, y1, x2, y2", {4}},
        {"text [, which]", {1, 2}},
        {"materiality, confidence, expected, model [, population]", {4, 5}},
        {"a [, b [, c]]", {1, 2, 3}},
        {"a [, b, c]", {1, 3}},
        {"[a]", {0, 1}},
    };
    for (const auto& c : cases) EXPECT_EQ(argumentCounts(c.arguments), c.counts) << c.arguments;
    EXPECT_EQ(argumentCounts("a [, b"), std::nullopt);
    EXPECT_EQ(argumentCounts("a ], b"), std::nullopt);
}

TEST(ReferenceEntries, AreReadFromHeadingsOutsideCode) {
    const fs::path page = fs::temp_directory_path() / "ledgrix_reference_page_test.md";
    std::ofstream(page) << "# Family\n\n## About\n\n### one(a [, b])\n\ntext ### not(a heading)\n\n"
                           "```sql\n### in_code(x)\n```\n\n**Checked against:** a figure.\n#### two(x) detail\n"
                           "### three()\n## Section\n**Checked against:** not three's.\n### Four things\n";
    const std::vector<ReferenceEntry> entries = entriesOfPage(page);
    fs::remove(page);
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].name, "one");
    EXPECT_EQ(entries[0].argumentCounts, (std::set<std::size_t>{1, 2}));
    EXPECT_EQ(entries[0].line, 5);
    EXPECT_TRUE(entries[0].namesItsCheck);
    EXPECT_FALSE(entries[1].namesItsCheck);
    EXPECT_EQ(entries[1].name, "three");
    EXPECT_EQ(entries[1].argumentCounts, (std::set<std::size_t>{0}));
    EXPECT_EQ(entries[2].name, "Four things");  // not a signature: the reference check refuses it
    EXPECT_FALSE(isSqlName(entries[2].name));
}

TEST(FunctionReference, SeesWhatTheLibraryAddsOnSqlite) {
    // A table function shows as a module, the others as functions: the
    // comparison with a plain connection sees the library at all.
    const std::set<std::string> added = namesTheLibraryAddsOnSqlite();
    EXPECT_TRUE(added.contains("similar_pairs"));
    EXPECT_TRUE(added.contains("benford_test"));
    EXPECT_TRUE(added.contains("ld"));
}

TEST(FunctionReference, EveryFunctionHasExactlyOneEntryOnItsFamilysPage) {
    const std::map<std::string, std::string> functions = realFunctions();
    std::map<std::string, std::vector<ReferenceEntry>> entriesByName;
    for (const ReferenceEntry& entry : referenceEntries()) entriesByName[entry.name].push_back(entry);

    const std::set<std::string> aggregates = catalogueAggregates();
    const std::set<std::string> forms = formNames();

    for (const auto& [name, family] : functions) {
        const std::string form = formOf(name, aggregates, forms);
        const auto found = entriesByName.find(name);
        if (found == entriesByName.end()) {
            if (form.empty()) {
                ADD_FAILURE() << name << " has no entry in docs/functions/" << (family.empty() ? "<family>" : family) << ".md";
            }
            continue;
        }
        const std::vector<ReferenceEntry>& entries = found->second;
        EXPECT_TRUE(form.empty()) << name << " has an entry at " << where(entries.front()) << " and the form entry " << form;
        EXPECT_EQ(entries.size(), 1u) << name << " has " << entries.size() << " entries, the first at " << where(entries.front())
                                      << ", the last at " << where(entries.back());
        if (!family.empty()) {
            for (const ReferenceEntry& entry : entries) {
                EXPECT_EQ(entry.page, family) << name << " at " << where(entry) << " belongs on " << family << ".md";
            }
        }
    }
}

TEST(FunctionReference, EveryEntryNamesAFunctionThatExists) {
    const std::map<std::string, std::string> functions = realFunctions();
    const std::vector<ReferenceEntry> entries = referenceEntries();
    ASSERT_FALSE(entries.empty()) << "no entries under " << kReferenceDir;
    for (const ReferenceEntry& entry : entries) {
        EXPECT_TRUE(isSqlName(entry.name)) << where(entry) << ": \"### " << entry.name
                                           << "\" is no entry; entries are \"### name(arguments)\"";
        EXPECT_FALSE(entry.argumentCounts.empty()) << where(entry) << ": the arguments of " << entry.name
                                                   << " cannot be read; write \"### name(arguments)\"";
        EXPECT_TRUE(functions.contains(entry.name)) << where(entry) << ": " << entry.name << " is no function of the library";
        EXPECT_TRUE(entry.namesItsCheck) << where(entry) << ": the entry of " << entry.name
                                         << " has no \"**Checked against:**\" line";
    }
}

// The documented arguments are the ones the catalogue's overloads take. A
// table function has an engine form of its own in each engine, whose
// arguments its entry describes.
TEST(FunctionReference, SignaturesTakeTheCataloguesArgumentCounts) {
    std::map<std::string, ReferenceEntry> entries;
    for (const ReferenceEntry& entry : referenceEntries()) entries.emplace(entry.name, entry);
    for (const catalogue::FunctionEntry& function : catalogue::functionCatalogue()) {
        if (function.kind == catalogue::Kind::Table) continue;
        const auto found = entries.find(std::string(function.name));
        if (found == entries.end()) continue;  // reported by the check above
        std::set<std::size_t> counts;
        for (const std::string_view overload : function.overloads) counts.insert(overload.size());
        EXPECT_EQ(found->second.argumentCounts, counts) << function.name << " at " << where(found->second);
    }
}

// The names of the reference README's index row "| [family](family.md) |
// a, b; c |"; nothing when the README has no such row.
std::optional<std::set<std::string>> indexRow(const std::string& readme, const std::string& family) {
    const std::string start = "| [" + family + "](" + family + ".md) |";
    std::istringstream lines(readme);
    for (std::string line; std::getline(lines, line);) {
        if (!line.starts_with(start)) continue;
        std::set<std::string> names;
        std::string name;
        for (const char c : line.substr(start.size())) {
            if (c == ',' || c == ';' || c == '|') {
                if (!name.empty()) names.insert(name);
                name.clear();
            } else if (c != ' ') {
                name += c;
            }
        }
        return names;
    }
    return std::nullopt;
}

// One page per family, named by its folder under core/, and the reference's
// README lists each family's functions in a row that links its page.
TEST(FunctionReference, PagesAreTheFamiliesAndTheReadmeIndexesEach) {
    std::map<std::string, std::set<std::string>> families;
    for (const catalogue::FunctionEntry& entry : catalogue::functionCatalogue()) {
        families[std::string(entry.family)].insert(std::string(entry.name));
    }
    std::set<std::string> pages, familyNames;
    for (const fs::path& page : familyPages()) pages.insert(page.stem().string());
    for (const auto& [family, names] : families) familyNames.insert(family);
    EXPECT_EQ(pages, familyNames);

    const std::string readme = readWhole(kReferenceDir / "README.md");
    for (const auto& [family, names] : families) {
        EXPECT_TRUE(fs::is_directory(fs::path(LEDGRIX_SOURCE_DIR) / "core" / family)) << family << " is no folder of core/";
        const auto row = indexRow(readme, family);
        ASSERT_TRUE(row.has_value()) << "README.md has no row for " << family << ".md";
        EXPECT_EQ(*row, names) << "the README's row of " << family;
    }
}


TEST(ExamplesOfPages, StatementsAndTheirRows) {
    const fs::path page = fs::temp_directory_path() / "ledgrix_reference_examples_test.md";
    std::ofstream(page) << "```sql\n-- a comment\nCREATE TEMP TABLE t AS SELECT 1 AS x;\n"
                           "SELECT x,\n       2 FROM t;   -- a comment after it\n-- 1\t2\n\n-- not a row\n"
                           "SELECT '{\"a\":1,' || '\"b\":2}' UNION ALL SELECT 'c';\n-- {\"a\":1,\n--  \"b\":2}\n-- c\n```\n"
                           "```\nSELECT 'no sql block';\n-- x\n```\n";
    const std::vector<Example> examples = examplesOfPage(page);
    fs::remove(page);
    ASSERT_EQ(examples.size(), 3u);
    EXPECT_EQ(examples[0].statement, "CREATE TEMP TABLE t AS SELECT 1 AS x;\n");
    EXPECT_TRUE(examples[0].rows.empty());
    EXPECT_EQ(examples[1].statement, "SELECT x,\n       2 FROM t;   -- a comment after it\n");
    EXPECT_EQ(examples[1].rows, (std::vector<std::string>{"1\t2"}));
    EXPECT_EQ(examples[1].line, 4);
    EXPECT_EQ(examples[2].rows, (std::vector<std::string>{"{\"a\":1,\"b\":2}", "c"}));
}

// Every example that shows its rows gives them, on the linked library, with
// the statements before it on the page (the tables they make) run first.
// Statements that show no rows (they read the sample ledger's journal, or
// draw from the clock or the generator) only set the scene when they create
// something.
TEST(FunctionReference, ExamplesGiveTheRowsTheyShow) {
    // The zone of the local-time example, before any local time is taken;
    // the process's own zone again afterwards.
    const char* zone = std::getenv("TZ");
    const std::optional<std::string> savedZone = zone ? std::optional<std::string>(zone) : std::nullopt;
    setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
    tzset();
    std::size_t checked = 0;
    for (const fs::path& page : familyPages()) {
        testing::SqlFixture sql;
        createReferenceAmounts(sql);
        for (const Example& example : examplesOfPage(page)) {
            if (example.rows.empty()) {
                if (example.statement.starts_with("CREATE")) sql.exec(example.statement);
                continue;
            }
            const std::vector<std::string> given = sql.rows(example.statement);
            EXPECT_PRED2(rowsReadAs, given, example.rows)
                << page.filename().string() << ":" << example.line << "\n" << example.statement;
            ++checked;
        }
    }
    EXPECT_GT(checked, 0u);
    if (savedZone) {
        setenv("TZ", savedZone->c_str(), 1);
    } else {
        unsetenv("TZ");
    }
    tzset();
}

TEST(ExamplesOfPages, RowsReadAsShownUpToTheLastDigitsOfNumbers) {
    const struct {
        const char* given;
        const char* shown;
        bool same;
    } cases[] = {
        {"0.468206381300367", "0.468206381300368", true},
        {"{\"chi2\":166.8162387771262,\"df\":89}", "{\"chi2\":166.81623877712622,\"df\":89}", true},
        {"1.1394459068371603e-06", "1.1394459068371524e-06", true},
        {"-13.684968460350895", "-13.6849684603509", true},
        {"2001/09/09T03:46:40\t03:46 CEST", "2001/09/09T03:46:40\t03:46 CEST", true},
        {"0.468206381300367", "0.468206381310367", false},
        {"{\"df\":89}", "{\"df\":88}", false},
        {"Nonconformity", "Acceptable conformity", false},
        {"1\t2", "1\t2\t3", false},
        {"1e-06", "-1e-06", false},
        {"5 rows", "5 row", false},
        {"(null)", "0", false},
    };
    for (const auto& c : cases) EXPECT_EQ(readsAs(c.given, c.shown), c.same) << c.given << " | " << c.shown;
    EXPECT_FALSE(rowsReadAs({"1"}, {"1", "2"}));
}

TEST(FormsOfAggregates, AFormEntryStandsForTheSuffixedNamesOfAggregates) {
    const std::set<std::string> aggregates = {"sigma", "benford_mad", "benford"};
    const std::set<std::string> forms = {"f_state", "f_final"};
    EXPECT_EQ(formOf("sigma_state", aggregates, forms), "f_state");
    EXPECT_EQ(formOf("benford_mad_final", aggregates, forms), "f_final");
    EXPECT_EQ(formOf("benford_final", aggregates, forms), "f_final");
    EXPECT_EQ(formOf("sigma_merge", aggregates, forms), "");      // no such form entry
    EXPECT_EQ(formOf("ld_state", aggregates, forms), "");         // no aggregate ld
    EXPECT_EQ(formOf("_state", aggregates, forms), "");
    EXPECT_EQ(formOf("benford_mad", aggregates, forms), "");
}

// The README holds form entries only, each standing for functions that
// exist and naming what they are checked against.
TEST(FunctionReference, FormEntriesStandForFunctionsThatExist) {
    const std::map<std::string, std::string> functions = realFunctions();
    const std::set<std::string> aggregates = catalogueAggregates();
    for (const ReferenceEntry& entry : formEntries()) {
        ASSERT_TRUE(entry.name.starts_with("f_") && isSqlName(entry.name))
            << "README.md:" << entry.line << ": \"### " << entry.name << "\" is no form entry \"### f_SUFFIX(arguments)\"";
        const bool standsForOne = std::ranges::any_of(functions, [&](const auto& function) {
            return formOf(function.first, aggregates, {entry.name}) == entry.name;
        });
        EXPECT_TRUE(standsForOne) << "README.md:" << entry.line << ": no aggregate has the form " << entry.name;
        EXPECT_TRUE(entry.namesItsCheck) << "README.md:" << entry.line << ": the entry of " << entry.name
                                         << " has no \"**Checked against:**\" line";
    }
}

}  // namespace
}  // namespace ledgrix
