#include "duckdb/duckdb_database.h"

#include <charconv>
#include <cstring>
#include <fstream>
#include <optional>

#include "duckdb/register_functions.h"
#include "core/common/value_text.h"

namespace ledgrix::duckdb_adapter {
namespace {

void appendInteger(std::int64_t v, std::string& out) {
    char text[24];
    const auto r = std::to_chars(text, text + sizeof text, static_cast<long long>(v));
    out.append(text, r.ptr);
}

void appendReal(double v, std::string& out) {
    char text[kRealTextMax];
    out.append(text, formatReal(v, text));
}

// Bytes up to the first NUL, as the SQLite report shows TEXT and BLOB.
void appendBytes(const char* bytes, std::size_t length, std::string& out) {
    if (bytes == nullptr) return;
    const void* nul = std::memchr(bytes, '\0', length);
    out.append(bytes, nul != nullptr ? static_cast<const char*>(nul) : bytes + length);
}

// DuckDB's own message for an interrupted statement.
constexpr const char* kInterrupted = "INTERRUPT Error: Interrupted!";

// A string DuckDB allocated, freed with duckdb_free.
struct DuckDbText {
    char* text;
    ~DuckDbText() { duckdb_free(text); }
};

// Nested values have no report text yet (point 5 of the header): the
// statement fails, naming the column, rather than writing them wrong.
std::optional<std::string> unwritableColumn(duckdb_result* result) {
    for (idx_t k = 0; k < duckdb_column_count(result); ++k) {
        const char* type = nullptr;
        switch (duckdb_column_type(result, k)) {
            case DUCKDB_TYPE_LIST: type = "LIST"; break;
            case DUCKDB_TYPE_ARRAY: type = "ARRAY"; break;
            case DUCKDB_TYPE_STRUCT: type = "STRUCT"; break;
            case DUCKDB_TYPE_MAP: type = "MAP"; break;
            case DUCKDB_TYPE_UNION: type = "UNION"; break;
            default: continue;
        }
        return std::string("the report cannot show the ") + type + " column " + duckdb_column_name(result, k) +
               " yet: cast it to VARCHAR (" + duckdb_column_name(result, k) + "::VARCHAR)";
    }
    return std::nullopt;
}

}  // namespace

bool isDuckDbFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    char header[12] = {};
    in.read(header, sizeof header);
    return in.gcount() == sizeof header && std::memcmp(header + 8, "DUCK", 4) == 0;
}

int DuckDbRow::columnCount() const { return static_cast<int>(duckdb_column_count(result_)); }

const char* DuckDbRow::columnName(int column) const {
    return duckdb_column_name(result_, static_cast<idx_t>(column));
}

bool DuckDbRow::isNull(int column) const { return duckdb_value_is_null(result_, static_cast<idx_t>(column), row_); }

duckdb_type DuckDbRow::type(int column) const { return duckdb_column_type(result_, static_cast<idx_t>(column)); }

void DuckDbRow::appendValue(int column, std::string& out) const {
    const auto col = static_cast<idx_t>(column);
    if (duckdb_value_is_null(result_, col, row_)) {
        out.append("(null)");
        return;
    }
    switch (duckdb_column_type(result_, col)) {
        case DUCKDB_TYPE_BOOLEAN:
            out.push_back(duckdb_value_boolean(result_, col, row_) ? '1' : '0');
            return;
        case DUCKDB_TYPE_TINYINT:
        case DUCKDB_TYPE_SMALLINT:
        case DUCKDB_TYPE_INTEGER:
        case DUCKDB_TYPE_BIGINT:
        case DUCKDB_TYPE_UTINYINT:
        case DUCKDB_TYPE_USMALLINT:
        case DUCKDB_TYPE_UINTEGER:
            appendInteger(duckdb_value_int64(result_, col, row_), out);
            return;
        case DUCKDB_TYPE_FLOAT:
        case DUCKDB_TYPE_DOUBLE:
            appendReal(duckdb_value_double(result_, col, row_), out);
            return;
        case DUCKDB_TYPE_VARCHAR: {
            const duckdb_string text = duckdb_value_string(result_, col, row_);
            appendBytes(text.data, text.size, out);
            duckdb_free(text.data);
            return;
        }
        case DUCKDB_TYPE_BLOB: {
            const duckdb_blob blob = duckdb_value_blob(result_, col, row_);
            appendBytes(static_cast<const char*>(blob.data), blob.size, out);
            duckdb_free(blob.data);
            return;
        }
        default: {
            // UBIGINT, HUGEINT and UHUGEINT print in decimal this way too.
            const DuckDbText text{duckdb_value_varchar(result_, col, row_)};
            if (text.text != nullptr) out.append(text.text);
            return;
        }
    }
}

