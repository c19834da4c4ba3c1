// Every aggregate of the library as a window function: in each frame the
// window value is what the plain aggregate gives over the frame's rows, as
// the report shows it, through both libraries and ledgrix-run.
//
// The frame's rows come from SQLite itself: json_group_array(id) over the
// same window names them, and a subquery runs the plain aggregate over just
// those rows. A hand-written correlated subquery checks that for ROWS frames.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <sqlite3.h>

#include "catalogue/catalogue.h"
#include "runner/function_tables.h"
#include "tests/support/sql_fixture.h"

namespace ledgrix {
namespace {

using testing::Library;

// Every aggregate, over v alone or over (v, w).
constexpr const char* kAggregates[] = {
    "sigma(v)",  "variance(v)", "dispersion(v)", "stddev(v)",    "rsmax(v)",   "rsmin(v)",
    "benford(v)", "benfordf1(v)", "dbg(v)",      "slope(v, w)", "intercept(v, w)", "corrcoeff(v, w)",
};

// The aggregates on SQLite 3's typed values (the digit-analysis suite, the
// evaluation of a sample), by a call each; a call runs once its function is
// registered, by the native table or from the catalogue.
constexpr struct {
    const char* name;
    const char* call;
} kNativeCalls[] = {
    {"benford_mad", "benford_mad(v, 'F2')"},
    {"benford_conformity", "benford_conformity(v, 'F1')"},
    {"benford_chi2", "benford_chi2(v, 'SD')"},
    {"benford_p", "benford_p(v, 'F1')"},
    {"benford_ks", "benford_ks(v, 'F2')"},
    {"benford_test", "benford_test(v, 'F2')"},
    {"benford_table", "benford_table(v, 'L2')"},
    {"mantissa_arc", "mantissa_arc(v)"},
    {"distortion_factor", "distortion_factor(v)"},
    {"stringer_bound", "stringer_bound(v / 1e6, 100000, 0.95, 'meikle')"},
    {"most_likely_error", "most_likely_error(v / 1e6, 1000)"},
};

std::vector<const NativeFunctionEntry*> nativeAggregates() {
    std::vector<const NativeFunctionEntry*> found;
    for (const NativeFunctionEntry* e = nativeFunctionTable; e->name != nullptr; ++e) {
        if (e->step != nullptr) found.push_back(e);
    }
    return found;
}

// Frames of every kind SQLite offers, with inverse-heavy ones first.
constexpr const char* kFrames[] = {
    "PARTITION BY p",
    "PARTITION BY p ORDER BY id ROWS BETWEEN 3 PRECEDING AND CURRENT ROW",
    "PARTITION BY p ORDER BY id ROWS BETWEEN 1 FOLLOWING AND 3 FOLLOWING",
    "PARTITION BY p ORDER BY id ROWS BETWEEN 6 PRECEDING AND 4 PRECEDING",
    "PARTITION BY p ORDER BY id ROWS BETWEEN UNBOUNDED PRECEDING AND CURRENT ROW",
    "PARTITION BY p ORDER BY k RANGE BETWEEN 2 PRECEDING AND CURRENT ROW",
    "PARTITION BY p ORDER BY k GROUPS BETWEEN 1 PRECEDING AND 1 FOLLOWING",
    "PARTITION BY p ORDER BY k ROWS BETWEEN 2 PRECEDING AND 2 FOLLOWING EXCLUDE CURRENT ROW",
    "PARTITION BY p ORDER BY k RANGE BETWEEN 1 PRECEDING AND 1 FOLLOWING EXCLUDE TIES",
    "PARTITION BY p ORDER BY k GROUPS BETWEEN CURRENT ROW AND 2 FOLLOWING EXCLUDE GROUP",
    "ORDER BY id ROWS BETWEEN 9 PRECEDING AND CURRENT ROW",
};

std::string cents(std::uint64_t units) {
    std::ostringstream text;
    text << units / 100 << '.' << (units % 100 < 10 ? "0" : "") << units % 100;
    return text.str();
}

// d(id, p, k, v, w): partitions that stress the inverse. k orders with ties.
//   1 ledger amounts in cents, some NULL v or w
//   2 a far first value, then large values close together (1e9 + cents)
//   3 small integers with negatives, zeros and ties
//   4 runs of one value between huge ones: frames of equal values after
//     large values left them
//   5 texts the number rules read differently ('abc', ' 5', '12abc'), and
//     values beyond the double range or whose squares are ('1e999', '2e200')
//   6 mostly NULL: frames that empty and fill again
//   7 a running balance: the frame's values drift far from the first
std::string tableSql() {
    std::mt19937_64 random(20240611);
    auto below = [&](std::uint64_t n) { return random() % n; };
    std::vector<std::string> rows;
    auto row = [&](int p, int k, const std::string& v, const std::string& w) {
        rows.push_back("(" + std::to_string(p) + "," + std::to_string(k) + "," + v + "," + w + ")");
    };
    for (int i = 0; i < 40; ++i) {
        row(1, i / 2, below(7) == 0 ? "NULL" : cents(1 + below(9999999)),
            below(9) == 0 ? "NULL" : cents(below(500000)));
    }
    row(2, 0, "12.5", "3");
    for (int i = 1; i < 40; ++i) {
        row(2, i / 3, "1000000000+" + cents(below(1000)), "1000000000+" + cents(below(400) + i * 10));
    }
    for (int i = 0; i < 40; ++i) {
        row(3, static_cast<int>(below(12)), std::to_string(static_cast<int>(below(21)) - 6),
            std::to_string(static_cast<int>(below(9)) - 2));
    }
    const char* runs[] = {"5.1", "5.1", "5.1", "5.1", "1e12", "5.1", "5.1", "5.1", "5.1", "5.1",
                          "7.3", "7.3", "7.3", "7.3", "-2e15", "0.07", "0.07", "0.07", "0.07", "0.07",
                          "0.07", "1e-9", "1e-9", "1e-9", "1e-9", "1e-9", "3", "3", "3", "3"};
    int k = 0;
    for (const char* v : runs) {
        row(4, k / 2, v, std::to_string(k % 3 == 0 ? 1 : k));
        ++k;
    }
    const char* texts[] = {"'abc'", "' 5'", "'12abc'", "'3.5e2'", "''",    "'7'",  "' 5'",   "'-4.25x'",
                           "'abc'", "'0.5'", "'9e-1'",  "'1e999'", "' 5'", "'2'",  "'-1e999'", "'2e200'",
                           "'12abc'", "'2'", "'1e3'",   "'4'",     "'5'",  "'6'"};
    k = 0;
    for (const char* v : texts) {
        row(5, k / 3, v, "'" + std::to_string(k * 7 % 11) + "'");
        ++k;
    }
    const char* sparse[] = {"NULL", "NULL", "4",    "NULL", "NULL", "NULL", "NULL", "NULL", "2.5",
                            "3",    "NULL", "NULL", "NULL", "NULL", "NULL", "8",    "NULL", "NULL",
                            "1",    "1",    "NULL", "NULL", "NULL", "NULL", "NULL", "NULL"};
    k = 0;
    for (const char* v : sparse) {
        row(6, k, v, k % 4 == 0 ? "NULL" : std::to_string(k));
        ++k;
    }
    std::uint64_t balance = 5;
    for (int i = 0; i < 40; ++i) {
        row(7, i, cents(balance), std::to_string(1700000000 + 86400 * i));
        balance += 2500000000 + below(100000);
    }
    std::string sql = "CREATE TABLE d(id INTEGER PRIMARY KEY, p, k, v, w); INSERT INTO d(p, k, v, w) VALUES ";
    for (std::size_t i = 0; i < rows.size(); ++i) sql += (i ? "," : "") + rows[i];
    return sql + ";";
}

// id, the window value, and the plain aggregate over the frame's rows.
std::string comparisonSql(const std::string& aggregate, const std::string& frame) {
    return "SELECT id, win, (SELECT " + aggregate +
           " FROM (SELECT d2.v AS v, d2.w AS w FROM json_each(m) JOIN d AS d2 ON d2.id = json_each.value"
           " ORDER BY json_each.key)) FROM (SELECT id, " +
           aggregate + " OVER win_frame AS win, json_group_array(id) OVER win_frame AS m FROM d"
                       " WINDOW win_frame AS (" + frame + ")) ORDER BY id";
}

// "id\twindow\tplain" lines whose two values differ.
std::vector<std::string> mismatches(const std::vector<std::string>& lines) {
    std::vector<std::string> bad;
    for (const std::string& line : lines) {
        const auto first = line.find('\t');
        const auto second = line.find('\t', first + 1);
        if (first == std::string::npos || second == std::string::npos ||
            line.compare(first + 1, second - first - 1, line, second + 1) != 0) {
            bad.push_back(line);
        }
    }
    return bad;
}

class WindowAggregates : public testing::LibraryTest {
protected:
    void SetUp() override { sql.exec(tableSql()); }
};

TEST_P(WindowAggregates, EveryFrameGivesThePlainAggregateOfItsRows) {
    const std::size_t rowCount = sql.rows("SELECT id FROM d").size();
    for (const char* aggregate : kAggregates) {
        for (const char* frame : kFrames) {
            const auto lines = sql.rows(comparisonSql(aggregate, frame));
            ASSERT_EQ(lines.size(), rowCount) << aggregate << " OVER (" << frame << "): " << lines.back();
            const auto bad = mismatches(lines);
            EXPECT_TRUE(bad.empty()) << aggregate << " OVER (" << frame << "): " << bad.size()
                                     << " rows differ, first: " << bad.front();
        }
    }
}

TEST(NativeAggregates, EachIsAWindowFunctionWithACaseHere) {
    for (const NativeFunctionEntry* entry : nativeAggregates()) {
        EXPECT_TRUE(entry->value != nullptr && entry->inverse != nullptr)
            << entry->name << " has no window value or inverse routine";
        bool listed = false;
        for (const auto& c : kNativeCalls) listed = listed || std::string(c.name) == entry->name;
        EXPECT_TRUE(listed) << entry->name << " needs a call in kNativeCalls";
    }
}

// Whether the aggregate is registered: by a routine of the native table, or
// from the catalogue through its SQLite adapter.
bool aggregateRegistered(const std::string& name) {
    const auto native = nativeAggregates();
    const auto adapted = catalogueAdaptedEntries();
    return std::any_of(native.begin(), native.end(), [&](const NativeFunctionEntry* e) { return name == e->name; }) ||
           std::any_of(adapted.begin(), adapted.end(), [&](const catalogue::FunctionEntry* e) {
               return e->kind == catalogue::Kind::Aggregate && name == e->name;
           });
}

TEST_P(WindowAggregates, NativeAggregatesGiveThePlainAggregateOfEachFrame) {
    int ran = 0;
    for (const auto& c : kNativeCalls) {
        const bool present = aggregateRegistered(c.name);
        if (!present) continue;
        ++ran;
        for (const char* frame : kFrames) {
            const auto bad = mismatches(sql.rows(comparisonSql(c.call, frame)));
            EXPECT_TRUE(bad.empty()) << c.call << " OVER (" << frame << "): " << bad.size()
                                     << " rows differ, first: " << bad.front();
        }
    }
    if (ran == 0) GTEST_SKIP() << "no native aggregate registered yet";
}

TEST_P(WindowAggregates, FrameRowsAgreeWithACorrelatedSubquery) {
    // The ids of a partition are consecutive, so the ROWS frame "3 PRECEDING
    // AND CURRENT ROW" is the ids id-3 to id of the same partition.
    for (const char* aggregate : kAggregates) {
        const std::string query =
            std::string("SELECT id, ") + aggregate +
            " OVER (PARTITION BY p ORDER BY id ROWS BETWEEN 3 PRECEDING AND CURRENT ROW), (SELECT " +
            aggregate + " FROM d AS d2 WHERE d2.p = d.p AND d2.id BETWEEN d.id - 3 AND d.id) FROM d ORDER BY id";
        const auto bad = mismatches(sql.rows(query));
        EXPECT_TRUE(bad.empty()) << aggregate << ": " << bad.size() << " rows differ, first: " << bad.front();
    }
}

TEST_P(WindowAggregates, FramesOfEqualValuesHaveNoSpreadAfterLargeValuesLeft) {
    // Partition 4: after 1e12 has left the frame, three values 5.1 have a
    // spread of exactly 0, and after -2e15 has left, three values 0.07, or
    // 1e-9, or 3, too: the sums hold nothing of the values that left.
    const auto lines = sql.rows(
        "SELECT v, sigma(v) OVER f, variance(v) OVER f, dispersion(v) OVER f, stddev(v) OVER f,"
        " slope(w, v) OVER f, corrcoeff(v, v) OVER f FROM d WHERE p = 4"
        " WINDOW f AS (ORDER BY id ROWS BETWEEN 2 PRECEDING AND CURRENT ROW) ORDER BY id");
    ASSERT_EQ(lines.size(), 30u);
    for (int row : {2, 3, 7, 8, 9, 12, 13, 17, 18, 19, 20, 23, 24, 25, 28, 29}) {
        const std::string& line = lines[row];
        const std::string v = line.substr(0, line.find('\t'));
        EXPECT_EQ(line, v + "\t0\t0\t0\t0\t0\t1") << "row " << row;
    }
}

TEST_P(WindowAggregates, MessagesAreTheFramesValuesAndEmptyFramesAreEmptyGroups) {
    sql.exec("CREATE TABLE s(x); INSERT INTO s VALUES (3), (NULL), (6)");
    const auto lines = sql.rows(
        "SELECT sigma(x) OVER f, variance(x) OVER f, dispersion(x) OVER f, stddev(x) OVER f,"
        " rsmax(x) OVER f, rsmin(x) OVER f, benford(x) OVER f, benfordf1(x) OVER f, dbg(x) OVER f,"
        " slope(x, x) OVER f FROM s WINDOW f AS (ROWS BETWEEN CURRENT ROW AND CURRENT ROW)");
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0],
              "sigma requires at least 2 rows\tvariance requires at least 2 rows\t0\t(null)\tN/A\tN/A\t"
              "1.7501225267834\tN/A 1\tN/A 1\t(null)");
    EXPECT_EQ(lines[1],
              "sigma requires at least 2 rows\tvariance requires at least 2 rows\t"
              "dispersion requires at least 1 row\t(null)\tN/A\tN/A\t(null)\tN/A 0\tN/A 0\t(null)");
}

