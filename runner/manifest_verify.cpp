/*
 * Reads a run manifest back and checks each listed file against the disk. readManifest loads the
 * file whole through readWhole. It then uses an in-memory SQLite database and its JSON functions
 * to validate the header and turn every files entry into a ListedFile, joining relative paths to
 * the recorded working directory. verifyFile then gives each entry a FileState: compareFile stats
 * and hashes the file anew. A changed log or errors file whose held text still matches the
 * recorded digest is reported as rewritten by a later run.
 */
#include "runner/manifest_verify.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "engine/sqlite_api.h"
#include "runner/file_hash.h"
#include "runner/json_text.h"
#include "runner/run_manifest.h"

namespace ledgrix {
namespace {

struct FdCloser {
    int fd;
    ~FdCloser() {
        if (fd >= 0) ::close(fd);
    }
};

struct SqliteCloser {
    void operator()(sqlite3* handle) const { sqlite3_close(handle); }
};
struct StatementFinalizer {
    void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
};
using Statement = std::unique_ptr<sqlite3_stmt, StatementFinalizer>;

Statement prepare(sqlite3* handle, const char* sql) {
    sqlite3_stmt* statement = nullptr;
    // The return code is not kept: a failure leaves statement null, and each caller tests for null
    // and reads sqlite3_errmsg instead.
    sqlite3_prepare_v2(handle, sql, -1, &statement, nullptr);
    return Statement(statement);
}

std::string columnText(sqlite3_stmt* statement, int column) {
    // The text is fetched before the byte count, and the count sets the length, so embedded NUL
    // bytes survive; a NULL column gives "".
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
    return text != nullptr ? std::string(text, static_cast<std::size_t>(sqlite3_column_bytes(statement, column)))
                           : std::string();
}

enum class WholeRead { Ok, Failed, TooLarge };

// A regular file of at most kManifestSizeLimit bytes, read whole. Opened
// without blocking, so that a FIFO without a writer is refused at once.
WholeRead readWhole(const std::string& path, std::string& text, std::string& why) {
    // Without O_NONBLOCK, opening a FIFO that has no writer would wait; here it opens at once and
    // is then refused as not regular.
    const FdCloser file{::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY)};
    struct stat info {};
    if (file.fd < 0 || ::fstat(file.fd, &info) != 0) {
        why = std::strerror(errno);
        return WholeRead::Failed;
    }
    if (S_ISDIR(info.st_mode)) {
        why = std::strerror(EISDIR);
        return WholeRead::Failed;
    }
    if (!S_ISREG(info.st_mode)) {
        why = "not a regular file";
        return WholeRead::Failed;
    }
    const auto tooLarge = [&] {
        why = "larger than " + std::to_string(kManifestSizeLimit >> 20) + " MiB";
        return WholeRead::TooLarge;
    };
    // st_size is checked first so that a big file is refused without being read.
    if (static_cast<std::uint64_t>(info.st_size) > kManifestSizeLimit) return tooLarge();
    text.reserve(static_cast<std::size_t>(info.st_size));
    char buffer[1 << 16];
    for (;;) {
        const ssize_t got = ::read(file.fd, buffer, sizeof buffer);
        if (got == 0) return WholeRead::Ok;
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            why = std::strerror(errno);
            return WholeRead::Failed;
        }
        // A file that grows while it is read is held to the same limit.
        if (text.size() + static_cast<std::size_t>(got) > kManifestSizeLimit) return tooLarge();
        text.append(buffer, static_cast<std::size_t>(got));
    }
}

}  // namespace

