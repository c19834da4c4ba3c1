// Telling an SQL text that holds no statement.
#pragma once

#include <string_view>

namespace ledgrix {

// True when text holds nothing but white space, SQL comments and empty
// statements (a lone ';').
bool onlySpaceAndComments(std::string_view text);

}  // namespace ledgrix
