// The files an SQL text on DuckDB names for DuckDB to write, read from the
// text before it runs, so that a run can refuse a statement that would
// write over one of its own files before a byte is written.
//
//  1. The text is read with DuckDB's lexical rules: '...' strings (with ''),
//     E'...' strings (with backslash escapes), $tag$...$tag$ strings,
//     "..." identifiers, -- and nested /* */ comments; statements end at a
//     ';' outside all of these.
//  2. Writers, each with the literal that names its target (DuckDB takes
//     only a literal there: a string of any form, or an identifier):
//     COPY ... TO target (and tmp_TARGET beside it, which DuckDB writes
//     first when the target exists; not COPY FROM DATABASE, which writes
//     into a database the text attached), EXPORT DATABASE [name TO] directory,
//     ATTACH [DATABASE] [IF NOT EXISTS] file (which DuckDB creates and keeps
//     a write-ahead log beside, file.wal), and the settings that name a file
//     DuckDB writes to (SET or PRAGMA of profiling_output, profile_output
//     and log_query_path). A writer inside PREPARE name AS is found too.
//  3. An ATTACH target's engine prefix ("duckdb:", "sqlite:") is not part
//     of the file's name.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace ledgrix {

struct WrittenFile {
    std::string writer;  // "COPY target", "EXPORT DATABASE directory", ...
    std::string path;    // as DuckDB reads the literal
    bool directory = false;  // DuckDB writes files inside it (EXPORT DATABASE)
};

// Point 2: the files text names for DuckDB to write, in order.
std::vector<WrittenFile> duckDbWrittenFiles(std::string_view text);

}  // namespace ledgrix
