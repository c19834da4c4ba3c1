/*
 * Gives catalogue values their classic readings: classicText builds the text, and the numeric
 * readers take an INTEGER directly (classicReal also a REAL) or otherwise parse that text with the
 * atof, atol or atoi rule.
 */
#include "core/common/value_reading.h"

#include <cstring>

#include "core/common/value_text.h"

namespace ledgrix {

using catalogue::Value;
using catalogue::ValueKind;

std::string classicText(const Value& value) {
    switch (value.kind) {
        case ValueKind::Null: return {};
        case ValueKind::Integer: return std::to_string(value.integer);
        case ValueKind::Real: {
            char text[kRealTextMax];
            return {text, formatReal(value.real, text)};
        }
        case ValueKind::Text: {
            // A C string ends at its first NUL, as the classic routines read it.
            const void* nul = std::memchr(value.text.data(), '\0', value.text.size());
            const std::size_t length =
                nul == nullptr ? value.text.size() : static_cast<const char*>(nul) - value.text.data();
            return std::string(value.text.substr(0, length));
        }
    }
    return {};
}

double classicReal(const Value& value) {
    switch (value.kind) {
        case ValueKind::Integer: return static_cast<double>(value.integer);
        case ValueKind::Real: return value.real;
        case ValueKind::Null: return 0.0;
        case ValueKind::Text: return atofRule(classicText(value).c_str());
    }
    return 0.0;
}

std::int64_t classicLong(const Value& value) {
    if (value.kind == ValueKind::Integer) return value.integer;
    // A REAL goes through its text: 2.75 renders as '2.75', which the atol rule reads as 2.
    return atolRule(classicText(value).c_str());
}

int classicInt(const Value& value) {
    if (value.kind == ValueKind::Integer) {
        // Keeps the low 32 bits: 4294967297 gives 1 and 4294967295 gives -1.
        return static_cast<int>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(value.integer)));
    }
    return atoiRule(classicText(value).c_str());
}

}  // namespace ledgrix
