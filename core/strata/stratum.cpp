#include "core/strata/stratum.h"

#include <charconv>
#include <cmath>
#include <optional>
#include <string>

namespace ledgrix::strata {
namespace {

using catalogue::Arguments;
using catalogue::Outcome;
using catalogue::Value;
using catalogue::ValueKind;

bool isBlank(char c) { return c == ' ' || c == '\t'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && isBlank(text.front())) text.remove_prefix(1);
    while (!text.empty() && isBlank(text.back())) text.remove_suffix(1);
    return text;
}

// Point 1's number syntax, checked before from_chars, which would also take
// 'inf', 'nan' and hexadecimal forms.
bool isPlainNumber(std::string_view text) {
    std::size_t k = 0;
    if (k < text.size() && text[k] == '-') ++k;
    std::size_t digits = 0;
    while (k < text.size() && isDigit(text[k])) ++k, ++digits;
    if (k < text.size() && text[k] == '.') {
        ++k;
        while (k < text.size() && isDigit(text[k])) ++k, ++digits;
    }
    if (digits == 0) return false;
    if (k < text.size() && (text[k] == 'e' || text[k] == 'E')) {
        ++k;
        if (k < text.size() && (text[k] == '+' || text[k] == '-')) ++k;
        std::size_t exponentDigits = 0;
        while (k < text.size() && isDigit(text[k])) ++k, ++exponentDigits;
        if (exponentDigits == 0) return false;
    }
    return k == text.size();
}

std::string badBounds(std::string_view text) {
    return "the bounds must be strictly ascending numbers separated by commas, not '" + std::string(text) + "'";
}

// The INTEGER a bound's text writes: [-]digits alone, within the range.
std::optional<std::int64_t> wholeNumberOf(std::string_view text) {
    std::int64_t value = 0;
    const auto r = std::from_chars(text.data(), text.data() + text.size(), value);
    if (r.ec != std::errc() || r.ptr != text.data() + text.size()) return std::nullopt;
    return value;
}

// A bound's exact value as a long double, which holds every INTEGER and
// every double exactly (64 bits of mantissa or more).
long double exactValue(const Bound& bound) {
    return bound.integer ? static_cast<long double>(*bound.integer) : static_cast<long double>(bound.value);
}

int threeWay(auto a, auto b) { return a < b ? -1 : (a > b ? 1 : 0); }

// -1, 0 or 1 as x is below, at or above the bound; x is an INTEGER or a
// REAL that is not NaN. Exact: INTEGER against INTEGER as integers, any
// other pair as long doubles.
int compare(const Value& x, const Bound& bound) {
    if (x.kind == ValueKind::Integer && bound.integer) return threeWay(x.integer, *bound.integer);
    const long double v = x.kind == ValueKind::Integer ? static_cast<long double>(x.integer)
                                                       : static_cast<long double>(x.real);
    return threeWay(v, exactValue(bound));
}

// Whether bound b lies above bound a, exactly as compare reads them.
bool above(const Bound& b, const Bound& a) {
    if (a.integer && b.integer) return *b.integer > *a.integer;
    return exactValue(b) > exactValue(a);
}

// The stratum of x among the bounds (point 2).
std::size_t stratumOf(const Value& x, const std::vector<Bound>& bounds) {
    std::size_t k = 0;
    while (k < bounds.size() && compare(x, bounds[k]) >= 0) ++k;
    return k;
}

// The checked bounds and x's stratum, or the outcome to give at once.
struct Placement {
    Bounds bounds;
    std::size_t stratum = 0;
    std::optional<Outcome> early;
};

Placement place(Arguments row) {
    Placement p;
    if (row[1].isNull()) {
        p.early = Outcome::null();
        return p;
    }
    if (row[1].kind != ValueKind::Text) {
        p.early = Outcome::failure("the bounds must be a text such as '0,1000,10000'");
        return p;
    }
    p.bounds = parseBounds(row[1].text);
    if (p.bounds.error) {
        p.early = Outcome::failure(*p.bounds.error);
        return p;
    }
    const Value& x = row[0];
    const bool number = x.kind == ValueKind::Integer || (x.kind == ValueKind::Real && !std::isnan(x.real));
    if (!number) {
        p.early = Outcome::null();
        return p;
    }
    p.stratum = stratumOf(x, p.bounds.bounds);
    return p;
}

}  // namespace

Bounds parseBounds(std::string_view text) {
    Bounds result;
    std::string_view rest = text;
    while (true) {
        const std::size_t comma = rest.find(',');
        const std::string_view item = trimmed(rest.substr(0, comma));
        double value = 0.0;
        if (!isPlainNumber(item)) {
            result.error = badBounds(text);
            return result;
        }
        const auto r = std::from_chars(item.data(), item.data() + item.size(), value);
        if (r.ec != std::errc() || r.ptr != item.data() + item.size() || !std::isfinite(value)) {
            result.error = badBounds(text);
            return result;
        }
        const Bound bound{value, wholeNumberOf(item), item};
        if (!result.bounds.empty() && !above(bound, result.bounds.back())) {
            result.error = badBounds(text);
            return result;
        }
        result.bounds.push_back(bound);
        if (comma == std::string_view::npos) break;
        rest.remove_prefix(comma + 1);
    }
    return result;
}

Outcome stratumRoutine(Arguments row) {
    Placement p = place(row);
    if (p.early) return std::move(*p.early);
    return Outcome::ofInteger(static_cast<std::int64_t>(p.stratum));
}

Outcome stratumLabelRoutine(Arguments row) {
    Placement p = place(row);
    if (p.early) return std::move(*p.early);
    const auto& bounds = p.bounds.bounds;
    if (p.stratum == 0) return Outcome::ofText("< " + std::string(bounds.front().text));
    if (p.stratum == bounds.size()) return Outcome::ofText(">= " + std::string(bounds.back().text));
    return Outcome::ofText("[" + std::string(bounds[p.stratum - 1].text) + ", " +
                           std::string(bounds[p.stratum].text) + ")");
}

}  // namespace ledgrix::strata