ManifestRead readManifest(const std::string& path, std::vector<ListedFile>& files, std::string& why) {
    std::string text;
    // An open or read failure makes the manifest unreadable, while an oversize one counts as
    // malformed.
    switch (readWhole(path, text, why)) {
        case WholeRead::Ok: break;
        case WholeRead::Failed:
            why = "can't read the manifest " + path + ": " + why;
            return ManifestRead::Unreadable;
        case WholeRead::TooLarge:
            why = "the manifest " + path + " is not a valid manifest: it is " + why;
            return ManifestRead::Malformed;
    }
    const auto malformed = [&](const std::string& what) {
        why = "the manifest " + path + " is not a valid manifest: " + what;
        return ManifestRead::Malformed;
    };
    sqlite3* opened = nullptr;
    if (sqlite3_open_v2(":memory:", &opened, SQLITE_OPEN_READWRITE | SQLITE_OPEN_MEMORY, nullptr) != SQLITE_OK) {
        // sqlite3_open_v2 can hand back a handle even when it fails, so that handle is closed
        // here.
        sqlite3_close(opened);
        why = "can't open an in-memory database to read the manifest";
        return ManifestRead::Unreadable;
    }
    // Declared after text and before the statements, so the statements are finalized first and the
    // database is closed next. text, which SQLITE_STATIC binds without copying, outlives both.
    const std::unique_ptr<sqlite3, SqliteCloser> handle(opened);
    // A NUL byte or invalid UTF-8 is refused before any JSON function sees the text.
    if (text.find('\0') != std::string::npos || !isValidUtf8(text)) return malformed("it is not UTF-8 text");

    const Statement valid = prepare(handle.get(), "SELECT json_valid(?1)");
    if (valid == nullptr) return malformed(sqlite3_errmsg(handle.get()));
    sqlite3_bind_text(valid.get(), 1, text.data(), static_cast<int>(text.size()), SQLITE_STATIC);
    if (sqlite3_step(valid.get()) != SQLITE_ROW || sqlite3_column_int(valid.get(), 0) != 1) {
        return malformed("it is not JSON");
    }
    // The constant first column makes the query always yield a row. Columns 1 to 5 hold the
    // top-level type, the format number, the type of files and the two forms of the working
    // directory.
    const Statement header = prepare(handle.get(),
                                     "SELECT 1, json_type(?1), json_extract(?1, '$.manifest'),"
                                     " json_type(?1, '$.files'), json_extract(?1, '$.working_directory'),"
                                     " json_extract(?1, '$.working_directory_hex')");
    if (header == nullptr) return malformed(sqlite3_errmsg(handle.get()));
    sqlite3_bind_text(header.get(), 1, text.data(), static_cast<int>(text.size()), SQLITE_STATIC);
    if (sqlite3_step(header.get()) != SQLITE_ROW) return malformed(sqlite3_errmsg(handle.get()));
    if (columnText(header.get(), 1) != "object") return malformed("it is not a JSON object");
    if (sqlite3_column_type(header.get(), 2) != SQLITE_INTEGER ||
        sqlite3_column_int64(header.get(), 2) != kManifestFormat) {
        return malformed("it has no \"manifest\": " + std::to_string(kManifestFormat));
    }
    if (columnText(header.get(), 3) != "array") return malformed("it has no \"files\" array");
    std::string directory = columnText(header.get(), 4);
    // A text working_directory_hex replaces the plain working_directory, because fromHex clears
    // directory before decoding.
    if (sqlite3_column_type(header.get(), 5) == SQLITE_TEXT &&
        !fromHex(columnText(header.get(), 5), directory)) {
        return malformed("\"working_directory_hex\" is not hex");
    }

    // Each key gives a type column and a value column, numbered 0 to 14. ORDER BY key keeps array
    // order, since json_each gives array elements their index as key.
    const Statement list = prepare(handle.get(),
                                   "SELECT json_type(value), json_extract(value, '$.role'), json_type(value, '$.path'),"
                                   " json_extract(value, '$.path'), json_type(value, '$.path_hex'),"
                                   " json_extract(value, '$.path_hex'), json_type(value, '$.sha256'),"
                                   " json_extract(value, '$.sha256'), json_type(value, '$.size'),"
                                   " json_extract(value, '$.size'), json_extract(value, '$.checked'),"
                                   " json_type(value, '$.content'), json_extract(value, '$.content'),"
                                   " json_type(value, '$.content_hex'), json_extract(value, '$.content_hex')"
                                   " FROM json_each(?1, '$.files') ORDER BY key");
    if (list == nullptr) return malformed(sqlite3_errmsg(handle.get()));
    sqlite3_bind_text(list.get(), 1, text.data(), static_cast<int>(text.size()), SQLITE_STATIC);
    files.clear();
    int rc;
    while ((rc = sqlite3_step(list.get())) == SQLITE_ROW) {
        sqlite3_stmt* row = list.get();
        const std::string number = "file " + std::to_string(files.size() + 1);
        if (columnText(row, 0) != "object") return malformed(number + " is not an object");
        ListedFile file;
        file.role = columnText(row, 1);
        // path must be a JSON string; a text path_hex then replaces it byte for byte.
        if (columnText(row, 2) != "text") return malformed(number + " has no \"path\"");
        file.path = columnText(row, 3);
        if (columnText(row, 4) == "text" && !fromHex(columnText(row, 5), file.path)) {
            return malformed(number + ": \"path_hex\" is not hex");
        }
        if (file.path.empty()) return malformed(number + " has an empty \"path\"");
        const std::string shaType = columnText(row, 6);
        // json_type gives NULL for a missing key, which columnText turns into "". An absent sha256
        // is therefore malformed, while an explicit null leaves sha256 unset, meaning the file had
        // no digest.
        if (shaType == "text") {
            file.sha256 = columnText(row, 7);
            if (file.sha256->size() != 64 ||
                file.sha256->find_first_not_of("0123456789abcdef") != std::string::npos) {
                return malformed(number + ": \"sha256\" is not 64 hex digits");
            }
        } else if (shaType != "null") {
            return malformed(number + " has no \"sha256\"");
        }
        const std::string sizeType = columnText(row, 8);
        // A negative size is refused like any non-integer; null leaves size unset.
        if (sizeType == "integer" && sqlite3_column_int64(row, 9) >= 0) {
            file.size = static_cast<std::uint64_t>(sqlite3_column_int64(row, 9));
        } else if (sizeType != "null") {
            return malformed(number + " has no \"size\"");
        }
        // An absent or null checked counts as true; any other value is true when it is nonzero as
        // an integer.
        file.checked = sqlite3_column_type(row, 10) == SQLITE_NULL || sqlite3_column_int(row, 10) != 0;
        // content_hex wins when it is text; an absent content is allowed, but a present one that
        // is neither text nor null is not.
        if (columnText(row, 13) == "text") {
            std::string bytes;
            if (!fromHex(columnText(row, 14), bytes)) return malformed(number + ": \"content_hex\" is not hex");
            file.content = std::move(bytes);
        } else if (columnText(row, 11) == "text") {
            file.content = columnText(row, 12);
        } else if (!columnText(row, 11).empty() && columnText(row, 11) != "null") {
            return malformed(number + ": \"content\" is not text");
        }
        // Only checked entries are joined: "/work" and "out/log" give "/work/out/log", and a
        // directory that ends in "/" gets no second slash. An empty path was refused above, so
        // front always has a character to read.
        if (file.checked && file.path.front() != '/' && !directory.empty()) {
            file.path = directory + (directory.back() == '/' ? "" : "/") + file.path;
        }
        files.push_back(std::move(file));
    }
    // The loop also ends on an error from json_each, which is reported; files then holds the
    // entries read before it.
    if (rc != SQLITE_DONE) return malformed(sqlite3_errmsg(handle.get()));
    return ManifestRead::Ok;
}

