#include "core/round_amounts/round_level.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace ledgrix::round_amounts {
namespace {

using catalogue::Arguments;
using catalogue::Outcome;
using catalogue::ValueKind;

constexpr int kLowest = -6;
constexpr int kHighest = 15;

// |v| in scientific notation with `digits` significant digits, correctly
// rounded (exact ties to even): the digits without the point, and the
// decimal exponent of the first.
struct Scientific {
    char digits[800];
    int count = 0;
    int exponent = 0;
};

void render(double v, int digits, Scientific& out) {
    char text[820];
    const auto r = std::to_chars(text, text + sizeof text, v, std::chars_format::scientific, digits - 1);
    const char* e = static_cast<const char*>(std::memchr(text, 'e', static_cast<std::size_t>(r.ptr - text)));
    out.count = 0;
    for (const char* p = text; p < e; ++p) {
        if (*p != '.') out.digits[out.count++] = *p;
    }
    const char* exponent = e + 1;
    if (*exponent == '+') ++exponent;
    std::from_chars(exponent, r.ptr, out.exponent);
}

// Whether |v| lies exactly halfway between two 15-digit renderings: its
// 17-digit rendering ends in "50" and its exact expansion (at most 767
// significant digits for a double) has nothing after that 5.
bool isTieAt15Digits(double v, Scientific& scratch) {
    render(v, 17, scratch);
    if (scratch.digits[15] != '5' || scratch.digits[16] != '0') return false;
    render(v, 780, scratch);
    return std::all_of(scratch.digits + 16, scratch.digits + scratch.count, [](char c) { return c == '0'; });
}

}  // namespace

std::optional<int> lastDigitPowerOfReal(double v) {
    v = std::fabs(v);
    if (v == 0.0 || !std::isfinite(v)) return std::nullopt;
    Scientific s;
    if (isTieAt15Digits(v, s)) {
        // s holds the exact digits: keep 15 and round the tie up.
        s.count = 15;
        int k = 14;
        while (k >= 0 && s.digits[k] == '9') s.digits[k--] = '0';
        if (k >= 0) {
            ++s.digits[k];
        } else {
            s.digits[0] = '1';
            ++s.exponent;
        }
    } else {
        render(v, 15, s);
    }
    int last = s.count - 1;
    while (last > 0 && s.digits[last] == '0') --last;
    return s.exponent - last;
}

Outcome roundLevelRoutine(Arguments row) {
    const auto& x = row[0];
    int power;
    if (x.kind == ValueKind::Integer) {
        if (x.integer == 0) return Outcome::null();
        // Unsigned, so that -2^63 has a magnitude too.
        std::uint64_t magnitude = x.integer < 0 ? 0 - static_cast<std::uint64_t>(x.integer)
                                                : static_cast<std::uint64_t>(x.integer);
        power = 0;
        while (magnitude % 10 == 0) {
            magnitude /= 10;
            ++power;
        }
    } else if (x.kind == ValueKind::Real) {
        const auto last = lastDigitPowerOfReal(x.real);
        if (!last) return Outcome::null();
        power = *last;
    } else {
        return Outcome::null();
    }
    if (power < kLowest) return Outcome::null();
    return Outcome::ofInteger(std::min(power, kHighest));
}

}  // namespace ledgrix::round_amounts
