// The JSON texts the digit-analysis suite reports: benford_test's object,
// benford_table's array and mantissa_arc's object, with the keys and order
// sqlfuncs/digit_analysis.h point 5 and mantissa_tests.h point 2 give;
// numbers in full precision (json_text.h). Every engine reports these texts.
#pragma once

#include <span>
#include <string>

#include "core/digits/mantissa_records.h"
#include "core/digits/digit_statistics.h"

namespace ledgrix {

std::string digitSummaryJson(const DigitSummary& s);
std::string digitTableJson(DigitTest test, std::span<const DigitTally> record);
std::string mantissaSummaryJson(const MantissaSummary& s);

}  // namespace ledgrix
