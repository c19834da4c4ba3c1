// A DuckDB database for the batch runner: opening a database file (or
// :memory:) with the catalogue registered, running the statements of an SQL
// text in order, and each result row's values as the report shows them.
//
//  1. A DuckDB database file is recognised by its header ("DUCK" at byte 8);
//     isDuckDbFile() lets a caller pick the engine for an existing file.
//  2. threads: 0 keeps DuckDB's default (every core); N sets N.
//  3. Values in the report: duckdb/report_text.h.
//  4. Statements that change rows (INSERT, UPDATE, DELETE) deliver no rows,
//     as in the SQLite report, though DuckDB reports their count.
//  5. A result is streamed: its rows reach the sink chunk by chunk as
//     DuckDB produces them, so memory does not grow with the result's size.
//  6. interrupt() may be called from any thread: the running statement stops
//     with DuckDB's "Interrupted" error and the batch ends there. DuckDB
//     clears a connection's interrupt when a statement begins, so the sink's
//     stopRequested() is asked before each statement and again once it has
//     begun: a stop that lands in between still ends the batch. While rows
//     are delivered it is asked again before every chunk, so a stop ends
//     the writing of a long result within one chunk of rows. It also
//     stops a function that runs long inside one call (the database's
//     controls, database_controls.h).
//  7. A database file another process holds (DuckDB's "Could not set lock
//     on file") is tried again every kLockWaitStepMs for at most
//     kLockWaitMs before the open fails with DuckDB's message; the open's
//     stop check ends that wait. A file the process may not write (read-only
//     by its mode or immutable) is opened read-only: queries read it,
//     statements that would change it fail with DuckDB's message.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "duckdb/database_controls.h"
#include "duckdb/duckdb_api.h"
#include "duckdb/report_text.h"

namespace ledgrix::duckdb_adapter {

// Point 1: true when the file starts with a DuckDB header.
bool isDuckDbFile(const std::string& path);

// One result row while the batch delivers it.
class DuckDbRow {
public:
    DuckDbRow(duckdb_result* result, const std::vector<ReportColumn>& columns, idx_t row)
        : result_(result), columns_(columns), row_(row) {}
    int columnCount() const { return static_cast<int>(columns_.size()); }
    const char* columnName(int column) const;
    // Appends the column's value as the report shows it (point 3).
    void appendValue(int column, std::string& out) const;
    bool isNull(int column) const;
    duckdb_type type(int column) const;

private:
    duckdb_result* result_;
    const std::vector<ReportColumn>& columns_;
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
    // Point 7 for a locked or read-only file.
    using StopCheck = std::function<bool()>;
    static constexpr int kLockWaitMs = 5000;
    static constexpr int kLockWaitStepMs = 20;
    static std::unique_ptr<DuckDbDatabase> open(const std::string& path, int threads, std::string& message,
                                                const StopCheck& stop = {});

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

    // The number of statements DuckDB's parser finds in sql; 0 when it
    // finds none or cannot parse it. Nothing runs.
    std::size_t statementCount(const std::string& sql);

private:
    // Hands the rows of a streamed result to sink (point 5); false with a
    // message when DuckDB fails while producing them or a stop ends them.
    bool deliverRows(duckdb_result& result, DuckDbRowSink& sink, std::string& message);

    DuckDbDatabase() = default;
    duckdb_database database_ = nullptr;
    duckdb_connection connection_ = nullptr;
    std::shared_ptr<DatabaseControls> controls_ = std::make_shared<DatabaseControls>();
};

}  // namespace ledgrix::duckdb_adapter
