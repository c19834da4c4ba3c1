/*
 * Splits a document number's text around one run of digits and gives the run's value, the text
 * before it or the text after it. split reads the optional choice of run, turns the first argument
 * into text and finds the run. Each of the three routines returns split's early outcome when there
 * is one, and otherwise slices that same text by the run's bounds. For 'INV-09459' the run is [4,
 * 9), so the number is 9459, the prefix 'INV-' and the suffix ''.
 */
#include "core/documents/doc_number.h"

#include <charconv>
#include <optional>
#include <string>
#include <string_view>

namespace ledgrix::documents {
namespace {

using catalogue::Arguments;
using catalogue::Outcome;
using catalogue::Value;
using catalogue::ValueKind;

// Eighteen digits reach at most 999999999999999999, which is below 2^63, so the digit loop in
// docNumberRoutine cannot overflow.
constexpr std::size_t kLongestNumber = 18;
constexpr const char* kBadWhich = "which must be 'first' or 'last'";

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Compares against a word written all in lower case, folding only ASCII capitals, so 'LAST' and
// 'Last' both match 'last'.
bool equalsIgnoringCase(std::string_view text, std::string_view lower) {
    if (text.size() != lower.size()) return false;
    for (std::size_t k = 0; k < text.size(); ++k) {
        const char c = text[k] >= 'A' && text[k] <= 'Z' ? static_cast<char>(text[k] - 'A' + 'a') : text[k];
        if (c != lower[k]) return false;
    }
    return true;
}

// Where the chosen run lies in the text: [begin, end).
struct Run {
    std::size_t begin;
    std::size_t end;
};

std::optional<Run> firstRun(std::string_view text) {
    std::size_t k = 0;
    while (k < text.size() && !isDigit(text[k])) ++k;
    if (k == text.size()) return std::nullopt;
    std::size_t end = k;
    while (end < text.size() && isDigit(text[end])) ++end;
    return Run{k, end};
}

std::optional<Run> lastRun(std::string_view text) {
    std::size_t end = text.size();
    while (end > 0 && !isDigit(text[end - 1])) --end;
    if (end == 0) return std::nullopt;
    std::size_t begin = end;
    while (begin > 0 && isDigit(text[begin - 1])) --begin;
    return Run{begin, end};
}

// The text of the first argument and the run chosen by the second (point 1),
// or the outcome to give at once: NULL, or the error of a bad `which`.
struct Split {
    std::string text;
    std::optional<Run> run;
    std::optional<Outcome> early;
};

// A REAL becomes its shortest round-trip decimal text. A NULL gives '', but split returns before
// it calls this for a NULL.
std::string textOf(const Value& v) {
    switch (v.kind) {
        case ValueKind::Text: return std::string(v.text);
        case ValueKind::Integer: return std::to_string(v.integer);
        case ValueKind::Real: {
            char buffer[32];
            const auto r = std::to_chars(buffer, buffer + sizeof buffer, v.real);
            return std::string(buffer, r.ptr);
        }
        case ValueKind::Null: break;
    }
    return {};
}

// The `which` argument is checked before the first one, so a bad `which` is an error even when the
// text is NULL. For '0496J10', 'first' chooses the run [0, 4) and 'last' the run [5, 7).
Split split(Arguments row) {
    bool last = true;
    if (row.size() > 1) {
        const Value& which = row[1];
        if (which.isNull()) return {{}, {}, Outcome::null()};
        if (which.kind != ValueKind::Text) return {{}, {}, Outcome::failure(kBadWhich)};
        if (equalsIgnoringCase(which.text, "first")) {
            last = false;
        } else if (!equalsIgnoringCase(which.text, "last")) {
            return {{}, {}, Outcome::failure(kBadWhich)};
        }
    }
    if (row[0].isNull()) return {{}, {}, Outcome::null()};
    Split result{textOf(row[0]), std::nullopt, std::nullopt};
    result.run = last ? lastRun(result.text) : firstRun(result.text);
    if (!result.run) result.early = Outcome::null();
    return result;
}

}  // namespace

Outcome docNumberRoutine(Arguments row) {
    const Split s = split(row);
    if (s.early) return *s.early;
    if (s.run->end - s.run->begin > kLongestNumber) return Outcome::null();
    std::int64_t value = 0;
    for (std::size_t k = s.run->begin; k < s.run->end; ++k) value = value * 10 + (s.text[k] - '0');
    return Outcome::ofInteger(value);
}

Outcome docPrefixRoutine(Arguments row) {
    const Split s = split(row);
    if (s.early) return *s.early;
    return Outcome::ofText(s.text.substr(0, s.run->begin));
}

Outcome docSuffixRoutine(Arguments row) {
    const Split s = split(row);
    if (s.early) return *s.early;
    return Outcome::ofText(s.text.substr(s.run->end));
}

}  // namespace ledgrix::documents
