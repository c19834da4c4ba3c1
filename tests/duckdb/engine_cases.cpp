/*
 * Loads SQL test cases from text files, runs them against SQLite and DuckDB, and compares what
 * each engine returns. readCaseTable splits a file into setup statements and named cases, each
 * with rows expected from both engines or from just one. querySqlite and DuckDbSession::query turn
 * engine output into rows of Cells. checkCase compares a result with the written expectations,
 * allowing a relative tolerance on numbers, while sameResult and sameResultWhereEnginesAgree
 * compare two results exactly. A DuckDbSession owns one in-memory database and its connection, and
 * can register the duckdb_adapter functions when it is built.
 */
#include "tests/duckdb/engine_cases.h"

#include <algorithm>
#include <bit>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sqlite3.h>
#include <sstream>
#include <stdexcept>

#include "duckdb.h"
#include "duckdb/register_functions.h"

namespace ledgrix::testing {

// Used by describe and by failure messages; %.17g prints enough digits to round-trip a double, so
// 0.1 prints as 0.10000000000000001.
std::string Cell::str() const {
    switch (kind) {
        case Kind::Null: return "NULL";
        case Kind::Integer: return std::to_string(integer);
        case Kind::Real: {
            char text[32];
            std::snprintf(text, sizeof text, "%.17g", real);
            return text;
        }
        case Kind::Text: return text;
    }
    return "";
}

namespace {

// The tolerance is relative to the larger magnitude, so any nonzero value fails against 0.0; the
// exact test first lets equal infinities pass, while NaN never matches anything.
bool closeEnough(double a, double b) {
    return a == b || std::fabs(a - b) <= kRealTolerance * std::max(std::fabs(a), std::fabs(b));
}

// Texts equal but for numbers that are closeEnough (the figures inside
// benford_test's JSON).
bool textsMatch(const std::string& actual, const std::string& expected) {
    // The two indices move separately because numbers of different length can match, such as
    // 0.30000000000000004 against 0.3.
    std::size_t i = 0, j = 0;
    // A minus sign counts as a number start only when a digit follows, so a lone "-" is compared
    // as an ordinary character.
    auto isNumberStart = [](const std::string& s, std::size_t k) {
        return std::isdigit(static_cast<unsigned char>(s[k])) ||
               (s[k] == '-' && k + 1 < s.size() && std::isdigit(static_cast<unsigned char>(s[k + 1])));
    };
    while (i < actual.size() && j < expected.size()) {
        if (isNumberStart(actual, i) && isNumberStart(expected, j)) {
            char* endA = nullptr;
            char* endE = nullptr;
            // strtod reads the longest number it can, exponent included, and the end pointers mark
            // where character comparison resumes.
            const double a = std::strtod(actual.c_str() + i, &endA);
            const double e = std::strtod(expected.c_str() + j, &endE);
            if (!closeEnough(a, e)) return false;
            i = static_cast<std::size_t>(endA - actual.c_str());
            j = static_cast<std::size_t>(endE - expected.c_str());
        } else if (actual[i++] != expected[j++]) {
            return false;
        }
    }
    // Both strings must be used up, so extra trailing text on either side fails.
    return i == actual.size() && j == expected.size();
}

}  // namespace

// Compares a cell with the cell text from a case file; integers must match their exact decimal
// form, so "5.0" does not match integer 5.
bool Cell::matches(const std::string& expected) const {
    switch (kind) {
        case Kind::Null: return expected == "NULL";
        case Kind::Integer: return expected == std::to_string(integer);
        case Kind::Real: {
            char* end = nullptr;
            const double v = std::strtod(expected.c_str(), &end);
            // The whole expected text must parse as a number, so "" and "1.5x" are rejected.
            return !expected.empty() && *end == '\0' && closeEnough(v, real);
        }
        // An exact match is tried first, and then a match where embedded numbers may differ within
        // the tolerance.
        case Kind::Text: return expected == text || textsMatch(text, expected);
    }
    return false;
}

// Exact equality is used when two engines' results are compared; reals are compared by bit
// pattern, so a NaN equals an identical NaN while 0.0 and -0.0 differ.
bool operator==(const Cell& a, const Cell& b) {
    if (a.kind != b.kind) return false;
    switch (a.kind) {
        case Cell::Kind::Null: return true;
        case Cell::Kind::Integer: return a.integer == b.integer;
        case Cell::Kind::Real: return std::bit_cast<std::uint64_t>(a.real) == std::bit_cast<std::uint64_t>(b.real);
        case Cell::Kind::Text: return a.text == b.text;
    }
    return false;
}

// Lines starting "#" are skipped, "-- setup" and "-- case: name" open sections, "> " rows are
// expected from both engines, "sqlite> " and "duckdb> " rows from one engine, "! " gives an
// expected error substring, and other lines build statements ending in ";".
CaseTable readCaseTable(const std::string& path) {
    std::ifstream in(path);
    if (!in) throw std::runtime_error("cannot read " + path);
    CaseTable table;
    enum { None, Setup, Case } section = None;
    std::string statement;
    std::string line;
    while (std::getline(in, line)) {
        // Blank lines are dropped only between statements; inside an unfinished statement they are
        // kept as empty lines.
        if (line.starts_with("#") || (line.empty() && statement.empty())) continue;
        if (line == "-- setup") {
            section = Setup;
        } else if (line.starts_with("-- case: ")) {
            section = Case;
            // substr(9) removes the nine-character prefix "-- case: ".
            table.cases.push_back({line.substr(9), "", {}, std::nullopt});
        } else if (section == Case && (line.starts_with("> ") || line.starts_with("sqlite> ") ||
                                       line.starts_with("duckdb> "))) {
            // mark is 0 for a shared "> " row and 6 for both "sqlite> " and "duckdb> ", which is
            // how the row's owner is chosen below.
            const std::size_t mark = line.find("> ");
            std::vector<std::string> cells;
            std::stringstream row(line.substr(mark + 2));
            std::string cell;
            while (std::getline(row, cell, '\t')) cells.push_back(cell);
            EngineCase& c = table.cases.back();
            auto& rows = mark == 0 ? c.expectedRows : (line.starts_with("sqlite") ? c.sqliteRows : c.duckdbRows);
            rows.push_back(cells);
        } else if (section == Case && line.starts_with("! ")) {
            table.cases.back().expectedError = line.substr(2);
        } else if (section != None) {
            // Text outside any section is ignored, and if a case has several statements, only the
            // last one ending in ";" is kept.
            statement += (statement.empty() ? "" : "\n") + line;
            // A statement still unfinished at end of file is dropped.
            if (line.ends_with(";")) {
                if (section == Setup) {
                    table.setup.push_back(statement);
                } else {
                    table.cases.back().sql = statement;
                }
                statement.clear();
            }
        }
    }
    return table;
}

// Output uses the case file's own "> " and "! " syntax.
std::string describe(const QueryResult& result) {
    if (result.error) return "! " + *result.error + "\n";
    std::string text;
    for (const Row& row : result.rows) {
        text += "> ";
        for (std::size_t k = 0; k < row.size(); ++k) text += (k ? "\t" : "") + row[k].str();
        text += "\n";
    }
    return text;
}

// Returns nullopt when the case passes, or else a message; when an error is expected, only a
// substring of the error text is checked, and any rows are ignored.
std::optional<std::string> checkCase(const EngineCase& c, const QueryResult& result, EngineFamily family) {
    const auto& expectedRows = c.rowsFor(family);
    if (c.expectedError) {
        if (!result.error) return "no error; expected one containing: " + *c.expectedError;
        if (result.error->find(*c.expectedError) == std::string::npos) return "error: " + *result.error;
        return std::nullopt;
    }
    if (result.error) return "error: " + *result.error;
    // Row counts are checked first so the row indexing below stays in range.
    if (result.rows.size() != expectedRows.size()) {
        return "got " + std::to_string(result.rows.size()) + " rows:\n" + describe(result);
    }
    for (std::size_t r = 0; r < result.rows.size(); ++r) {
        const Row& row = result.rows[r];
        const auto& expected = expectedRows[r];
        if (row.size() != expected.size()) return "row " + std::to_string(r) + " has " + std::to_string(row.size()) + " cells";
        for (std::size_t k = 0; k < row.size(); ++k) {
            if (!row[k].matches(expected[k])) {
                return "row " + std::to_string(r) + " cell " + std::to_string(k) + " is " + row[k].str() + ", not " + expected[k] +
                       "\n" + describe(result);
            }
        }
    }
    return std::nullopt;
}

// Only whether an error happened is compared, not its text, so two different error messages count
// as the same result.
std::optional<std::string> sameResult(const QueryResult& expected, const QueryResult& actual) {
    if (expected.error.has_value() != actual.error.has_value() || expected.rows != actual.rows) {
        return "expected\n" + describe(expected) + "got\n" + describe(actual);
    }
    return std::nullopt;
}

std::optional<std::string> sameResultWhereEnginesAgree(const EngineCase& c, const QueryResult& expected,
                                                       const QueryResult& actual) {
    // For per-engine cases, a cell is skipped where the written SQLite and DuckDB values differ,
    // for example "1" against "1.0"; every other cell, including any past either written table,
    // must be exactly equal.
    if (!c.perEngine()) return sameResult(expected, actual);
    const auto unlike = [&] { return "expected\n" + describe(expected) + "got\n" + describe(actual); };
    if (expected.error.has_value() != actual.error.has_value() || expected.rows.size() != actual.rows.size()) {
        return unlike();
    }
    for (std::size_t r = 0; r < expected.rows.size(); ++r) {
        if (expected.rows[r].size() != actual.rows[r].size()) return unlike();
        for (std::size_t k = 0; k < expected.rows[r].size(); ++k) {
            const bool written = r < c.sqliteRows.size() && r < c.duckdbRows.size() &&
                                 k < c.sqliteRows[r].size() && k < c.duckdbRows[r].size();
            if (written && c.sqliteRows[r][k] != c.duckdbRows[r][k]) continue;
            if (!(expected.rows[r][k] == actual.rows[r][k])) return unlike();
        }
    }
    return std::nullopt;
}

// sqlite3_prepare_v2 compiles only the first statement in sql, and the tail is discarded; blobs
// take the default branch and are copied as text using their byte length.
QueryResult querySqlite(sqlite3* db, const std::string& sql) {
    QueryResult result;
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK) {
        result.error = sqlite3_errmsg(db);
        return result;
    }
    int rc;
    while ((rc = sqlite3_step(statement)) == SQLITE_ROW) {
        Row row;
        for (int k = 0; k < sqlite3_column_count(statement); ++k) {
            Cell cell;
            switch (sqlite3_column_type(statement, k)) {
                case SQLITE_INTEGER:
                    cell.kind = Cell::Kind::Integer;
                    cell.integer = sqlite3_column_int64(statement, k);
                    break;
                case SQLITE_FLOAT:
                    cell.kind = Cell::Kind::Real;
                    cell.real = sqlite3_column_double(statement, k);
                    break;
                // A NULL column leaves the cell as constructed by default.
                case SQLITE_NULL:
                    break;
                default:
                    cell.kind = Cell::Kind::Text;
                    cell.text.assign(reinterpret_cast<const char*>(sqlite3_column_text(statement, k)),
                                     static_cast<std::size_t>(sqlite3_column_bytes(statement, k)));
            }
            row.push_back(cell);
        }
        result.rows.push_back(row);
    }
    // A step failure keeps the rows already read and adds the error message.
    if (rc != SQLITE_DONE) result.error = sqlite3_errmsg(db);
    // The statement is finalized on both normal completion and step failure; a prepare failure
    // returns earlier with no statement to free.
    sqlite3_finalize(statement);
    return result;
}

