/*
 * Renders the record of a run as indented JSON and writes files so that a reader never sees one
 * half written. manifestJson walks a Manifest in a fixed key order, handing paths, file digests,
 * times and durations to the helpers above it; optional parts are left out or written as null.
 * writeFileAtomically writes to a temporary file beside the target, flushes it, renames it over
 * the target and flushes the directory.
 */
#include "runner/run_manifest.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "runner/json_text.h"

namespace ledgrix {
namespace {

void appendPath(std::string& out, const char* key, const std::string& path) {
    out.append("\"").append(key).append("\": ");
    appendJsonString(out, path);
    // A path that is not valid UTF-8 keeps its JSON string and gains a twin key, such as path_hex,
    // holding its bytes as toHex gives them.
    if (!isValidUtf8(path)) out.append(", \"").append(key).append("_hex\": \"").append(toHex(path)).append("\"");
}

void appendDigest(std::string& out, const FileDigest& digest) {
    // Size and digest are written together, or both as null; missing and error are added only when
    // they apply.
    if (digest.hashed()) {
        out.append("\"size\": ").append(std::to_string(digest.size));
        out.append(", \"sha256\": \"").append(digest.sha256).append("\"");
    } else {
        out.append("\"size\": null, \"sha256\": null");
    }
    if (!digest.exists) out.append(", \"missing\": true");
    if (!digest.error.empty()) {
        out.append(", \"error\": ");
        appendJsonString(out, digest.error);
    }
}

// Three decimals whatever the process's locale (the window's may write a
// decimal comma, which JSON would not read).
std::string milliseconds(double value) {
    char text[64];
    // Negative, zero, NaN and infinite values all print as 0.000; 1.25 prints as 1.250.
    const auto written = std::to_chars(text, text + sizeof text, std::isfinite(value) && value > 0 ? value : 0.0,
                                       std::chars_format::fixed, 3);
    return std::string(text, written.ptr);
}

// Closes the descriptor when it leaves scope, so each return of writeFileAtomically releases it; a
// negative descriptor from a failed open is left alone.
struct FdCloser {
    int fd;
    ~FdCloser() {
        if (fd >= 0) ::close(fd);
    }
};

bool writeAll(int fd, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t wrote = ::write(fd, text.data() + done, text.size() - done);
        // An interrupted write is retried; a write of zero bytes counts as failure, so the loop
        // cannot spin.
        if (wrote < 0 && errno == EINTR) continue;
        if (wrote <= 0) return false;
        done += static_cast<std::size_t>(wrote);
    }
    return true;
}

}  // namespace

std::string isoUtc(std::chrono::system_clock::time_point time) {
    const auto sinceEpoch = std::chrono::duration_cast<std::chrono::milliseconds>(time.time_since_epoch());
    // Flooring, not truncating, keeps millis within 0..999 before the epoch too: -1 ms gives
    // seconds -1 and millis 999, while 1500 ms gives 1 and 500.
    const std::time_t seconds = static_cast<std::time_t>(std::chrono::floor<std::chrono::seconds>(sinceEpoch).count());
    const long millis = static_cast<long>(sinceEpoch.count() - static_cast<long long>(seconds) * 1000);
    std::tm parts{};
    gmtime_r(&seconds, &parts);
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03ldZ", parts.tm_year + 1900,
                  parts.tm_mon + 1, parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec, millis);
    return text;
}

