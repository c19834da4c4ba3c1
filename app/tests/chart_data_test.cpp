// The chart's reading of reports: which reports are digit tables and what
// their groups hold (shares taken as they are, counts divided by their sum,
// numeric order of the digits, the test's n, MAD and conformity), and
// which columns count as numbers.
#include "app/chart_data.h"

#include <gtest/gtest.h>

#include <cmath>

namespace ledgrix {
namespace {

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
        rows.push_back(std::vector<std::string>(c.header.size(), "1"));
        EXPECT_EQ(digitTableOf(c.header, rows).has_value(), c.digitTable);
    }
}

TEST(DigitTable, SharesZAndTheTestsFiguresAreTakenInDigitOrder) {
    // Ordered by z, as a report of the most suspicious groups is.
    const std::vector<std::string> header{"digits", "count", "share", "expected", "z", "n", "mad", "conformity"};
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
    EXPECT_EQ(table->n, 100.0);
    EXPECT_EQ(table->mad, 0.041);
    EXPECT_EQ(table->conformity, "Nonconformity");
}

TEST(DigitTable, CountsAreDividedByTheirSumAndExpectedCountsByTheirs) {
    const std::vector<std::string> header{"digits", "count", "expected"};
    const ReportRows rows{{"1", "6", "30"}, {"2", "3", "18"}, {"3", "1", "12"}};
    const auto table = digitTableOf(header, rows);
    ASSERT_TRUE(table);
    EXPECT_EQ(table->share, (std::vector<double>{0.6, 0.3, 0.1}));
    EXPECT_EQ(table->expected, (std::vector<double>{0.5, 0.3, 0.2}));
    EXPECT_EQ(table->n, 10.0);  // the counts' sum where the report names no n
    EXPECT_FALSE(table->mad);
    EXPECT_TRUE(std::isnan(table->z[0]));  // no z column: nothing is marked
}

TEST(DigitTable, DigitsThatAreNotWholeNumbersKeepTheReportsOrder) {
    const std::vector<std::string> header{"digits", "share", "expected"};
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
    EXPECT_EQ(numericColumns(header, rows), (std::vector<int>{1, 4, 5}));
    EXPECT_EQ(reportNumber("-2e-07"), -2e-07);
    EXPECT_FALSE(reportNumber("(null)"));
    EXPECT_FALSE(reportNumber("12 "));
}

}  // namespace
}  // namespace ledgrix
