/*
 * Finds the files a DuckDB SQL text would write. A lexer turns the text into tokens, skipping
 * comments and reading quoted strings, identifiers and dollar-quoted bodies. duckDbWrittenFiles
 * then cuts the token list at each ';', and findWriters looks at each statement's leading verb.
 * COPY ... TO, EXPORT DATABASE, ATTACH and three output-file settings each add a WrittenFile: a
 * description, the path, and whether it is a directory. COPY and ATTACH also add the temporary or
 * ".wal" file written beside their target.
 */
#include "runner/duckdb_writes.h"

#include <cctype>

namespace ledgrix {
namespace {

// End is a ';' and separates statements; Open and Close track parenthesis depth; Other is any
// other single byte.
enum class Kind { Word, String, Identifier, Parameter, Open, Close, End, Other };

struct Token {
    Kind kind;
    std::string text;  // a word in capitals; a string or identifier as DuckDB reads it
    std::string raw;   // a word as written (DuckDB keeps its case in a file name)
};

bool isWordByte(unsigned char c) { return std::isalnum(c) || c == '_' || c >= 0x80; }

class Lexer {
public:
    explicit Lexer(std::string_view text) : text_(text) {}

    std::vector<Token> tokens() {
        std::vector<Token> out;
        while (at_ < text_.size()) {
            const unsigned char c = static_cast<unsigned char>(text_[at_]);
            if (std::isspace(c)) {
                ++at_;
            } else if (startsWith("--")) {
                const std::size_t end = text_.find('\n', at_);
                at_ = end == std::string_view::npos ? text_.size() : end + 1;
            } else if (startsWith("/*")) {
                skipBlockComment();
            } else if (c == '\'') {
                out.push_back({Kind::String, quoted('\'', false), {}});
            } else if ((c == 'E' || c == 'e') && at_ + 1 < text_.size() && text_[at_ + 1] == '\'') {
                // The E is stepped over so quoted starts on the quote and reads backslash escapes.
                ++at_;
                out.push_back({Kind::String, quoted('\'', true), {}});
            } else if (c == '"') {
                out.push_back({Kind::Identifier, quoted('"', false), {}});
            } else if (c == '$') {
                out.push_back(dollar());
            } else if (c == '?') {
                ++at_;
                out.push_back({Kind::Parameter, "?", {}});
            } else if (isWordByte(c)) {
                // A word is kept upper-cased for keyword matching and also as written in raw,
                // because a bare word may name a file.
                std::string word;
                const std::size_t start = at_;
                while (at_ < text_.size() && isWordByte(static_cast<unsigned char>(text_[at_]))) {
                    word.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(text_[at_]))));
                    ++at_;
                }
                out.push_back({Kind::Word, word, std::string(text_.substr(start, at_ - start))});
            } else {
                ++at_;
                const Kind kind = c == '(' ? Kind::Open : c == ')' ? Kind::Close : c == ';' ? Kind::End : Kind::Other;
                out.push_back({kind, std::string(1, static_cast<char>(c)), {}});
            }
        }
        return out;
    }

