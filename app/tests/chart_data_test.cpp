// The chart's reading of reports: which reports are digit tables and what
// their groups hold (shares taken as they are, counts divided by their sum,
// numeric order of the digits, the test's n, MAD and conformity), and
// which columns count as numbers; the digit test's name, the axis top
// that keeps one spike from flattening the rest, the data a report came
// from, identifier columns, and the axis's number texts and ticks.
#include "app/chart_data.h"

#include <gtest/gtest.h>

#include <cmath>

namespace ledgrix {
namespace {

// A table needs a digits column (or "digit"), an observed column (count, share or observed) and an
// expected column (expected_share counts too), matched in any letter case; json_each's own columns
// have none of these.
TEST(DigitTable, ReportsOfTheDigitTableShapeAreFound) {
    const struct {
        const char* name;
        std::vector<std::string> header;
        bool digitTable;
    } cases[] = {
        {"benford_table's columns", {"digits", "count", "share", "expected", "z", "sum", "sum_share"}, true},
        {"share only", {"digits", "share", "expected"}, true},
        {"count only, other case", {"Digits", "COUNT", "Expected"}, true},
        {"digit and observed", {"digit", "observed", "expected_share"}, true},
        {"no expected", {"digits", "count", "share"}, false},
        {"no observed", {"digits", "expected"}, false},
        {"no digits", {"key", "share", "expected"}, false},
        {"json_each's own columns", {"key", "value", "type", "atom", "id", "parent", "fullkey", "path"}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ReportRows rows;
        // Every cell is "1", so each verdict rests on the header alone.
        rows.push_back(std::vector<std::string>(c.header.size(), "1"));
        EXPECT_EQ(digitTableOf(c.header, rows).has_value(), c.digitTable);
    }
}

TEST(DigitTable, SharesZAndTheTestsFiguresAreTakenInDigitOrder) {
    // Ordered by z, as a report of the most suspicious groups is.
    const std::vector<std::string> header{"digits", "count", "share", "expected", "z", "n", "mad", "conformity"};
    // The expected digit order is 1, 4, 10: numeric, not the rows' z order, and not text order,
    // which would put "10" before "4".
    const ReportRows rows{
        {"4", "30", "0.3", "0.0969", "6.1", "100", "0.041", "Nonconformity"},
        {"1", "25", "0.25", "0.30103", "1.1", "100", "0.041", "Nonconformity"},
        {"10", "5", "0.05", "0.0414", "2.0", "100", "0.041", "Nonconformity"},
        {"2", "(null)", "", "0.176", "", "100", "0.041", "Nonconformity"},  // no number: left out
    };
    const auto table = digitTableOf(header, rows);
    ASSERT_TRUE(table);
    EXPECT_EQ(table->digits, (std::vector<std::string>{"1", "4", "10"}));
    EXPECT_EQ(table->share, (std::vector<double>{0.25, 0.3, 0.05}));
    EXPECT_EQ(table->expected, (std::vector<double>{0.30103, 0.0969, 0.0414}));
    EXPECT_EQ(table->z, (std::vector<double>{1.1, 6.1, 2.0}));
    // n, mad and conformity are read from the report's own columns; every row repeats the same
    // values.
    EXPECT_EQ(table->n, 100.0);
    EXPECT_EQ(table->mad, 0.041);
    EXPECT_EQ(table->conformity, "Nonconformity");
}

TEST(DigitTable, CountsAreDividedByTheirSumAndExpectedCountsByTheirs) {
    const std::vector<std::string> header{"digits", "count", "expected"};
    // Counts 6, 3 and 1 sum to 10, giving shares 0.6, 0.3 and 0.1; expected counts 30, 18 and 12
    // sum to 60, giving 0.5, 0.3 and 0.2.
    const ReportRows rows{{"1", "6", "30"}, {"2", "3", "18"}, {"3", "1", "12"}};
    const auto table = digitTableOf(header, rows);
    ASSERT_TRUE(table);
    EXPECT_EQ(table->share, (std::vector<double>{0.6, 0.3, 0.1}));
    EXPECT_EQ(table->expected, (std::vector<double>{0.5, 0.3, 0.2}));
    EXPECT_EQ(table->n, 10.0);  // the counts' sum where the report names no n
    // With no mad column, mad stays empty rather than being computed here.
    EXPECT_FALSE(table->mad);
    EXPECT_TRUE(std::isnan(table->z[0]));  // no z column: nothing is marked
}

TEST(DigitTable, DigitsThatAreNotWholeNumbersKeepTheReportsOrder) {
    const std::vector<std::string> header{"digits", "share", "expected"};
    // Since "x" is not a whole number, no row is reordered: "10" stays ahead of "05".
    const ReportRows rows{{"x", "0.5", "0.5"}, {"10", "0.5", "0.5"}, {"05", "0", "0"}};
    const auto table = digitTableOf(header, rows);
    ASSERT_TRUE(table);
    EXPECT_EQ(table->digits, (std::vector<std::string>{"x", "10", "05"}));
}

TEST(NumericColumns, EveryValueANumberAndAtLeastOne) {
    const std::vector<std::string> header{"name", "amount", "empty", "mixed", "nulls", "exp"};
    const ReportRows rows{
        {"a", "1.5", "", "1", "(null)", "1e-07"},
        {"b", "-2", "", "x", "3", "inf"},
        {"c", "10", "", "2", "(null)", "2"},
    };
    // Column 1 qualifies; 0 and 3 hold text; 2 has no values at all; "(null)" counts as no value,
    // so column 4 qualifies through its single 3; "inf" and "1e-07" are accepted as numbers in
    // column 5.
    EXPECT_EQ(numericColumns(header, rows), (std::vector<int>{1, 4, 5}));
    EXPECT_EQ(reportNumber("-2e-07"), -2e-07);
    EXPECT_FALSE(reportNumber("(null)"));
    // Trailing whitespace makes the text not a number.
    EXPECT_FALSE(reportNumber("12 "));
}

// Builds a table of count consecutive groups from first, each left-padded with zeros to width
// characters, with every share and expected value 1/count; groups(0, 100, 2) gives "00" to "99".
DigitTable groups(int first, int count, int width) {
    DigitTable table;
    for (int d = first; d < first + count; ++d) {
        std::string text = std::to_string(d);
        while (static_cast<int>(text.size()) < width) text.insert(text.begin(), '0');
        table.digits.push_back(text);
        table.share.push_back(1.0 / count);
        table.expected.push_back(1.0 / count);
    }
    return table;
}

// F1 is 1 to 9, F2 10 to 99, F3 100 to 999, SD 0 to 9, L2 "00" to "99"; any other set, including
// an empty one, gives no name.
TEST(DigitTestName, IsToldFromTheGroups) {
    EXPECT_EQ(digitTestName(groups(1, 9, 1)), "F1");
    EXPECT_EQ(digitTestName(groups(10, 90, 2)), "F2");
    EXPECT_EQ(digitTestName(groups(100, 900, 3)), "F3");
    EXPECT_EQ(digitTestName(groups(0, 10, 1)), "SD");
    EXPECT_EQ(digitTestName(groups(0, 100, 2)), "L2");
    EXPECT_EQ(digitTestName(groups(1, 8, 1)), "") << "a group missing";
    EXPECT_EQ(digitTestName(groups(0, 100, 1)), "") << "last two digits are written with two";
    EXPECT_EQ(digitTestName(DigitTable{}), "");
}

TEST(SpikeAxisTop, OnlyASpikeFarAboveEveryOtherShareCutsTheAxis) {
    DigitTable table = groups(1, 9, 1);
    table.share = {0.30, 0.17, 0.12, 0.09, 0.08, 0.07, 0.06, 0.05, 0.06};
    table.expected = {0.301, 0.176, 0.125, 0.097, 0.079, 0.067, 0.058, 0.051, 0.046};
    // No share comes near 2.5 times the largest expected share, so the axis is left whole.
    EXPECT_FALSE(spikeAxisTop(table, 2.5));
    table.share[3] = 0.9;  // 0.9 > 2.5 x 0.301
    const auto top = spikeAxisTop(table, 2.5);
    ASSERT_TRUE(top);
    // The top is 1.4 × 0.301 = 0.4214: above every other bar, but well below the 0.9 spike.
    EXPECT_DOUBLE_EQ(*top, 0.301 * 1.4);
    EXPECT_GT(*top, 0.301);
    EXPECT_LT(*top, 0.9);
    // 2.5 × 0.301 = 0.7525, so 0.75 falls just short of cutting the axis.
    table.share[3] = 0.75;  // not 2.5 times: drawn whole
    EXPECT_FALSE(spikeAxisTop(table, 2.5));
}

TEST(DataSourceText, NamesTheDatabaseTheTableAndTheFilter) {
    const struct {
        const char* database;
        const char* sql;
        const char* text;
    } cases[] = {
        {"/data/ledger.db", "SELECT * FROM journal;", "ledger.db: journal"},
        {"ledger.db", "SELECT x FROM journal WHERE account = '6100' ORDER BY x;",
         "ledger.db: journal WHERE account = '6100'"},
        {"/d/ledger.db",
         "SELECT g.value FROM (SELECT benford_table(amount, 'F2') AS t\r\n  FROM journal\r\n  WHERE account = '6100' "
         "AND amount >= 10) AS x, json_each(x.t) AS g ORDER BY g.key;",
         "ledger.db: journal WHERE account = '6100' AND amount >= 10"},
        {"a.db", "SELECT 1 FROM t AS j WHERE j.k IN (1, 2) GROUP BY 1", "a.db: t WHERE j.k IN (1, 2)"},
        {"a.db", "SELECT 1 FROM t j\nwhere note = 'from x where y'\nlimit 5", "a.db: t where note = 'from x where y'"},
        {"a.db", "-- FROM comments WHERE no\nSELECT 'FROM s' FROM real_table", "a.db: real_table"},
        {"a.db", "SELECT 1;", "a.db"},
        {"", "SELECT a FROM t WHERE a > 1", "t WHERE a > 1"},
        {"a.db", "CREATE TABLE u AS SELECT 1; SELECT * FROM u WHERE x = 'it''s'; SELECT 2", "a.db: u WHERE x = 'it''s'"},
    };
    // Only the database's file name is kept. The table is the real one behind the FROM: through
    // subqueries, past aliases, comments and quoted text. The WHERE text is kept as written and
    // stops at ORDER BY, GROUP BY, LIMIT, a closing parenthesis or a semicolon. With no FROM, only
    // the database is named. With no database, only the table is. Among several statements, the
    // one with a FROM is used.
    for (const auto& c : cases) EXPECT_EQ(dataSourceText(c.database, c.sql), c.text) << c.sql;
}

TEST(IdentifierColumn, NamesAndDistinctWholeNumbersMarkIdentifiers) {
    const ReportRows distinct{{"1"}, {"2"}, {"7"}};
    const ReportRows repeated{{"1"}, {"2"}, {"2"}};
    const ReportRows fractions{{"1.5"}, {"2"}, {"7"}};
    const struct {
        const char* name;
        const ReportRows* rows;
        bool identifier;
    } cases[] = {
        {"id", &repeated, true},         {"account", &repeated, true},   {"Account_No", &repeated, true},
        {"vendor_id", &repeated, true},  {"vendorId", &repeated, true},  {"code", &repeated, true},
        {"amount", &repeated, false},    {"amount", &fractions, false},  {"amount", &distinct, true},
        {"paid", &repeated, false},      {"valid", &repeated, false},
    };
    // The names id, account, Account_No, vendor_id, vendorId and code mark identifiers even when
    // values repeat. paid and valid, which only end in "id", do not. Other names qualify only when
    // every value is a distinct whole number.
    for (const auto& c : cases) EXPECT_EQ(identifierColumn(c.name, *c.rows, 0), c.identifier) << c.name;
    // Three distinct whole numbers suffice, but two are too few.
    EXPECT_FALSE(identifierColumn("amount", ReportRows{{"1"}, {"2"}}, 0)) << "two rows prove nothing";
}

TEST(AxisNumberText, NumbersAsPeopleWriteThemOneUnitAnAxisNeverExponents) {
    const struct {
        double value, step, largest;
        const char* text;
    } cases[] = {
        {0, 0.05, 0.3, "0"},
        {0.05, 0.05, 0.3, "0.05"},
        {0.1, 0.05, 0.3, "0.10"},
        {0.25, 0.05, 0.3, "0.25"},
        {1500, 500, 2000, "1,500"},
        {-2000, 1000, 2000, "-2,000"},
        {30000000, 10000000, 30000000, "30,000,000"},
        {99999999, 1, 99999999, "99,999,999"},
        {300000000, 100000000, 500000000, "300 M"},
        {250000000, 50000000, 300000000, "250 M"},
        {150000000, 5000000, 160000000, "150 M"},
        {50000000, 50000000, 300000000, "50 M"},  // the unit is the axis's
        {0, 100000000, 500000000, "0"},
        {1500000000, 500000000, 2000000000, "1.5 G"},
        {500000000, 500000000, 2000000000, "0.5 G"},
        {2.5e11, 5e10, 3e11, "250 G"},
        {-0.0, 1, 1, "0"},
        {1e-12, 0.1, 1, "0"},
    };
    for (const auto& c : cases) {
        // The unit comes from the axis's largest value: plain with thousands commas below
        // 100,000,000, M up to 500,000,000, G from 2,000,000,000. The decimal places come from the
        // step, so 0.1 at step 0.05 is "0.10". Negative zero and tiny values are written "0".
        const std::string text = axisNumberText(c.value, c.step, c.largest);
        EXPECT_EQ(text, c.text) << c.value;
        // Exponent notation never appears, whatever the magnitude.
        EXPECT_EQ(text.find('e'), std::string::npos) << c.value;
    }
}

TEST(NiceTicks, StepsOfOneTwoOrFiveTimesAPowerOfTenCoverTheRange) {
    const struct {
        double low, high;
        int most;
        double first, last, step;
    } cases[] = {
        {0, 0.336, 5, 0, 0.4, 0.1},     {0, 0.3, 5, 0, 0.3, 0.1},  {0, 30000000, 5, 0, 30000000, 10000000},
        {-3, 17, 5, -5, 20, 5},         {0, 1, 5, 0, 1, 0.2},      {5, 5, 5, 5, 5.5, 0.1},
    };
    for (const auto& c : cases) {
        const AxisTicks ticks = niceTicks(c.low, c.high, c.most);
        // The step is 1, 2 or 5 times a power of ten, and the ends are rounded outward. For 0 to
        // 0.336 with at most 5, that gives 0.1 and a top of 0.4. For −3 to 17 it gives 5, spanning
        // −5 to 20. An empty range 5..5 is widened to 5..5.5.
        EXPECT_DOUBLE_EQ(ticks.step, c.step) << c.low << ".." << c.high;
        EXPECT_NEAR(ticks.first, c.first, c.step * 1e-9) << c.low << ".." << c.high;
        EXPECT_NEAR(ticks.last, c.last, c.step * 1e-9) << c.low << ".." << c.high;
        // The tick count never exceeds most intervals; −5..20 at step 5 uses exactly 5.
        EXPECT_LE((ticks.last - ticks.first) / ticks.step, c.most + 1e-9);
    }
}

}  // namespace
}  // namespace ledgrix
