// The database of one run, whichever engine holds it: SQLite (engine/
// database.h), DuckDB (duckdb/duckdb_database.h) or a PostgreSQL server
// (postgres_run_database.cpp). The batch runner opens
// it, runs the SQL text on it with every result row going to the report,
// and closes it; everything else about a run is the same for both engines.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "runner/run_record.h"

namespace ledgrix {

struct RunState;
struct RunRecord;
struct ServerRecord;
class RunControl;

class RunDatabase {
public:
    virtual ~RunDatabase() = default;
    // The engine's name as the log shows it ("SQLite", "DuckDB", "PostgreSQL").
    virtual const char* engineName() const = 0;
    // The file the engine opened, as its full path name when the engine
    // tells it; nullopt for a database without a file.
    virtual std::optional<std::string> openedFile() const = 0;
    // Registers the function library (when the engine has not at open) and
    // runs the statements of sql in order, each result row through
    // writeResultRow, with state.control attached to stop it, and each
    // statement noted in state.record when there is one. True when all
    // ran; else false with the engine's message.
    virtual bool run(std::string_view sql, RunState& state, std::string& message) = 0;
};

// Opens dbname (":memory:" too) with DuckDB, threads worker threads (0:
// DuckDB's default, every core), with the catalogue's functions for DuckDB
// registered. A file another process holds is waited for at most 5 seconds;
// a stop through control (may be null) ends the wait. Null with the
// engine's message on failure, and in a build without DuckDB.
std::unique_ptr<RunDatabase> openDuckDbRunDatabase(const std::string& dbname, int threads, std::string& message,
                                                   RunControl* control = nullptr);

// True when this build can run on DuckDB.
bool duckDbAvailable();

// The DuckDB library's version ("v1.1.3"); "" in a build without DuckDB.
std::string duckDbVersion();

// Connects to the PostgreSQL database conninfo names (a libpq connection
// string or URI; a password from it or from PGPASSWORD, ~/.pgpass) and
// checks that the database has the ledgrix extension. A stop through
// control (may be null) ends the wait for the server. record, when given,
// takes the server, database and user, and the server's version. Null with
// libpq's or the run's message on failure, never quoting a password, and
// in a build without libpq.
std::unique_ptr<RunDatabase> openPostgresRunDatabase(const std::string& conninfo, std::string& message,
                                                     RunControl* control = nullptr, RunRecord* record = nullptr);

// The connection string as a run shows it: as given when it holds no
// password, else its settings without the password, in keyword=value form.
std::string postgresConninfoShown(const std::string& conninfo);

// The host, port, database and user a connection string names (empty where
// it names none: libpq's defaults apply); nullopt when libpq cannot read it.
std::optional<ServerRecord> postgresServerOf(const std::string& conninfo);

// True when this build can run on PostgreSQL.
bool postgresAvailable();

// The client library's version ("libpq 15.20"); "" in a build without libpq.
std::string postgresClientVersion();

}  // namespace ledgrix
