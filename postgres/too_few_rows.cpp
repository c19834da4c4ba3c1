/*
 * Recognises the too-few-rows texts of classic aggregates: a bare "N/A", "N/A " followed by digits
 * only, or "<name> requires at least <n> row" or "rows" with a non-empty name and an all-digit
 * count.
 */
#include "postgres/too_few_rows.h"

#include <algorithm>
#include <cctype>

namespace ledgrix::postgres_adapter {
namespace {

bool allDigits(std::string_view text) {
    return !text.empty() && std::ranges::all_of(text, [](char c) { return std::isdigit(static_cast<unsigned char>(c)); });
}

}  // namespace

bool saysTooFewRows(std::string_view text) {
    if (text == "N/A") return true;
    if (text.starts_with("N/A ")) return allDigits(text.substr(4));
    // "<name> requires at least <n> row" or "... rows"
    const std::size_t at = text.find(" requires at least ");
    if (at == std::string_view::npos || at == 0) return false;
    // 19 is the length of " requires at least ", so rest starts at the count.
    std::string_view rest = text.substr(at + 19);
    const std::size_t space = rest.find(' ');
    if (space == std::string_view::npos || !allDigits(rest.substr(0, space))) return false;
    rest = rest.substr(space + 1);
    return rest == "row" || rest == "rows";
}

}  // namespace ledgrix::postgres_adapter
