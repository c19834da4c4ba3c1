#include "runner/sqliteq.h"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <string_view>

#include "engine/sqlite_api.h"
#include "engine/trace.h"
#include "runner/file_collision.h"
#include "runner/function_tables.h"
#include "runner/run_database.h"
#include "runner/run_manifest.h"
#include "runner/statement_recorder.h"
#include "runner/xlsx_report.h"

namespace ledgrix {
namespace {

// Bytes of report text gathered before they are handed to the file.
constexpr std::size_t kReportChunk = 1 << 16;

// The local time in the C library's ctime form, with its line feed.
std::string timeStamp() {
    const std::time_t now = std::time(nullptr);
    std::tm parts{};
    localtime_r(&now, &parts);
    static constexpr const char* kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                              "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    char text[64];
    std::snprintf(text, sizeof text, "%.3s %.3s%3d %.2d:%.2d:%.2d %d\n", kDays[parts.tm_wday],
                  kMonths[parts.tm_mon], parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec,
                  parts.tm_year + 1900);
    return text;
}

void trace(std::string_view a, std::string_view b = {}, std::string_view c = {}) {
    if (!tracing()) return;
    traceText(a);
    traceText(b);
    traceText(c);
}

void flushReport(RunState& state) {
    state.reportFile.write(state.reportBuffer);
    state.reportBuffer.clear();
}

class ReportSink : public RowSink {
public:
    explicit ReportSink(RunState& state) : state_(state) {}
    void row(const ResultRow& row) override { writeResultRow(state_, row); }
    bool stopRequested() const override {
        return state_.control != nullptr && state_.control->stopRequested();
    }

private:
    RunState& state_;
};

}  // namespace

RunState::RunState() = default;
RunState::~RunState() = default;

ValueKind reportValueKind(const ResultRow& row, int column) {
    switch (row.type(column)) {
        case SQLITE_NULL: return ValueKind::Null;
        case SQLITE_INTEGER: return ValueKind::Integer;
        case SQLITE_FLOAT: return ValueKind::Real;
        default: return ValueKind::Text;
    }
}

const char* statusText(int status) {
    switch (status) {
        case kRunOk: return "OK";
        case kRunErrorFile: return "ERR_FILE";
        case kRunLogFile: return "ERR_LOG";
        case kRunDatabase: return "ERR_DB";
        case kRunReport: return "ERR_OUT";
        case kRunStatement: return "ERR_SQL";
        default: return "ERR_OTHER";
    }
}

namespace {

// The byte offset where the last `count` UTF-8 characters of text begin;
// npos when text has fewer characters, or is no valid UTF-8 there.
std::size_t lastCharacters(std::string_view text, int count) {
    std::size_t at = text.size();
    for (int i = 0; i < count; ++i) {
        if (at == 0) return std::string_view::npos;
        std::size_t start = at - 1;
        while (start > 0 && at - start < 4 && (static_cast<unsigned char>(text[start]) & 0xc0) == 0x80) --start;
        const auto lead = static_cast<unsigned char>(text[start]);
        const std::size_t length = lead < 0x80 ? 1 : lead >= 0xf0 ? 4 : lead >= 0xe0 ? 3 : lead >= 0xc0 ? 2 : 0;
        if (length != at - start) return std::string_view::npos;  // a broken sequence
        at = start;
    }
    return at;
}

}  // namespace

std::optional<std::string> logStemProblem(const std::string& stem) {
    const std::string_view name = std::string_view(stem).substr(stem.find_last_of('/') + 1);
    const std::size_t extension = lastCharacters(name, 4);
    const bool hasExtension = extension != std::string_view::npos && extension > 0 && name[extension] == '.' &&
                              name.find('.', extension + 1) == std::string_view::npos;
    if (hasExtension) return std::nullopt;
    return "the log stem " + stem +
           " must be a file name ending in an extension of three characters, such as run.qvx"
           " (the extension is replaced by .log and .err)";
}

std::string derivedFileName(const std::string& stem, const char* suffix) {
    if (logStemProblem(stem)) return stem + suffix;
    const std::string_view name = std::string_view(stem).substr(stem.find_last_of('/') + 1);
    return stem.substr(0, stem.size() - name.size() + lastCharacters(name, 4)) + suffix;
}

namespace {

// The statement whose rows arrive now: the last one the record saw begin.
std::size_t currentStatement(const RunRecord* record) {
    return record == nullptr || record->statements.empty() ? 0 : record->statements.size() - 1;
}

// Keeps the row for the working paper while its statement has kept fewer
// than record.keepRows rows and record.keepBytes of text; else counts it.
void keepRow(RunRecord& record, const ReportRow& row) {
    const std::size_t index = currentStatement(&record);
    if (record.results.size() <= index) record.results.resize(index + 1);
    StatementRows& kept = record.results[index];
    const int n = row.columnCount();
    if (kept.columns.empty() && kept.rows.empty() && kept.notKept == 0) {
        for (int i = 0; i < n; ++i) kept.columns.emplace_back(row.columnName(i));
    }
    if (static_cast<long>(kept.rows.size()) >= record.keepRows || kept.bytes >= record.keepBytes) {
        ++kept.notKept;
        return;
    }
    // A value costs its text and its place in the row.
    constexpr std::size_t kValueCost = sizeof(KeptValue);
    std::vector<KeptValue> values(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
        KeptValue& value = values[static_cast<std::size_t>(i)];
        row.appendValue(i, value.text);
        value.kind = row.valueKind(i);
        kept.bytes += value.text.size() + kValueCost;
    }
    kept.rows.push_back(std::move(values));
}

}  // namespace

void writeResultRow(RunState& state, const ReportRow& row) {
    if (state.record != nullptr && state.record->keepRows >= 0) keepRow(*state.record, row);
    if (state.workbook != nullptr) {
        state.workbook->row(currentStatement(state.record), row);
        ++state.rowCount;
        if (state.control != nullptr) state.control->setRowsWritten(state.rowCount);
        return;
    }
    std::string& out = state.reportBuffer;
    const int n = row.columnCount();
    if (!state.headerWritten) {
        for (int i = 0; i < n; ++i) {
            out.append(row.columnName(i));
            out.push_back(i + 1 < n ? '\t' : '\n');
        }
        state.headerWritten = true;
    }
    for (int i = 0; i < n; ++i) {
        row.appendValue(i, out);
        out.push_back(i + 1 < n ? '\t' : '\n');
    }
    ++state.rowCount;
    if (state.control != nullptr) state.control->setRowsWritten(state.rowCount);
    if (out.size() >= kReportChunk) flushReport(state);
}

std::unique_ptr<Database> openDatabase(RunState& state, const std::string& dbname) {
    std::string& message = state.failure;
    RunControl* control = state.control;
    Database::StopCheck stop;
    if (control != nullptr) stop = [control] { return control->stopRequested(); };
    std::unique_ptr<Database> database = Database::open(dbname, message, &state.systemReason, std::move(stop));
    if (database == nullptr) {
        std::fputs(("Unable to open database: " + message + "\n").c_str(), stderr);
        state.errorFile.write(message + "\n");
        state.logFile.write(message + "\n");
    }
    return database;
}

void closeDatabase(std::unique_ptr<Database>& database) { database.reset(); }

#ifndef LEDGRIX_WITH_DUCKDB
std::unique_ptr<RunDatabase> openDuckDbRunDatabase(const std::string&, int, std::string& message, RunControl*) {
    message = "this build of Ledgrix runs on SQLite only (it was built without DuckDB)";
    return nullptr;
}

bool duckDbAvailable() { return false; }

std::string duckDbVersion() { return ""; }
#endif

#ifndef LEDGRIX_WITH_POSTGRES
std::unique_ptr<RunDatabase> openPostgresRunDatabase(const std::string&, std::string& message, RunControl*,
                                                     RunRecord*) {
    message = "this build of Ledgrix does not run on PostgreSQL (it was built without libpq)";
    return nullptr;
}

std::string postgresConninfoShown(const std::string&) { return "(a connection string)"; }

std::optional<ServerRecord> postgresServerOf(const std::string&) { return std::nullopt; }

bool postgresAvailable() { return false; }

std::string postgresClientVersion() { return ""; }
#endif

namespace {

class SqliteRunDatabase : public RunDatabase {
public:
    explicit SqliteRunDatabase(std::unique_ptr<Database> database) : database_(std::move(database)) {}

