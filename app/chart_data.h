// What the chart view draws, read from a report's header and rows without
// any toolkit: the digit-table shape and its values (runner/digit_table.h,
// shared with the working paper), and which columns of any other report
// hold numbers.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "runner/digit_table.h"

namespace ledgrix {

// The columns whose values are numbers in every row that has one (at least
// one row must); empty values and NULL ("(null)") are passed over.
std::vector<int> numericColumns(const std::vector<std::string>& header, const ReportRows& rows);

// The digit test a table's groups belong to: "F1" (first digits 1..9),
// "F2" (10..99), "F3" (100..999), "SD" (second digits 0..9), "L2" (last two
// digits 00..99); "" for other groups.
std::string digitTestName(const DigitTable& table);

// Where a digit chart's value axis ends when one share is a spike (more
// than ratio times the highest other share or expected share): a little
// above the others, so that one bar does not flatten the rest; nothing
// when no share is a spike.
std::optional<double> spikeAxisTop(const DigitTable& table, double ratio);

// The data a report came from, for a chart's title: the database's file
// name and, from the SQL text, the table of its last plain "FROM name" with
// the WHERE clause that follows it ("ledger.db: journal WHERE account =
// '6100'"). Comments and string contents are not mistaken for keywords.
std::string dataSourceText(const std::string& database, const std::string& sql);

// A column that names or numbers things rather than measuring them: its
// name is "id", "code", "account", "key", "number", "no" or ends in "_id",
// "_code", "_no", "_key" or "Id" ("account_id", "vendorId"), or it holds whole
// numbers that are all distinct over at least three rows.
bool identifierColumn(const std::string& name, const ReportRows& rows, int column);

// A value axis's tick label: grouped thousands ("30,000,000") when the
// axis's largest value has at most eight digits, "300 M" below a billion
// and "1.5 G" from there, so that one axis uses one unit (step: the
// distance between ticks, which sets the decimals).
std::string axisNumberText(double value, double step, double largest);

// Ticks for a value axis over [low, high]: a nice step (1, 2 or 5 times a
// power of ten) giving at most maxTicks intervals, from a multiple of the
// step at or below low to one at or above high.
struct AxisTicks {
    double first = 0;
    double last = 1;
    double step = 1;
};
AxisTicks niceTicks(double low, double high, int maxTicks);

}  // namespace ledgrix
