// Texts from the data made fit for the files a person opens (the workbook,
// the working paper): valid UTF-8, counted in characters.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace ledgrix {

// The text with each byte that starts no valid UTF-8 sequence, and each
// control character other than TAB, LF and CR (which XML cannot hold),
// replaced by U+FFFD.
std::string validText(std::string_view text);

// The characters of valid UTF-8 text (bytes that start a character).
std::size_t characterCount(std::string_view text);

// The length of the valid UTF-8 sequence at text[at], 0 when none starts there.
std::size_t sequenceLength(std::string_view text, std::size_t at);

// The byte offset after the first `characters` characters of valid UTF-8 text.
std::size_t prefixBytes(std::string_view text, std::size_t characters);

}  // namespace ledgrix