const char* fileStateText(FileState state) {
    switch (state) {
        case FileState::Unchanged: return "unchanged";
        case FileState::Changed: return "changed";
        case FileState::Missing: return "missing";
        case FileState::Rewritten: return "rewritten by a later run; the manifest holds the text of this run's";
        case FileState::NotChecked: break;
    }
    return "not checked";
}

namespace {

FileState compareFile(const ListedFile& file) {
    if (!file.sha256) {
        // The file did not exist (or could not be read) when the run ended.
        return stampOf(file.path) ? FileState::Changed : FileState::Unchanged;
    }
    const auto stamp = stampOf(file.path);
    if (!stamp) return FileState::Missing;
    // A recorded size that differs from the current one decides Changed without reading the file.
    if (file.size && stamp->size != *file.size) return FileState::Changed;
    const FileDigest now = hashFile(file.path);
    // The file vanished between stat and open. Any other read failure leaves sha256 empty, which
    // never equals the stored 64 digits, so it comes out as Changed.
    if (!now.exists) return FileState::Missing;
    return now.sha256 == *file.sha256 ? FileState::Unchanged : FileState::Changed;
}

// The roles whose files a later run writes anew in the same place.
bool rewrittenByLaterRuns(const std::string& role) { return role == "log" || role == "errors"; }

}  // namespace

FileState verifyFile(const ListedFile& file) {
    if (!file.checked) return FileState::NotChecked;
    const FileState state = compareFile(file);
    // A later run rewrote the log, so it hashes differently now, but the text this manifest held
    // still hashes to the recorded sha256; the change is therefore put down to the later run.
    if ((state == FileState::Changed || state == FileState::Missing) && rewrittenByLaterRuns(file.role) &&
        file.content && file.sha256 && hashText(*file.content).sha256 == *file.sha256)
        return FileState::Rewritten;
    return state;
}

}  // namespace ledgrix
