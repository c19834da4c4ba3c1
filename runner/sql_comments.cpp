#include "runner/sql_comments.h"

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

}  // namespace ledgrix
