// normalize_name(text): one spelling for the many ways a name is keyed in,
// to compare names after it (similar_pairs, ld, =).
//
//  1. Reading. The text is read as UTF-8; a byte that does not begin a
//     well-formed UTF-8 character is read as the Latin-1 character of that
//     value, so Latin-1 text normalises as well.
//  2. Letters. ASCII letters are lower-cased. The letters of Latin-1
//     (U+00C0-U+00FF) and Latin Extended-A (U+0100-U+017F) become their
//     lower-case base letter without accent: "É" and "é" give "e", "Ł" gives
//     "l"; ligatures and sharp s give two letters ("Æ" "ae", "Œ" "oe", "Ĳ"
//     "ij", "ß" "ss", "Þ" "th"); "ª" and "º" give "a" and "o". Combining
//     accents (U+0300-U+036F) are dropped. Digits, and every other character
//     (other scripts, symbols beyond Latin-1), stay as they are.
//  3. Separators. White space, ASCII punctuation and control characters,
//     the Latin-1 signs U+0080-U+00BF (except "ª", "º" and "µ", which is
//     kept), "×" and "÷", and general punctuation and spaces
//     (U+2000-U+206F, U+3000, U+FEFF) separate words; runs of them become
//     one space and none is left at either end. A full stop is dropped
//     instead, so dotted abbreviations read as words: "L.L.C." is "llc",
//     "Inc." is "inc".
//  4. Legal forms. While the name has more than one word and its last word
//     is one of ltd, limited, inc, llc, gmbh, ag, sa, sarl, bv, plc, co,
//     corp, that word is dropped: "Acme Co., Ltd." gives "acme", while a
//     name that is only "Inc." stays "inc".
//  5. The result is UTF-8 and depends on the text alone.
//
// SQL normalize_name(text) gives NULL for NULL, else the normal form of the
// value's text (on SQLite a number as SQLite writes it).
#pragma once

#include <string>
#include <string_view>

namespace ledgrix {

// Points 1 to 5.
std::string normalizeName(std::string_view text);

}  // namespace ledgrix