    const char* engineName() const override { return "SQLite"; }

    std::optional<std::string> openedFile() const override {
        if (const char* opened = sqlite3_db_filename(database_->handle(), "main")) return opened;
        return std::nullopt;
    }

    // sql ends at a NUL (runBatch takes it from a C string).
    bool run(std::string_view sql, RunState& state, std::string& message) override {
        trace("Debug cTestexp1 - opened database, now register functions...\n");
        registerFunctions(database_->handle());
        trace("Debug cTestexp1 - registered the functions, process the SQL...\n");
        ReportSink sink(state);
        if (state.control != nullptr) state.control->attach(database_->handle());
        std::optional<StatementTrace> statements;
        if (state.record != nullptr) {
            statements.emplace(*state.record, state.rowCount);
            sqlite3_trace_v2(database_->handle(), SQLITE_TRACE_STMT | SQLITE_TRACE_PROFILE, followStatement,
                             &*statements);
        }
        const bool ran = database_->execBatch(sql.data(), sink, message);
        if (statements) sqlite3_trace_v2(database_->handle(), 0, nullptr, nullptr);
        if (state.control != nullptr) state.control->detach();
        return ran;
    }

private:
    // The engine's trace: a statement begins at its first step and ends
    // when a step returns anything but a row. The programs of triggers and
    // statements run by functions inside it are part of it (they come while
    // it runs, under the same or another statement handle).
    struct StatementTrace {
        StatementTrace(RunRecord& record, const long& rowCount) : recorder(record, rowCount) {}
        StatementRecorder recorder;
        sqlite3_stmt* current = nullptr;  // the statement the recorder follows
    };
    static int followStatement(unsigned event, void* context, void* statement, void*) {
        auto& trace = *static_cast<StatementTrace*>(context);
        auto* handle = static_cast<sqlite3_stmt*>(statement);
        if (event == SQLITE_TRACE_STMT && !trace.recorder.running()) {
            trace.current = handle;
            const char* text = sqlite3_sql(handle);
            trace.recorder.begin(text != nullptr ? text : "");
        } else if (event == SQLITE_TRACE_PROFILE && trace.recorder.running() && handle == trace.current) {
            trace.recorder.end();
        }
        return 0;
    }

