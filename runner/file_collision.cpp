#include "runner/file_collision.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>
#include <iterator>

namespace ledgrix {
namespace {

// Where a path leads (point 1): an existing file's device and inode, or the
// directory and last component of one still to be created.
struct FileIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    std::string entry;  // the last component, for a file that does not exist
    bool characterDevice = false;
    bool regular = false;
    bool sameFile(const FileIdentity& other) const {
        return device == other.device && inode == other.inode && entry == other.entry;
    }
};

FileIdentity fromStat(const struct stat& info) {
    return {info.st_dev, info.st_ino, "", S_ISCHR(info.st_mode), S_ISREG(info.st_mode)};
}

std::optional<FileIdentity> identify(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) == 0) return fromStat(info);
    if (errno != ENOENT) return std::nullopt;
    const std::size_t slash = path.find_last_of('/');
    const std::string directory =
        slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
    const std::string entry = slash == std::string::npos ? path : path.substr(slash + 1);
    if (entry.empty() || ::stat(directory.c_str(), &info) != 0) return std::nullopt;
    return FileIdentity{info.st_dev, info.st_ino, entry};
}

std::optional<FileIdentity> identifyOpened(int fd) {
    struct stat info {};
    if (::fstat(fd, &info) != 0) return std::nullopt;
    return fromStat(info);
}

// ---- what a file holds (point 5) ---------------------------------------------

constexpr std::size_t kHeadBytes = 64;
using Head = std::array<unsigned char, kHeadBytes>;

// Reads up to kHeadBytes from the start of a file open for reading.
std::size_t readHead(int fd, Head& head) {
    std::size_t got = 0;
    while (got < head.size()) {
        const ssize_t n = ::pread(fd, head.data() + got, head.size() - got, static_cast<off_t>(got));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    }
    return got;
}

// The first bytes of the regular file at path; 0 when it cannot be read.
std::size_t headOfPath(const std::string& path, Head& head) {
    // Only regular files are opened: opening a device may itself act.
    struct stat named {};
    if (::stat(path.c_str(), &named) != 0 || !S_ISREG(named.st_mode)) return 0;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return 0;
    struct stat info {};
    const std::size_t got = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) ? readHead(fd, head) : 0;
    ::close(fd);
    return got;
}

// The first bytes of the file open (perhaps for writing only) as fd, read
// through a second descriptor for the same file.
std::size_t headOfOpened(int fd, const std::string& path, Head& head) {
    const auto wanted = identifyOpened(fd);
    if (!wanted || !wanted->regular) return 0;
    for (const std::string& name : {"/proc/self/fd/" + std::to_string(fd), path}) {
        const int reader = ::open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
        if (reader < 0) continue;
        const auto found = identifyOpened(reader);
        const std::size_t got = found && found->sameFile(*wanted) ? readHead(reader, head) : 0;
        ::close(reader);
        if (found && found->sameFile(*wanted)) return got;
    }
    return 0;
}

enum class SqliteKind { None, Database, Journal, Wal, WalIndex, DuckDbDatabase };

SqliteKind kindOf(const Head& head, std::size_t size) {
    static constexpr unsigned char kDatabase[16] = {'S', 'Q', 'L', 'i', 't', 'e', ' ', 'f',
                                                    'o', 'r', 'm', 'a', 't', ' ', '3', '\0'};
    static constexpr unsigned char kJournal[8] = {0xd9, 0xd5, 0x05, 0xf9, 0x20, 0xa1, 0x63, 0xd7};
    if (size >= 16 && std::memcmp(head.data(), kDatabase, 16) == 0) return SqliteKind::Database;
    if (size >= 8 && std::memcmp(head.data(), kJournal, 8) == 0) return SqliteKind::Journal;
    // A DuckDB database file: a checksum, then "DUCK" at byte 8.
    if (size >= 12 && std::memcmp(head.data() + 8, "DUCK", 4) == 0) return SqliteKind::DuckDbDatabase;
    // The write-ahead log's magic number, big-endian, with either checksum order.
    if (size >= 4 && head[0] == 0x37 && head[1] == 0x7f && head[2] == 0x06 && (head[3] & 0xfe) == 0x82) {
        return SqliteKind::Wal;
    }
    // The WAL index starts with two copies of a header whose first field is
    // the version 3007000, in the machine's byte order.
    if (size >= 52) {
        std::uint32_t first = 0;
        std::uint32_t second = 0;
        std::memcpy(&first, head.data(), 4);
        std::memcpy(&second, head.data() + 48, 4);
        if (first == 3007000 && second == 3007000) return SqliteKind::WalIndex;
    }
    return SqliteKind::None;
}

