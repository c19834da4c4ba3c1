// The run manifest: a JSON file that ties a run's report to the exact bytes
// of its SQL, its database and its outputs (path, size and SHA-256 of each),
// with the engine, the times, the status and each statement's rows and time.
// manifest_verify.h reads one back and checks the files against it.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "runner/file_hash.h"
#include "runner/run_record.h"

namespace ledgrix {

inline constexpr int kManifestFormat = 1;

// One file of a run. checked is false for what has no file to hash again
// (the SQL text from standard input, a database in memory).
struct ManifestFile {
    std::string role;  // "sql", "database", "report", "log", "errors"
    std::string path;  // as given to the run
    FileDigest digest;  // as the run ended (or, for the SQL text, as it was read)
    std::optional<FileDigest> before;  // the database before the run, when it differs
    std::optional<FileDigest> text;    // the SQL text as it ran, when it differs from the SQL file
    bool checked = true;
    // The file's whole text as hashed (the log and the error file, which the
    // next run from the same folder writes anew): --verify can still show
    // that the manifest's copy is the one its digest names.
    std::optional<std::string> content;
};

// The largest log or error file whose text a manifest holds.
inline constexpr std::uint64_t kHeldContentLimit = std::uint64_t{1} << 20;

struct Manifest {
    std::string tool = "ledgrix-run";
    std::string toolVersion;
    std::string engine;
    std::string engineVersion;
    std::vector<std::string> commandLine;
    std::string workingDirectory;
    // The server of a run on PostgreSQL (host or socket folder, port,
    // database, user; never a password).
    std::optional<ServerRecord> server;
    std::chrono::system_clock::time_point started;
    std::chrono::system_clock::time_point ended;
    std::string status;       // the run's status word ("OK", "ERR_SQL", ...)
    std::string message;      // why the run failed; "" when it did not
    std::optional<int> exitStatus;  // the process's exit status; none for a run from the window
    std::string signal;       // "SIGINT", "SIGTERM" when one stopped the run, else ""
    std::vector<ManifestFile> files;
    std::vector<StatementRecord> statements;
};

// The time in ISO 8601 form, UTC, to the millisecond: "2026-12-13T08:51:21.123Z".
std::string isoUtc(std::chrono::system_clock::time_point time);

// The manifest as JSON text (valid UTF-8 whatever bytes the paths and the
// SQL hold: a path that is not valid UTF-8 is also given in hex as
// "path_hex", which --verify reads; a held content that is not valid UTF-8
// is given only in hex, as "content_hex").
std::string manifestJson(const Manifest& manifest);

// Writes text to path through a temporary file in the same directory that
// is synced and then renamed over path, so that path holds either its old
// content or the whole new text. False with the system's reason.
bool writeFileAtomically(const std::string& path, const std::string& text, std::string& why);

}  // namespace ledgrix