std::string manifestJson(const Manifest& manifest) {
    std::string out = "{\n";
    out.append("  \"manifest\": ").append(std::to_string(kManifestFormat)).append(",\n");
    out.append("  \"tool\": ");
    appendJsonString(out, manifest.tool);
    out.append(",\n  \"version\": ");
    appendJsonString(out, manifest.toolVersion);
    out.append(",\n  \"engine\": ");
    appendJsonString(out, manifest.engine);
    out.append(",\n  \"engine_version\": ");
    appendJsonString(out, manifest.engineVersion);
    // The server object appears only when the manifest has one, with the port written as a JSON
    // string like the other fields.
    if (manifest.server) {
        const ServerRecord& server = *manifest.server;
        out.append(",\n  \"server\": {\"host\": ");
        appendJsonString(out, server.host);
        out.append(", \"port\": ");
        appendJsonString(out, server.port);
        out.append(", \"database\": ");
        appendJsonString(out, server.database);
        out.append(", \"user\": ");
        appendJsonString(out, server.user);
        out.append("}");
    }
    out.append(",\n  \"command_line\": [");
    for (std::size_t i = 0; i < manifest.commandLine.size(); ++i) {
        if (i > 0) out.append(", ");
        appendJsonString(out, manifest.commandLine[i]);
    }
    out.append("],\n  ");
    appendPath(out, "working_directory", manifest.workingDirectory);
    out.append(",\n  \"started\": \"").append(isoUtc(manifest.started));
    out.append("\",\n  \"ended\": \"").append(isoUtc(manifest.ended));
    out.append("\",\n  \"status\": ");
    appendJsonString(out, manifest.status);
    out.append(",\n  \"message\": ");
    appendJsonString(out, manifest.message);
    out.append(",\n  \"exit_status\": ")
        .append(manifest.exitStatus ? std::to_string(*manifest.exitStatus) : std::string("null"));
    out.append(",\n  \"signal\": ");
    // An empty signal is written as null, as is a missing exit status above.
    if (manifest.signal.empty()) {
        out.append("null");
    } else {
        appendJsonString(out, manifest.signal);
    }
    out.append(",\n  \"files\": [");
    for (std::size_t i = 0; i < manifest.files.size(); ++i) {
        const ManifestFile& file = manifest.files[i];
        out.append(i > 0 ? ",\n    {" : "\n    {");
        out.append("\"role\": ");
        appendJsonString(out, file.role);
        out.append(", ");
        appendPath(out, "path", file.path);
        out.append(", ");
        appendDigest(out, file.digest);
        // checked appears only when false; content goes in as text when valid UTF-8, else as
        // content_hex.
        if (!file.checked) out.append(", \"checked\": false");
        if (file.content) {
            if (isValidUtf8(*file.content)) {
                out.append(", \"content\": ");
                appendJsonString(out, *file.content);
            } else {
                out.append(", \"content_hex\": \"").append(toHex(*file.content)).append("\"");
            }
        }
        if (file.text) {
            out.append(", \"text\": {");
            appendDigest(out, *file.text);
            out.append("}");
        }
        if (file.before) {
            out.append(", \"before\": {");
            appendDigest(out, *file.before);
            out.append("}");
        }
        out.append("}");
    }
    // An empty array closes on the same line as [], a non-empty one after its last indented
    // element, hence the closing chosen by emptiness.
    out.append(manifest.files.empty() ? "],\n" : "\n  ],\n");
    out.append("  \"statements\": [");
    for (std::size_t i = 0; i < manifest.statements.size(); ++i) {
        const StatementRecord& statement = manifest.statements[i];
        out.append(i > 0 ? ",\n    {" : "\n    {");
        out.append("\"text\": ");
        appendJsonString(out, statement.text);
        out.append(", \"rows\": ").append(std::to_string(statement.rows));
        out.append(", \"elapsed_ms\": ").append(milliseconds(statement.elapsedMs)).append("}");
    }
    out.append(manifest.statements.empty() ? "]\n}\n" : "\n  ]\n}\n");
    return out;
}

bool writeFileAtomically(const std::string& path, const std::string& text, std::string& why) {
    const std::size_t slash = path.find_last_of('/');
    const std::string directory = slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    std::string temporary = (slash == std::string::npos ? "" : path.substr(0, slash + 1)) + "." + name + ".XXXXXX";
    const FdCloser file{::mkostemp(temporary.data(), O_CLOEXEC)};
    if (file.fd < 0) {
        why = "can't create a temporary file beside " + path + ": " + std::strerror(errno);
        return false;
    }
    // Readable as any new file of the user would be (mkstemp makes it 0600).
    const mode_t mask = ::umask(0);
    ::umask(mask);
    ::fchmod(file.fd, 0666 & ~mask);
    // Flushing before the rename means the target name never points at contents not yet on disk;
    // on failure the temporary is removed and the target stays as it was.
    if (!writeAll(file.fd, text) || ::fsync(file.fd) != 0) {
        why = "can't write " + temporary + ": " + std::strerror(errno);
        ::unlink(temporary.c_str());
        return false;
    }
    if (::rename(temporary.c_str(), path.c_str()) != 0) {
        why = "can't rename " + temporary + " to " + path + ": " + std::strerror(errno);
        ::unlink(temporary.c_str());
        return false;
    }
    // The rename itself reaches the disk with its directory.
    const FdCloser folder{::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
    // A directory that cannot be opened or flushed does not fail the write, since the file is
    // already in place.
    if (folder.fd >= 0) ::fsync(folder.fd);
    return true;
}

}  // namespace ledgrix
