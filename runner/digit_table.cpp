/*
 * Reads a digit table from a report's header and text rows. Column indexes are found once by name,
 * and each row with numeric observed and expected cells becomes a group. The groups are then
 * turned into shares and put in numeric order when every digit text is a whole number. The table's
 * n, mad and conformity come from the first row that gives them.
 */
#include "runner/digit_table.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <limits>
#include <numeric>

namespace ledgrix {

namespace {

std::string lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// The first column with one of the names, or -1.
int columnNamed(const std::vector<std::string>& header, std::initializer_list<const char*> names) {
    // Names are tried in the order given, so a column matching an earlier name wins over one
    // matching a later name; only the header cell is lowered, so the names must already be lower
    // case.
    for (const char* name : names)
        for (std::size_t c = 0; c < header.size(); ++c)
            if (lower(header[c]) == name) return static_cast<int>(c);
    return -1;
}

std::optional<double> cellNumber(const std::vector<std::string>& row, int column) {
    if (column < 0 || static_cast<std::size_t>(column) >= row.size()) return std::nullopt;
    return reportNumber(row[static_cast<std::size_t>(column)]);
}

// Accepts only a whole text that from_chars reads as a long long: "12" yes, but "+12", " 12" and
// "1.0" no.
std::optional<long long> wholeNumber(const std::string& text) {
    long long value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

}  // namespace

bool isNumberText(std::string_view text) {
    if (text.empty()) return false;
    double value = 0;
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    // A number too large for a double is still a number.
    return stop == end && (error == std::errc() || error == std::errc::result_out_of_range);
}

std::optional<double> reportNumber(const std::string& text) {
    if (!isNumberText(text)) return std::nullopt;
    double value = 0;
    std::from_chars(text.data(), text.data() + text.size(), value);
    return value;
}

std::optional<DigitTable> digitTableOf(const std::vector<std::string>& header, const ReportRows& rows) {
    const int digitsColumn = columnNamed(header, {"digits", "digit"});
    const int shareColumn = columnNamed(header, {"share", "observed_share"});
    const int countColumn = columnNamed(header, {"count", "observed"});
    const int expectedColumn = columnNamed(header, {"expected", "expected_share"});
    if (digitsColumn < 0 || expectedColumn < 0 || (shareColumn < 0 && countColumn < 0)) return std::nullopt;
    const int zColumn = columnNamed(header, {"z"});
    const int nColumn = columnNamed(header, {"n"});
    const int madColumn = columnNamed(header, {"mad"});
    const int conformityColumn = columnNamed(header, {"conformity"});

    struct Group {
        std::string digits;
        double observed, expected, z;
    };
    std::vector<Group> groups;
    DigitTable table;
    for (const auto& row : rows) {
        // A share column is preferred over a count column when both exist; a row lacking a number
        // in either cell, or too short to reach the digits column, is skipped.
        const auto observed = cellNumber(row, shareColumn >= 0 ? shareColumn : countColumn);
        const auto expected = cellNumber(row, expectedColumn);
        if (!observed || !expected || static_cast<std::size_t>(digitsColumn) >= row.size()) continue;
        const auto z = cellNumber(row, zColumn);
        groups.push_back({row[static_cast<std::size_t>(digitsColumn)], *observed, *expected,
                          z ? *z : std::numeric_limits<double>::quiet_NaN()});
        // n and mad keep the first number any row gives; later rows do not overwrite them.
        if (!table.n) table.n = cellNumber(row, nColumn);
        if (!table.mad) table.mad = cellNumber(row, madColumn);
        if (table.conformity.empty() && conformityColumn >= 0 && static_cast<std::size_t>(conformityColumn) < row.size())
            table.conformity = row[static_cast<std::size_t>(conformityColumn)];
    }
    if (groups.empty()) return std::nullopt;

    // Counts become shares: counts 30 and 70 sum to 100, giving 0.3 and 0.7, and n becomes 100
    // when no n column gave one. A zero total leaves every share 0.
    if (shareColumn < 0) {
        const double total = std::accumulate(groups.begin(), groups.end(), 0.0,
                                             [](double sum, const Group& g) { return sum + g.observed; });
        if (!table.n) table.n = total;
        for (auto& g : groups) g.observed = total > 0 ? g.observed / total : 0;
    }
    const double expectedTotal = std::accumulate(groups.begin(), groups.end(), 0.0,
                                                 [](double sum, const Group& g) { return sum + g.expected; });
    // Expected shares sum to about 1, so a sum above 1.5 is read as counts: 300 and 700 become 0.3
    // and 0.7.
    if (expectedTotal > 1.5)
        for (auto& g : groups) g.expected /= expectedTotal;

    // Sorted only when every digit text parses as a whole number, so "10" follows "9" rather than
    // "1"; stable_sort keeps the report's order among equal numbers.
    const bool whole = std::all_of(groups.begin(), groups.end(), [](const Group& g) { return wholeNumber(g.digits); });
    if (whole)
        std::stable_sort(groups.begin(), groups.end(),
                         [](const Group& a, const Group& b) { return *wholeNumber(a.digits) < *wholeNumber(b.digits); });
    // The four vectors stay parallel: index i of each describes the same group.
    for (const auto& g : groups) {
        table.digits.push_back(g.digits);
        table.share.push_back(g.observed);
        table.expected.push_back(g.expected);
        table.z.push_back(g.z);
    }
    return table;
}

}  // namespace ledgrix
