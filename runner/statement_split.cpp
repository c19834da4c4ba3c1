/*
 * Splits an SQL text into statements. splitStatements moves from one ';' to the next and asks
 * sqlite3_complete whether the text gathered so far ends a statement. onlySpaceAndComments drops
 * pieces that hold nothing to run.
 */
#include "runner/statement_split.h"

#include <string>

#include "engine/sqlite_api.h"

namespace ledgrix {

bool onlySpaceAndComments(std::string_view text) {
    std::size_t at = 0;
    while (at < text.size()) {
        const char c = text[at];
        // A ';' counts as space here, so a piece such as " ;; " is empty.
        if (c == ' ' || c == ';' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v') {
            ++at;
        } else if (text.compare(at, 2, "--") == 0) {
            const auto line = text.find('\n', at);
            // A line comment runs to its newline, or to the end of the text when none follows.
            at = line == std::string_view::npos ? text.size() : line + 1;
        } else if (text.compare(at, 2, "/*") == 0) {
            const auto close = text.find("*/", at + 2);
            // An unclosed block comment takes the rest of the text.
            at = close == std::string_view::npos ? text.size() : close + 2;
        } else {
            return false;
        }
    }
    return true;
}

std::vector<std::string_view> splitStatements(std::string_view sql) {
    std::vector<std::string_view> statements;
    std::size_t start = 0;
    std::size_t from = 0;
    std::string piece;
    while (start < sql.size()) {
        // start stays at the beginning of the piece while from moves past each ';' that did not
        // end a statement: for "SELECT ';';" the first cut is at the quoted ';', sqlite3_complete
        // finds it incomplete, and the search resumes after it.
        const std::size_t semicolon = sql.find(';', from);
        const std::size_t end = semicolon == std::string_view::npos ? sql.size() : semicolon + 1;
        // The piece is copied because sqlite3_complete needs a NUL-terminated text, which a
        // string_view does not give.
        piece.assign(sql.substr(start, end - start));
        if (semicolon != std::string_view::npos && sqlite3_complete(piece.c_str()) == 0) {
            from = end;  // the ';' is inside a string, comment or trigger body
            continue;
        }
        // A last piece without ';' is kept without asking sqlite3_complete.
        if (!onlySpaceAndComments(sql.substr(start, end - start))) {
            statements.push_back(sql.substr(start, end - start));
        }
        start = from = end;
    }
    return statements;
}

}  // namespace ledgrix
