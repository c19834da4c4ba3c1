// The shared table of SQL cases (tests/fixtures/engine_cases.sql) and the
// engines it runs on in the DuckDB tests: a SQLite database with the library
// and an embedded DuckDB database with the adapters, each giving rows of
// typed cells that compare bit for bit.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct sqlite3;
typedef struct _duckdb_connection* duckdb_connection;
typedef struct _duckdb_database* duckdb_database;

namespace ledgrix::testing {

// How far a REAL may lie from the case file's value, relative: the file
// holds one build's values, and another compiler or C library may round
// the last bits of log10 and its kin differently. Engines are compared
// with each other bit for bit (sameRows).
inline constexpr double kRealTolerance = 1e-13;

struct Cell {
    enum class Kind { Null, Integer, Real, Text } kind = Kind::Null;
    std::int64_t integer = 0;
    double real = 0.0;
    std::string text;

    // The cell as the case file writes it (REAL with 17 significant digits).
    std::string str() const;
    // Whether the case file's text names this cell: REAL values, and the
    // numbers inside a TEXT, within kRealTolerance.
    bool matches(const std::string& expected) const;
    // The same kind and value, bit for bit.
    friend bool operator==(const Cell& a, const Cell& b);
};

using Row = std::vector<Cell>;

// Rows, or the statement's error message.
struct QueryResult {
    std::vector<Row> rows;
    std::optional<std::string> error;
};

// The engines a case's rows may be written for apart ("sqlite> ",
// "duckdb> "): where an engine's convention differs, as a too-few-rows
// value (SQLite's message, DuckDB's NULL).
enum class EngineFamily { Sqlite, DuckDb };

struct EngineCase {
    std::string name;
    std::string sql;
    std::vector<std::vector<std::string>> expectedRows;  // cells as written ("> ")
    std::optional<std::string> expectedError;             // a part of the message
    std::vector<std::vector<std::string>> sqliteRows;    // "sqlite> "
    std::vector<std::vector<std::string>> duckdbRows;    // "duckdb> "

    // Whether the case writes its rows per engine.
    bool perEngine() const { return !sqliteRows.empty() || !duckdbRows.empty(); }
    const std::vector<std::vector<std::string>>& rowsFor(EngineFamily family) const {
        if (!perEngine()) return expectedRows;
        return family == EngineFamily::Sqlite ? sqliteRows : duckdbRows;
    }
};

struct CaseTable {
    std::vector<std::string> setup;
    std::vector<EngineCase> cases;
};

CaseTable readCaseTable(const std::string& path);

// Whether result is what the case expects; a description of the first
// difference otherwise.
std::optional<std::string> checkCase(const EngineCase& c, const QueryResult& result,
                                     EngineFamily family = EngineFamily::Sqlite);

std::string describe(const QueryResult& result);

// The same rows, or the same error, bit for bit; a description otherwise.
std::optional<std::string> sameResult(const QueryResult& expected, const QueryResult& actual);

// sameResult for a case, leaving out the cells its per-engine rows write
// differently for SQLite and DuckDB (every other cell bit for bit).
std::optional<std::string> sameResultWhereEnginesAgree(const EngineCase& c, const QueryResult& expected,
                                                       const QueryResult& actual);

QueryResult querySqlite(sqlite3* db, const std::string& sql);

// An in-memory DuckDB database with the given thread count; the catalogue
// is registered when withLibrary is set.
class DuckDbSession {
public:
    explicit DuckDbSession(int threads, bool withLibrary = true, bool allowUnsignedExtensions = false);
    ~DuckDbSession();
    DuckDbSession(const DuckDbSession&) = delete;
    DuckDbSession& operator=(const DuckDbSession&) = delete;

    QueryResult query(const std::string& sql);
    duckdb_connection connection() const { return connection_; }

private:
    duckdb_database database_ = nullptr;
    duckdb_connection connection_ = nullptr;
};

}  // namespace ledgrix::testing
