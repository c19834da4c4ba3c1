/*
 * Opens a DuckDB database, connects to it and registers the ledgrix functions with the shared
 * controls, then runs batches of SQL. Each query result streams to a sink chunk by chunk, row by
 * row. The controls' stop flag is set by interrupt and cleared just before each statement's
 * pending result is created. The sink's stop is checked before each statement, once the statement
 * has begun, and before each chunk. A failure returns false with the message, using DuckDB's own
 * wording for a stop, and the destructor disconnects before closing.
 */
#include "duckdb/duckdb_database.h"

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <thread>

#include "duckdb/register_functions.h"

namespace ledgrix::duckdb_adapter {
namespace {

// DuckDB's own message for an interrupted statement.
constexpr const char* kInterrupted = "INTERRUPT Error: Interrupted!";

// A chunk of a streamed result, destroyed with it.
struct Chunk {
    // May be null when the fetch yields no chunk; the destructor then has nothing to free.
    duckdb_data_chunk chunk;
    ~Chunk() {
        if (chunk != nullptr) duckdb_destroy_data_chunk(&chunk);
    }
};

}  // namespace

// True only when the first 12 bytes can be read and bytes 8 to 11 are "DUCK"; a 5-byte file reads
// 5 bytes and gives false.
bool isDuckDbFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    char header[12] = {};
    in.read(header, sizeof header);
    return in.gcount() == sizeof header && std::memcmp(header + 8, "DUCK", 4) == 0;
}

const char* DuckDbRow::columnName(int column) const {
    return duckdb_column_name(result_, static_cast<idx_t>(column));
}

// The column index is cast without a range check, so callers must pass a column of this row's
// result.
bool DuckDbRow::isNull(int column) const { return columns_[static_cast<std::size_t>(column)].isNull(row_); }

duckdb_type DuckDbRow::type(int column) const { return columns_[static_cast<std::size_t>(column)].type(); }

void DuckDbRow::appendValue(int column, std::string& out) const {
    columns_[static_cast<std::size_t>(column)].appendValue(row_, out);
}

namespace {

enum class Access { ReadWrite, ReadOnly };

// One attempt at opening path; null with DuckDB's message on failure.
duckdb_database openOnce(const std::string& path, int threads, Access access, std::string& message) {
    // Any failure leaves database null and puts its reason in message; the config is destroyed
    // whether or not the open succeeds.
    duckdb_config config = nullptr;
    if (duckdb_create_config(&config) == DuckDBError) {
        message = "cannot create a DuckDB configuration";
        return nullptr;
    }
    // A threads value of zero or less sets nothing, leaving DuckDB's default.
    if (threads > 0) duckdb_set_config(config, "threads", std::to_string(threads).c_str());
    if (access == Access::ReadOnly) duckdb_set_config(config, "access_mode", "READ_ONLY");
    duckdb_database database = nullptr;
    char* error = nullptr;
    // On failure DuckDB's error text is copied into message before it is freed, and a generic text
    // stands in when DuckDB gives none.
    const duckdb_state opened = duckdb_open_ext(path.c_str(), &database, config, &error);
    duckdb_destroy_config(&config);
    if (opened == DuckDBError) {
        message = error != nullptr ? error : "cannot open " + path;
        duckdb_free(error);
        return nullptr;
    }
    return database;
}

// A retry is chosen by matching DuckDB's message text, so only this wording counts as a lock held
// elsewhere.
bool isLockConflict(const std::string& message) {
    return message.find("Could not set lock on file") != std::string::npos;
}

// An existing file the process may not write (point 7).
bool isReadOnlyFile(const std::string& path) {
    // Empty paths and ":memory:" never count, and neither does a missing file; only an existing
    // regular file failing the W_OK check gives true.
    struct stat status {};
    return !path.empty() && path != ":memory:" && ::stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode) &&
           ::access(path.c_str(), W_OK) != 0;
}

}  // namespace

// Returns null with message set on any failure, and the unique_ptr then closes whatever was
// opened.
std::unique_ptr<DuckDbDatabase> DuckDbDatabase::open(const std::string& path, int threads, std::string& message,
                                                     const StopCheck& stop) {
    std::unique_ptr<DuckDbDatabase> database(new DuckDbDatabase());
    // Zero or a negative count is stored as 0, meaning DuckDB's default.
    database->controls_->threads = threads > 0 ? static_cast<unsigned>(threads) : 0;
    // A file the process cannot write is opened READ_ONLY, so the open does not fail for want of
    // write access.
    const Access access = isReadOnlyFile(path) ? Access::ReadOnly : Access::ReadWrite;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kLockWaitMs);
    for (;;) {
        database->database_ = openOnce(path, threads, access, message);
        // Success, or any error other than a lock conflict, ends the loop at once.
        if (database->database_ != nullptr || !isLockConflict(message)) break;
        // Retries stop at the deadline or when the caller's stop check says so; message then holds
        // the last lock error.
        if (std::chrono::steady_clock::now() >= deadline || (stop && stop())) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(kLockWaitStepMs));
    }
    if (database->database_ == nullptr) return nullptr;
    if (duckdb_connect(database->database_, &database->connection_) == DuckDBError) {
        message = "cannot connect to " + path;
        return nullptr;
    }
    // The controls are shared with the registered functions, so interrupt and the thread count
    // reach them.
    if (auto failed = registerLedgrixFunctions(database->connection_, database->controls_)) {
        message = std::move(*failed);
        return nullptr;
    }
    return database;
}

