#include "runner/sql_comments.h"

#include <cctype>

namespace ledgrix {

bool onlySpaceAndComments(std::string_view text) {
    std::size_t at = 0;
    while (at < text.size()) {
        const char c = text[at];
        if (c == ' ' || c == ';' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v') {
            ++at;
        } else if (text.compare(at, 2, "--") == 0) {
            const auto line = text.find('\n', at);
            at = line == std::string_view::npos ? text.size() : line + 1;
        } else if (text.compare(at, 2, "/*") == 0) {
            const auto close = text.find("*/", at + 2);
            at = close == std::string_view::npos ? text.size() : close + 2;
        } else {
            return false;
        }
    }
    return true;
}

namespace {

// Where the quoted text, comment or dollar-quoted text opening at `at` ends
// (one past it), or `at` when none opens there.
std::size_t pastQuoted(std::string_view text, std::size_t at) {
    const char c = text[at];
    const auto past = [&](std::string_view close, std::size_t from) {
        const auto found = text.find(close, from);
        return found == std::string_view::npos ? text.size() : found + close.size();
    };
    if (c == '\'' || c == '"' || c == '`') {
        // A doubled quote inside is part of the text: the scan goes on past it.
        std::size_t end = at + 1;
        for (;;) {
            end = past(std::string_view(&text[at], 1), end);
            if (end >= text.size() || text[end] != c) return end;
            ++end;
        }
    }
    if (text.compare(at, 2, "--") == 0) return past("\n", at + 2);
    if (text.compare(at, 2, "/*") == 0) return past("*/", at + 2);
    if (c == '$') {
        std::size_t end = at + 1;
        while (end < text.size() && (text[end] == '_' || std::isalnum(static_cast<unsigned char>(text[end])))) ++end;
        if (end < text.size() && text[end] == '$' && (end == at + 1 || !std::isdigit(static_cast<unsigned char>(text[at + 1])))) {
            const std::string_view tag = text.substr(at, end - at + 1);
            return past(tag, end + 1);
        }
    }
    return at;
}

}  // namespace

std::vector<std::string_view> statementTexts(std::string_view text) {
    std::vector<std::string_view> statements;
    std::size_t begin = 0, at = 0;
    // A piece without a statement stays in front of the next one, as
    // SQLite keeps it in the text of the statement it prepares next.
    const auto cut = [&](std::size_t end) {
        const std::string_view piece = text.substr(begin, end - begin);
        if (onlySpaceAndComments(piece)) return;
        statements.push_back(piece);
        begin = end;
    };
    while (at < text.size()) {
        const std::size_t past = pastQuoted(text, at);
        if (past != at) {
            at = past;
        } else if (text[at++] == ';') {
            cut(at);
        }
    }
    cut(text.size());
    return statements;
}

}  // namespace ledgrix
