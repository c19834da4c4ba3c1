/*
 * Sets up a throwaway PostgreSQL server for the tests and gives them simple access to it.
 * PostgresServer copies the system's PostgreSQL programs and links its share and lib folders under
 * a private prefix, adding the built extension's files to that prefix. It then runs initdb and
 * pg_ctl so the server listens only on a Unix socket in its temporary folder, and its destructor
 * stops the server and deletes the folder. PostgresSession wraps one libpq connection and turns
 * query results into rows of typed cells. postgresDialect rewrites SQL text for PostgreSQL, and
 * ServerEnvironment owns the server for the test program, creating the databases only after the
 * server has started.
 */
#include "tests/postgres/postgres_server.h"

#include <libpq-fe.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>

namespace ledgrix::testing {
namespace {

namespace fs = std::filesystem;

// Runs a shell command with stderr merged into the output, reading it in chunks of up to 4096
// bytes. Any non-zero status throws with the full output, so setup steps fail loudly.
std::string capture(const std::string& command) {
    std::string output;
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (pipe == nullptr) throw std::runtime_error("cannot run " + command);
    std::array<char, 4096> buffer;
    while (std::fgets(buffer.data(), buffer.size(), pipe) != nullptr) output += buffer.data();
    const int status = pclose(pipe);
    if (status != 0) throw std::runtime_error(command + " failed:\n" + output);
    return output;
}

// Strips trailing whitespace such as the newline after each pg_config answer.
std::string trimmed(std::string text) {
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.pop_back();
    return text;
}

// A folder of links to every entry of from, but for the names kept out.
void linkEntries(const fs::path& from, const fs::path& to, const std::vector<std::string>& except = {}) {
    // Names in except get no link, so the caller can put a real file or folder in their place.
    fs::create_directories(to);
    for (const auto& entry : fs::directory_iterator(from)) {
        const std::string name = entry.path().filename().string();
        if (std::find(except.begin(), except.end(), name) != except.end()) continue;
        fs::create_symlink(entry.path(), to / name);
    }
}

}  // namespace

PostgresServer::PostgresServer(const std::string& module, const std::string& control, const std::string& script) {
    // The system install's folders; the private install copies their layout.
    const std::string systemBin = trimmed(capture("pg_config --bindir"));
    const fs::path systemShare = trimmed(capture("pg_config --sharedir"));
    const fs::path systemLib = trimmed(capture("pg_config --pkglibdir"));

    char pattern[] = "/tmp/ledgrix-pg-XXXXXX";
    if (mkdtemp(pattern) == nullptr) throw std::runtime_error("cannot make a temporary folder");
    folder_ = pattern;

    // Point 1: PostgreSQL's layout below a private prefix.
    const fs::path prefix = fs::path(folder_) / "install";
    // Each folder keeps its path relative to /usr below the prefix. For example,
    // /usr/lib/postgresql/15/bin becomes install/lib/postgresql/15/bin, so the copied programs
    // keep the same relative layout to share and lib.
    const fs::path bin = prefix / fs::relative(systemBin, "/usr");
    const fs::path share = prefix / fs::relative(systemShare, "/usr");
    const fs::path lib = prefix / fs::relative(systemLib, "/usr");
    fs::create_directories(bin);
    for (const char* program : {"initdb", "pg_ctl", "postgres"}) {
        // These programs are copied rather than linked, so they sit inside the private prefix.
        fs::copy_file(fs::path(systemBin) / program, bin / program);
    }
    // The extension folder is left out here and rebuilt below as a real folder, so files can be
    // added to it without writing into the system one.
    linkEntries(systemShare, share, {"extension"});
    linkEntries(systemShare / "extension", share / "extension");
    // Copies, not links: the server's user may not reach the build folder.
    fs::copy_file(control, share / "extension" / fs::path(control).filename());
    fs::copy_file(script, share / "extension" / fs::path(script).filename());
    // The built module's name is left unlinked so that the copy below can take its place.
    linkEntries(systemLib, lib, {fs::path(module).filename().string()});
    fs::copy_file(module, lib / fs::path(module).filename());
    bin_ = bin.string();

    // Point 3.
    if (geteuid() == 0) {
        asUser_ = "runuser -u nobody -- ";
        capture("chown -R nobody " + folder_);
        capture("chmod 755 " + folder_);
    }
    const std::string data = folder_ + "/data";
    // Trust authentication for user ledgrix means no password is checked over the socket;
    // --no-sync and C locale keep setup quick and output stable.
    run(bin_ + "/initdb -D " + data + " -U ledgrix --auth=trust --no-sync -E UTF8 --locale=C");
    // An empty listen_addresses means no TCP; the server is reached only through the socket in the
    // temporary folder. fsync is off for speed.
    const std::string options = "-c listen_addresses='' -c unix_socket_directories=" + folder_ +
                                " -c fsync=off -c max_worker_processes=8 -c max_parallel_workers=8";
    // -w waits until the server accepts connections. started_ is set only after this succeeds, so
    // the destructor stops only a server that started.
    run(bin_ + "/pg_ctl -D " + data + " -l " + folder_ + "/server.log -w -o \"" + options + "\" start");
    started_ = true;
}

PostgresServer::~PostgresServer() {
    try {
        // A failed stop is caught, so the destructor never throws and still deletes the folder.
        if (started_) run(bin_ + "/pg_ctl -D " + folder_ + "/data -m fast -w stop");
    } catch (const std::exception&) {
        // The folder goes all the same.
    }
    std::error_code ignored;
    if (!folder_.empty()) fs::remove_all(folder_, ignored);
}

// Every server command goes through capture, as nobody when root is running the tests.
std::string PostgresServer::run(const std::string& command) const { return capture(asUser_ + command); }

// The socket folder serves as host, so libpq connects through the private socket.
std::string PostgresServer::conninfo(const std::string& database) const {
    return "host=" + folder_ + " user=ledgrix dbname=" + database;
}

void PostgresServer::createDatabase(const std::string& name, bool withLibrary) {
    PostgresSession admin(conninfo());
    // The name goes into the SQL unquoted. A failure throws with the server's message and stops
    // the setup.
    if (const auto made = admin.query("CREATE DATABASE " + name + ";").error) throw std::runtime_error(*made);
    if (withLibrary) {
        PostgresSession session(conninfo(name));
        // The extension is created while connected to the new database, since an extension belongs
        // to one database.
        if (const auto made = session.query("CREATE EXTENSION ledgrix;").error) throw std::runtime_error(*made);
    }
}

// On failure the connection is freed before throwing, because the destructor does not run for a
// constructor that threw.
PostgresSession::PostgresSession(const std::string& conninfo) : connection_(PQconnectdb(conninfo.c_str())) {
    if (PQstatus(connection_) != CONNECTION_OK) {
        const std::string message = PQerrorMessage(connection_);
        PQfinish(connection_);
        throw std::runtime_error("cannot connect: " + message);
    }
}

PostgresSession::~PostgresSession() { PQfinish(connection_); }

// Runs one SQL string with PQexec and returns either an error or every row, with NULL cells left
// at their default.
QueryResult PostgresSession::query(const std::string& sql) {
    QueryResult out;
    PGresult* result = PQexec(connection_, sql.c_str());
    const ExecStatusType status = PQresultStatus(result);
    if (status != PGRES_TUPLES_OK && status != PGRES_COMMAND_OK) {
        const char* primary = PQresultErrorField(result, PG_DIAG_MESSAGE_PRIMARY);
        // The server's primary message is preferred; the connection's message covers failures with
        // no such field, such as a lost connection.
        out.error = primary != nullptr ? primary : PQerrorMessage(connection_);
        PQclear(result);
        return out;
    }
    // Each cell's kind comes from its column's type: integer types are parsed with strtoll,
    // floating and numeric types with strtod, and all others are kept as text.
    for (int r = 0; r < PQntuples(result); ++r) {
        Row row;
        for (int k = 0; k < PQnfields(result); ++k) {
            Cell cell;
            if (!PQgetisnull(result, r, k)) {
                const char* text = PQgetvalue(result, r, k);
                switch (PQftype(result, k)) {
                    case 20:  // int8
                    case 21:  // int2
                    case 23:  // int4
                        cell.kind = Cell::Kind::Integer;
                        cell.integer = std::strtoll(text, nullptr, 10);
                        break;
                    case 700:   // float4
                    case 701:   // float8
                    case 1700:  // numeric
                        cell.kind = Cell::Kind::Real;
                        cell.real = std::strtod(text, nullptr);
                        break;
                    default:
                        cell.kind = Cell::Kind::Text;
                        // The length comes from libpq, so text with embedded NULs is kept whole.
                        cell.text.assign(text, static_cast<std::size_t>(PQgetlength(result, r, k)));
                }
            }
            row.push_back(cell);
        }
        out.rows.push_back(row);
    }
    PQclear(result);
    return out;
}

// Copies SQL through unchanged except for two rewrites. A numeric literal with an exponent becomes
// a float8 cast, and the whole word DOUBLE becomes float8.
std::string postgresDialect(const std::string& sql) {
    std::string out;
    std::size_t k = 0;
    auto wordChar = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; };
    while (k < sql.size()) {
        const char c = sql[k];
        // A literal is copied whole, with '' treated as an escaped quote. For example, 'it''s 1e5'
        // passes through untouched, exponent included.
        if (c == '\'') {  // a string literal, '' inside it included
            std::size_t end = k + 1;
            while (end < sql.size()) {
                // The literal ends at a quote not followed by another quote. If there is no
                // closing quote, the scan stops at the end of the text.
                if (sql[end] == '\'' && (end + 1 >= sql.size() || sql[end + 1] != '\'')) break;
                end += sql[end] == '\'' ? 2 : 1;
            }
            out.append(sql, k, end + 1 - k);
            k = end + 1;
            continue;
        }
        // Only digits that start a word are numbers, so col1e5 stays an identifier.
        const bool wordStart = k == 0 || !wordChar(sql[k - 1]);
        if (wordStart && std::isdigit(static_cast<unsigned char>(c))) {
            std::size_t end = k;
            while (end < sql.size() && (std::isdigit(static_cast<unsigned char>(sql[end])) || sql[end] == '.')) ++end;
            bool exponent = false;
            // 'e' counts as an exponent only when digits follow, after an optional sign. So 1e300
            // becomes CAST('1e300' AS float8), while in 1e the number is just 1 and the e is
            // copied as a word.
            if (end < sql.size() && (sql[end] == 'e' || sql[end] == 'E')) {
                std::size_t digits = end + 1;
                if (digits < sql.size() && (sql[digits] == '-' || sql[digits] == '+')) ++digits;
                if (digits < sql.size() && std::isdigit(static_cast<unsigned char>(sql[digits]))) {
                    exponent = true;
                    end = digits;
                    while (end < sql.size() && std::isdigit(static_cast<unsigned char>(sql[end]))) ++end;
                }
            }
            const std::string number = sql.substr(k, end - k);
            out += exponent ? "CAST('" + number + "' AS float8)" : number;
            k = end;
            continue;
        }
        // Only uppercase DOUBLE standing as a whole word is replaced; DOUBLED or double are left
        // as they are.
        if (wordStart && sql.compare(k, 6, "DOUBLE") == 0 && (k + 6 >= sql.size() || !wordChar(sql[k + 6]))) {
            out += "float8";
            k += 6;
            continue;
        }
        // The rest of a word is copied in one step, so digits and DOUBLE inside a word are never
        // matched.
        if (wordChar(c)) {  // the rest of a word
            std::size_t end = k;
            while (end < sql.size() && wordChar(sql[end])) ++end;
            out.append(sql, k, end - k);
            k = end;
            continue;
        }
        out += c;
        ++k;
    }
    return out;
}

void ServerEnvironment::SetUp() {
    // The three macros name the built module, control file and script to install.
    owned_ = std::make_unique<PostgresServer>(LEDGRIX_PG_MODULE, LEDGRIX_PG_CONTROL, LEDGRIX_PG_SCRIPT);
    server_ = owned_.get();
    // The databases are created only after the server is up, each with or without the extension as
    // listed.
    for (const auto& [name, withLibrary] : databases_) server_->createDatabase(name, withLibrary);
}

void ServerEnvironment::TearDown() {
    // The pointer is cleared before the server stops, so nothing sees a stopped server through it.
    server_ = nullptr;
    owned_.reset();
}

}  // namespace ledgrix::testing
