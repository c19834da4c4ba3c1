/*
 * Turns a DuckDB exception's what() into the wording DuckDB itself shows. exceptionText only
 * parses text whose first non-space character is '{'. FlatObjectReader then reads it as one flat
 * JSON object of string values. Any other shape (a nested value, a number, a bad escape, text
 * after the closing brace) makes read() return nothing, and the text is returned unchanged. When
 * both exception_type and exception_message are present, they are joined as "<type> Error:
 * <message>".
 */
#include "duckdb/exception_text.h"

#include <cstdint>
#include <map>
#include <new>
#include <optional>

namespace ledgrix::duckdb_adapter {
namespace {

// A reader of one flat JSON object whose values are strings (other values
// end the reading: the text is then not DuckDB's form).
class FlatObjectReader {
public:
    // Only a view is kept, so the text must outlive the reader; at_ is the single cursor every
    // helper advances.
    explicit FlatObjectReader(std::string_view text) : text_(text) {}

    // Expects {"k":"v", ...}, with whitespace allowed between any two tokens. A key given twice
    // keeps its last value because the assignment overwrites, and {} yields an empty map.
    std::optional<std::map<std::string, std::string>> read() {
        std::map<std::string, std::string> fields;
        skipSpace();
        if (!take('{')) return std::nullopt;
        skipSpace();
        if (take('}')) return finished(fields);
        for (;;) {
            auto key = string();
            skipSpace();
            if (!key || !take(':')) return std::nullopt;
            skipSpace();
            auto value = string();
            if (!value) return std::nullopt;
            fields[*key] = *value;
            skipSpace();
            if (take('}')) return finished(fields);
            if (!take(',')) return std::nullopt;
            skipSpace();
        }
    }

private:
    // Succeeds only when nothing but whitespace follows the closing brace, so "{...} more" is not
    // taken as DuckDB's form.
    std::optional<std::map<std::string, std::string>> finished(std::map<std::string, std::string>& fields) {
        skipSpace();
        if (at_ != text_.size()) return std::nullopt;
        return std::move(fields);
    }
    void skipSpace() {
        while (at_ < text_.size() && (text_[at_] == ' ' || text_[at_] == '\n' || text_[at_] == '\t' || text_[at_] == '\r')) ++at_;
    }
    bool take(char c) {
        if (at_ >= text_.size() || text_[at_] != c) return false;
        ++at_;
        return true;
    }
    std::optional<std::uint32_t> hex4() {
        if (text_.size() - at_ < 4) return std::nullopt;
        std::uint32_t v = 0;
        for (int k = 0; k < 4; ++k) {
            const char c = text_[at_++];
            v <<= 4;
            if (c >= '0' && c <= '9') v |= static_cast<std::uint32_t>(c - '0');
            else if (c >= 'a' && c <= 'f') v |= static_cast<std::uint32_t>(c - 'a' + 10);
            else if (c >= 'A' && c <= 'F') v |= static_cast<std::uint32_t>(c - 'A' + 10);
            else return std::nullopt;
        }
        return v;
    }
    // Encodes one code point in one to four bytes; 0xE9, for example, becomes 0xC3 0xA9.
    static void appendUtf8(std::string& out, std::uint32_t cp) {
        if (cp < 0x80) {
            out += static_cast<char>(cp);
        } else if (cp < 0x800) {
            out += static_cast<char>(0xC0 | (cp >> 6));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            out += static_cast<char>(0xE0 | (cp >> 12));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (cp >> 18));
            out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        }
    }
    std::optional<std::string> string() {
        if (!take('"')) return std::nullopt;
        std::string out;
        while (at_ < text_.size()) {
            const char c = text_[at_++];
            if (c == '"') return out;
            if (c != '\\') {
                out += c;
                continue;
            }
            if (at_ >= text_.size()) return std::nullopt;
            switch (const char e = text_[at_++]) {
                case '"': case '\\': case '/': out += e; break;
                case 'b': out += '\b'; break;
                case 'f': out += '\f'; break;
                case 'n': out += '\n'; break;
                case 'r': out += '\r'; break;
                case 't': out += '\t'; break;
                case 'u': {
                    auto cp = hex4();
                    if (!cp) return std::nullopt;
                    if (*cp >= 0xD800 && *cp < 0xDC00 && take('\\') && take('u')) {
                        const auto low = hex4();
                        if (!low || *low < 0xDC00 || *low >= 0xE000) return std::nullopt;
                        *cp = 0x10000 + ((*cp - 0xD800) << 10) + (*low - 0xDC00);
                    }
                    appendUtf8(out, *cp);
                    break;
                }
                // Any escape letter outside JSON's set ends the reading.
                default: return std::nullopt;
            }
        }
        // Reached when the text ends before the closing quote.
        return std::nullopt;
    }

    std::string_view text_;
    std::size_t at_ = 0;
};

}  // namespace

std::string exceptionText(std::string_view what) {
    const auto start = what.find_first_not_of(" \t\r\n");
    // Blank text, or text that does not open with '{', is returned without parsing.
    if (start == std::string_view::npos || what[start] != '{') return std::string(what);
    const auto fields = FlatObjectReader(what).read();
    if (!fields) return std::string(what);
    const auto type = fields->find("exception_type");
    const auto message = fields->find("exception_message");
    if (type == fields->end() || message == fields->end()) return std::string(what);
    return type->second + " Error: " + message->second;
}

std::string exceptionText(const std::exception& e) {
    // A std::bad_alloc gets a fixed wording instead of its what() text.
    if (dynamic_cast<const std::bad_alloc*>(&e) != nullptr) return "out of memory";
    return exceptionText(std::string_view(e.what()));
}

}  // namespace ledgrix::duckdb_adapter