DuckDbDatabase::~DuckDbDatabase() {
    if (connection_ != nullptr) duckdb_disconnect(&connection_);
    if (database_ != nullptr) duckdb_close(&database_);
}

// Sets the flag that long routines poll and DuckDB's own interrupt, so both the inside of a call
// and DuckDB's checks between vectors see the stop.
void DuckDbDatabase::interrupt() {
    controls_->stop.store(true);
    duckdb_interrupt(connection_);
}

std::size_t DuckDbDatabase::statementCount(const std::string& sql) {
    duckdb_extracted_statements statements = nullptr;
    const idx_t count = duckdb_extract_statements(connection_, sql.c_str(), &statements);
    duckdb_destroy_extracted(&statements);
    return count;
}

bool DuckDbDatabase::execBatch(const std::string& sql, DuckDbRowSink& sink, std::string& message) {
    duckdb_extracted_statements statements = nullptr;
    const idx_t count = duckdb_extract_statements(connection_, sql.c_str(), &statements);
    if (count == 0) {
        const char* error = duckdb_extract_statements_error(statements);
        // Text with no statement at all counts as success and leaves message untouched.
        const bool empty = error == nullptr;  // no statement at all
        if (!empty) message = error;
        duckdb_destroy_extracted(&statements);
        return empty;
    }
    bool ran = true;
    // The first failing statement ends the batch, and later statements are not run.
    for (idx_t k = 0; k < count && ran; ++k) {
        if (sink.stopRequested()) {
            message = kInterrupted;
            ran = false;
            break;
        }
        // Tells the sink which statement of how many is starting, before any row of it arrives.
        sink.statementBegins(k, count);
        duckdb_prepared_statement prepared = nullptr;
        if (duckdb_prepare_extracted_statement(connection_, statements, k, &prepared) == DuckDBError) {
            message = duckdb_prepare_error(prepared);
            duckdb_destroy_prepare(&prepared);
            ran = false;
            break;
        }
        // The statement begins with its pending result, and DuckDB clears a
        // connection's interrupt as a statement begins: a stop asked before
        // that is seen by the check after it, one asked later interrupts the
        // statement (point 6 of the header).
        controls_->stop.store(false);
        duckdb_pending_result pending = nullptr;
        if (duckdb_pending_prepared_streaming(prepared, &pending) == DuckDBError) {
            message = duckdb_pending_error(pending);
            duckdb_destroy_pending(&pending);
            duckdb_destroy_prepare(&prepared);
            ran = false;
            break;
        }
        if (sink.stopRequested()) {
            // The statement has begun: it is interrupted and executed to its
            // end, which comes at once. (A pending result destroyed without
            // being executed leaves memory of DuckDB's behind.)
            message = kInterrupted;
            // Interrupting and then executing lets DuckDB finish the begun statement at once, so
            // the pending result can be freed without leaking.
            duckdb_interrupt(connection_);
            duckdb_result stopped;
            duckdb_execute_pending(pending, &stopped);
            duckdb_destroy_result(&stopped);
            duckdb_destroy_pending(&pending);
            duckdb_destroy_prepare(&prepared);
            ran = false;
            break;
        }
        duckdb_result result;
        // The pending result is freed right away, but the result is destroyed below on both
        // success and error.
        const duckdb_state executed = duckdb_execute_pending(pending, &result);
        duckdb_destroy_pending(&pending);
        if (executed == DuckDBError) {
            message = duckdb_result_error(&result);
            ran = false;
        } else if (duckdb_result_return_type(result) == DUCKDB_RESULT_TYPE_QUERY_RESULT) {
            // Statements that change rows report a count, not rows (as in
            // the SQLite report, where they give none).
            if (const auto unwritable = nestedColumnProblem(&result)) {
                message = *unwritable;
                ran = false;
            } else {
                // Only query results are delivered, and only after nestedColumnProblem finds
                // nothing it cannot write.
                ran = deliverRows(result, sink, message);
            }
        }
        duckdb_destroy_result(&result);
        duckdb_destroy_prepare(&prepared);
    }
    duckdb_destroy_extracted(&statements);
    return ran;
}

bool DuckDbDatabase::deliverRows(duckdb_result& result, DuckDbRowSink& sink, std::string& message) {
    for (;;) {
        if (sink.stopRequested()) {
            message = kInterrupted;
            return false;
        }
        // The Chunk wrapper frees each chunk at the end of its iteration, including on early
        // return.
        const Chunk chunk{duckdb_fetch_chunk(result)};
        if (chunk.chunk == nullptr) {
            // The end of the result, or DuckDB failed while producing it.
            if (const char* error = duckdb_result_error(&result)) {
                message = error;
                return false;
            }
            return true;
        }
        const idx_t rows = duckdb_data_chunk_get_size(chunk.chunk);
        // A chunk of zero rows ends the delivery as if the result were exhausted.
        if (rows == 0) return true;
        std::vector<ReportColumn> columns;
        const idx_t count = duckdb_data_chunk_get_column_count(chunk.chunk);
        columns.reserve(count);
        for (idx_t k = 0; k < count; ++k) {
            // Columns are rebuilt for every chunk because each wraps that chunk's vector, with the
            // result's logical type.
            columns.emplace_back(duckdb_data_chunk_get_vector(chunk.chunk, k), duckdb_column_logical_type(&result, k));
        }
        // The columns live only for this chunk, so the sink must use each row within its call.
        for (idx_t r = 0; r < rows; ++r) sink.row(DuckDbRow(&result, columns, r));
    }
}

}  // namespace ledgrix::duckdb_adapter
