// Refusing a run whose output files would overwrite one of its inputs, a
// database's live data, or one another.
//
//  1. Two paths name the same file when they reach the same device and
//     inode, through hard or symbolic links, "." and ".." alike. A path that
//     does not exist yet names the entry it would create: its directory's
//     device and inode plus its last component.
//  2. The database's path is taken as the engine takes it: a "file:" URI
//     names the file of its path, and symbolic links are followed component
//     by component, a dangling one included (the engine creates the file at
//     the link's target). ":memory:", "" and in-memory URIs name no file.
//  3. A database keeps live data beside its file: DB-journal (the rollback
//     journal), DB-wal (the write-ahead log) and DB-shm (the WAL's index),
//     named after the database's path as given and as resolved (point 2).
//     A DuckDB database keeps its write-ahead log as DB.wal; in a run on
//     DuckDB that name is a side file of its databases too.
//     They are inputs of the run like the database itself, and so are the
//     databases the SQL text attaches by a literal name, with their side
//     files.
//  4. The report, the log file, the error file, the manifest and the working
//     paper may not name the same
//     file as the database, a side file (point 3), the SQL file, or one
//     another. A character device (/dev/null, a terminal) is no file to
//     protect: outputs may share it.
//  5. No output may be an existing SQLite database (a file that starts with
//     the SQLite 3 header), an existing DuckDB database ("DUCK" at byte 8;
//     its DB.wal beside it likewise) or an existing side file of any database, whatever
//     its name: a file with the header of a write-ahead log, a hot journal or
//     a WAL index, or a name ending in -wal, -shm or -journal beside an SQLite
//     database.
//  6. Before a run: only stat, readlink and reads of the outputs' first bytes
//     are used: nothing is created, opened for writing or changed.
//  8. Files the SQL text names for DuckDB to write (duckdb_writes.h) may
//     not be the database, a side file, the SQL file, an attached database
//     or an output; a directory EXPORT DATABASE writes into may not hold
//     one of them by a name it gives its files (schema.sql, load.sql, a
//     table's NAME.csv, .parquet or .json). Checked before the run, as the
//     outputs are (point 6).
//  7. After opening an output (without truncating it): the same rules are
//     applied to the file actually opened, by its descriptor, against the
//     files as they are then (the database as the engine opened it), so that
//     a path swapped for a link to the database while the run waited is
//     caught before a byte is truncated or written.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "runner/duckdb_writes.h"

namespace ledgrix {

// The files of one run, by role. An empty path is not checked (the SQL text
// may not come from a file; ":memory:" and "" are databases without a file).
struct RunFiles {
    std::string sqlFile;
    std::string database;
    std::string report;
    std::string logFile;
    std::string errorFile;
    std::vector<std::string> attached;  // databases the SQL text attaches by name
    bool duckDb = false;  // the run is on DuckDB: DB.wal is a side file of its databases (point 3)
    std::string manifest;  // the run's manifest, written as the run ends; "" for none
    std::string paper;     // the run's working paper, written as the run ends; "" for none
    std::vector<WrittenFile> written;  // files the SQL text has DuckDB write (point 8)
};

// The outputs of a run.
enum class Output { Report, LogFile, ErrorFile, Manifest, Paper };

class RunFileCheck {
public:
    explicit RunFileCheck(RunFiles files);

    // The first collision by points 4 and 5, as a message that names both
    // roles and both paths ("the report a.db and the database ./a.db are the
    // same file"); empty when the run may go ahead (point 6).
    std::optional<std::string> beforeOpening() const;

    // Point 7 for the output just opened as descriptor fd. Outputs opened
    // earlier are compared by their descriptors (noteOpened).
    std::optional<std::string> afterOpening(Output output, int fd) const;
    // Points 4 and 5 for one output by its path, against the files as they
    // are now: for the manifest, checked again just before it is written.
    std::optional<std::string> outputProblem(Output output) const;
    // The output is open as fd from now on (fd stays owned by the caller).
    void noteOpened(Output output, int fd);
    // The database as the engine opened it (its full path name).
    void noteDatabaseOpened(const std::string& path);

private:
    struct Input {
        std::string role;  // "database", "write-ahead log of the database", ...
        std::string shown;  // the path shown in messages
        std::string path;   // the path checked
    };
    std::optional<std::string> check(Output output, const std::string* identityPath, int fd) const;
    std::optional<std::string> writtenCollision(const WrittenFile& written) const;

    const std::string& path(Output output) const;
    RunFiles files_;
    std::vector<Input> inputs_;
    int opened_[5] = {-1, -1, -1, -1, -1};
};

// The first collision before anything is opened (RunFileCheck::beforeOpening).
std::optional<std::string> findFileCollision(const RunFiles& files);

// The file the engine opens for a database name (point 2); nullopt for a
// database without a file.
std::optional<std::string> databaseFilePath(const std::string& name);

// The literal file names of the ATTACH statements in an SQL text, in order
// ("ATTACH 'x.db' AS x", "ATTACH DATABASE 'y.db' AS y"); names computed by an
// expression are not known before the statement runs.
std::vector<std::string> attachedDatabaseNames(std::string_view sql);

// True when the file at path starts with the 16-byte SQLite 3 header.
bool isSqliteDatabase(const std::string& path);

// True when the file at path has the DuckDB database header ("DUCK" at byte 8).
bool isDuckDbDatabase(const std::string& path);

}  // namespace ledgrix
