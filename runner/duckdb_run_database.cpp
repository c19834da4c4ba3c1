// The DuckDB database of a run (run_database.h).
#include <string>
#include <vector>

#include "duckdb/duckdb_database.h"
#include "runner/run_database.h"
#include "runner/sqliteq.h"
#include "runner/statement_recorder.h"
#include "runner/statement_split.h"

namespace ledgrix {
namespace {

using duckdb_adapter::DuckDbDatabase;
using duckdb_adapter::DuckDbRow;

class ReportSink : public duckdb_adapter::DuckDbRowSink {
public:
    explicit ReportSink(RunState& state) : state_(state) {}
    void row(const DuckDbRow& row) override { writeResultRow(state_, ReportRowOf<DuckDbRow>(row)); }
    bool stopRequested() const override { return state_.control != nullptr && state_.control->stopRequested(); }

private:
    RunState& state_;
};

class DuckDbRunDatabase : public RunDatabase {
public:
    DuckDbRunDatabase(std::unique_ptr<DuckDbDatabase> database, std::optional<std::string> file)
        : database_(std::move(database)), file_(std::move(file)) {}

    const char* engineName() const override { return "DuckDB"; }
    std::optional<std::string> openedFile() const override { return file_; }

    bool run(std::string_view sql, RunState& state, std::string& message) override {
        if (state.record == nullptr) return runPiece(sql, state, message);
        // DuckDB runs a text's statements without telling where each lies in
        // it: a run that keeps a record runs them one by one, as split by
        // SQLite's rules, when DuckDB's own parser finds the same number of
        // statements in the text. Otherwise (a ';' inside a dollar-quoted
        // string, or a text DuckDB cannot parse, which then fails before any
        // statement runs, as it always does) the text runs whole, noted as
        // one statement.
        StatementRecorder recorder(*state.record, state.rowCount);
        const std::vector<std::string_view> pieces = splitStatements(sql);
        if (pieces.size() < 2 || statementCount(sql) != pieces.size()) {
            if (!onlySpaceAndComments(sql)) recorder.begin(sql);
            return runPiece(sql, state, message);
        }
        for (const std::string_view piece : pieces) {
            recorder.begin(piece);
            if (!runPiece(piece, state, message)) return false;
        }
        return true;
    }

private:
    bool runPiece(std::string_view sql, RunState& state, std::string& message) {
        ReportSink sink(state);
        if (state.control != nullptr) state.control->attachInterrupt(&interrupt, database_.get());
        const bool ran = database_->execBatch(std::string(sql), sink, message);
        if (state.control != nullptr) state.control->detach();
        return ran;
    }

    // The number of statements DuckDB's parser finds in sql; 0 when it
    // finds an error. Parsing needs no catalogue: a connection to a
    // database of its own in memory, with one thread, does it.
    static std::size_t statementCount(std::string_view sql) {
        duckdb_config config = nullptr;
        duckdb_database database = nullptr;
        duckdb_connection connection = nullptr;
        std::size_t count = 0;
        if (duckdb_create_config(&config) == DuckDBSuccess) {
            duckdb_set_config(config, "threads", "1");
            char* error = nullptr;
            if (duckdb_open_ext(nullptr, &database, config, &error) == DuckDBSuccess &&
                duckdb_connect(database, &connection) == DuckDBSuccess) {
                duckdb_extracted_statements statements = nullptr;
                count = duckdb_extract_statements(connection, std::string(sql).c_str(), &statements);
                duckdb_destroy_extracted(&statements);
            }
            if (error != nullptr) duckdb_free(error);
            duckdb_disconnect(&connection);
            duckdb_close(&database);
            duckdb_destroy_config(&config);
        }
        return count;
    }

    // duckdb_interrupt only sets the connection's interrupt flag, so it may
    // come from a signal handler.
    static void interrupt(void* database) noexcept { static_cast<DuckDbDatabase*>(database)->interrupt(); }

    std::unique_ptr<DuckDbDatabase> database_;
    std::optional<std::string> file_;
};

}  // namespace

std::unique_ptr<RunDatabase> openDuckDbRunDatabase(const std::string& dbname, int threads, std::string& message) {
    auto database = DuckDbDatabase::open(dbname, threads, message);
    if (database == nullptr) return nullptr;
    std::optional<std::string> file;
    if (!dbname.empty() && dbname != ":memory:") file = dbname;
    return std::make_unique<DuckDbRunDatabase>(std::move(database), std::move(file));
}

bool duckDbAvailable() { return true; }

std::string duckDbVersion() { return duckdb_library_version(); }

}  // namespace ledgrix
