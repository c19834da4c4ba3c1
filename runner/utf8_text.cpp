/*
 * Checks, counts and repairs UTF-8 text. sequenceLength decides whether a valid sequence starts at
 * a byte, and prefixBytes and validText walk a text by it. characterCount only counts lead bytes
 * and checks nothing.
 */
#include "runner/utf8_text.h"

#include <algorithm>

namespace ledgrix {

std::size_t characterCount(std::string_view text) {
    std::size_t count = 0;
    // Each byte that is not a continuation byte (10xxxxxx) counts: "é", 0xC3 0xA9, counts as 1.
    for (const char c : text) count += (static_cast<unsigned char>(c) & 0xc0) != 0x80;
    return count;
}

// The length of the valid UTF-8 sequence at text[at], 0 when none starts there.
std::size_t sequenceLength(std::string_view text, std::size_t at) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    if (lead < 0x80) return 1;
    std::size_t length = 0;
    unsigned min = 0;
    unsigned value = 0;
    // 0xC0 and 0xC1 are not accepted, since they could only start an overlong two-byte form.
    if (lead >= 0xc2 && lead <= 0xdf) {
        length = 2, min = 0x80, value = lead & 0x1f;
    } else if (lead >= 0xe0 && lead <= 0xef) {
        length = 3, min = 0x800, value = lead & 0x0f;
    } else if (lead >= 0xf0 && lead <= 0xf4) {
        length = 4, min = 0x10000, value = lead & 0x07;
    } else {
        return 0;
    }
    // A sequence cut off by the end of the text is not valid.
    if (at + length > text.size()) return 0;
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(at + i) & 0xc0) != 0x80) return 0;
        value = (value << 6) | (byte(at + i) & 0x3f);
    }
    // Overlong forms are refused (0xE0 0x80 0x80 decodes to 0, below the 0x800 minimum), as are
    // values past U+10FFFF and the UTF-16 surrogates.
    if (value < min || value > 0x10ffff || (value >= 0xd800 && value <= 0xdfff)) return 0;
    return length;
}

// The byte offset after the first `characters` characters of valid UTF-8 text.
std::size_t prefixBytes(std::string_view text, std::size_t characters) {
    std::size_t at = 0;
    // A byte that starts no valid sequence counts as one character of one byte, so the walk always
    // advances.
    for (std::size_t n = 0; n < characters && at < text.size(); ++n) at += std::max<std::size_t>(1, sequenceLength(text, at));
    return std::min(at, text.size());
}

std::string validText(std::string_view text) {
    static constexpr char kReplacement[] = "\xef\xbf\xbd";
    std::string out;
    out.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        const auto c = static_cast<unsigned char>(text[at]);
        // DEL and the control characters other than TAB, LF and CR are replaced like bytes that
        // start no valid sequence.
        const bool control = (c < 0x20 && c != '\t' && c != '\n' && c != '\r') || c == 0x7f;
        const std::size_t length = control ? 0 : sequenceLength(text, at);
        if (length == 0) {
            // Each such byte gets its own U+FFFD, and the walk resumes at the next byte.
            out.append(kReplacement);
            ++at;
        } else {
            out.append(text.substr(at, length));
            at += length;
        }
    }
    return out;
}

}  // namespace ledgrix
