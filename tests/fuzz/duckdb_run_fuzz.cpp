// libFuzzer harness: fuzzer-chosen SQL run on DuckDB through the whole batch
// runner (SQLiteQ with the DuckDB engine): the statements, the streamed
// report of every type DuckDB has, window frames of the library's
// aggregates, errors raised inside them, and the refusal of statements that
// would write the run's own files.
//
//  1. Each input is one run in a scratch folder made afresh: a DuckDB
//     database ledger.duckdb with a table of 3,000 rows of several types
//     (more than one of DuckDB's vectors, so frames span chunks), the SQL
//     file q.sql holding the input, and the report, log and error files.
//     The scratch folder has a fixed absolute name (kScratch), so that the
//     dictionary can name the run's files the way a statement would.
//  2. DuckDB is kept inside the scratch folder: the run's text begins with
//     settings that allow the file system there only, switch off extension
//     installs and loads, cap memory at 512 MB, and then lock the
//     configuration. A statement that reaches a file elsewhere fails with
//     DuckDB's permission error.
//  3. A run is stopped (as a signal stops it) 300 ms after it began, so a
//     long query is no finding; a run that does not end after its stop is
//     (libFuzzer's timeout).
//  4. Whatever the input, the SQL file keeps its bytes, the database stays
//     a DuckDB database, and the log, when written, starts with the run's
//     first line; anything else is a finding (abort).
//  5. One harness process at a time owns the scratch folder (a lock file
//     beside it): two at once would remake each other's files mid-run and
//     report that as a finding. A second one waits for the first.
#include <fcntl.h>
#include <sys/file.h>
#include <sanitizer/common_interface_defs.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>

#include "duckdb/duckdb_api.h"
#include "runner/run_control.h"
#include "runner/sqliteq.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr const char* kScratch = "/tmp/ledgrix-duckdb-run-fuzz";
constexpr auto kRunTime = std::chrono::milliseconds(300);

std::string bytesOf(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

void put(const std::string& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

std::string ledgerBytes;  // the database of every run, made once
int harnessError = -1;    // the harness's standard error; the runs' goes to /dev/null

// Point 2: the settings every run's text begins with.
std::string sandbox() {
    return std::string("SET allowed_directories = ['") + kScratch +
           "/']; SET enable_external_access = false; SET autoinstall_known_extensions = false; "
           "SET autoload_known_extensions = false; SET memory_limit = '512MB'; SET lock_configuration = true;\n";
}

void makeLedger() {
    const std::string made = std::string(kScratch) + "-template.duckdb";
    std::error_code ignored;
    fs::remove(made, ignored);
    fs::remove(made + ".wal", ignored);
    duckdb_database database = nullptr;
    duckdb_connection connection = nullptr;
    if (duckdb_open(made.c_str(), &database) != DuckDBSuccess ||
        duckdb_connect(database, &connection) != DuckDBSuccess) {
        std::abort();
    }
    const char* sql =
        "CREATE TYPE mood AS ENUM ('low', 'mid', 'high');"
        "CREATE TABLE t AS SELECT i, i * 2 + (i % 7) AS n, (i % 97) * 1.25 + 0.5 AS x, 'v' || (i % 13) AS s,"
        " DATE '2024-01-01' + (i % 400)::INTEGER AS d, TIMESTAMPTZ '2024-01-01 00:00:00+00' + i * INTERVAL 1 MINUTE"
        " AS ts, (['low', 'mid', 'high'])[i % 3 + 1]::mood AS m, (i * 1.001)::DECIMAL(18, 3) AS dec,"
        " CASE WHEN i % 11 = 0 THEN NULL ELSE i % 5 END AS g, i::VARINT AS big,"
        " ('00000000-0000-0000-0000-' || lpad(i::VARCHAR, 12, '0'))::UUID AS u FROM range(1, 3001) r(i);"
        "CHECKPOINT;";
    if (duckdb_query(connection, sql, nullptr) != DuckDBSuccess) std::abort();
    duckdb_disconnect(&connection);
    duckdb_close(&database);
    ledgerBytes = bytesOf(made);
    fs::remove(made, ignored);
}

// Point 3: stops the run in progress once its time is up.
class Watchdog {
public:
    Watchdog() : thread_([this] { watch(); }) {}
    ~Watchdog() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            done_ = true;
        }
        wake_.notify_all();
        thread_.join();
    }
    void follow(ledgrix::RunControl* control) {
        std::lock_guard<std::mutex> lock(mutex_);
        control_ = control;
        deadline_ = Clock::now() + kRunTime;
        wake_.notify_all();
    }

private:
    void watch() {
        std::unique_lock<std::mutex> lock(mutex_);
        while (!done_) {
            if (control_ == nullptr) {
                wake_.wait(lock);
            } else if (Clock::now() >= deadline_) {
                control_->stop();
                control_ = nullptr;
            } else {
                wake_.wait_until(lock, deadline_);
            }
        }
    }
    std::mutex mutex_;
    std::condition_variable wake_;
    ledgrix::RunControl* control_ = nullptr;
    Clock::time_point deadline_;
    bool done_ = false;
    std::thread thread_;
};

Watchdog* watchdog = nullptr;

void finding(const char* what, const std::string& sql) {
    std::fprintf(stderr, "%s after the run of:\n%s\n", what, sql.c_str());
    std::abort();
}

void runOnDuckDb(const std::string& input) {
    std::error_code ignored;
    fs::remove_all(kScratch, ignored);
    fs::create_directories(std::string(kScratch) + "/sub");
    const std::string sql = sandbox() + input;
    const std::string root = kScratch;
    put(root + "/ledger.duckdb", ledgerBytes);
    put(root + "/q.sql", sql);

    const int home = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (home < 0 || ::chdir(kScratch) != 0) std::abort();
    const int quiet = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    ::dup2(quiet, 2);
    {
        ledgrix::RunControl control;
        watchdog->follow(&control);
        ledgrix::EngineChoice engine;
        engine.engine = ledgrix::RunEngine::DuckDb;
        engine.threads = 2;
        ledgrix::SQLiteQ("run.qvx", sql, "out.tab", "ledger.duckdb", 1, nullptr, &control, "q.sql", engine);
        watchdog->follow(nullptr);
    }
    ::dup2(harnessError, 2);
    ::close(quiet);
    const std::string sqlText = bytesOf("q.sql");
    const std::string header = bytesOf("ledger.duckdb").substr(0, 12);
    const std::string log = bytesOf("run.log");
    if (::fchdir(home) != 0) std::abort();
    ::close(home);
    // Point 4.
    if (sqlText != sql) finding("the SQL file changed", sql);
    if (header.size() != 12 || header.compare(8, 4, "DUCK") != 0) finding("the database is no DuckDB database", sql);
    if (!log.empty() && log.rfind("Start DuckDB process: ", 0) != 0) finding("the log was overwritten", sql);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // Point 5: held until the process ends.
    const int lock = ::open((std::string(kScratch) + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (lock < 0 || ::flock(lock, LOCK_EX) != 0) {
        std::perror("fuzz_duckdb_run: cannot lock the scratch folder");
        std::exit(1);
    }
    harnessError = ::fcntl(2, F_DUPFD_CLOEXEC, 3);
    __sanitizer_set_report_fd(reinterpret_cast<void*>(static_cast<std::intptr_t>(harnessError)));
    makeLedger();
    watchdog = new Watchdog();  // lives as long as the process
    std::atexit([] {
        std::error_code ignored;
        fs::remove_all(kScratch, ignored);
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    runOnDuckDb(text.c_str());  // ends at its NUL, as a run's text does
    return 0;
}
