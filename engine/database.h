// An open SQLite 3 database and the batch execution of an SQL text.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

struct sqlite3;
struct sqlite3_stmt;

namespace ledgrix {

// One result row while the engine delivers it.
class ResultRow {
public:
    explicit ResultRow(sqlite3_stmt* statement);
    int columnCount() const { return columns_; }
    // The column's name as the engine reports it.
    const char* columnName(int column) const;
    // Appends the column's value as text: INTEGER in decimal, REAL as
    // "%.15g" with ties rounded up, TEXT and BLOB as their bytes up to the
    // first NUL, SQL NULL as "(null)".
    void appendValue(int column, std::string& out) const;
    // The value's storage class (SQLITE_INTEGER, SQLITE_FLOAT, ...).
    int type(int column) const;

private:
    sqlite3_stmt* statement_;
    int columns_;
};

class RowSink {
public:
    virtual ~RowSink() = default;
    virtual void row(const ResultRow& row) = 0;
    // Asked before each statement: true ends the batch as if the engine had
    // interrupted it. The engine forgets an interrupt that comes while no
    // statement runs, so a stop between statements is caught here.
    virtual bool stopRequested() const { return false; }
};

// Settings every connection the project opens gets before any SQL runs
// (the loadable extension leaves its host's connection alone): SQL text may
// not corrupt the database file (SQLITE_DBCONFIG_DEFENSIVE), and the
// two-argument fts3_tokenizer, which lets SQL install a tokenizer at an
// address of its choosing, is off (its one-argument form then gives no
// address either). Returns false if the engine refused a setting.
bool hardenConnection(sqlite3* handle);

class Database {
public:
    // How long one connection waits, in total over its life (the open and
    // every statement together), for locks that another program holds; then
    // the statement fails with the engine's "database is locked".
    static constexpr int kBusyTimeoutMs = 5000;
    // The longest sleep of one step of that wait: a stop ends the wait
    // within about this time.
    static constexpr int kLockWaitStepMs = 20;

    // Asked between the steps of a lock wait: true ends the wait, and the
    // statement fails as interrupted.
    using StopCheck = std::function<bool()>;

    // Opens the database file, creating it when it does not exist, and
    // hardens the connection (hardenConnection). A file that is not an
    // SQLite 3 database is refused here, with the engine's message (an
    // SQLite 2 file is named as such). Null on failure, with the reason in
    // message, and in systemReason the system's reason ("Is a directory")
    // when a system call failed, else "". stop, when given, is asked while
    // the connection waits for a lock, for its whole life.
    //
    // The connection has no mutex of its own (SQLITE_OPEN_NOMUTEX): only
    // the thread that opened it may use it, except for sqlite3_interrupt,
    // which the engine makes safe from any thread (RunControl::stop). A run
    // keeps its connection on its own thread, and the engine then spends no
    // lock and unlock on every call of a row's values.
    static std::unique_ptr<Database> open(const std::string& path, std::string& message,
                                          std::string* systemReason = nullptr, StopCheck stop = {});

    ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    sqlite3* handle() const { return handle_; }

    // Compiles and runs the statements of sql (up to its NUL) in order,
    // handing every result row to sink, and stops at the first statement
    // that fails. Time grows linearly with the text. Returns true when all
    // ran; else false with the engine's message ("interrupted" when a stop
    // ended a lock wait).
    bool execBatch(const char* sql, RowSink& sink, std::string& message);

private:
    explicit Database(sqlite3* handle) : handle_(handle) {}
    // The busy handler: sleeps in short steps while the connection's total
    // wait stays below kBusyTimeoutMs and no stop is asked.
    static int waitForLock(void* database, int attempt);
    sqlite3* handle_;
    std::chrono::steady_clock::duration lockWait_{};
    StopCheck stop_;
    bool stoppedWaiting_ = false;  // a stop ended a lock wait
};

}  // namespace ledgrix
