#include "runner/manifest_run.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

#include "runner/file_collision.h"
#include "runner/sqliteq.h"

namespace ledgrix {
namespace {

std::string workingDirectory() {
    std::string path(PATH_MAX, '\0');
    while (::getcwd(path.data(), path.size()) == nullptr) {
        if (errno != ERANGE) return "";
        path.resize(path.size() * 2);
    }
    path.resize(path.find('\0'));
    return path;
}

ManifestFile fileOf(const char* role, const std::string& path) {
    ManifestFile file{role, path, hashFile(path), std::nullopt, std::nullopt, true, std::nullopt};
    // What could not be read (a device, a pipe) cannot be checked again.
    file.checked = file.digest.hashed() || !file.digest.exists;
    return file;
}

// The bytes of a regular file of at most limit bytes; nullopt for anything
// else (missing, larger, not a regular file, a failed read).
std::optional<std::string> smallFileText(const std::string& path, std::uint64_t limit) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return std::nullopt;
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || static_cast<std::uint64_t>(info.st_size) > limit)
        return std::nullopt;
    std::string text;
    char buffer[1 << 16];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got == 0) return text;
        if (got < 0 && errno == EINTR) continue;
        if (got < 0 || text.size() + static_cast<std::size_t>(got) > limit) return std::nullopt;
        text.append(buffer, static_cast<std::size_t>(got));
    }
}

// A log or error file: hashed, and its text held when it is small and is
// still the text hashed.
ManifestFile heldFileOf(const char* role, const std::string& path) {
    ManifestFile file = fileOf(role, path);
    if (!file.digest.hashed() || file.digest.size > kHeldContentLimit) return file;
    auto text = smallFileText(path, kHeldContentLimit);
    if (text && hashText(*text).sha256 == file.digest.sha256) file.content = std::move(text);
    return file;
}

ManifestFile databaseOf(const ManifestedRun& run, const RunRecord& record) {
    // A server's database is no file of the run: named, never hashed.
    if (record.engine == "PostgreSQL") {
        ManifestFile server{"database", run.database, {}, std::nullopt, std::nullopt, false, std::nullopt};
        server.digest.exists = true;
        return server;
    }
    const auto path = record.databaseFile ? record.databaseFile : databaseFilePath(run.database);
    if (!path) {
        ManifestFile memory{"database", run.database, {}, std::nullopt, std::nullopt, false, std::nullopt};
        memory.digest.exists = true;  // a database in memory: no file, nothing missing
        return memory;
    }
    ManifestFile file{"database", *path, {}, std::nullopt, std::nullopt, true, std::nullopt};
    const std::optional<FileDigest>& before = record.databaseBefore;
    // The file is read again only when it may have changed since.
    file.digest = before && unchangedSince(*before, *path) ? *before : hashFile(*path);
    if (before && (before->sha256 != file.digest.sha256 || before->exists != file.digest.exists)) {
        file.before = before;
    }
    file.checked = file.digest.hashed() || !file.digest.exists;
    return file;
}

}  // namespace

Manifest gatherManifest(const ManifestedRun& run, const RunRecord& record, const RunOutcome& outcome) {
    Manifest manifest;
    manifest.tool = run.tool;
    manifest.toolVersion = run.toolVersion;
    manifest.engine = record.engine;
    manifest.engineVersion = record.engineVersion;
    manifest.server = record.server;
    manifest.commandLine = run.commandLine;
    manifest.workingDirectory = workingDirectory();
    manifest.started = run.started;
    manifest.status = statusText(outcome.status);
    manifest.message = outcome.status == kRunOk ? "" : outcome.message;
    manifest.exitStatus = outcome.exitStatus;
    manifest.signal = outcome.signal;

    const FileDigest text = hashText(run.sqlText != nullptr ? *run.sqlText : std::string());
    if (run.sqlPath.empty()) {
        manifest.files.push_back({"sql", run.sqlTextName, text, std::nullopt, std::nullopt, false, std::nullopt});
    } else if (run.sqlTextEdited) {
        ManifestFile sql = fileOf("sql", run.sqlPath);
        if (sql.digest.sha256 != text.sha256) sql.text = text;
        manifest.files.push_back(std::move(sql));
    } else {
        // The text is the file's bytes as the run read them.
        manifest.files.push_back({"sql", run.sqlPath, text, std::nullopt, std::nullopt, true, std::nullopt});
    }
    manifest.files.push_back(databaseOf(run, record));
    manifest.files.push_back(fileOf("report", run.report));
    manifest.files.push_back(heldFileOf("log", run.logFile));
    manifest.files.push_back(heldFileOf("errors", run.errorFile));
    manifest.statements = record.statements;
    manifest.ended = std::chrono::system_clock::now();
    return manifest;
}

std::optional<std::string> writeManifest(const Manifest& manifest, const RunRecord& record) {
    if (record.manifestProblem) return *record.manifestProblem;
    std::string why;
    if (!writeFileAtomically(record.manifestPath, manifestJson(manifest), why)) return why;
    return std::nullopt;
}

}  // namespace ledgrix
