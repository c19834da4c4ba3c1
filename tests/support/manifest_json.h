// Reading a run manifest in tests (through SQLite's JSON functions), and
// the reference digest of a file by another program (coreutils' sha256sum).
#pragma once

#include <string>

namespace ledgrix::testing {

// json_extract(json, path) as text: "" for SQL NULL (a missing key or JSON
// null), numbers in decimal, objects and arrays as JSON.
std::string jsonAt(const std::string& json, const std::string& path);
// json_type(json, path): "null", "text", "integer", "array", ...; "" when absent.
std::string jsonTypeAt(const std::string& json, const std::string& path);
// json_valid(json).
bool jsonValid(const std::string& json);

// The path of the manifest's file entry of the role, as "$.files[N]"; ""
// when there is none.
std::string fileEntry(const std::string& json, const std::string& role);

// The SHA-256 of the file at path as sha256sum prints it (64 hex digits).
std::string sha256sumOf(const std::string& path);

}  // namespace ledgrix::testing
