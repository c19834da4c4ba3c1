// File chooser filters in the toolkit's text form: pairs of display text and
// file pattern, each part ended by a vertical bar, the list closed by one
// more bar:
//
//   "Tab Separated Files (*.tab)|(*.tab)|Log Files (*.log)|(*.log)||"
//
// The dialog's filter texts write each pattern in parentheses, "(*.sql)".
// Taken literally that pattern would only match names that begin with "("
// and end with ".sql)", so a chooser would list nothing; the patterns are
// read without the enclosing parentheses. The display texts stay as written.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace ledgrix {

struct FileFilter {
    std::string display;                // shown to the user, unchanged
    std::vector<std::string> patterns;  // e.g. {"*.sql"}; several separated by ';'
};

// Splits a filter text into its entries. A display text without a pattern
// part (a malformed tail) is dropped.
std::vector<FileFilter> parseFileFilter(std::string_view text);

}  // namespace ledgrix
