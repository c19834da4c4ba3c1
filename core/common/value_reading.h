// Catalogue values read as the classic families have always read their
// arguments: as the text the engine hands over (INTEGER in decimal, REAL as
// formatReal renders it, TEXT as stored up to its first NUL byte), and as
// numbers by the atof, atol and atoi rules of that text (value_text.h).
//
// INTEGER and REAL values take the direct road where it gives the value the
// text would give: an INTEGER's decimal text reads back as the integer by
// every rule, a REAL's text by the atof rule as the REAL itself. SQL NULL
// reads as the empty text and as 0.
#pragma once

#include <cstdint>
#include <string>

#include "catalogue/value.h"

namespace ledgrix {

// The value's text (see above); SQL NULL is the empty text.
std::string classicText(const catalogue::Value& value);

// The value by the atof rule.
double classicReal(const catalogue::Value& value);

// The value by the atol rule (64-bit, saturating).
std::int64_t classicLong(const catalogue::Value& value);

// The value by the atoi rule (the atol value cut to 32 bits).
int classicInt(const catalogue::Value& value);

}  // namespace ledgrix
