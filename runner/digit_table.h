// The digit-table shape of a result, read from its column names and value
// texts without any toolkit: the window's chart view and the working paper
// draw the same chart from it.
//
// A digit table has a column of digit groups ("digits" or "digit"), an
// observed share ("share") or count ("count", "observed"), and an expected
// share ("expected", "expected_share"); a "z" column marks the groups that
// stray, and "n", "mad" and "conformity" columns (the same on every row, as
// a join with benford_test gives them) describe the whole test. Names are
// matched without regard to case. Shares are taken as they are; counts are
// divided by their sum, and an expected column that sums to more than 1.5
// holds expected counts, divided by theirs. Groups whose digits are whole
// numbers are put in numeric order.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ledgrix {

using ReportRows = std::vector<std::vector<std::string>>;

// Nigrini's Z bounds drawn on a digit chart: 5 % and 1 %.
inline constexpr double kZSignificant = 1.96;
inline constexpr double kZHighlySignificant = 2.576;

struct DigitTable {
    std::vector<std::string> digits;
    std::vector<double> share;     // observed share of each group
    std::vector<double> expected;  // expected share
    std::vector<double> z;         // NaN where the report has none
    std::optional<double> n;
    std::optional<double> mad;
    std::string conformity;
};

// The digit table of a report, or nothing when it has not that shape (or
// no row with a number in each of its columns).
std::optional<DigitTable> digitTableOf(const std::vector<std::string>& header, const ReportRows& rows);

// True when the whole text is a number as the report writes them (decimal,
// with an optional sign, fraction and exponent; "inf" and "nan" as the C
// library reads them).
bool isNumberText(std::string_view text);

// A report value as a number, or nothing (the report's number texts only).
std::optional<double> reportNumber(const std::string& text);

}  // namespace ledgrix
