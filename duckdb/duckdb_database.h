// A DuckDB database for the batch runner: opening a database file (or
// :memory:) with the catalogue registered, running the statements of an SQL
// text in order, and each result row's values as the report shows them.
//
//  1. A DuckDB database file is recognised by its header ("DUCK" at byte 8);
//     isDuckDbFile() lets a caller pick the engine for an existing file.
//  2. threads: 0 keeps DuckDB's default (every core); N sets N.
//  3. Values in the report: integers of every width (HUGEINT included) in
//     decimal; FLOAT and DOUBLE as "%.15g" with ties rounded up, as the SQLite
//     report; BOOLEAN as 1 or 0, as SQLite reports a comparison; VARCHAR and
//     BLOB as their bytes up to the first NUL; SQL NULL as "(null)"; every
//     other type (DECIMAL, DATE, TIME, TIMESTAMP, INTERVAL, UUID,
//     ...) as DuckDB's own text of it ("12.50", "2024-01-31",
//     "2024-01-31 12:00:00"), DECIMAL keeping its scale.
//  4. Statements that change rows (INSERT, UPDATE, DELETE) deliver no rows,
//     as in the SQLite report, though DuckDB reports their count.
//  5. Nested values (LIST, ARRAY, STRUCT, MAP, UNION) have no report text
//     yet: a statement returning such a column fails with a message naming
//     the column and the cast that shows it (col::VARCHAR).
//  6. interrupt() may be called from any thread: the running statement stops
//     with DuckDB's "Interrupted" error and the batch ends there. DuckDB
//     clears a connection's interrupt when a statement begins, so the sink's
//     stopRequested() is asked before each statement and again once it has
//     begun: a stop that lands in between still ends the batch. It also
//     stops a function that runs long inside one call (the database's
//     controls, database_controls.h).
#pragma once

#include <memory>
#include <string>

#include "duckdb/database_controls.h"
#include "duckdb/duckdb_api.h"

namespace ledgrix::duckdb_adapter {

// Point 1: true when the file starts with a DuckDB header.
bool isDuckDbFile(const std::string& path);

// One result row while the batch delivers it.
class DuckDbRow {
public:
    DuckDbRow(duckdb_result* result, idx_t row) : result_(result), row_(row) {}
    int columnCount() const;
    const char* columnName(int column) const;
    // Appends the column's value as the report shows it (point 3).
    void appendValue(int column, std::string& out) const;
    bool isNull(int column) const;
    duckdb_type type(int column) const;

private:
    duckdb_result* result_;
    idx_t row_;
};

class DuckDbRowSink {
public:
    virtual ~DuckDbRowSink() = default;
    virtual void row(const DuckDbRow& row) = 0;
    // Asked before each statement: true ends the batch as an interrupt does.
    virtual bool stopRequested() const { return false; }
    // Told as statement `index` (from 0) of the batch's `count` begins.
    virtual void statementBegins(std::size_t index, std::size_t count) {
        static_cast<void>(index);
        static_cast<void>(count);
    }
};

class DuckDbDatabase {
public:
    // Opens (creating when missing) the database at path, or an in-memory
    // database for ":memory:", and registers the catalogue. Null on failure,
    // with DuckDB's message.
    static std::unique_ptr<DuckDbDatabase> open(const std::string& path, int threads, std::string& message);

    ~DuckDbDatabase();
    DuckDbDatabase(const DuckDbDatabase&) = delete;
    DuckDbDatabase& operator=(const DuckDbDatabase&) = delete;

    // Runs the statements of sql in order, handing every result row to
    // sink; stops at the first that fails. True when all ran; else false
    // with DuckDB's message.
    bool execBatch(const std::string& sql, DuckDbRowSink& sink, std::string& message);

    // Point 6.
    void interrupt();

    // What the functions registered here read (database_controls.h).
    const DatabaseControls& controls() const { return *controls_; }

private:
    DuckDbDatabase() = default;
    duckdb_database database_ = nullptr;
    duckdb_connection connection_ = nullptr;
    std::shared_ptr<DatabaseControls> controls_ = std::make_shared<DatabaseControls>();
};

}  // namespace ledgrix::duckdb_adapter
