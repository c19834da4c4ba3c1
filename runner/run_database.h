// The database of one run, whichever engine holds it: SQLite (engine/
// database.h) or DuckDB (duckdb/duckdb_database.h). The batch runner opens
// it, runs the SQL text on it with every result row going to the report,
// and closes it; everything else about a run is the same for both engines.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace ledgrix {

struct RunState;
class RunControl;

class RunDatabase {
public:
    virtual ~RunDatabase() = default;
    // The engine's name as the log shows it ("SQLite", "DuckDB").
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

}  // namespace ledgrix
