// Writing JSON text: strings escaped so that any bytes make valid JSON.
#pragma once

#include <string>
#include <string_view>

namespace ledgrix {

// Appends text as a JSON string, quotes included. '"' and '\\' are escaped,
// control characters (below U+0020, and U+007F) written as \n, \t, ... or
// \u00XX; valid UTF-8 is copied as it is, and each byte that is not part of
// a valid UTF-8 sequence becomes U+FFFD (so the output is always valid
// UTF-8; callers that must keep such bytes store them in hex besides).
void appendJsonString(std::string& out, std::string_view text);

// True when text is well-formed UTF-8 (no overlong forms, surrogates or
// values above U+10FFFF).
bool isValidUtf8(std::string_view text);

// The bytes of text as lower-case hex digits, and back; fromHex gives
// false for text that is not an even number of hex digits.
std::string toHex(std::string_view text);
bool fromHex(std::string_view hex, std::string& bytes);

}  // namespace ledgrix
