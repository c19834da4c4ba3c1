// Gathering a run's manifest as the run ends: the files of the run hashed
// (the database only once more when the run may have written it), with
// what the run recorded of itself, and writing it.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "runner/run_manifest.h"
#include "runner/run_record.h"

namespace ledgrix {

// The run as its caller knows it.
struct ManifestedRun {
    std::string tool = "ledgrix-run";
    std::string toolVersion;
    std::vector<std::string> commandLine;
    std::chrono::system_clock::time_point started;
    std::string sqlPath;        // the SQL file; "" when the text came from standard input
    const std::string* sqlText = nullptr;  // the SQL text as read
    // The SQL text ran as edited (the window's, with CR LF line ends, maybe
    // changed since it was loaded), not as the SQL file holds it: the SQL
    // file is hashed as it is, and the text too when it differs.
    bool sqlTextEdited = false;
    std::string sqlTextName = "-";  // the name of an SQL text that came from no file
    // As given to the run; a PostgreSQL connection string as the run shows
    // it (postgresConninfoShown: without its password).
    std::string database;
    std::string report;
    std::string logFile;
    std::string errorFile;
};

// The outcome of the run.
struct RunOutcome {
    int status = 0;             // the run status (sqliteq.h RunStatus)
    std::string message;        // why it failed; "" when it did not
    std::optional<int> exitStatus;
    std::string signal;         // "SIGINT" or "SIGTERM" when one stopped it
};

// The manifest of the run: every file hashed now (the SQL text as it was
// read), the database's digest before the run kept when its file changed.
Manifest gatherManifest(const ManifestedRun& run, const RunRecord& record, const RunOutcome& outcome);

// Writes the manifest to record.manifestPath atomically, unless the run
// found that it may not go there (record.manifestProblem). nullopt when it
// was written, else why not.
std::optional<std::string> writeManifest(const Manifest& manifest, const RunRecord& record);

}  // namespace ledgrix