private:
    bool startsWith(std::string_view prefix) const { return text_.substr(at_, prefix.size()) == prefix; }

    void skipBlockComment() {
        int depth = 0;
        while (at_ < text_.size()) {
            if (startsWith("/*")) {
                ++depth;
                at_ += 2;
            } else if (startsWith("*/")) {
                at_ += 2;
                if (--depth == 0) return;
            } else {
                ++at_;
            }
        }
    }

    // A quoted text from the opening quote at at_; a doubled quote is one,
    // and with escapes a backslash takes the next character.
    std::string quoted(char quote, bool escapes) {
        std::string out;
        // at_ starts on the opening quote; an unterminated text returns what was read up to the
        // end.
        for (++at_; at_ < text_.size(); ++at_) {
            const char c = text_[at_];
            if (escapes && c == '\\' && at_ + 1 < text_.size()) {
                const char next = text_[++at_];
                switch (next) {
                    case 'b': out.push_back('\b'); break;
                    case 'f': out.push_back('\f'); break;
                    case 'n': out.push_back('\n'); break;
                    case 'r': out.push_back('\r'); break;
                    case 't': out.push_back('\t'); break;
                    // Any other escaped character stands for itself, so a backslash before a quote
                    // gives a quote.
                    default: out.push_back(next); break;
                }
            } else if (c == quote) {
                if (at_ + 1 < text_.size() && text_[at_ + 1] == quote) {
                    out.push_back(quote);
                    ++at_;
                } else {
                    ++at_;
                    return out;
                }
            } else {
                out.push_back(c);
            }
        }
        return out;
    }

    // $tag$...$tag$ (the tag may be empty), or a parameter $1 / $name.
    Token dollar() {
        // When the byte after '$' is a digit the tag scan never advances, so "$1" becomes a
        // parameter; "$$" (end is at_ + 1) and "$tag$" open a dollar-quoted string.
        std::size_t end = at_ + 1;
        while (end < text_.size() && isWordByte(static_cast<unsigned char>(text_[end])) &&
               !std::isdigit(static_cast<unsigned char>(text_[at_ + 1]))) {
            ++end;
        }
        if (end < text_.size() && text_[end] == '$') {
            const std::string_view tag = text_.substr(at_, end - at_ + 1);
            // The body runs to the next copy of the whole tag, or to the end of the text when
            // there is none: "$x$ab$x$" gives the string "ab".
            const std::size_t close = text_.find(tag, end + 1);
            const std::size_t stop = close == std::string_view::npos ? text_.size() : close;
            Token token{Kind::String, std::string(text_.substr(end + 1, stop - end - 1)), {}};
            at_ = close == std::string_view::npos ? text_.size() : close + tag.size();
            return token;
        }
        // A parameter: at_ moves past the '$' and its name or number, so "$12" and "$name" each
        // give one Parameter token.
        at_ = std::max(end, at_ + 1);
        while (at_ < text_.size() && isWordByte(static_cast<unsigned char>(text_[at_]))) ++at_;
        return {Kind::Parameter, "$", {}};
    }

    std::string_view text_;
    std::size_t at_ = 0;
};

bool isWord(const Token& token, const char* word) { return token.kind == Kind::Word && token.text == word; }

// A literal naming a file: a string of any form or an identifier.
bool namesFile(const Token& token) {
    // A bare Word counts too; fileName then gives its raw spelling rather than the upper-cased
    // text.
    return token.kind == Kind::String || token.kind == Kind::Identifier || token.kind == Kind::Word;
}

// The file a literal names.
const std::string& fileName(const Token& token) { return token.kind == Kind::Word ? token.raw : token.text; }

// Strips one leading "duckdb:" or "sqlite:", so "sqlite:a.db" gives "a.db".
std::string withoutEnginePrefix(const std::string& path) {
    for (const char* prefix : {"duckdb:", "sqlite:"}) {
        const std::string_view p(prefix);
        if (path.compare(0, p.size(), p) == 0) return path.substr(p.size());
    }
    return path;
}

