// The SHA-256 digest and size of a file, read in large blocks through
// OpenSSL's libcrypto.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace ledgrix {

// What stat tells of a file, enough to see that it was written since.
struct FileStamp {
    dev_t device = 0;
    ino_t inode = 0;
    std::uint64_t size = 0;
    std::int64_t modifiedNs = 0;  // mtime in nanoseconds since the epoch
    std::int64_t changedNs = 0;   // ctime in nanoseconds since the epoch
    bool operator==(const FileStamp&) const = default;
};

struct FileDigest {
    bool exists = false;        // false: the file is missing (error says why when it is not ENOENT)
    std::uint64_t size = 0;     // bytes hashed
    std::string sha256;         // 64 lower-case hex digits; empty when not hashed
    std::string error;          // the system's reason when the file could not be read
    FileStamp stamp;            // the file as it was when hashing began
    std::int64_t hashedAtNs = 0;  // the wall clock when hashing began
    bool hashed() const { return !sha256.empty(); }
};

// Hashes the file at path (following links), reading it once in blocks of
// kHashBlock bytes. A missing file gives exists = false and no error; what
// is not a regular file (a device, a pipe, a directory) is not read and
// gives an error.
FileDigest hashFile(const std::string& path);

// The digest of bytes held in memory (the SQL text as the run read it).
FileDigest hashText(std::string_view text);

// The file's stamp, or nullopt when stat fails.
std::optional<FileStamp> stampOf(const std::string& path);

// True when the file whose digest was taken is certainly unchanged now:
// same device, inode, size, mtime and ctime, and its mtime lay at least
// kRacyNs before hashing began (a write in the same tick of the file
// system's clock as an earlier one leaves the times alike, so a recently
// written file is always hashed again).
bool unchangedSince(const FileDigest& digest, const std::string& path);

inline constexpr std::size_t kHashBlock = std::size_t{1} << 20;
inline constexpr std::int64_t kRacyNs = 2'000'000'000;

}  // namespace ledgrix
