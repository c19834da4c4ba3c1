// The plain form of attachedDatabaseNames (runner/file_collision.h): the
// whole text cut into a vector of tokens first, then ATTACH [DATABASE] name
// AS looked for in the vector. The runner reads the tokens one at a time
// instead; the tests hold both to the same names on many texts.
#pragma once

#include <cctype>
#include <string>
#include <string_view>
#include <vector>

namespace ledgrix::testing {

inline std::vector<std::string> referenceAttachedDatabaseNames(std::string_view sql) {
    enum class Kind { Word, String, Quoted, Other };
    struct Token {
        Kind kind;
        std::string text;  // a word in capitals
        std::string raw;   // a word as written
    };
    std::vector<Token> tokens;
    const std::size_t n = sql.size();
    std::size_t i = 0;
    auto quoted = [&](char close) {
        std::string text;
        for (++i; i < n; ++i) {
            if (sql[i] == close) {
                if (close != ']' && i + 1 < n && sql[i + 1] == close) {
                    text.push_back(close);
                    ++i;
                    continue;
                }
                ++i;
                break;
            }
            text.push_back(sql[i]);
        }
        return text;
    };
    while (i < n) {
        const unsigned char c = static_cast<unsigned char>(sql[i]);
        if (std::isspace(c)) {
            ++i;
        } else if (c == '-' && i + 1 < n && sql[i + 1] == '-') {
            const std::size_t end = sql.find('\n', i);
            i = end == sql.npos ? n : end + 1;
        } else if (c == '/' && i + 1 < n && sql[i + 1] == '*') {
            const std::size_t end = sql.find("*/", i + 2);
            i = end == sql.npos ? n : end + 2;
        } else if (c == '\'') {
            tokens.push_back({Kind::String, quoted('\''), {}});
        } else if (c == '"' || c == '`' || c == '[') {
            tokens.push_back({Kind::Quoted, quoted(c == '[' ? ']' : static_cast<char>(c)), {}});
        } else if (std::isalnum(c) || c == '_' || c == '$' || c >= 0x80) {
            std::string word;
            const std::size_t start = i;
            while (i < n) {
                const unsigned char w = static_cast<unsigned char>(sql[i]);
                if (!(std::isalnum(w) || w == '_' || w == '$' || w >= 0x80)) break;
                word.push_back(static_cast<char>(std::toupper(w)));
                ++i;
            }
            tokens.push_back({Kind::Word, word, std::string(sql.substr(start, i - start))});
        } else {
            tokens.push_back({Kind::Other, std::string(1, static_cast<char>(c)), {}});
            ++i;
        }
    }
    std::vector<std::string> names;
    for (std::size_t t = 0; t < tokens.size(); ++t) {
        if (tokens[t].kind != Kind::Word || tokens[t].text != "ATTACH") continue;
        std::size_t at = t + 1;
        if (at < tokens.size() && tokens[at].kind == Kind::Word && tokens[at].text == "DATABASE") ++at;
        if (at >= tokens.size()) break;
        const Token& name = tokens[at];
        const bool beforeAs = at + 1 < tokens.size() && tokens[at + 1].kind == Kind::Word && tokens[at + 1].text == "AS";
        if ((name.kind == Kind::String || name.kind == Kind::Quoted) && beforeAs) {
            names.push_back(name.text);
        } else if (name.kind == Kind::Word && beforeAs) {
            names.push_back(name.raw);
        }
    }
    return names;
}

}  // namespace ledgrix::testing