    std::unique_ptr<Database> database_;
};

const char* engineName(RunEngine engine) {
    switch (engine) {
        case RunEngine::DuckDb: return "DuckDB";
        case RunEngine::Postgres: return "PostgreSQL";
        default: return "SQLite";
    }
}

// The engine library's version as a run records it before it opens the
// database (a PostgreSQL run then records the server's).
std::string engineVersion(RunEngine engine) {
    switch (engine) {
        case RunEngine::DuckDb: return duckDbVersion();
        case RunEngine::Postgres: return postgresClientVersion();
        default: return sqlite3_libversion();
    }
}

// The database as the run's messages, log and trace show it: a connection
// string without its password.
std::string shownDatabase(const std::string& dbname, RunEngine engine) {
    return engine == RunEngine::Postgres ? postgresConninfoShown(dbname) : dbname;
}

// The files of a run on dbname: a server's database has none, and the SQL
// attaches no file there.
RunFiles runFiles(const std::string& sqlPath, const std::string& dbname, RunEngine engine, const std::string& tabout,
                  const std::string& logName, const std::string& errorName, std::string_view sql,
                  const RunRecord* record, std::vector<WrittenFile> written) {
    const bool server = engine == RunEngine::Postgres;
    return RunFiles{sqlPath,
                    server ? std::string() : dbname,
                    tabout,
                    logName,
                    errorName,
                    server ? std::vector<std::string>{} : attachedDatabaseNames(sql),
                    engine == RunEngine::DuckDb,
                    record != nullptr ? record->manifestPath : "",
                    record != nullptr ? record->paperPath : "",
                    std::move(written)};
}

// The engine of a run: an existing database file's header names it, else
// the choice (SQLite by default). problem is set when the choice
// contradicts the file.
struct ResolvedEngine {
    RunEngine engine = RunEngine::Sqlite;
    std::string problem;
};

ResolvedEngine resolveEngine(const std::string& dbname, const EngineChoice& choice) {
    if (choice.engine == RunEngine::Postgres) return {RunEngine::Postgres, {}};
    const auto file = databaseFilePath(dbname);
    std::optional<RunEngine> found;
    if (file && isDuckDbDatabase(*file)) found = RunEngine::DuckDb;
    else if (file && isSqliteDatabase(*file)) found = RunEngine::Sqlite;
    if (!found) return {choice.engine.value_or(RunEngine::Sqlite), {}};
    ResolvedEngine resolved{*found, {}};
    if (choice.engine && *choice.engine != *found) {
        resolved.problem = dbname + " is " + (*found == RunEngine::DuckDb ? "a DuckDB" : "an SQLite") +
                           " database, which " + engineName(*choice.engine) + " cannot open";
    }
    return resolved;
}

// Opens the run's database with its engine; on failure writes the message
// to standard error, the error file and the log file (as openDatabase),
// and returns null.
std::unique_ptr<RunDatabase> openRunDatabase(RunState& state, const std::string& dbname,
                                             const ResolvedEngine& resolved, int threads) {
    if (resolved.engine == RunEngine::Sqlite && resolved.problem.empty()) {
        std::unique_ptr<Database> database = openDatabase(state, dbname);
        if (database == nullptr) return nullptr;
        return std::make_unique<SqliteRunDatabase>(std::move(database));
    }
    std::string& message = state.failure;
    std::unique_ptr<RunDatabase> database;
    if (resolved.engine == RunEngine::Postgres) {
        database = openPostgresRunDatabase(dbname, message, state.control, state.record);
    } else if (resolved.problem.empty()) {
        database = openDuckDbRunDatabase(dbname, threads, message, state.control);
    } else {
        message = resolved.problem;
    }
    if (database == nullptr) {
        std::fputs(("Unable to open database: " + message + "\n").c_str(), stderr);
        state.errorFile.write(message + "\n");
        state.logFile.write(message + "\n");
    }
    return database;
}

// A failure before the run has an error file of its own to hold it: the
// message goes to standard error.
int refuse(RunState& state, int status, std::string message) {
    std::fputs((message + "\n").c_str(), stderr);
    state.failure = std::move(message);
    return status;
}

std::string withReason(std::string text, const std::string& reason) {
    return reason.empty() ? text : text + ": " + reason;
}

// The facts of a workbook's "Run" sheet as the statements have ended.
std::vector<std::pair<std::string, std::string>> workbookFacts(const RunState& state, std::string_view sql,
                                                               const std::string& sqlPath,
                                                               const std::string& dbname,
                                                               const std::string& tabout, int result) {
    std::vector<std::pair<std::string, std::string>> facts;
    const RunRecord* record = state.record;
    facts.emplace_back("SQL", sqlPath.empty() ? "(SQL text)" : sqlPath);
    facts.emplace_back("SQL SHA-256", hashText(sql).sha256);
    facts.emplace_back("Database", dbname);
    if (record != nullptr && record->databaseBefore && record->databaseBefore->hashed()) {
        facts.emplace_back("Database SHA-256 (before the run)", record->databaseBefore->sha256);
    }
    if (record != nullptr) facts.emplace_back("Engine", record->engine + " " + record->engineVersion);
    facts.emplace_back("Report", tabout);
    facts.emplace_back("Ended", isoUtc(std::chrono::system_clock::now()));
    facts.emplace_back("Status", statusText(result));
    if (result != kRunOk) facts.emplace_back("Message", state.failure);
    facts.emplace_back("Rows", std::to_string(state.rowCount));
    if (record != nullptr) {
        for (std::size_t i = 0; i < record->statements.size(); ++i) {
            const StatementRecord& statement = record->statements[i];
            facts.emplace_back("Statement " + std::to_string(i + 1),
                               std::to_string(statement.rows) + (statement.rows == 1 ? " row: " : " rows: ") +
                                   statement.text);
        }
    }
    return facts;
}

int runBatch(RunState& state, const std::string& QVXFile, const std::string& SQL,
             const std::string& tabout, const std::string& dbname, long obs,
             const std::string& sqlPath, const EngineChoice& choice) {
    // The statement text ends at its first NUL, as a C string does.
    const std::string_view sql(SQL.c_str());

    trace("cTestexp1 SQLiteQ - QVXFile is ", QVXFile, "\n");
    trace("cTestexp1 SQLiteQ - SQL is ", sql, "\n");
    trace("cTestexp1 SQLiteQ - len SQL is ", std::to_string(sql.size()), "\n");
    trace("cTestexp1 SQLiteQ - tabout is ", tabout, "\n");
    trace("cTestexp1 SQLiteQ - dbname is ", shownDatabase(dbname, choice.engine.value_or(RunEngine::Sqlite)), "\n");
    trace("cTestexp1 SQLiteQ - obs is ", std::to_string(obs), "\n");

    const std::string logName = derivedFileName(QVXFile, ".log");
    const std::string errorName = derivedFileName(QVXFile, ".err");
    trace("Debug cTestexp1 - Log " + logName + " \nError " + errorName + "\n");

    if (const auto problem = logStemProblem(QVXFile)) {
        return refuse(state, kRunErrorFile, "Refusing to run: " + *problem);
    }

    // Nothing is opened for writing while an output would overwrite an
    // input, another output or a database (file_collision.h); and each
    // output is checked again once open, as the file actually opened, before
    // a byte of it is truncated or written.
    const ResolvedEngine engine = resolveEngine(dbname, choice);
    RunRecord* const record = state.record;
    if (record != nullptr) {
        record->engine = engineName(engine.engine);
        record->engineVersion = engineVersion(engine.engine);
    }
    const bool onDuckDb = engine.engine == RunEngine::DuckDb;
    const bool onServer = engine.engine == RunEngine::Postgres;
    const std::string shown = shownDatabase(dbname, engine.engine);
    RunFileCheck files(runFiles(sqlPath, dbname, engine.engine, tabout, logName, errorName, sql, record,
                                onDuckDb ? duckDbWrittenFiles(sql) : std::vector<WrittenFile>{}));
    if (const auto collision = files.beforeOpening()) {
        return refuse(state, kRunReport, "Refusing to run: " + *collision);
    }
    const auto swapped = [&](Output output, OutputFile& file) -> std::optional<std::string> {
        if (!file.isOpen()) return std::nullopt;
        if (auto collision = files.afterOpening(output, file.descriptor())) return collision;
        files.noteOpened(output, file.descriptor());
        return std::nullopt;
    };

    // The log and error files stay locked for the whole run, so that a second
    // run with the same names fails here instead of writing into them.
    const auto errorOpen = state.errorFile.openLocked(errorName);
    if (errorOpen == OutputFile::LockedOpen::Locked) {
        return refuse(state, kRunLogFile, "Another run is using " + logName);
    }
    if (errorOpen == OutputFile::LockedOpen::Failed) {
        trace("Debug cTestexp1 - can't open error file ", errorName, "\n");
        return refuse(state, kRunErrorFile,
                      withReason("Can't open error file " + errorName, state.errorFile.failure()));
    }
    if (const auto collision = swapped(Output::ErrorFile, state.errorFile)) {
        state.errorFile.abandon();
        return refuse(state, kRunReport, "Refusing to run: " + *collision);
    }
    const auto logOpen = state.logFile.openLocked(logName);
    if (logOpen == OutputFile::LockedOpen::Locked) {
        state.errorFile.abandon();  // untouched: nothing was written or truncated
        return refuse(state, kRunLogFile, "Another run is using " + logName);
    }
    if (const auto collision = swapped(Output::LogFile, state.logFile)) {
        state.logFile.abandon();
        state.errorFile.abandon();
        return refuse(state, kRunReport, "Refusing to run: " + *collision);
    }
    state.outputsOpened = true;
    state.errorFile.truncate();
    if (logOpen == OutputFile::LockedOpen::Failed) {
        trace("Debug cTestexp1 - can't open log file ", logName, "\n");
        state.failure = withReason("Can't open log file " + logName, state.logFile.failure());
        state.errorFile.write(state.failure + "\n");
        state.errorFile.close();
        return kRunLogFile;
    }
    state.logFile.truncate();

    // The start and the SQL text reach the file before any statement runs,
    // so that even a run killed outright leaves them.
    const std::string engineText = engineName(engine.engine);
    const std::string started = timeStamp();
    state.logFile.write("Start " + engineText + " process: " + started);
    trace("Start " + engineText + " process: ", started);
    state.logFile.write("process SQL: ");
    state.logFile.write(sql);
    state.logFile.write("\n");
    state.logFile.flush();

    // The database as it is before the engine opens it (an engine may write
    // to the file as it opens it, replaying a write-ahead log).
    // Only a run that writes a manifest, a paper or a workbook (whose Run
    // sheet gives the digest) reads it for that.
    if (record != nullptr && !onServer) {
        record->databaseFile = databaseFilePath(dbname);
        const bool evidence = !record->manifestPath.empty() || !record->paperPath.empty() || isWorkbookName(tabout);
        if (record->databaseFile && evidence) record->databaseBefore = hashFile(*record->databaseFile);
    }
    trace("read the SQL, now open database ", shown, "\n");
    std::unique_ptr<RunDatabase> database = openRunDatabase(state, dbname, engine, choice.threads);
    if (database == nullptr) {
        const std::string line =
            withReason("Couldn't open database - " + shown, state.systemReason) + "\n";
        state.errorFile.write(line);
        state.logFile.write(line);
        state.logFile.write(engineText + " process ended in error at: " + timeStamp());
        state.failure = withReason(state.failure, state.systemReason);
        state.errorFile.close();
        state.logFile.close();
        return kRunDatabase;
    }

    // The database as the engine opened it, after any wait for its lock:
    // the report opened now may not be it, nor one of its side files.
    if (const auto opened = database->openedFile()) files.noteDatabaseOpened(*opened);
    trace("cTestexp1 - now open the output file ", tabout, "\n");
    std::optional<std::string> reportCollision;
    const bool reportOpened = state.reportFile.open(tabout);
    if (reportOpened) reportCollision = swapped(Output::Report, state.reportFile);
    if (reportCollision) state.reportFile.abandon();
    if (reportOpened && !reportCollision) state.reportFile.truncate();
    if (!reportOpened || reportCollision || state.reportFile.failed()) {
        trace("Debug cTestexp1 - Can't open output file ", tabout, "\n");
        state.failure = reportCollision
                            ? "Refusing to write query results file " + tabout + ": " + *reportCollision
                            : withReason("Can't open query results file " + tabout, state.reportFile.failure());
        state.errorFile.write(state.failure + "\n");
        const std::string line = engineText + " process ended in error at: " + timeStamp();
        state.logFile.write(line);
        state.errorFile.write(line);
        database.reset();
        state.logFile.close();
        state.errorFile.close();
        return kRunReport;
    }

    if (isWorkbookName(tabout)) {
        std::string why;
        state.workbook = XlsxReport::create(tabout, why);
        if (state.workbook == nullptr) {
            state.failure = "Can't open query results file " + tabout + ": " + why;
            state.errorFile.write(state.failure + "\n");
            const std::string line = engineText + " process ended in error at: " + timeStamp();
            state.logFile.write(line);
            state.errorFile.write(line);
            database.reset();
            state.logFile.close();
            state.errorFile.close();
            state.reportFile.close();
            return kRunReport;
        }
    }

    int result = kRunOk;
    std::string& message = state.failure;
    const bool ran = database->run(sql, state, message);
    if (!ran) {
        const std::string error = "Error: " + message + "\n";
        const std::string where = "Database: " + shown + "\n";
        state.errorFile.write(error);
        trace(error);
        state.errorFile.write(where);
        trace(where);
        result = kRunStatement;
    }

    trace("processed the SQL, now close...\n");
    database.reset();
    trace("closed the database...\n");

    if (state.workbook != nullptr) {
        state.workbook->setRunFacts(workbookFacts(state, sql, sqlPath, shown, tabout, result));
        std::string why;
        if (!state.workbook->close(why)) {
            state.errorFile.write("Can't write query results file " + tabout + ": " + why + "\n");
            result = kRunReport;
            state.reportIncomplete = true;
            state.failure = "can't write query results file " + tabout + ": " + why;
        }
        for (const std::string& note : state.workbook->notes()) {
            state.logFile.write(note + "\n");
            state.notes.push_back(note);
        }
        state.workbook.reset();
    }

    // Everything the report and the log hold must have reached the disk
    // before the run may call itself a success.
    flushReport(state);
    state.reportIncomplete = !state.reportFile.flush();
    if (state.reportIncomplete) {
        state.errorFile.write("Can't write query results file " + tabout + ": " +
                              state.reportFile.failure() + "\n");
        result = kRunReport;
        state.failure = "can't write query results file " + tabout + ": " + state.reportFile.failure();
    }
    const std::string ended = timeStamp();
    state.logFile.write("Affected rows " + std::to_string(state.rowCount) + "\n");
    state.logFile.write("End " + engineText + " process: " + ended);
    if (!state.logFile.flush()) {
        state.errorFile.write("Can't write log file " + logName + ": " + state.logFile.failure() + "\n");
        result = kRunReport;
        state.failure = "can't write log file " + logName + ": " + state.logFile.failure();
    }
    if (result == kRunOk) state.errorFile.write("Normal end of process, no errors: " + ended);

    const bool errorWritten = state.errorFile.close();
    const bool logWritten = state.logFile.close();
    const bool reportWritten = state.reportFile.close();
    if (!reportWritten) state.reportIncomplete = true;
    if (!errorWritten || !logWritten || !reportWritten) {
        trace("Debug cTestexp1 - an output file was not written completely\n");
        result = kRunReport;
        if (state.failure.empty() && !errorWritten) {
            state.failure = "can't write error file " + errorName + ": " + state.errorFile.failure();
        }
        if (state.failure.empty()) state.failure = "an output file was not written completely";
    }
    return result;
}

}  // namespace

int SQLiteQ(const std::string& QVXFile, const std::string& SQL, const std::string& tabout,
            const std::string& dbname, long obs, RunSummary* summary, RunControl* control,
            const std::string& sqlPath, const EngineChoice& engine, RunRecord* record) {
    RunState state;
    state.control = control;
    // A workbook gives each statement a sheet of its own: the run follows
    // its statements even when the caller keeps no record.
    RunRecord ownRecord;
    state.record = record != nullptr ? record : isWorkbookName(tabout) ? &ownRecord : nullptr;
    const int result = runBatch(state, QVXFile, SQL, tabout, dbname, obs, sqlPath, engine);
    if (record != nullptr && (!record->manifestPath.empty() || !record->paperPath.empty())) {
        // The files as they are now: the run may have made a database where
        // the manifest or the paper would go.
        const ResolvedEngine ended = resolveEngine(dbname, engine);
        const RunFileCheck files(runFiles(sqlPath, dbname, ended.engine, tabout, derivedFileName(QVXFile, ".log"),
                                          derivedFileName(QVXFile, ".err"), std::string_view(SQL.c_str()),
                                          record, {}));
        if (!record->manifestPath.empty()) record->manifestProblem = files.outputProblem(Output::Manifest);
        if (!record->paperPath.empty()) record->paperProblem = files.outputProblem(Output::Paper);
    }
    if (summary != nullptr) {
        summary->rowCount = state.rowCount;
        summary->logPath = derivedFileName(QVXFile, ".log");
        summary->errorPath = derivedFileName(QVXFile, ".err");
        summary->message = state.failure;
        summary->untouched = result != kRunOk && !state.outputsOpened;
        summary->reportIncomplete = state.reportIncomplete;
        summary->notes = state.notes;
    }
    return result;
}

}  // namespace ledgrix