// Each session opens a fresh ":memory:" database, so nothing carries over between sessions.
DuckDbSession::DuckDbSession(int threads, bool withLibrary, bool allowUnsignedExtensions) {
    duckdb_config config = nullptr;
    duckdb_create_config(&config);
    duckdb_set_config(config, "threads", std::to_string(threads).c_str());
    if (allowUnsignedExtensions) duckdb_set_config(config, "allow_unsigned_extensions", "true");
    char* error = nullptr;
    const duckdb_state opened = duckdb_open_ext(":memory:", &database_, config, &error);
    // The config is destroyed whether or not the open succeeded.
    duckdb_destroy_config(&config);
    if (opened == DuckDBError) {
        const std::string message = error ? error : "cannot open DuckDB";
        // The open error string belongs to the caller and is released with duckdb_free after being
        // copied into message.
        duckdb_free(error);
        throw std::runtime_error(message);
    }
    if (duckdb_connect(database_, &connection_) == DuckDBError) throw std::runtime_error("cannot connect");
    if (withLibrary) {
        // An engaged return value means registration failed, and its text becomes the exception
        // message.
        if (const auto failed = duckdb_adapter::registerLedgrixFunctions(connection_)) throw std::runtime_error(*failed);
    }
}

DuckDbSession::~DuckDbSession() {
    // The connection is closed before the database it belongs to.
    duckdb_disconnect(&connection_);
    duckdb_close(&database_);
}