TEST_P(WindowAggregates, StatementsThatStopEarlyFreeTheirFrames) {
    // Under the sanitizers a record left unfreed is a leak report: a LIMIT,
    // and an error in a later row, end statements with frames still open.
    EXPECT_EQ(sql.rows("SELECT rsmax(v) OVER f, rsmin(v) OVER f FROM d"
                       " WINDOW f AS (ORDER BY id ROWS BETWEEN 3 PRECEDING AND CURRENT ROW) LIMIT 9")
                  .size(),
              9u);
    const auto lines = sql.rows("SELECT rsmin(v) OVER (ORDER BY id ROWS 3 PRECEDING),"
                                " CASE WHEN id = 30 THEN ld(NULL, 1) END FROM d");
    EXPECT_EQ(lines.back(), "ERROR: LD requires 2 non-null numeric parameters");
}

INSTANTIATE_TEST_SUITE_P(BothLibraries, WindowAggregates, ::testing::ValuesIn(testing::kBothLibraries),
                         [](const auto& info) { return testing::libraryName(info.param); });

TEST(WindowAggregatesCli, ReportShowsTheWindowValues) {
    std::string sql = tableSql();
    const char* frame = "PARTITION BY p ORDER BY k RANGE BETWEEN 2 PRECEDING AND CURRENT ROW";
    for (const char* aggregate : kAggregates) sql += comparisonSql(aggregate, frame) + ";\n";
    const testing::CliRun run = testing::runCli(sql);
    ASSERT_EQ(run.exitCode, 0) << run.errors;
    std::vector<std::string> lines;
    std::istringstream report(run.report);
    std::size_t values = 0;
    for (std::string line; std::getline(report, line);) {
        if (line.rfind("id\t", 0) == 0) continue;  // a statement's header
        lines.push_back(line);
        ++values;
    }
    testing::SqlFixture table;
    table.exec(tableSql());
    EXPECT_EQ(values, std::size(kAggregates) * table.rows("SELECT id FROM d").size());
    const auto bad = mismatches(lines);
    EXPECT_TRUE(bad.empty()) << bad.size() << " rows differ, first: " << bad.front();
    // The classic messages reach the report as the frame's value.
    EXPECT_NE(run.report.find("\tsigma requires at least 2 rows\tsigma requires at least 2 rows\n"),
              std::string::npos);
}

