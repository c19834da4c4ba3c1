/*
 * Turns a report's rows, its digit table and its SQL text into what a chart needs: which columns
 * hold numbers, which digit test a table shows, a capped axis top when one bar spikes, a title
 * naming the data source, whether a column numbers things, and the ticks and labels of a value
 * axis. The functions share no state. The title path blanks comments and string contents first. It
 * then finds keywords as whole words in the upper-cased result, and copies the text itself out of
 * the original SQL, which has the same length. Empty and "(null)" cells are passed over wherever
 * cells are read.
 */
#include "app/chart_data.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <string>
#include <limits>
#include <numeric>

#include "app/report_reader.h"

namespace ledgrix {

namespace {

// How the runner writes SQL NULL.
constexpr const char* kNullText = "(null)";

std::string lower(std::string text) {
    // Bytes go through unsigned char, so bytes above 127 never reach tolower as negative values.
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

std::optional<long long> wholeNumber(const std::string& text) {
    long long value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Only text that from_chars consumes entirely is a number: "12a", " 12", "+12" and values
    // beyond long long give nothing, while "-12" is read.
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

}  // namespace

std::vector<int> numericColumns(const std::vector<std::string>& header, const ReportRows& rows) {
    std::vector<int> columns;
    for (std::size_t c = 0; c < header.size(); ++c) {
        bool any = false, all = true;
        for (const auto& row : rows) {
            // A cell missing from a short row, an empty cell or NULL counts neither for nor
            // against the column.
            if (c >= row.size() || row[c].empty() || row[c] == kNullText) continue;
            if (isNumberText(row[c]))
                any = true;
            else
                all = false;
        }
        // A column of only empty or NULL cells, or one beyond every row's end, has no number and
        // is left out.
        if (any && all) columns.push_back(static_cast<int>(c));
    }
    return columns;
}


std::string digitTestName(const DigitTable& table) {
    const auto& d = table.digits;
    if (d.empty()) return "";
    // The digits must be exactly count consecutive whole numbers from first, in order, each width
    // characters long, so L2 needs "00".."99" and a table of "0".."99" fails at "0".
    const auto is = [&](std::size_t count, long long first, std::size_t width) {
        if (d.size() != count) return false;
        for (std::size_t i = 0; i < d.size(); ++i) {
            const auto value = wholeNumber(d[i]);
            if (!value || *value != first + static_cast<long long>(i)) return false;
            if (width != 0 && d[i].size() != width) return false;
        }
        return true;
    };
    if (is(9, 1, 1)) return "F1";
    if (is(90, 10, 2)) return "F2";
    if (is(900, 100, 3)) return "F3";
    if (is(10, 0, 1)) return "SD";
    if (is(100, 0, 2)) return "L2";
    return "";
}

std::optional<double> spikeAxisTop(const DigitTable& table, double ratio) {
    // Fewer than two shares leave no other bar to compare with.
    if (table.share.size() < 2) return std::nullopt;
    const auto highest = std::max_element(table.share.begin(), table.share.end());
    double others = 0;
    for (std::size_t i = 0; i < table.share.size(); ++i) {
        // The highest share is skipped by position, so a tie for highest still counts its twin
        // among the others; every expected share counts, including the one under the highest bar.
        if (table.share.begin() + static_cast<std::ptrdiff_t>(i) != highest) others = std::max(others, table.share[i]);
        if (i < table.expected.size()) others = std::max(others, table.expected[i]);
    }
    // Zero or NaN others give no cap. Example: shares {0.6, 0.1, 0.05}, largest expected 0.3,
    // ratio 1.5: others is 0.3, and 0.6 > 0.45, so the axis ends at 0.42.
    if (!(others > 0) || !(*highest > others * ratio)) return std::nullopt;
    return others * 1.4;
}

namespace {

// The SQL text with comments blanked and string contents replaced by
// spaces, so that keywords are found only where they are keywords.
std::string sqlSkeleton(const std::string& sql) {
    // The copy keeps the original's length, so any position found in it also indexes the original
    // SQL.
    std::string out = sql;
    std::size_t i = 0;
    while (i < out.size()) {
        const char c = out[i];
        // The newline itself stays, so the comment still ends the line.
        if (c == '-' && i + 1 < out.size() && out[i + 1] == '-') {
            while (i < out.size() && out[i] != '\n') out[i++] = ' ';
        } else if (c == '/' && i + 1 < out.size() && out[i + 1] == '*') {
            // An unclosed block comment blanks the rest of the text.
            const std::size_t end = out.find("*/", i + 2);
            const std::size_t stop = end == std::string::npos ? out.size() : end + 2;
            for (; i < stop; ++i) out[i] = ' ';
        } else if (c == '\'') {
            ++i;
            // The scan stops only at a quote that is not doubled; a doubled quote is blanked in
            // one step as an escaped quote, so 'it''s' becomes a quote, six spaces and a quote.
            while (i < out.size() && !(out[i] == '\'' && (i + 1 >= out.size() || out[i + 1] != '\''))) {
                if (out[i] == '\'') out[i++] = ' ';  // a doubled quote inside
                out[i++] = ' ';
            }
            // Steps past the closing quote; for an unclosed literal i passes the end and the outer
            // loop stops.
            ++i;
        } else {
            ++i;
        }
    }
    return out;
}

// Quotes and dots count as word characters, so a quoted or dotted name is read as one word and a
// keyword inside it is not found.
bool wordChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '"' || c == '.'; }

// The position of the keyword (upper-case) as a whole word at or after from.
std::size_t findKeyword(const std::string& upper, const std::string& keyword, std::size_t from) {
    // A match inside a longer word moves the search on by one character.
    for (std::size_t at = upper.find(keyword, from); at != std::string::npos; at = upper.find(keyword, at + 1)) {
        const bool before = at == 0 || !wordChar(upper[at - 1]);
        const bool after = at + keyword.size() >= upper.size() || !wordChar(upper[at + keyword.size()]);
        if (before && after) return at;
    }
    return std::string::npos;
}

std::string collapsedSpaces(const std::string& text) {
    std::string out;
    for (char c : text) {
        const bool space = std::isspace(static_cast<unsigned char>(c)) != 0;
        // Leading whitespace and every space after the first in a run are skipped: "a \n  b "
        // gives "a b".
        if (space && (out.empty() || out.back() == ' ')) continue;
        out += space ? ' ' : c;
    }
    while (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
}

}  // namespace

std::string dataSourceText(const std::string& database, const std::string& sql) {
    // Only the part after the last slash is kept; an empty database leaves no prefix.
    const std::size_t slash = database.find_last_of('/');
    std::string text = slash == std::string::npos ? database : database.substr(slash + 1);
    const std::string skeleton = sqlSkeleton(sql);
    // Keywords are sought in the upper-cased skeleton, but the name and clause are copied from sql
    // at the same positions, keeping their case and literals.
    std::string upper = skeleton;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // The last FROM followed by a plain table name.
    std::size_t table = std::string::npos, tableEnd = 0;
    // Every FROM is tried and the last one followed by a word wins; a FROM followed by "(" has no
    // name and is passed over.
    for (std::size_t at = findKeyword(upper, "FROM", 0); at != std::string::npos;
         at = findKeyword(upper, "FROM", at + 4)) {
        std::size_t start = at + 4;
        while (start < upper.size() && std::isspace(static_cast<unsigned char>(upper[start]))) ++start;
        std::size_t end = start;
        while (end < upper.size() && wordChar(upper[end])) ++end;
        if (end > start) {
            table = start;
            tableEnd = end;
        }
    }
    // With no FROM followed by a name, the file name alone is returned, which may be empty.
    if (table == std::string::npos) return text;
    // Example: "/data/ledger.db" with "SELECT * FROM journal" gives "ledger.db: journal".
    text += (text.empty() ? "" : ": ") + sql.substr(table, tableEnd - table);
    // Its WHERE clause, when the next clause is one: up to the end of the
    // statement, of the enclosing parentheses, or the next clause.
    std::size_t at = tableEnd;
    while (at < upper.size() && std::isspace(static_cast<unsigned char>(upper[at]))) ++at;
    // An alias ("journal AS j", "journal j") may stand between.
    for (const char* skip : {"AS"})
        if (findKeyword(upper, skip, at) == at) at += 2;
    while (at < upper.size() && std::isspace(static_cast<unsigned char>(upper[at]))) ++at;
    // A word after the table that is not WHERE is taken as an alias and stepped over.
    if (at < upper.size() && wordChar(upper[at]) && findKeyword(upper, "WHERE", at) != at) {
        while (at < upper.size() && wordChar(upper[at])) ++at;
        while (at < upper.size() && std::isspace(static_cast<unsigned char>(upper[at]))) ++at;
    }
    // Anything but WHERE at this point ends the title at the table name.
    if (findKeyword(upper, "WHERE", at) != at) return text;
    // The clause text starts at WHERE itself; the scan starts after its five letters.
    std::size_t end = at + 5;
    int depth = 0;
    for (; end < upper.size(); ++end) {
        const char c = upper[end];
        if (c == '(') ++depth;
        // depth-- compares before it decrements, so only a ")" with none open inside the clause
        // ends it, closing a subquery.
        if (c == ')' && depth-- == 0) break;
        if (c == ';' && depth == 0) break;
        // Clause keywords are checked only where a word starts at depth 0, so a GROUP inside
        // parentheses does not end the clause.
        if (depth == 0 && wordChar(c) && (end == 0 || !wordChar(upper[end - 1]))) {
            bool clause = false;
            for (const char* next : {"GROUP", "ORDER", "LIMIT", "HAVING", "WINDOW", "UNION", "EXCEPT", "INTERSECT"})
                clause = clause || findKeyword(upper, next, end) == end;
            if (clause) break;
        }
    }
    // Whitespace runs in the clause, including any inside string literals, become single spaces.
    return text + " " + collapsedSpaces(sql.substr(at, end - at));
}

bool identifierColumn(const std::string& name, const ReportRows& rows, int column) {
    // The name tests use the lower-cased name, except the "Id" test, which needs the original
    // case.
    const std::string n = lower(name);
    const auto endsWith = [&](const char* tail) {
        const std::size_t size = std::char_traits<char>::length(tail);
        return n.size() >= size && n.compare(n.size() - size, size, tail) == 0;
    };
    for (const char* whole : {"id", "code", "account", "key", "number", "no", "nr", "rowid"})
        if (n == whole) return true;
    for (const char* tail : {"_id", "_code", "_no", "_nr", "_key", "_number", "_account"})
        if (endsWith(tail) && n.size() > std::char_traits<char>::length(tail)) return true;
    // "vendorId", but not "paid" or "valid".
    if (name.size() > 2 && name.compare(name.size() - 2, 2, "Id") == 0) return true;
    // Any name starting with "account", such as "accounts", counts.
    if (n.rfind("account", 0) == 0) return true;
    // Whole numbers, each different: numbering, not measuring.
    std::vector<long long> values;
    for (const auto& row : rows) {
        // A negative column, or one past a row's end, skips that row rather than failing.
        if (column < 0 || static_cast<std::size_t>(column) >= row.size()) continue;
        const std::string& cell = row[static_cast<std::size_t>(column)];
        if (cell.empty() || cell == kNullText) continue;
        const auto value = wholeNumber(cell);
        // A single cell that is not a whole number, such as "12.5", rules the column out.
        if (!value) return false;
        values.push_back(*value);
    }
    // Fewer than three whole numbers do not show numbering.
    if (values.size() < 3) return false;
    std::sort(values.begin(), values.end());
    // After sorting, equal neighbours mean a repeat: {3, 1, 2} counts, {1, 2, 2} does not.
    return std::adjacent_find(values.begin(), values.end()) == values.end();
}

std::string axisNumberText(double value, double step, double largest) {
    // NaN or infinity gives an empty label.
    if (!std::isfinite(value)) return "";
    // Values within a billionth of a step of zero print as "0", hiding residue left by summing
    // steps.
    if (value == 0 || std::fabs(value) < std::fabs(step) * 1e-9) return "0";
    // Decimals enough to tell the ticks apart.
    const auto decimalsFor = [](double s) {
        int decimals = 0;
        s = std::fabs(s);
        // The step is multiplied by ten until it is whole to one part in a million, at most nine
        // times: step 0.25 gives 2 decimals, step 5 gives none.
        while (decimals < 9 && s > 0 && std::fabs(s - std::round(s)) > s * 1e-6) {
            s *= 10;
            ++decimals;
        }
        return decimals;
    };
    // The value itself counts towards largest, so a value above the stated largest still picks its
    // unit.
    largest = std::max(std::fabs(largest), std::fabs(value));
    if (largest >= 1e8) {
        const bool giga = largest >= 1e9;
        const double scale = giga ? 1e9 : 1e6;
        char text[64];
        // Example: largest 2.5e8 uses M, and value 2e8 with step 5e7 (50 in millions, no decimals)
        // gives "200 M".
        std::snprintf(text, sizeof text, "%.*f %s", decimalsFor(step / scale), value / scale, giga ? "G" : "M");
        return text;
    }
    char digits[64];
    // The magnitude is printed and the sign added after grouping, so the commas count digits only.
    std::snprintf(digits, sizeof digits, "%.*f", decimalsFor(step), std::fabs(value));
    std::string whole = digits, fraction;
    if (const auto point = whole.find('.'); point != std::string::npos) {
        fraction = whole.substr(point);
        whole.resize(point);
    }
    std::string grouped;
    for (std::size_t i = 0; i < whole.size(); ++i) {
        // A comma goes before each digit that has a multiple of three digits after it: "1234567"
        // gives "1,234,567".
        if (i > 0 && (whole.size() - i) % 3 == 0) grouped += ',';
        grouped += whole[i];
    }
    // The minus is dropped when the printed text is all zeros, so -0.001 at step 1 reads "0", not
    // "-0".
    const bool negative = value < 0 && (grouped != "0" || fraction.find_first_not_of(".0") != std::string::npos);
    return (negative ? "-" : "") + grouped + fraction;
}

AxisTicks niceTicks(double low, double high, int maxTicks) {
    // Non-finite bounds fall back to [0, 1], and reversed bounds are swapped.
    if (!std::isfinite(low) || !std::isfinite(high)) low = 0, high = 1;
    if (high < low) std::swap(low, high);
    // A range of zero width is widened: 0 becomes [0, 1], and 50 becomes [50, 55].
    if (high == low) high = low + (low == 0 ? 1 : std::fabs(low) * 0.1);
    maxTicks = std::max(1, maxTicks);
    const double rough = (high - low) / maxTicks;
    // power is the power of ten at or below the rough step; the first of 1, 2, 5 and 10 times it
    // that reaches the rough step, allowing for rounding, is the step.
    const double power = std::pow(10.0, std::floor(std::log10(rough)));
    double step = power * 10;
    // Example: [0, 730] with 5 ticks gives rough 146, power 100 and step 200, so first 0 and last
    // 800.
    for (double factor : {1.0, 2.0, 5.0, 10.0}) {
        if (power * factor >= rough * (1 - 1e-9)) {
            step = power * factor;
            break;
        }
    }
    AxisTicks ticks;
    ticks.step = step;
    // The 1e-9 nudges keep a bound that is already a multiple, computed a hair off, from moving
    // out a whole step.
    ticks.first = std::floor(low / step + 1e-9) * step;
    ticks.last = std::ceil(high / step - 1e-9) * step;
    if (ticks.last <= ticks.first) ticks.last = ticks.first + step;
    return ticks;
}

}  // namespace ledgrix
