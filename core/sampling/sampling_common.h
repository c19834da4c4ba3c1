// What the sampling routines (audit_bounds, mus_selection, stringer_bound)
// share: their error, and the reading of model and correction names.
#pragma once

#include <stdexcept>
#include <string_view>

namespace ledgrix {

// A bad argument or an impossible plan. what() says what an argument must
// be; the SQL routines put the function's name before it.
struct SamplingError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Whether a equals b with ASCII letters compared without case.
inline bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

}  // namespace ledgrix
