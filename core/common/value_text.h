// Numbers as text, the way the function library has always seen them.
//
//  1. REAL values render as printf's "%.15g", except that a value lying
//     exactly halfway between two 15-digit renderings rounds its last digit
//     up (away from zero): 1234567890123445 renders as 1.23456789012345e+15
//     where printf and std::to_chars round the tie to even (...344e+15).
//  2. The atof rule reads the longest prefix of the form
//     [white space][sign]digits[.digits][(e|E)[sign]digits] (at least one
//     digit before or after the point); text without such a prefix reads as
//     0.0. No hexadecimal, "inf" or "nan" forms: the rule is the classic one.
//  3. The atol rule reads [white space][sign]digits; text beyond the 64-bit
//     range saturates at the nearest 64-bit limit. The atoi rule is the atol
//     value cut to 32 bits, as the C library's atoi does.
#pragma once

#include <cstddef>
#include <cstdint>

namespace ledgrix {

// Longest text formatReal writes, without a terminating NUL.
inline constexpr std::size_t kRealTextMax = 24;

// Writes v as "%.15g" with ties rounded up (point 1) to out, which must hold
// kRealTextMax bytes; returns the end of the text. No NUL is written.
char* formatReal(double v, char* out);

// Reads text by the atof rule (point 2). A null pointer reads as 0.0.
double atofRule(const char* text);

// Reads text by the atol rule (point 3). A null pointer reads as 0.
std::int64_t atolRule(const char* text);

// Reads text by the atoi rule (point 3). A null pointer reads as 0.
int atoiRule(const char* text);

}  // namespace ledgrix