// examples/window.sql on the sample ledger, against the same figures
// computed here from the journal's rows.
TEST(WindowExample, OutliersPerVendorAndTheMovingFirstDigitFit) {
    const std::string run = LEDGRIX_RUN;
    const std::string generator = run.substr(0, run.rfind('/') + 1) + "ledgrix-make-sample";
    const std::string dir = testing::makeTempDir();
    ASSERT_EQ(std::system(("'" + generator + "' '" + dir + "/ledger.db' 2>/dev/null").c_str()), 0);

    testing::SqlFixture db;
    db.exec("ATTACH '" + dir + "/ledger.db' AS l");
    // Purchases per vendor, two-pass mean and sample standard deviation.
    std::map<long, std::vector<std::pair<long, double>>> purchases;
    for (const std::string& line : db.rows(
             "SELECT j.vendor_id, j.line_id, j.amount FROM l.journal j JOIN l.accounts a ON a.account = j.account"
             " WHERE j.vendor_id IS NOT NULL AND j.amount > 0 AND (a.kind = 'expense' OR a.account = '1200')")) {
        long vendor = 0, id = 0;
        double amount = 0;
        ASSERT_EQ(std::sscanf(line.c_str(), "%ld\t%ld\t%lf", &vendor, &id, &amount), 3) << line;
        purchases[vendor].emplace_back(id, amount);
    }
    std::map<long, double> expectedSigmas;  // line_id -> sigmas above the vendor's mean
    for (const auto& [vendor, lines] : purchases) {
        if (lines.size() < 2) continue;
        long double mean = 0, squares = 0;
        for (const auto& line : lines) mean += line.second;
        mean /= lines.size();
        for (const auto& line : lines) squares += (line.second - mean) * (line.second - mean);
        const long double sigma = std::sqrt(squares / (lines.size() - 1));
        for (const auto& [id, amount] : lines) {
            if (amount > mean + 3 * sigma) expectedSigmas[id] = static_cast<double>((amount - mean) / sigma);
        }
    }
    ASSERT_GT(expectedSigmas.size(), 20u);

    const testing::CliRun report =
        testing::runCli(testing::readFile(LEDGRIX_SOURCE_DIR "/examples/window.sql"), dir + "/ledger.db");
    ASSERT_EQ(report.exitCode, 0) << report.errors;
    std::istringstream lines(report.report);
    std::string line;
    std::getline(lines, line);
    EXPECT_EQ(line, "line_id\tvendor\tposted\tamount\tvendor_mean\tvendor_sigma\tsigmas_above");
    // The report has the first statement's header only: the months follow
    // the outliers directly.
    std::map<long, double> listed;
    auto isMonth = [](const std::string& text) { return text.size() > 8 && text[4] == '-' && text[7] == '\t'; };
    bool more = false;
    while ((more = static_cast<bool>(std::getline(lines, line))) && !isMonth(line)) {
        std::vector<std::string> f;
        std::istringstream fields(line);
        for (std::string field; std::getline(fields, field, '\t');) f.push_back(field);
        ASSERT_EQ(f.size(), 7u) << line;
        listed[std::stol(f[0])] = std::stod(f[6]);
    }
    EXPECT_EQ(listed.size(), expectedSigmas.size());
    for (const auto& [id, sigmas] : expectedSigmas) {
        ASSERT_TRUE(listed.count(id)) << "line " << id << " is missing";
        EXPECT_NEAR(listed[id], sigmas, 0.005 + 1e-9) << "line " << id;
    }

    // The moving fit: the last 60 travel debits up to each month's last one.
    ASSERT_TRUE(more);
    std::vector<std::pair<std::string, double>> travel;  // (month, amount) in line order
    for (const std::string& row : db.rows("SELECT format_gmtime(posted_at, '%Y-%m'), amount FROM l.journal"
                                          " WHERE account = '6100' AND amount > 0 ORDER BY line_id")) {
        travel.emplace_back(row.substr(0, 7), std::stod(row.substr(8)));
    }
    int months = 0;
    for (; more; more = static_cast<bool>(std::getline(lines, line))) {
        const std::string month = line.substr(0, 7);
        std::size_t last = 0;
        for (std::size_t i = 0; i < travel.size(); ++i) {
            if (travel[i].first == month) last = i;
        }
        int counts[10] = {};
        const std::size_t first = last >= 59 ? last - 59 : 0;
        for (std::size_t i = first; i <= last; ++i) {
            const std::string digits = testing::reportText(travel[i].second);
            ++counts[digits[digits.find_first_of("123456789")] - '0'];
        }
        double deviation = 0;
        for (int d = 1; d <= 9; ++d) {
            deviation += std::fabs(counts[d] / static_cast<double>(last - first + 1) - std::log10(1.0 + 1.0 / d));
        }
        std::vector<std::string> f;
        std::istringstream fields(line);
        for (std::string field; std::getline(fields, field, '\t');) f.push_back(field);
        ASSERT_EQ(f.size(), 4u) << line;
        EXPECT_NEAR(std::stod(f[2]), deviation, 0.00005 + 1e-12) << line;
        EXPECT_LT(std::stod(f[3]), 0.001) << line;
        ++months;
    }
    EXPECT_EQ(months, 24);
}

}  // namespace
}  // namespace ledgrix
