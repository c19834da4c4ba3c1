// Integer readings of arguments, by the atol and atoi rules of their text.
//
// An INTEGER argument's text is its decimal rendering, which both rules read
// back as the value itself (atoi then keeping the low 32 bits), so such
// arguments are taken directly; everything else (REAL as "%.15g", TEXT as
// stored) goes through the text: 1e9 reads as 1, 12.7 as 12, 'abc' as 0.
#pragma once

#include <cstdint>

#include "engine/sqlite_func.h"
#include "core/common/value_text.h"

namespace ledgrix {

// The argument read by the atol rule (64-bit, saturating). SQL NULL reads 0.
inline std::int64_t longArgument(const ArgText& argument) {
    if (argument.isInteger()) return argument.integerValue();
    return atolRule(argument.text());
}

// The argument read by the atoi rule (the atol value cut to 32 bits).
inline int intArgument(const ArgText& argument) {
    if (argument.isInteger()) {
        return static_cast<int>(static_cast<std::uint32_t>(
            static_cast<std::uint64_t>(argument.integerValue())));
    }
    return atoiRule(argument.text());
}

}  // namespace ledgrix
