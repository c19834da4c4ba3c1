// What a run records of itself for its manifest (run_manifest.h): the
// engine, the database as it was before the first statement, and each
// statement's text, rows and time.
#pragma once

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

struct RunRecord {
    // The manifest's path: an output of the run, checked with the others
    // before anything is opened (file_collision.h).
    std::string manifestPath;

    // Filled in by the run.
    std::string engine;          // "SQLite" or "DuckDB"
    std::string engineVersion;   // the engine library's version
    std::optional<std::string> databaseFile;  // the database's file; nullopt in memory
    std::optional<FileDigest> databaseBefore;  // hashed before the database was opened
    std::vector<StatementRecord> statements;   // those that began, in order
    // Why the manifest may not be written where asked (it would overwrite an
    // input or another output), checked again as the run ends; nullopt when
    // it may.
    std::optional<std::string> manifestProblem;
};

}  // namespace ledgrix
