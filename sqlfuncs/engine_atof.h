// The engine's own text-to-number rule, the one stddev reads its values by.
//
//  1. It reads [sign]digits[.digits][(e|E)[sign]digits] from the first byte
//     on and stops at the first other character; text without digits reads
//     as 0.0.
//  2. Unlike the atof rule it skips no leading white space: ' 5' reads as 0,
//     where atof reads 5. Apart from that first byte the two rules read every
//     text alike, so the rule is the atof reader behind a white-space test.
//  3. The text of an INTEGER or REAL argument never begins with white space,
//     so for those the argument's number (ArgText::number) is the same value
//     without a round trip through text.
#pragma once

#include "engine/sqlite_func.h"

namespace ledgrix {

// Reads text by the engine's rule (point 1). A null pointer reads as 0.0.
double engineAtofRule(const char* text);

// True for the bytes the atof rule skips at the start of a text.
inline bool isLeadingBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// An argument read by the engine's rule, taking INTEGER and REAL values
// directly (point 3). SQL NULL reads as 0.0.
inline double engineNumber(const ArgText& argument) {
    if (argument.isInteger() || argument.isReal() || argument.isNull()) return argument.number();
    return engineAtofRule(argument.text());
}

}  // namespace ledgrix
