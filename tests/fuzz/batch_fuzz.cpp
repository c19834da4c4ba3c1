// libFuzzer harness: fuzzer-chosen SQL text through the runner's batch path
// (Database::open, registerFunctions, Database::execBatch) and its report
// writer (writeResultRow), with every function of the library registered;
// and fuzzer-chosen file names for a whole run (SQLiteQ) in a scratch folder
// of databases, side files and links.
//
//  1. Each SQL input runs on a fresh in-memory database opened by the
//     runner's own Database::open, so the connection is hardened as a run's
//     is.
//  2. The fuzzer's SQL stays off the file system (no ATTACH, which also
//     stops VACUUM INTO; no temp_store_directory) and within bounds that
//     keep one input well under the harness's 1 s limit: text and blobs of
//     at most 20,000 bytes, 256 MiB of heap, and 250 ms per input, after
//     which the engine interrupts the statement. A long-running query is
//     the user's to write; a slow function call is a finding.
//  3. The report text is built as a run builds it and dropped. The SQL text
//     also goes through the scan for attached database names.
//  4. An input that starts with "#files " names a run's files instead:
//     "#files DATABASE REPORT STEM [ATTACHED]" on its first line. The run
//     goes through SQLiteQ in a scratch folder made afresh for each input:
//     a WAL database whose write-ahead log holds committed rows (ledger.db,
//     -wal, -shm), a plain database (plain.db), a directory, and links to
//     them, to names still to be created, to /dev/null and /dev/full. The
//     SQL is fixed and only reads (optionally attaching ATTACHED). Names
//     stay inside the folder (no "..", no absolute path, no '%'). Whatever
//     the names, every database keeps every row and the SQL file its bytes;
//     anything else is a finding (abort).
#include <fcntl.h>
#include <sanitizer/common_interface_defs.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "engine/database.h"
#include "engine/sqlite_api.h"
#include "runner/file_collision.h"
#include "runner/function_tables.h"
#include "runner/sqliteq.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

class ReportRows : public ledgrix::RowSink {
public:
    explicit ReportRows(ledgrix::RunState& state) : state_(state) {}
    void row(const ledgrix::ResultRow& row) override {
        ledgrix::writeResultRow(state_, row);
        if (state_.reportBuffer.size() > (1 << 20)) state_.reportBuffer.clear();
    }

private:
    ledgrix::RunState& state_;
};

int pastDeadline(void* deadline) { return Clock::now() > *static_cast<Clock::time_point*>(deadline); }

int keepOffTheFileSystem(void*, int action, const char* name, const char*, const char*, const char*) {
    if (action == SQLITE_ATTACH || action == SQLITE_DETACH) return SQLITE_DENY;
    if (action == SQLITE_PRAGMA && name != nullptr &&
        (sqlite3_stricmp(name, "temp_store_directory") == 0 || sqlite3_stricmp(name, "data_store_directory") == 0)) {
        return SQLITE_DENY;
    }
    return SQLITE_OK;
}

void runSql(const std::string& sql) {
    (void)ledgrix::attachedDatabaseNames(sql);
    std::string message;
    std::unique_ptr<ledgrix::Database> database = ledgrix::Database::open(":memory:", message);
    if (database == nullptr) return;
    sqlite3* db = database->handle();
    ledgrix::registerFunctions(db, nullptr);
    sqlite3_limit(db, SQLITE_LIMIT_LENGTH, 20000);
    sqlite3_limit(db, SQLITE_LIMIT_ATTACHED, 0);
    sqlite3_set_authorizer(db, keepOffTheFileSystem, nullptr);
    Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(250);
    sqlite3_progress_handler(db, 1000, pastDeadline, &deadline);

    ledgrix::RunState state;
    ReportRows rows(state);
    database->execBatch(sql.c_str(), rows, message);
}

// ---- a run's files in a scratch folder (point 4) -----------------------------

constexpr int kLedgerRows = 200;
constexpr int kPlainRows = 3;

struct Scratch {
    std::string root;      // the folder, recreated for each input
    std::string ledger;    // ledger.db's bytes, and those of its side files
    std::string ledgerWal;
    std::string ledgerShm;
    std::string plain;
};
Scratch scratch;

// The harness's standard error, kept while a run's own messages go to
// /dev/null; sanitizer reports always go here.
int harnessError = -1;

