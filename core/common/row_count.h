// Row counts merged from two records. Counts come from rows, so no real
// merge comes near the int64 range; a state read from bytes may still claim
// any count up to it, and a merge of such states stops at the largest count
// rather than overflow (the figures of a record that large are meaningless
// either way, and the arithmetic stays defined).
#pragma once

#include <cstdint>
#include <limits>

namespace ledgrix {

inline void addRowCount(std::int64_t& into, std::int64_t more) {
    if (__builtin_add_overflow(into, more, &into)) {
        into = more > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
    }
}

}  // namespace ledgrix
