// What the chart view draws, read from a report's header and rows without
// any toolkit: the digit-table shape and its values (runner/digit_table.h,
// shared with the working paper), and which columns of any other report
// hold numbers.
#pragma once

#include <string>
#include <vector>

#include "runner/digit_table.h"

namespace ledgrix {

// The columns whose values are numbers in every row that has one (at least
// one row must); empty values and NULL ("(null)") are passed over.
std::vector<int> numericColumns(const std::vector<std::string>& header, const ReportRows& rows);

}  // namespace ledgrix
