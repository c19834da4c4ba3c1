// The first-digit class of an SQLite argument (core/digits/leading_digits.h
// point 5): INTEGER and REAL values reach it without rendering their text.
#pragma once

#include "core/digits/leading_digits.h"
#include "engine/sqlite_func.h"

namespace ledgrix {

// firstDigit of the argument's text; -1 for SQL NULL.
// Forced inline: the first-digit steps call it once a row of a scan.
[[gnu::always_inline]] inline int argumentFirstDigit(const ArgText& argument) {
    switch (argument.type()) {
        case SQLITE_INTEGER:
            return firstDigitOfInteger(argument.integerValue());
        case SQLITE_FLOAT:
            return firstDigitOfReal(argument.realValue());
        case SQLITE_NULL:
            return -1;
        default: {
            const char* text = argument.text();
            return text == nullptr ? -1 : firstDigit(text);
        }
    }
}

}  // namespace ledgrix
