// The engine's own text-to-number rule, the one stddev reads its values by.
//
//  1. It reads [sign]digits[.digits][(e|E)[sign]digits] from the first byte
//     on and stops at the first other character; text without digits reads
//     as 0.0.
//  2. Unlike the atof rule it skips no leading white space: ' 5' reads as 0,
//     where atof reads 5. Apart from that first byte the two rules read every
//     text alike, so the rule is the atof reader behind a white-space test.
//  3. The text of an INTEGER or REAL argument never begins with white space,
//     so for those the argument's number is the same value without a round
//     trip through text.
#pragma once

namespace ledgrix {

// Reads text by the engine's rule (point 1). A null pointer reads as 0.0.
double engineAtofRule(const char* text);

// True for the bytes the atof rule skips at the start of a text.
inline bool isLeadingBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

}  // namespace ledgrix