std::unique_ptr<DuckDbDatabase> DuckDbDatabase::open(const std::string& path, int threads, std::string& message) {
    std::unique_ptr<DuckDbDatabase> database(new DuckDbDatabase());
    duckdb_config config = nullptr;
    if (duckdb_create_config(&config) == DuckDBError) {
        message = "cannot create a DuckDB configuration";
        return nullptr;
    }
    if (threads > 0) duckdb_set_config(config, "threads", std::to_string(threads).c_str());
    database->controls_->threads = threads > 0 ? static_cast<unsigned>(threads) : 0;
    char* error = nullptr;
    const duckdb_state opened = duckdb_open_ext(path.c_str(), &database->database_, config, &error);
    duckdb_destroy_config(&config);
    if (opened == DuckDBError) {
        message = error != nullptr ? error : "cannot open " + path;
        duckdb_free(error);
        return nullptr;
    }
    if (duckdb_connect(database->database_, &database->connection_) == DuckDBError) {
        message = "cannot connect to " + path;
        return nullptr;
    }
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

void DuckDbDatabase::interrupt() {
    controls_->stop.store(true);
    duckdb_interrupt(connection_);
}

bool DuckDbDatabase::execBatch(const std::string& sql, DuckDbRowSink& sink, std::string& message) {
    duckdb_extracted_statements statements = nullptr;
    const idx_t count = duckdb_extract_statements(connection_, sql.c_str(), &statements);
    if (count == 0) {
        const char* error = duckdb_extract_statements_error(statements);
        const bool empty = error == nullptr;  // no statement at all
        if (!empty) message = error;
        duckdb_destroy_extracted(&statements);
        return empty;
    }
    bool ran = true;
    for (idx_t k = 0; k < count && ran; ++k) {
        if (sink.stopRequested()) {
            message = kInterrupted;
            ran = false;
            break;
        }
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
        if (duckdb_pending_prepared(prepared, &pending) == DuckDBError) {
            message = duckdb_pending_error(pending);
            duckdb_destroy_pending(&pending);
            duckdb_destroy_prepare(&prepared);
            ran = false;
            break;
        }
        if (sink.stopRequested()) {
            message = kInterrupted;
            duckdb_destroy_pending(&pending);
            duckdb_destroy_prepare(&prepared);
            ran = false;
            break;
        }
        duckdb_result result;
        const duckdb_state executed = duckdb_execute_pending(pending, &result);
        duckdb_destroy_pending(&pending);
        if (executed == DuckDBError) {
            message = duckdb_result_error(&result);
            ran = false;
        } else if (duckdb_result_return_type(result) == DUCKDB_RESULT_TYPE_QUERY_RESULT) {
            // Statements that change rows report a count, not rows (as in
            // the SQLite report, where they give none).
            if (const auto unwritable = unwritableColumn(&result)) {
                message = *unwritable;
                ran = false;
            } else {
                const idx_t rows = duckdb_row_count(&result);
                for (idx_t r = 0; r < rows; ++r) sink.row(DuckDbRow(&result, r));
            }
        }
        duckdb_destroy_result(&result);
        duckdb_destroy_prepare(&prepared);
    }
    duckdb_destroy_extracted(&statements);
    return ran;
}

}  // namespace ledgrix::duckdb_adapter
