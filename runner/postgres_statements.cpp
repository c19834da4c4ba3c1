/*
 * Splits an SQL text into PostgreSQL statements in one left-to-right scan. The scan jumps over
 * quoted texts, identifiers, dollar quotes and comments whole, so a ';' inside them is never seen.
 * Words outside those spans go to a BodyDepth, which holds back ';' inside a routine's BEGIN ...
 * END body. Pieces are views into the caller's text, which must outlive them.
 */
#include "runner/postgres_statements.h"

#include <cctype>
#include <string>

#include "runner/sql_comments.h"

namespace ledgrix {
namespace {

bool isWordStart(char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_' || (c & 0x80) != 0; }
bool isWordChar(char c) { return isWordStart(c) || std::isdigit(static_cast<unsigned char>(c)) || c == '$'; }

// One past the end of a quoted text opening at `at` with quote; backslash
// escapes apply to E'...' (point 1).
std::size_t pastQuote(std::string_view text, std::size_t at, char quote, bool backslashes) {
    std::size_t k = at + 1;
    while (k < text.size()) {
        if (backslashes && text[k] == '\\') {
            k += 2;
        } else if (text[k] == quote) {
            if (k + 1 < text.size() && text[k + 1] == quote) {
                k += 2;
            } else {
                return k + 1;
            }
        } else {
            ++k;
        }
    }
    return text.size();
}

// One past the end of a nested /* */ comment opening at `at`.
std::size_t pastBlockComment(std::string_view text, std::size_t at) {
    int depth = 0;
    std::size_t k = at;
    while (k < text.size()) {
        if (text.compare(k, 2, "/*") == 0) {
            ++depth;
            k += 2;
        } else if (text.compare(k, 2, "*/") == 0) {
            k += 2;
            if (--depth == 0) return k;
        } else {
            ++k;
        }
    }
    return text.size();
}

// The tag of a dollar quote opening at `at` ("$$", "$body$"), or empty.
std::string_view dollarTag(std::string_view text, std::size_t at) {
    std::size_t k = at + 1;
    // After '$' must come another '$' or a word start, so a parameter such as $1 is not a dollar
    // quote.
    if (k < text.size() && text[k] != '$' && !isWordStart(text[k])) return {};
    while (k < text.size() && text[k] != '$') {
        if (!isWordChar(text[k])) return {};
        ++k;
    }
    if (k >= text.size()) return {};
    return text.substr(at, k + 1 - at);
}

std::string lowered(std::string_view word) {
    std::string out(word);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// Follows the words of one statement for point 2.
struct BodyDepth {
    int wordIndex = 0;
    bool routine = false;  // CREATE [OR REPLACE] FUNCTION | PROCEDURE
    int depth = 0;         // open BEGIN / CASE blocks of the body

    void word(std::string_view text) {
        const std::string w = lowered(text);
        const int index = wordIndex++;
        // A statement not starting with CREATE pushes the count past 3, so the test below never
        // matches for it.
        if (index == 0 && w != "create") wordIndex = 100;  // no routine: stop looking
        if ((index == 1 || index == 3) && (w == "function" || w == "procedure")) routine = true;
        if (!routine) return;
        // CASE counts only inside an open BEGIN, so a CASE expression elsewhere does not hold back
        // the ';'.
        if (w == "begin" || (w == "case" && depth > 0)) {
            ++depth;
        } else if (w == "end" && depth > 0) {
            --depth;
        }
    }
};

}  // namespace

std::vector<std::string_view> postgresStatements(std::string_view text) {
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    std::size_t k = 0;
    BodyDepth body;
    const auto endPiece = [&](std::size_t end) {
        const std::string_view piece = text.substr(start, end - start);
        // start moves past this ';', so the next piece keeps the white space before its first
        // word: "a; b" gives "a;" and " b".
        if (!onlySpaceAndComments(piece)) pieces.push_back(piece);
        start = end;
        body = BodyDepth{};
    };
    while (k < text.size()) {
        const char c = text[k];
        if (c == '\'') {
            // The E must stand alone as a word: in SOME'x' it belongs to SOME and backslashes stay
            // literal.
            const bool escapes = k > 0 && (text[k - 1] == 'E' || text[k - 1] == 'e') &&
                                 (k < 2 || !isWordChar(text[k - 2]));
            k = pastQuote(text, k, '\'', escapes);
        } else if (c == '"') {
            k = pastQuote(text, k, '"', false);
        } else if (text.compare(k, 2, "--") == 0) {
            const auto line = text.find('\n', k);
            k = line == std::string_view::npos ? text.size() : line + 1;
        } else if (text.compare(k, 2, "/*") == 0) {
            k = pastBlockComment(text, k);
        } else if (c == '$' && (k == 0 || !isWordChar(text[k - 1])) && !dollarTag(text, k).empty()) {
            const std::string_view tag = dollarTag(text, k);
            // Only the same tag closes, so $body$ ... $$ ... $body$ runs past the inner $$.
            const auto close = text.find(tag, k + tag.size());
            k = close == std::string_view::npos ? text.size() : close + tag.size();
        } else if (isWordStart(c)) {
            std::size_t end = k + 1;
            while (end < text.size() && isWordChar(text[end])) ++end;
            body.word(text.substr(k, end - k));
            k = end;
        } else if (c == ';' && body.depth == 0) {
            endPiece(++k);
        } else {
            ++k;
        }
    }
    if (start < text.size()) endPiece(text.size());
    return pieces;
}

}  // namespace ledgrix
