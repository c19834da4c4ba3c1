// The batch runner: one run of an SQL text against a database, with the
// report, log and error files.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/database.h"
#include "runner/output_file.h"
#include "runner/run_control.h"
#include "runner/run_record.h"

namespace ledgrix {

class XlsxReport;  // xlsx_report.h

// The engine of a run. A database file that exists is run by the engine
// its header names (an SQLite or a DuckDB database); the choice picks the
// engine for a new file or ":memory:", and a choice that contradicts an
// existing file's header fails the run as a database that cannot be opened.
// On PostgreSQL the database is a libpq connection string, never a file.
enum class RunEngine { Sqlite, DuckDb, Postgres };
struct EngineChoice {
    std::optional<RunEngine> engine;  // nullopt: by the file's header, else SQLite
    int threads = 0;                  // DuckDB's worker threads; 0: DuckDB's default (every core)
};

// Run status codes, as SQLiteQ returns them.
enum RunStatus : int {
    kRunOk = 0,
    kRunErrorFile = -2,   // the error file cannot be opened
    kRunLogFile = -3,     // the log file cannot be opened
    kRunDatabase = -4,    // the database cannot be opened
    kRunReport = -5,      // the report cannot be opened, or an output file not written completely
    kRunStatement = -6,   // the engine reported an error while running the statements
};

// "OK", "ERR_FILE", "ERR_LOG", "ERR_DB", "ERR_OUT", "ERR_SQL"; "ERR_OTHER"
// for any other value.
const char* statusText(int status);

// The state of the current run, shared by SQLiteQ and writeResultRow.
struct RunState {
    OutputFile errorFile;
    OutputFile logFile;
    OutputFile reportFile;
    bool headerWritten = false;
    long rowCount = 0;
    std::string reportBuffer;  // whole lines not yet handed to reportFile
    std::string failure;       // the engine's message when the run failed
    std::string systemReason;  // the system's reason for a failed database open, "" if none
    bool outputsOpened = false;  // the error file was opened (and emptied)
    bool reportIncomplete = false;  // a write of the open report failed
    RunControl* control = nullptr;  // who follows and may stop the run; may be null
    RunRecord* record = nullptr;    // what the run notes for its manifest; may be null
    // The report as a workbook (a report name ending in ".xlsx"); null for
    // the tab-separated report.
    std::unique_ptr<XlsxReport> workbook;
    std::vector<std::string> notes;  // what the run tells beside its status (a sheet cut at a limit)
    RunState();
    ~RunState();
};

// What a run did, for callers that report more than the status.
struct RunSummary {
    long rowCount = 0;
    std::string logPath;
    std::string errorPath;
    std::string message;  // the engine's or the system's reason when the run failed
    // True when the run failed before it opened its error file: it changed
    // no file (the error file and the report hold whatever they held
    // before), and its message went to standard error.
    bool untouched = false;
    // True when the report was opened but rows or bytes of it could not be
    // written (a full disk): rowCount then counts rows produced, not written.
    bool reportIncomplete = false;
    // What the run says beside its status, one line each (a workbook sheet
    // ended at one of the workbook's limits).
    std::vector<std::string> notes;
};

namespace duckdb_adapter {
class DuckDbRow;
}

// The kind of an engine's value: SQLite's storage class; DuckDB's booleans
// and integers as Integer, its FLOAT and DOUBLE as Real, anything else it
// prints as Text.
ValueKind reportValueKind(const ResultRow& row, int column);
ValueKind reportValueKind(const duckdb_adapter::DuckDbRow& row, int column);

// One result row as the report takes it, from either engine.
class ReportRow {
public:
    virtual ~ReportRow() = default;
    virtual int columnCount() const = 0;
    virtual const char* columnName(int column) const = 0;
    virtual void appendValue(int column, std::string& out) const = 0;
    virtual ValueKind valueKind(int column) const = 0;
};

// A row of an engine (ResultRow, DuckDbRow) seen as a ReportRow.
template <class Row>
class ReportRowOf final : public ReportRow {
public:
    explicit ReportRowOf(const Row& row) : row_(row) {}
    int columnCount() const override { return row_.columnCount(); }
    const char* columnName(int column) const override { return row_.columnName(column); }
    void appendValue(int column, std::string& out) const override { row_.appendValue(column, out); }
    ValueKind valueKind(int column) const override { return reportValueKind(row_, column); }

private:
    const Row& row_;
};

// Carries out one run. QVXFile supplies the stem of the log and error file
// names (its extension becomes ".log" and ".err", derivedFileName); SQL is the
// statement text, tabout the report file, dbname the database file; obs is
// only traced. control, when given, follows the run's row count and can stop
// it (run_control.h). sqlPath, when given, names the file the SQL text came
// from, which no output may overwrite. Returns one of the RunStatus codes.
//
// Before anything is opened for writing the run is refused (-5, the message
// on standard error) when an output file would overwrite the database, one
// of its side files (-journal, -wal, -shm), the SQL file, a database the SQL
// attaches by name, or another output, or an output is an SQLite database or
// side file, or (on DuckDB) a statement of the SQL would write one of these
// files (file_collision.h, duckdb_writes.h); each output is checked again as the file
// actually opened before it is truncated, and a report that fails that check
// ends the run (-5) with the database untouched. A stem without a
// three-character extension is refused (-2). The log and error files are
// locked for the run's life (regular files only: /dev/null may be shared):
// a run that finds them locked by another fails at once (-3, "Another run is
// using LOGFILE" on standard error) and changes nothing. The whole run waits
// at most Database::kBusyTimeoutMs for locks on the database; a stop through
// control ends that wait within Database::kLockWaitStepMs or so.
//
// record, when given, takes part in the run: its manifest path is checked
// with the outputs before anything is opened (a collision refuses the run,
// -5), and the run notes in it the engine, the database's file and digest
// before it is opened, and each statement's text, rows and time; as the run
// ends, record->manifestProblem says whether the manifest may be written.
//
// engine picks SQLite, DuckDB or PostgreSQL (EngineChoice); the report, the
// log and the error file are the same for all, the log naming the engine
// ("Start DuckDB process: ..."). A DuckDB database file, and its DB.wal, are
// protected as an SQLite database is. On PostgreSQL dbname is a libpq
// connection string: no file, so the checks against the database and its
// side files do not apply, and the run shows it without its password
// (postgresConninfoShown, run_database.h).
int SQLiteQ(const std::string& QVXFile, const std::string& SQL, const std::string& tabout,
            const std::string& dbname, long obs, RunSummary* summary = nullptr,
            RunControl* control = nullptr, const std::string& sqlPath = {},
            const EngineChoice& engine = {}, RunRecord* record = nullptr);

// Writes one result row (and, first in a run, the header of column names)
// to the report.
void writeResultRow(RunState& state, const ReportRow& row);
inline void writeResultRow(RunState& state, const ResultRow& row) {
    writeResultRow(state, ReportRowOf<ResultRow>(row));
}

// Opens the database for a run; on failure writes the engine's message to
// standard error, the error file and the log file, and returns null.
std::unique_ptr<Database> openDatabase(RunState& state, const std::string& dbname);

// Closes the database, if open.
void closeDatabase(std::unique_ptr<Database>& database);

// Why a log stem cannot name the log and error files, or nullopt when it
// can: its file name (after the last '/') must end in an extension of
// three characters (not bytes), a '.' and three characters without a '.',
// after at least one character of name ("test.qvx", "logs/run.qvx").
std::optional<std::string> logStemProblem(const std::string& stem);

// The log or error file name derived from the stem: its extension, the last
// four characters, replaced by the suffix (".log", ".err"). A stem that
// logStemProblem refuses gets the suffix appended (never used for a run).
std::string derivedFileName(const std::string& stem, const char* suffix);

}  // namespace ledgrix
