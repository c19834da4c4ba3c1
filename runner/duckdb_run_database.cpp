// The DuckDB database of a run (run_database.h).
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "duckdb/duckdb_database.h"
#include "runner/run_database.h"
#include "runner/sqliteq.h"
#include "runner/statement_recorder.h"
#include "runner/sql_comments.h"

namespace ledgrix {
namespace {

using duckdb_adapter::DuckDbDatabase;
using duckdb_adapter::DuckDbRow;

class ReportSink : public duckdb_adapter::DuckDbRowSink {
public:
    ReportSink(RunState& state, std::function<void(std::size_t, std::size_t)> onStatement)
        : state_(state), onStatement_(std::move(onStatement)) {}
    void statementBegins(std::size_t index, std::size_t count) override { onStatement_(index, count); }
    void row(const DuckDbRow& row) override { writeResultRow(state_, ReportRowOf<DuckDbRow>(row)); }
    bool stopRequested() const override { return state_.control != nullptr && state_.control->stopRequested(); }

private:
    RunState& state_;
    std::function<void(std::size_t, std::size_t)> onStatement_;
};

class DuckDbRunDatabase : public RunDatabase {
public:
    DuckDbRunDatabase(std::unique_ptr<DuckDbDatabase> database, std::optional<std::string> file)
        : database_(std::move(database)), file_(std::move(file)) {}

    const char* engineName() const override { return "DuckDB"; }
    std::optional<std::string> openedFile() const override { return file_; }

    bool run(std::string_view sql, RunState& state, std::string& message) override {
        // DuckDB runs the whole text (run one by one, the statements would
        // not fail with the messages they give in one text: DuckDB words its
        // errors by the whole text) and numbers its statements without
        // telling where each begins. A run that keeps a record names each
        // statement by the text's own cut when that cut is provably DuckDB's
        // (provenCut), else notes the text as one statement.
        std::optional<StatementRecorder> recorder;
        std::vector<std::string_view> texts;
        if (state.record != nullptr && !onlySpaceAndComments(sql)) {
            recorder.emplace(*state.record, state.rowCount);
            texts = provenCut(sql);
        }
        bool begun = false;
        ReportSink sink(state, [&](std::size_t index, std::size_t count) {
            if (!recorder) return;
            begun = true;
            if (texts.size() == count) {
                recorder->begin(texts[index]);
            } else if (index == 0) {
                recorder->begin(sql);
            }
        });
        if (state.control != nullptr) state.control->attachInterrupt(&interrupt, database_.get());
        const bool ran = database_->execBatch(std::string(sql), sink, message);
        // A text DuckDB could not cut into statements is noted whole.
        if (recorder && !begun) recorder->begin(sql);
        if (state.control != nullptr) state.control->detach();
        return ran;
    }

private:
    // The text's cut into statements (statementTexts) when DuckDB cuts it
    // in the same places; empty when that is not certain. The cut is DuckDB's
    // when DuckDB finds as many statements in the whole text, and exactly one
    // in each piece alone: the first piece starts where DuckDB starts; a
    // piece that ended inside one of DuckDB's strings or comments would not
    // parse alone, and one that held a ';' DuckDB cuts at would hold two
    // statements; so each piece ends where DuckDB ends a statement, and the
    // next starts where DuckDB starts the next.
    std::vector<std::string_view> provenCut(std::string_view sql) {
        std::vector<std::string_view> texts = statementTexts(sql);
        if (database_->statementCount(std::string(sql)) != texts.size()) return {};
        for (const std::string_view text : texts) {
            if (database_->statementCount(std::string(text)) != 1) return {};
        }
        return texts;
    }

    // duckdb_interrupt only sets the connection's interrupt flag, so it may
    // come from a signal handler.
    static void interrupt(void* database) noexcept { static_cast<DuckDbDatabase*>(database)->interrupt(); }

    std::unique_ptr<DuckDbDatabase> database_;
    std::optional<std::string> file_;
};

}  // namespace

ValueKind reportValueKind(const DuckDbRow& row, int column) {
    if (row.isNull(column)) return ValueKind::Null;
    switch (row.type(column)) {
        case DUCKDB_TYPE_BOOLEAN:
        case DUCKDB_TYPE_TINYINT:
        case DUCKDB_TYPE_SMALLINT:
        case DUCKDB_TYPE_INTEGER:
        case DUCKDB_TYPE_BIGINT:
        case DUCKDB_TYPE_UTINYINT:
        case DUCKDB_TYPE_USMALLINT:
        case DUCKDB_TYPE_UINTEGER:
        case DUCKDB_TYPE_UBIGINT:
        case DUCKDB_TYPE_HUGEINT:
        case DUCKDB_TYPE_UHUGEINT:
            return ValueKind::Integer;
        case DUCKDB_TYPE_FLOAT:
        case DUCKDB_TYPE_DOUBLE:
            return ValueKind::Real;
        default:
            return ValueKind::Text;
    }
}

std::unique_ptr<RunDatabase> openDuckDbRunDatabase(const std::string& dbname, int threads, std::string& message,
                                                   RunControl* control) {
    DuckDbDatabase::StopCheck stop;
    if (control != nullptr) stop = [control] { return control->stopRequested(); };
    auto database = DuckDbDatabase::open(dbname, threads, message, stop);
    if (database == nullptr) return nullptr;
    std::optional<std::string> file;
    if (!dbname.empty() && dbname != ":memory:") file = dbname;
    return std::make_unique<DuckDbRunDatabase>(std::move(database), std::move(file));
}

bool duckDbAvailable() { return true; }

std::string duckDbVersion() { return duckdb_library_version(); }

}  // namespace ledgrix
