// Round amounts: round_level(x), the largest k from -6 to 15 such that x is
// a whole multiple of 10^k.
//
//  1. A REAL is read as the library reads numbers for digit tests: |x|
//     written with 15 significant digits, a tie in the 16th digit rounded
//     up. So 36.08 (stored as 36.0799999...) gives -2, 12.5 gives -1, 5000
//     gives 3 and 0.1 + 0.2 gives -1.
//  2. An INTEGER is read exactly, every digit: 123456789012345678 gives 0.
//  3. k is capped at 15: 10^20 gives 15. x with a significant digit below
//     10^-6 (0.1234567) has no level in the range and gives NULL.
//  4. NULL for 0, NULL, NaN, infinities and values that are not numbers.
#pragma once

#include <optional>

#include "catalogue/value.h"

namespace ledgrix::round_amounts {

// Point 1: the power of ten of the last non-zero digit of |v| written with
// 15 significant digits (ties up); empty for 0, NaN and infinities.
std::optional<int> lastDigitPowerOfReal(double v);

catalogue::Outcome roundLevelRoutine(catalogue::Arguments row);

}  // namespace ledgrix::round_amounts