std::string bytesOf(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

void put(const std::string& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

// The WAL database, made once by a child that ends without closing it.
void makeTemplates() {
    char pattern[] = "/tmp/ledgrix-batch-fuzz-XXXXXX";
    if (::mkdtemp(pattern) == nullptr) std::abort();
    const std::string made = std::string(pattern) + "/made";
    fs::create_directory(made);
    const pid_t pid = ::fork();
    if (pid == 0) {
        sqlite3* db = nullptr;
        const std::string sql = "PRAGMA journal_mode=WAL; PRAGMA wal_autocheckpoint=0; CREATE TABLE t(x);"
                                "WITH RECURSIVE c(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM c WHERE n < " +
                                std::to_string(kLedgerRows) + ") INSERT INTO t SELECT n FROM c;";
        const bool ok = sqlite3_open((made + "/ledger.db").c_str(), &db) == SQLITE_OK &&
                        sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
        ::_exit(ok ? 0 : 1);
    }
    int status = 0;
    if (pid < 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) std::abort();
    sqlite3* db = nullptr;
    if (sqlite3_open((made + "/plain.db").c_str(), &db) != SQLITE_OK ||
        sqlite3_exec(db, "CREATE TABLE t(x); INSERT INTO t VALUES (1), (2), (3);", nullptr, nullptr, nullptr) != SQLITE_OK) {
        std::abort();
    }
    sqlite3_close(db);
    scratch.ledger = bytesOf(made + "/ledger.db");
    scratch.ledgerWal = bytesOf(made + "/ledger.db-wal");
    scratch.ledgerShm = bytesOf(made + "/ledger.db-shm");
    scratch.plain = bytesOf(made + "/plain.db");
    fs::remove_all(made);
    scratch.root = std::string(pattern) + "/run";
    std::atexit([] {
        std::error_code ignored;
        fs::remove_all(fs::path(scratch.root).parent_path(), ignored);
    });
}

constexpr const char* kSql = "SELECT count(*) AS n FROM t;";

void makeScratch() {
    std::error_code ignored;
    fs::remove_all(scratch.root, ignored);
    fs::create_directories(scratch.root + "/sub");
    const std::string& r = scratch.root;
    put(r + "/ledger.db", scratch.ledger);
    put(r + "/ledger.db-wal", scratch.ledgerWal);
    put(r + "/ledger.db-shm", scratch.ledgerShm);
    put(r + "/plain.db", scratch.plain);
    put(r + "/q.sql", kSql);
    put(r + "/test.log", "the last log\n");
    const std::pair<const char*, const char*> links[] = {
        {"link.db", "ledger.db"},        {"wal.tab", "ledger.db-wal"},  {"shm.log", "ledger.db-shm"},
        {"dangling.db", "out.tab"},      {"ahead.tab", "new.db"},       {"null.log", "/dev/null"},
        {"full.log", "/dev/full"},       {"null.err", "/dev/null"},     {"sub/up.db", "../plain.db"},
        {"here", "."},                   {"loop.db", "loop.db"},        {"query.tab", "q.sql"},
    };
    for (const auto& [name, target] : links) fs::create_symlink(target, r + "/" + name);
}

// A name the run may use: inside the folder (the links above stay inside it too).
bool acceptable(const std::string& name) {
    if (name.empty() || name[0] == '/' || name.find("..") != std::string::npos) return false;
    if (name.find(":/") != std::string::npos || name.find('%') != std::string::npos) return false;
    for (const char c : name) {
        if (static_cast<unsigned char>(c) < 0x20 || c == '\'' || c == '\\') return false;
    }
    return true;
}

std::string countIn(const std::string& path) {
    sqlite3* db = nullptr;
    std::string result = "?";
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK &&
        sqlite3_prepare_v2(db, "SELECT count(*) FROM t", -1, &statement, nullptr) == SQLITE_OK &&
        sqlite3_step(statement) == SQLITE_ROW) {
        result = std::to_string(sqlite3_column_int64(statement, 0));
    }
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return result;
}

void runFiles(const std::string& line) {
    std::istringstream words(line);
    std::string database, report, stem, attached;
    words >> database >> report >> stem >> attached;
    if (!acceptable(database) || !acceptable(report) || !acceptable(stem)) return;
    if (!attached.empty() && !acceptable(attached)) return;
    makeScratch();
    const std::string sql = attached.empty() ? kSql : "ATTACH '" + attached + "' AS a; " + kSql;
    const int home = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (home < 0 || ::chdir(scratch.root.c_str()) != 0) std::abort();
    // The run's standard-error messages are not the harness's to show.
    const int quiet = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    ::dup2(quiet, 2);
    ledgrix::SQLiteQ(stem, sql, report, database, 1, nullptr, nullptr, "q.sql");
    ::dup2(harnessError, 2);
    ::close(quiet);
    const std::string ledgerRows = countIn("ledger.db");
    const std::string plainRows = countIn("plain.db");
    const std::string sqlText = bytesOf("q.sql");
    if (::fchdir(home) != 0) std::abort();
    ::close(home);
    if (ledgerRows != std::to_string(kLedgerRows) || plainRows != std::to_string(kPlainRows) || sqlText != kSql) {
        std::fprintf(stderr, "run with database '%s', report '%s', stem '%s', attached '%s' lost data: "
                             "ledger.db %s rows, plain.db %s rows, q.sql '%s'\n",
                     database.c_str(), report.c_str(), stem.c_str(), attached.c_str(), ledgerRows.c_str(),
                     plainRows.c_str(), sqlText.c_str());
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    sqlite3_hard_heap_limit64(256 << 20);
    harnessError = ::fcntl(2, F_DUPFD_CLOEXEC, 3);
    __sanitizer_set_report_fd(reinterpret_cast<void*>(static_cast<std::intptr_t>(harnessError)));
    makeTemplates();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    static constexpr std::string_view kFiles = "#files ";
    if (text.compare(0, kFiles.size(), kFiles) == 0) {
        const std::size_t end = text.find('\n');
        runFiles(text.substr(kFiles.size(), end == std::string::npos ? std::string::npos : end - kFiles.size()));
        return 0;
    }
    runSql(text.c_str());  // ends at its NUL, as a run's text does
    return 0;
}