// The writers of one statement, tokens [begin, end).
void findWriters(const std::vector<Token>& tokens, std::size_t begin, std::size_t end,
                 std::vector<WrittenFile>& found) {
    // For PREPARE name AS statement, the prepared statement is searched; with no AS, begin passes
    // end and nothing is found.
    if (begin < end && isWord(tokens[begin], "PREPARE")) {
        std::size_t as = begin + 1;
        while (as < end && !isWord(tokens[as], "AS")) ++as;
        begin = as + 1;
    }
    if (begin >= end || tokens[begin].kind != Kind::Word) return;
    const std::string& verb = tokens[begin].text;
    auto at = [&](std::size_t k) -> const Token* { return k < end ? &tokens[k] : nullptr; };
    if (verb == "COPY") {
        // COPY FROM DATABASE adds nothing.
        if (at(begin + 1) && isWord(*at(begin + 1), "FROM") && at(begin + 2) && isWord(*at(begin + 2), "DATABASE")) {
            return;
        }
        // TO counts only at parenthesis depth 0, so one inside a parenthesised query or option
        // list is passed over, and only the first TO at depth 0 is used.
        int depth = 0;
        for (std::size_t k = begin + 1; k < end; ++k) {
            if (tokens[k].kind == Kind::Open) ++depth;
            if (tokens[k].kind == Kind::Close) --depth;
            if (depth == 0 && isWord(tokens[k], "TO")) {
                if (const Token* target = at(k + 1); target != nullptr && namesFile(*target)) {
                    const std::string& path = fileName(*target);
                    found.push_back({"COPY target", path, false});
                    // Over an existing file DuckDB writes tmp_NAME beside it
                    // first, then renames it to NAME.
                    const std::size_t slash = path.find_last_of('/');
                    // "out/a.csv" gives "out/tmp_a.csv"; "a.csv" gives "tmp_a.csv".
                    const std::string temporary = slash == std::string::npos
                                                      ? "tmp_" + path
                                                      : path.substr(0, slash + 1) + "tmp_" + path.substr(slash + 1);
                    found.push_back({"temporary file of the COPY target", temporary, false});
                }
                return;
            }
        }
    } else if (verb == "EXPORT") {
        // The first string token is the directory; an opening parenthesis before any string ends
        // the search with nothing found.
        for (std::size_t k = begin + 1; k < end; ++k) {
            if (tokens[k].kind == Kind::String) {
                found.push_back({"EXPORT DATABASE directory", tokens[k].text, true});
                return;
            }
            if (tokens[k].kind == Kind::Open) return;
        }
    } else if (verb == "ATTACH") {
        std::size_t k = begin + 1;
        // ATTACH [DATABASE] [IF NOT EXISTS] path: the optional words are stepped over to reach the
        // path token.
        if (at(k) && isWord(*at(k), "DATABASE")) ++k;
        if (at(k) && isWord(*at(k), "IF") && at(k + 1) && isWord(*at(k + 1), "NOT") && at(k + 2) &&
            isWord(*at(k + 2), "EXISTS")) {
            k += 3;
        }
        if (const Token* target = at(k); target != nullptr && namesFile(*target)) {
            const std::string path = withoutEnginePrefix(fileName(*target));
            found.push_back({"ATTACH target", path, false});
            // The write-ahead file is listed as the path with ".wal" appended.
            found.push_back({"write-ahead log of the ATTACH target", path + ".wal", false});
        }
    } else if (verb == "SET" || verb == "PRAGMA") {
        std::size_t k = begin + 1;
        if (at(k) && (isWord(*at(k), "GLOBAL") || isWord(*at(k), "SESSION") || isWord(*at(k), "LOCAL"))) ++k;
        const Token* name = at(k);
        if (name == nullptr || !(name->kind == Kind::Word || name->kind == Kind::Identifier)) return;
        std::string setting;
        // Upper-cased again because an Identifier keeps its written case, while a Word is already
        // in capitals.
        for (const char c : name->text) setting.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
        if (setting != "PROFILING_OUTPUT" && setting != "PROFILE_OUTPUT" && setting != "LOG_QUERY_PATH") return;
        for (std::size_t v = k + 1; v < end; ++v) {
            if (tokens[v].kind == Kind::String) {
                std::string lower;
                for (const char c : setting) lower.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
                found.push_back({"file of the setting " + lower, tokens[v].text, false});
                return;
            }
        }
    }
}

}  // namespace

std::vector<WrittenFile> duckDbWrittenFiles(std::string_view text) {
    const std::vector<Token> tokens = Lexer(text).tokens();
    std::vector<WrittenFile> found;
    std::size_t begin = 0;
    // k runs one past the last token, so a final statement without ';' is searched too; an empty
    // statement such as ";;" gives begin == end and adds nothing.
    for (std::size_t k = 0; k <= tokens.size(); ++k) {
        if (k == tokens.size() || tokens[k].kind == Kind::End) {
            findWriters(tokens, begin, k, found);
            begin = k + 1;
        }
    }
    return found;
}

}  // namespace ledgrix
