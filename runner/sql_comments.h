// Telling an SQL text that holds no statement, and cutting a text into the
// texts of its statements.
#pragma once

#include <string_view>
#include <vector>

namespace ledgrix {

// True when text holds nothing but white space, SQL comments and empty
// statements (a lone ';').
bool onlySpaceAndComments(std::string_view text);

// The statements of text, each with its closing ';' and what comes before
// it (white space, comments, empty statements), as SQLite cuts a text when
// it prepares one statement after another: cut at every ';' outside quotes
// ('...', "...", `...` and dollar-quoted $tag$...$tag$ texts) and comments;
// what follows the last statement, holding none, is left out. For a record of what ran:
// an engine that runs a whole text and numbers its statements can name each
// one by this list when the counts agree.
std::vector<std::string_view> statementTexts(std::string_view text);

}  // namespace ledgrix
