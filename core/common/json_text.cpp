/*
 * Builds JSON text in one string: every value and opening bracket first calls separate(), which
 * adds a comma unless it is the first at its level or follows a key. No stack of levels is kept,
 * so callers must pair begin and end calls and give each key one value.
 */
#include "core/common/json_text.h"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace ledgrix {

void JsonWriter::separate() {
    if (afterKey_) {
        afterKey_ = false;
        return;
    }
    if (!first_) text_ += ',';
    first_ = false;
}

void JsonWriter::open(char bracket) {
    separate();
    text_ += bracket;
    first_ = true;
}

void JsonWriter::close(char bracket) {
    text_ += bracket;
    // The closed container is itself a value at the outer level, so the next sibling there gets
    // its comma.
    first_ = false;
}

JsonWriter& JsonWriter::key(const char* name) {
    text(name);
    text_ += ':';
    afterKey_ = true;
    return *this;
}

void JsonWriter::number(double v) {
    if (!std::isfinite(v)) {
        null();
        return;
    }
    separate();
    char buffer[32];
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, v).ptr;
    text_.append(buffer, end);
}

void JsonWriter::integer(std::int64_t v) {
    separate();
    text_ += std::to_string(v);
}

void JsonWriter::text(const char* v) {
    if (v == nullptr) {
        null();
        return;
    }
    separate();
    text_ += '"';
    for (const char* p = v; *p != '\0'; ++p) {
        const unsigned char c = static_cast<unsigned char>(*p);
        if (c == '"' || c == '\\') {
            text_ += '\\';
            text_ += *p;
        } else if (c < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
            text_ += escaped;
        } else {
            text_ += *p;
        }
    }
    text_ += '"';
}

void JsonWriter::null() {
    separate();
    text_ += "null";
}

}  // namespace ledgrix
