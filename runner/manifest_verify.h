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
    std::optional<std::string> content;  // the file's text as the manifest holds it
};

// The largest manifest --verify reads; a larger one is refused unread.
inline constexpr std::uint64_t kManifestSizeLimit = std::uint64_t{256} << 20;

enum class ManifestRead { Ok, Unreadable, Malformed };

// Reads and parses the manifest at path (with SQLite's JSON functions):
// its files, relative paths taken from the run's working directory. On
// failure, why says what is wrong. What is not a regular file (a device, a
// FIFO, a directory) is Unreadable without a byte read or a wait for a
// writer; a file beyond kManifestSizeLimit is Malformed without being read.
ManifestRead readManifest(const std::string& path, std::vector<ListedFile>& files, std::string& why);

// Rewritten: a log or error file that changed (or is gone) since the run,
// while the manifest holds the text the run left, and that text is the one
// the recorded digest names: the next run from the same folder wrote its
// own. A changed report, database or SQL file is always Changed.
enum class FileState { Unchanged, Changed, Missing, NotChecked, Rewritten };
// "unchanged", "changed", "missing", "not checked",
// "rewritten by a later run; the manifest holds the text of this run's"
const char* fileStateText(FileState state);

// The file compared with its listing: hashed again (size first).
FileState verifyFile(const ListedFile& file);

}  // namespace ledgrix
