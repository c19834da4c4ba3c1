/*
 * Turns a name into a canonical form. nextCharacter decodes it one code point at a time,
 * isSeparator splits it into words, and appendFolded writes each other character, folded, into the
 * current word. normalizeName then drops trailing legal-form words and joins the rest with single
 * spaces. The two letter tables are indexed by a code point's offset from the start of its block;
 * a digit in them selects a two-letter string from kPairs. Nothing is shared between calls.
 */
#include "core/similarity/normalize_name.h"

#include <array>
#include <cstdint>
#include <new>
#include <vector>

namespace ledgrix {
namespace {

// Point 4.
constexpr std::string_view kLegalForms[] = {"ltd", "limited", "inc", "llc", "gmbh", "ag",
                                            "sa",  "sarl",    "bv",  "plc", "co",   "corp"};

// Base letters of U+00C0-U+00FF (point 2); '/' marks a separator and the
// digits mark two-letter results (see kPairs).
constexpr char kLatin1[] =
    "aaaaaa1ceeeeiiii" "dnooooo/ouuuuy25"   // U+00C0-U+00DF
    "aaaaaa1ceeeeiiii" "dnooooo/ouuuuy2y";  // U+00E0-U+00FF
// Base letters of U+0100-U+017F.
constexpr char kLatinExtendedA[] =
    "aaaaaa" "cccccccc" "dddd" "eeeeeeeeee" "gggggggg" "hhhh" "iiiiiiiiii" "33" "jj" "kkk"
    "llllllllll" "nnnnnnnnn" "oooooo" "44" "rrrrrr" "ssssssss" "tttttt" "uuuuuuuuuuuu" "ww" "yyy"
    "zzzzzz" "s";
// Each table must have exactly one entry per code point of its block, because appendFolded indexes
// it by c - 0x100 or c - 0xc0 without a bounds check.
static_assert(sizeof kLatinExtendedA - 1 == 128);
static_assert(sizeof kLatin1 - 1 == 64);
// Index 0 is never selected, since appendFolded only looks up the digits '1' to '5'.
constexpr std::string_view kPairs[] = {"", "ae", "th", "ij", "oe", "ss"};

// The next character of text from `at` (point 1); advances `at`.
char32_t nextCharacter(std::string_view text, std::size_t& at) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    // at must be below text.size(); normalizeName's loop guarantees it.
    const unsigned char lead = byte(at);
    if (lead < 0x80) {
        ++at;
        return lead;
    }
    std::size_t length = 0;
    char32_t value = 0;
    // The least code point that a sequence of this length may encode. A smaller value is an
    // overlong encoding and is read as Latin-1 instead.
    char32_t smallest = 0;
    // 0xc0 and 0xc1 are left out because they can only start overlong two-byte forms. Bytes 0x80
    // to 0xbf and above 0xf4 keep length 0 and fall through to the Latin-1 reading.
    if (lead >= 0xc2 && lead <= 0xdf) {
        length = 2, value = lead & 0x1f, smallest = 0x80;
    } else if (lead >= 0xe0 && lead <= 0xef) {
        length = 3, value = lead & 0x0f, smallest = 0x800;
    } else if (lead >= 0xf0 && lead <= 0xf4) {
        length = 4, value = lead & 0x07, smallest = 0x10000;
    }
    // A sequence cut short by the end of the text is also read as Latin-1. Its continuation bytes
    // are then each decoded on later calls.
    if (length != 0 && at + length <= text.size()) {
        bool wellFormed = true;
        for (std::size_t i = 1; i < length && wellFormed; ++i) {
            const unsigned char next = byte(at + i);
            wellFormed = (next & 0xc0) == 0x80;
            value = (value << 6) | (next & 0x3f);
        }
        // Surrogate halves and values above U+10FFFF are rejected, as are overlong forms.
        if (wellFormed && value >= smallest && value <= 0x10ffff && !(value >= 0xd800 && value <= 0xdfff)) {
            at += length;
            return value;
        }
    }
    // Only one byte is consumed, so decoding restarts at the byte after the lead.
    ++at;  // not UTF-8: the Latin-1 character of this byte
    return lead;
}

void appendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xc0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3f));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xe0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3f));
        out += static_cast<char>(0x80 | (c & 0x3f));
    } else {
        out += static_cast<char>(0xf0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3f));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3f));
        out += static_cast<char>(0x80 | (c & 0x3f));
    }
}

bool isSeparator(char32_t c) {
    // In ASCII, everything other than a letter, a digit or '.' separates words. This includes
    // space, punctuation and controls.
    if (c < 0x80) return !(c >= '0' && c <= '9') && !(c >= 'a' && c <= 'z') && !(c >= 'A' && c <= 'Z') && c != '.';
    // Covers U+0080 to U+00BF, the C1 controls and Latin-1 signs, keeping only three of them as
    // word characters.
    if (c <= 0xbf) return c != 0xaa && c != 0xba && c != 0xb5;
    if (c == 0xd7 || c == 0xf7) return true;
    return (c >= 0x2000 && c <= 0x206f) || c == 0x3000 || c == 0xfeff;
}

// Appends the folded form of a character that is no separator (point 2).
void appendFolded(std::string& out, char32_t c) {
    if (c < 0x80) {
        if (c == '.') return;  // point 3
        out += static_cast<char>(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c);
        return;
    }
    if (c == 0xaa) { out += 'a'; return; }
    if (c == 0xba) { out += 'o'; return; }
    char base = 0;
    // µ (U+00B5) is below this range and has no folding rule, so it reaches appendUtf8 and is kept
    // unchanged.
    if (c >= 0xc0 && c <= 0xff) base = kLatin1[c - 0xc0];
    if (c >= 0x100 && c <= 0x17f) base = kLatinExtendedA[c - 0x100];
    // A digit is an index into kPairs. For example, a table entry '5' appends kPairs[5], "ss".
    if (base >= '1' && base <= '5') {
        out += kPairs[base - '0'];
    } else if (base != 0) {
        out += base;
    } else if (c >= 0x300 && c <= 0x36f) {
        // a combining accent: dropped
    } else {
        // Characters with no rule are written back as UTF-8. A byte that was read as Latin-1
        // therefore comes out re-encoded, not as the original byte.
        appendUtf8(out, c);
    }
}

bool isLegalForm(std::string_view word) {
    for (const std::string_view form : kLegalForms) {
        if (word == form) return true;
    }
    return false;
}

}  // namespace

std::string normalizeName(std::string_view text) {
    // A word made only of dots folds to nothing and is never pushed, because empty words are
    // skipped.
    std::vector<std::string> words;
    std::string word;
    for (std::size_t at = 0; at < text.size();) {
        const char32_t c = nextCharacter(text, at);
        if (isSeparator(c)) {
            // A run of separators produces no empty words, so the output never has doubled,
            // leading or trailing spaces.
            if (!word.empty()) words.push_back(std::move(word));
            word.clear();
        } else {
            appendFolded(word, c);
        }
    }
    if (!word.empty()) words.push_back(std::move(word));
    while (words.size() > 1 && isLegalForm(words.back())) words.pop_back();
    std::string out;
    for (const std::string& w : words) {
        if (!out.empty()) out += ' ';
        out += w;
    }
    return out;
}

}  // namespace ledgrix
