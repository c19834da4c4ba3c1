// What a run records of itself for its manifest (run_manifest.h) and its
// working paper (paper_html.h): the engine, the database as it was before
// the first statement, each statement's text, rows and time, and, for the
// paper, the first rows of each statement.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "runner/file_hash.h"

namespace ledgrix {

struct StatementRecord {
    std::string text;     // the statement as the engine ran it
    long rows = 0;        // rows it wrote to the report
    double elapsedMs = 0;  // wall time from its start to its end
};

// The kind of a result value, as the engine delivered it.
enum class ValueKind : unsigned char { Null, Integer, Real, Text };

// One value of a kept result row: its text as the report shows it.
struct KeptValue {
    std::string text;
    ValueKind kind = ValueKind::Text;
};

// The rows of one statement kept for the working paper: its column names,
// its first rows (up to RunRecord::keepRows, and fewer when they would hold
// more than RunRecord::keepBytes of text), and how many rows were not kept.
struct StatementRows {
    std::vector<std::string> columns;
    std::vector<std::vector<KeptValue>> rows;
    long notKept = 0;
    std::size_t bytes = 0;  // the text the kept rows hold
};

// The database server of a run on PostgreSQL: what the connection names
// (host or socket folder, port, database, user), never its password.
struct ServerRecord {
    std::string host;
    std::string port;
    std::string database;
    std::string user;
};

struct RunRecord {
    // The manifest's path: an output of the run, checked with the others
    // before anything is opened (file_collision.h).
    std::string manifestPath;
    // The working paper's path, an output checked like the manifest's; ""
    // for none.
    std::string paperPath;
    // Rows of each statement kept for the working paper; negative: none
    // (the run then keeps no rows). keepBytes bounds the text kept of one
    // statement, so that a statement of very wide rows keeps fewer.
    long keepRows = -1;
    std::size_t keepBytes = std::size_t{4} << 20;

    // Filled in by the run.
    std::string engine;          // "SQLite", "DuckDB" or "PostgreSQL"
    std::string engineVersion;   // the engine library's version
    std::optional<std::string> databaseFile;  // the database's file; nullopt in memory
    std::optional<ServerRecord> server;       // the server of a run on PostgreSQL
    std::optional<FileDigest> databaseBefore;  // hashed before the database was opened
    std::vector<StatementRecord> statements;   // those that began, in order
    // The kept rows of the statements, by the statements' index; a
    // statement that returned no rows may have none (the vector ends
    // before it).
    std::vector<StatementRows> results;
    // Why the manifest may not be written where asked (it would overwrite an
    // input or another output), checked again as the run ends; nullopt when
    // it may.
    std::optional<std::string> manifestProblem;
    // The same for the working paper.
    std::optional<std::string> paperProblem;
};

}  // namespace ledgrix