// The side files of a database, by the suffix the engine appends.
struct SideFile {
    const char* suffix;
    const char* role;  // what it is to its database
    SqliteKind kind;
};
constexpr SideFile kSideFiles[] = {
    {"-wal", "write-ahead log", SqliteKind::Wal},
    {"-shm", "shared-memory index", SqliteKind::WalIndex},
    {"-journal", "rollback journal", SqliteKind::Journal},
};

const char* describe(SqliteKind kind) {
    for (const SideFile& side : kSideFiles) {
        if (side.kind == kind) return side.role;
    }
    return "";
}

bool endsWith(const std::string& text, std::string_view suffix) {
    return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// DuckDB keeps a database's write-ahead log beside it as DB.wal.
constexpr const char* kDuckDbWalSuffix = ".wal";
constexpr const char* kDuckDbWalRole = "write-ahead log";

SqliteKind kindOfPath(const std::string& path) {
    Head head{};
    return kindOf(head, headOfPath(path, head));
}

bool isDatabaseFile(const std::string& path) { return kindOfPath(path) == SqliteKind::Database; }

// Point 5 for one output: its content (head), then its name.
std::optional<std::string> sqliteContent(const char* role, const std::string& path, const Head& head,
                                         std::size_t size) {
    const SqliteKind kind = kindOf(head, size);
    const std::string subject = std::string("the ") + role + " " + path + " is ";
    if (kind == SqliteKind::Database) return subject + "an SQLite database";
    if (kind == SqliteKind::DuckDbDatabase) return subject + "a DuckDB database";
    if (kind != SqliteKind::None) return subject + "the " + describe(kind) + " of an SQLite database";
    for (const SideFile& side : kSideFiles) {
        if (!endsWith(path, side.suffix)) continue;
        const std::string base = path.substr(0, path.size() - std::strlen(side.suffix));
        if (!base.empty() && isDatabaseFile(base)) {
            return subject + "the " + side.role + " of the SQLite database " + base;
        }
    }
    if (endsWith(path, kDuckDbWalSuffix)) {
        const std::string base = path.substr(0, path.size() - std::strlen(kDuckDbWalSuffix));
        if (!base.empty() && kindOfPath(base) == SqliteKind::DuckDbDatabase) {
            return subject + "the " + kDuckDbWalRole + " of the DuckDB database " + base;
        }
    }
    return std::nullopt;
}

// ---- database names as the engine reads them (point 2) ----------------------

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The path of a "file:" URI (nullopt: no file, or not a name the engine
// accepts).
std::optional<std::string> uriPath(std::string_view uri) {
    std::string_view rest = uri.substr(5);
    if (rest.substr(0, 2) == "//") {
        const std::size_t end = rest.find('/', 2);
        const std::string_view authority = rest.substr(2, end == std::string_view::npos ? rest.npos : end - 2);
        if (!authority.empty() && authority != "localhost") return std::nullopt;
        rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end);
    }
    const std::size_t queryAt = rest.find_first_of("?#");
    const std::string_view query = queryAt == rest.npos ? std::string_view{} : rest.substr(queryAt);
    rest = rest.substr(0, queryAt);
    if (query.find("mode=memory") != query.npos || query.find("vfs=memdb") != query.npos) return std::nullopt;
    std::string path;
    for (std::size_t i = 0; i < rest.size(); ++i) {
        if (rest[i] == '%' && i + 2 < rest.size() && hexValue(rest[i + 1]) >= 0 && hexValue(rest[i + 2]) >= 0) {
            path.push_back(static_cast<char>(hexValue(rest[i + 1]) * 16 + hexValue(rest[i + 2])));
            i += 2;
        } else {
            path.push_back(rest[i]);
        }
    }
    if (path.empty() || path == ":memory:") return std::nullopt;
    return path;
}

// Appends path to the absolute path resolved ("" is the root), following
// symbolic links one component at a time as the engine's file system layer
// does: a link's target replaces it, an absolute target starts again at the
// root, ".." drops the last component, and a component that does not exist
// is taken as it stands. False after too many links.
bool appendResolved(std::string& resolved, const std::string& path, int& links) {
    if (!path.empty() && path[0] == '/') resolved.clear();
    std::size_t at = 0;
    while (at <= path.size()) {
        const std::size_t end = std::min(path.find('/', at), path.size());
        const std::string element = path.substr(at, end - at);
        at = end + 1;
        if (element.empty() || element == ".") continue;
        if (element == "..") {
            resolved.erase(std::min(resolved.size(), resolved.find_last_of('/')));
            continue;
        }
        resolved += "/" + element;
        struct stat info {};
        if (::lstat(resolved.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) continue;
        if (++links > 100) return false;
        std::string target(PATH_MAX, '\0');
        const ssize_t length = ::readlink(resolved.c_str(), target.data(), target.size());
        if (length < 0) return false;
        target.resize(static_cast<std::size_t>(length));
        resolved.erase(resolved.find_last_of('/'));
        if (!appendResolved(resolved, target, links)) return false;
    }
    return true;
}

}  // namespace

bool isSqliteDatabase(const std::string& path) { return isDatabaseFile(path); }

bool isDuckDbDatabase(const std::string& path) { return kindOfPath(path) == SqliteKind::DuckDbDatabase; }

std::optional<std::string> databaseFilePath(const std::string& name) {
    if (name.empty() || name == ":memory:") return std::nullopt;
    std::string path = name;
    if (name.compare(0, 5, "file:") == 0) {
        const auto fromUri = uriPath(name);
        if (!fromUri) return std::nullopt;
        path = *fromUri;
    }
    std::string resolved;
    if (path[0] != '/') {
        std::string cwd(PATH_MAX, '\0');
        if (::getcwd(cwd.data(), cwd.size()) == nullptr) return path;
        resolved = cwd.c_str();
        if (resolved == "/") resolved.clear();
    }
    int links = 0;
    if (!appendResolved(resolved, path, links)) return path;  // the engine will refuse it
    return resolved.empty() ? "/" : resolved;
}

namespace {

// One token of the engine's SQL as the ATTACH scan sees it: a word, a quoted
// string ('...'), a quoted identifier ("...", `...`, [...]) or any other
// character. Comments and white space are no tokens. A token is its place
// in the text; a quoted one's text is only decoded when it is a name.
struct SqlToken {
    enum class Kind { None, Word, String, Quoted, Other } kind = Kind::None;
    std::size_t begin = 0;  // the first character (the opening quote)
    std::size_t end = 0;    // one past the last (the closing quote)
};

bool isWordCharacter(unsigned char c) { return std::isalnum(c) || c == '_' || c == '$' || c >= 0x80; }

// Walks the tokens of an SQL text one at a time; nothing is copied.
class SqlTokenScanner {
public:
    explicit SqlTokenScanner(std::string_view sql) : sql_(sql) {}

    // The next token; Kind::None at the end of the text.
    SqlToken next() {
        const std::size_t n = sql_.size();
        while (at_ < n) {
            const unsigned char c = static_cast<unsigned char>(sql_[at_]);
            const std::size_t begin = at_;
            if (std::isspace(c)) {
                ++at_;
            } else if (c == '-' && at_ + 1 < n && sql_[at_ + 1] == '-') {
                const std::size_t end = sql_.find('\n', at_);
                at_ = end == sql_.npos ? n : end + 1;
            } else if (c == '/' && at_ + 1 < n && sql_[at_ + 1] == '*') {
                const std::size_t end = sql_.find("*/", at_ + 2);
                at_ = end == sql_.npos ? n : end + 2;
            } else if (c == '\'' || c == '"' || c == '`' || c == '[') {
                at_ = quotedEnd(sql_, at_);
                return {c == '\'' ? SqlToken::Kind::String : SqlToken::Kind::Quoted, begin, at_};
            } else if (isWordCharacter(c)) {
                while (at_ < n && isWordCharacter(static_cast<unsigned char>(sql_[at_]))) ++at_;
                return {SqlToken::Kind::Word, begin, at_};
            } else {
                ++at_;
                return {SqlToken::Kind::Other, begin, at_};
            }
        }
        return {};
    }

    // A quoted token's text: without its quotes, a doubled closing quote
    // read as one (not in [...]); an unclosed one runs to the end.
    std::string unquoted(const SqlToken& token) const {
        const char open = sql_[token.begin];
        const char close = open == '[' ? ']' : open;
        std::string text;
        for (std::size_t i = token.begin + 1; i < token.end; ++i) {
            if (sql_[i] == close) {
                if (close != ']' && i + 1 < token.end && sql_[i + 1] == close) {
                    text.push_back(close);
                    ++i;
                    continue;
                }
                break;
            }
            text.push_back(sql_[i]);
        }
        return text;
    }

    std::string_view text(const SqlToken& token) const { return sql_.substr(token.begin, token.end - token.begin); }

    // True for a word that is keyword in any case (as std::toupper reads it).
    bool isKeyword(const SqlToken& token, std::string_view keyword) const {
        if (token.kind != SqlToken::Kind::Word || token.end - token.begin != keyword.size()) return false;
        for (std::size_t i = 0; i < keyword.size(); ++i) {
            if (std::toupper(static_cast<unsigned char>(sql_[token.begin + i])) != keyword[i]) return false;
        }
        return true;
    }

private:
    // One past a quoted token that opens at begin: past its closing quote
    // (a doubled one, except in [...], stays inside), or the end of the text.
    static std::size_t quotedEnd(std::string_view sql, std::size_t begin) {
        const char close = sql[begin] == '[' ? ']' : sql[begin];
        for (std::size_t i = begin + 1; i < sql.size(); ++i) {
            if (sql[i] != close) continue;
            if (close != ']' && i + 1 < sql.size() && sql[i + 1] == close) {
                ++i;
                continue;
            }
            return i + 1;
        }
        return sql.size();
    }

    std::string_view sql_;
    std::size_t at_ = 0;
};

}  // namespace

std::vector<std::string> attachedDatabaseNames(std::string_view sql) {
    // ATTACH [DATABASE] followed by a string, a quoted identifier, or a bare
    // word, before AS (the engine takes an identifier there as the file
    // name). The tokens are read one at a time: after each ATTACH a copy of
    // the scanner looks at most three tokens ahead, and the scan goes on
    // from the word after ATTACH, so an ATTACH among those three is seen too.
    std::vector<std::string> names;
    SqlTokenScanner scanner(sql);
    for (SqlToken token = scanner.next(); token.kind != SqlToken::Kind::None; token = scanner.next()) {
        if (!scanner.isKeyword(token, "ATTACH")) continue;
        SqlTokenScanner ahead = scanner;
        SqlToken name = ahead.next();
        if (scanner.isKeyword(name, "DATABASE")) name = ahead.next();
        if (name.kind == SqlToken::Kind::None) break;
        if (!scanner.isKeyword(ahead.next(), "AS")) continue;
        if (name.kind == SqlToken::Kind::String || name.kind == SqlToken::Kind::Quoted) {
            names.push_back(scanner.unquoted(name));
        } else if (name.kind == SqlToken::Kind::Word) {
            names.emplace_back(scanner.text(name));
        }
    }
    return names;
}

RunFileCheck::RunFileCheck(RunFiles files) : files_(std::move(files)) {
    // The inputs, in the order their collisions are reported.
    auto addDatabase = [this](const char* what, const std::string& name) {
        const auto file = databaseFilePath(name);
        if (!file) return;
        // The file as the engine resolves it, and the name as given (a link
        // that is not followed, named like a side file, is refused too).
        const bool uri = name.compare(0, 5, "file:") == 0;
        inputs_.push_back({what, name, *file});
        if (!uri) inputs_.push_back({what, name, name});
        for (const SideFile& side : kSideFiles) {
            const std::string role = std::string(side.role) + " of the " + what;
            if (!uri) inputs_.push_back({role, name, name + side.suffix});
            inputs_.push_back({role, name, *file + side.suffix});
        }
        if (!files_.duckDb) return;
        const std::string walRole = std::string(kDuckDbWalRole) + " of the " + what;
        if (!uri) inputs_.push_back({walRole, name, name + kDuckDbWalSuffix});
        inputs_.push_back({walRole, name, *file + kDuckDbWalSuffix});
    };
    addDatabase("database", files_.database);
    if (!files_.sqlFile.empty()) inputs_.push_back({"SQL file", files_.sqlFile, files_.sqlFile});
    for (const std::string& name : files_.attached) addDatabase("attached database", name);
}

namespace {
constexpr const char* kRoles[] = {"report", "log file", "error file", "manifest", "working paper"};
constexpr Output kOutputs[] = {Output::Report, Output::LogFile, Output::ErrorFile, Output::Manifest, Output::Paper};
constexpr int kOutputCount = static_cast<int>(std::size(kOutputs));
}  // namespace

const std::string& RunFileCheck::path(Output output) const {
    switch (output) {
        case Output::Report: return files_.report;
        case Output::LogFile: return files_.logFile;
        case Output::ErrorFile: return files_.errorFile;
        case Output::Manifest: return files_.manifest;
        case Output::Paper: break;
    }
    return files_.paper;
}

std::optional<std::string> RunFileCheck::check(Output output, const std::string* identityPath, int fd) const {
    const std::string* paths[] = {&files_.report, &files_.logFile, &files_.errorFile, &files_.manifest,
                                  &files_.paper};
    const int self = static_cast<int>(output);
    const auto identity = fd >= 0 ? identifyOpened(fd) : identify(*identityPath);
    if (!identity || identity->characterDevice) return std::nullopt;
    auto sameFile = [](const char* first, const std::string& firstPath, const std::string& second,
                       const std::string& secondPath) {
        return std::string("the ") + first + " " + firstPath + " and the " + second + " " + secondPath +
               " are the same file";
    };
    for (int other = 0; other < kOutputCount; ++other) {
        if (other == self) continue;
        const auto found = opened_[other] >= 0 ? identifyOpened(opened_[other]) : identify(*paths[other]);
        if (!found || found->characterDevice || !found->sameFile(*identity)) continue;
        const int first = std::min(self, other);
        const int second = std::max(self, other);
        return sameFile(kRoles[first], *paths[first], kRoles[second], *paths[second]);
    }
    for (const Input& input : inputs_) {
        const auto found = identify(input.path);
        if (found && !found->characterDevice && found->sameFile(*identity)) {
            return sameFile(kRoles[self], *paths[self], input.role, input.shown);
        }
    }
    return std::nullopt;
}

// The names EXPORT DATABASE gives the files it writes into its directory:
// schema.sql, load.sql and one file a table, named after the table with the
// extension of its format (csv, parquet or json).
bool isExportFileName(const std::string& name) {
    if (name == "schema.sql" || name == "load.sql") return true;
    for (const char* extension : {".csv", ".parquet", ".json"}) {
        if (name.size() > std::strlen(extension) && endsWith(name, extension)) return true;
    }
    return false;
}

// Point 8 for one file the SQL text has DuckDB write.
std::optional<std::string> RunFileCheck::writtenCollision(const WrittenFile& written) const {
    const auto target = identify(written.path);
    if (!target || target->characterDevice) return std::nullopt;
    struct Protected {
        std::string role;
        std::string shown;
        std::string path;
    };
    std::vector<Protected> files;
    for (const Output output : kOutputs) {
        if (!path(output).empty()) files.push_back({kRoles[static_cast<int>(output)], path(output), path(output)});
    }
    for (const Input& input : inputs_) files.push_back({input.role, input.shown, input.path});
    for (const Protected& file : files) {
        if (written.directory) {
            // The directory the file lies in, by the same identity, when the
            // file has a name the writer gives its files.
            const std::size_t slash = file.path.find_last_of('/');
            const std::string directory =
                slash == std::string::npos ? "." : (slash == 0 ? "/" : file.path.substr(0, slash));
            const std::string name = slash == std::string::npos ? file.path : file.path.substr(slash + 1);
            const auto found = identify(directory);
            if (isExportFileName(name) && found && found->sameFile(*target)) {
                return "the " + written.writer + " " + written.path + " holds the " + file.role + " " + file.shown;
            }
            continue;
        }
        const auto found = identify(file.path);
        if (found && !found->characterDevice && found->sameFile(*target)) {
            return "the " + written.writer + " " + written.path + " and the " + file.role + " " + file.shown +
                   " are the same file";
        }
    }
    return std::nullopt;
}

std::optional<std::string> RunFileCheck::beforeOpening() const {
    for (const Output output : kOutputs) {
        if (auto collision = check(output, &path(output), -1)) return collision;
    }
    for (const WrittenFile& written : files_.written) {
        if (auto collision = writtenCollision(written)) return collision;
    }
    for (const Output output : kOutputs) {
        Head head{};
        const std::size_t size = headOfPath(path(output), head);
        if (auto found = sqliteContent(kRoles[static_cast<int>(output)], path(output), head, size)) return found;
    }
    return std::nullopt;
}

std::optional<std::string> RunFileCheck::outputProblem(Output output) const {
    if (auto collision = check(output, &path(output), -1)) return collision;
    Head head{};
    const std::size_t size = headOfPath(path(output), head);
    return sqliteContent(kRoles[static_cast<int>(output)], path(output), head, size);
}

std::optional<std::string> RunFileCheck::afterOpening(Output output, int fd) const {
    if (auto collision = check(output, nullptr, fd)) return collision;
    Head head{};
    const std::size_t size = headOfOpened(fd, path(output), head);
    return sqliteContent(kRoles[static_cast<int>(output)], path(output), head, size);
}

void RunFileCheck::noteOpened(Output output, int fd) { opened_[static_cast<int>(output)] = fd; }

void RunFileCheck::noteDatabaseOpened(const std::string& path) {
    if (path.empty()) return;
    inputs_.push_back({"database", files_.database, path});
    for (const SideFile& side : kSideFiles) {
        inputs_.push_back({std::string(side.role) + " of the database", files_.database, path + side.suffix});
    }
}

std::optional<std::string> findFileCollision(const RunFiles& files) { return RunFileCheck(files).beforeOpening(); }

}  // namespace ledgrix
