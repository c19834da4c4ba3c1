// --verify: reading a run manifest (run_manifest.h) back, with SQLite's JSON
// functions, and checking each file it lists against the file as it is now.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace ledgrix {

// One file as a manifest lists it, for --verify.
struct ListedFile {
    std::string role;
    std::string path;  // the bytes of the path (from path_hex when given)
    std::optional<std::string> sha256;  // nullopt: the manifest has no digest for it
    std::optional<std::uint64_t> size;
    bool checked = true;
};

enum class ManifestRead { Ok, Unreadable, Malformed };

// Reads and parses the manifest at path (with SQLite's JSON functions):
// its files, relative paths taken from the run's working directory. On
// failure, why says what is wrong.
ManifestRead readManifest(const std::string& path, std::vector<ListedFile>& files, std::string& why);

enum class FileState { Unchanged, Changed, Missing, NotChecked };
const char* fileStateText(FileState state);  // "unchanged", "changed", "missing", "not checked"

// The file compared with its listing: hashed again (size first).
FileState verifyFile(const ListedFile& file);

}  // namespace ledgrix
