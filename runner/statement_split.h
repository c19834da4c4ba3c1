// Splitting an SQL text into its statements where the engine cannot tell
// where each one lies in the text.
#pragma once

#include <string_view>
#include <vector>

namespace ledgrix {

// The statements of sql in order, each with its closing ';' (the last one
// may have none), split where SQLite's own sqlite3_complete finds a complete
// statement: a ';' inside a string, a quoted name, a comment or a trigger's
// body does not split. Pieces that hold only white space and comments are
// left out.
std::vector<std::string_view> splitStatements(std::string_view sql);

// True when text holds nothing but white space, SQL comments and empty
// statements (a lone ';').
bool onlySpaceAndComments(std::string_view text);

}  // namespace ledgrix
