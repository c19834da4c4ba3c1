/*
 * Splits a bar-separated filter text into pairs of display text and pattern part. Each pattern
 * part then loses its outer spaces and one pair of enclosing parentheses, and is split at
 * semicolons.
 */
#include "app/file_filter.h"

namespace ledgrix {

namespace {

std::string trim(std::string_view text) {
    // Only spaces are trimmed, not tabs or newlines.
    const auto first = text.find_first_not_of(' ');
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(' ');
    return std::string(text.substr(first, last - first + 1));
}

// "(*.sql)" -> {"*.sql"}; "*.a;*.b" -> {"*.a", "*.b"}.
std::vector<std::string> readPatterns(std::string_view part) {
    std::string text = trim(part);
    // Only one outer pair is removed, so "((*.a))" keeps its inner pair.
    if (text.size() >= 2 && text.front() == '(' && text.back() == ')')
        text = trim(std::string_view(text).substr(1, text.size() - 2));
    std::vector<std::string> patterns;
    std::size_t start = 0;
    while (start <= text.size()) {
        const auto end = text.find(';', start);
        const std::string pattern =
            trim(std::string_view(text).substr(start, end == std::string::npos ? std::string::npos : end - start));
        // Empty entries, from ";;" or a trailing ";", are dropped.
        if (!pattern.empty()) patterns.push_back(pattern);
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return patterns;
}

}  // namespace

std::vector<FileFilter> parseFileFilter(std::string_view text) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    // A trailing bar adds no empty part, so "A|(*.a)||" gives the parts "A", "(*.a)" and "".
    while (start < text.size()) {
        const auto bar = text.find('|', start);
        if (bar == std::string_view::npos) {
            parts.push_back(text.substr(start));
            break;
        }
        parts.push_back(text.substr(start, bar - start));
        start = bar + 1;
    }
    std::vector<FileFilter> filters;
    for (std::size_t i = 0; i + 1 < parts.size(); i += 2) {
        // An empty display text ends the list, so nothing after "||" is read.
        if (parts[i].empty()) break;  // the closing "||"
        filters.push_back({std::string(parts[i]), readPatterns(parts[i + 1])});
    }
    return filters;
}

}  // namespace ledgrix
