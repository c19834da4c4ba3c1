// Leading-digit classes of a value's text, for the benford aggregate.
//
//  1. The rules scan the text as the engine hands it over (stored TEXT as
//     stored, INTEGER in decimal, REAL as "%.15g" with ties up); no number
//     is parsed. Every character that is not an ASCII digit is passed over
//     wherever it stands (signs, currency marks, separators, points, blanks,
//     letters), and the digits of an exponent count like any other digit.
//  2. firstDigit: the first character among "123456789"; class 1 to 9.
//  3. firstTwoDigits: a text shorter than 2 bytes has no class; otherwise
//     the first character among "123456789", then the first digit (zero
//     included) among the at most 20 characters after it; class 10 to 99.
//  4. -1 means no class: the caller does not count the value.
//  5. INTEGER and REAL arguments reach the first-digit class without
//     rendering their text where that gives the class of the text for every
//     value (argumentFirstDigit, sqlfuncs/argument_first_digit.h); the text rule stays the reference.
//  6. The digit-analysis suite reads numbers, not texts: the first three
//     significant digits of |v| written with 15 significant digits (REAL as
//     formatReal renders it, ties up; INTEGER from its exact value rounded
//     the same way), padded with zeros (5 gives 500); 100 to 999, or -1 for
//     zero, infinities and NaN. Exponent digits are not significant digits.
#pragma once

#include <cstdint>


namespace ledgrix {

// Point 2; text is NUL-terminated and never null.
int firstDigit(const char* text);

// Point 3; text is NUL-terminated and never null.
int firstTwoDigits(const char* text);

// firstDigit of the decimal text of v.
int firstDigitOfInteger(std::int64_t v);

// firstDigit of formatReal's rendering of v ("%.15g", ties up).
int firstDigitOfReal(double v);

// The first three significant digits of a REAL by point 6.
int firstThreeDigitsOfReal(double v);

// The first two significant digits of a REAL by point 6, 10 to 99 or -1:
// firstThreeDigitsOfReal(v) / 10, reached more cheaply.
int firstTwoDigitsOfReal(double v);

// The first three significant digits of an INTEGER by point 6.
int firstThreeDigitsOfInteger(std::int64_t v);

}  // namespace ledgrix