QueryResult DuckDbSession::query(const std::string& sql) {
    QueryResult out;
    duckdb_result result;
    // The result is destroyed on the error path as well, after its message has been copied.
    if (duckdb_query(connection_, sql.c_str(), &result) == DuckDBError) {
        out.error = duckdb_result_error(&result);
        duckdb_destroy_result(&result);
        return out;
    }
    const idx_t columns = duckdb_column_count(&result);
    const idx_t rows = duckdb_row_count(&result);
    for (idx_t r = 0; r < rows; ++r) {
        Row row;
        for (idx_t k = 0; k < columns; ++k) {
            Cell cell;
            if (!duckdb_value_is_null(&result, k, r)) {
                // Signed integers up to BIGINT become Integer; FLOAT, DOUBLE and DECIMAL become
                // Real through a double, so a DECIMAL can lose digits; every other type, such as
                // unsigned integers, booleans and dates, is read back as text.
                switch (duckdb_column_type(&result, k)) {
                    case DUCKDB_TYPE_TINYINT:
                    case DUCKDB_TYPE_SMALLINT:
                    case DUCKDB_TYPE_INTEGER:
                    case DUCKDB_TYPE_BIGINT:
                        cell.kind = Cell::Kind::Integer;
                        cell.integer = duckdb_value_int64(&result, k, r);
                        break;
                    case DUCKDB_TYPE_FLOAT:
                    case DUCKDB_TYPE_DOUBLE:
                    case DUCKDB_TYPE_DECIMAL:
                        cell.kind = Cell::Kind::Real;
                        cell.real = duckdb_value_double(&result, k, r);
                        break;
                    default: {
                        cell.kind = Cell::Kind::Text;
                        char* text = duckdb_value_varchar(&result, k, r);
                        // The text is copied into the cell before the engine's buffer is freed.
                        cell.text = text;
                        duckdb_free(text);
                    }
                }
            }
            row.push_back(cell);
        }
        out.rows.push_back(row);
    }
    duckdb_destroy_result(&result);
    return out;
}

}  // namespace ledgrix::testing
