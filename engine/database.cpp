#include "engine/database.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <thread>

#include "engine/sqlite_api.h"
#include "core/common/value_text.h"

namespace ledgrix {

ResultRow::ResultRow(sqlite3_stmt* statement)
    : statement_(statement), columns_(sqlite3_column_count(statement)) {}

const char* ResultRow::columnName(int column) const {
    const char* name = sqlite3_column_name(statement_, column);
    return name != nullptr ? name : "";
}

int ResultRow::type(int column) const { return sqlite3_column_type(statement_, column); }

void ResultRow::appendValue(int column, std::string& out) const {
    switch (sqlite3_column_type(statement_, column)) {
        case SQLITE_INTEGER: {
            char text[24];
            const auto r = std::to_chars(text, text + sizeof text,
                                         static_cast<long long>(sqlite3_column_int64(statement_, column)));
            out.append(text, r.ptr);
            return;
        }
        case SQLITE_FLOAT: {
            char text[kRealTextMax];
            out.append(text, formatReal(sqlite3_column_double(statement_, column), text));
            return;
        }
        case SQLITE_NULL:
            out.append("(null)");
            return;
        default: {
            // Text and blobs as their bytes up to the first NUL, as a C string.
            const auto* bytes = static_cast<const char*>(sqlite3_column_blob(statement_, column));
            const std::size_t length = static_cast<std::size_t>(sqlite3_column_bytes(statement_, column));
            if (bytes == nullptr) return;
            const void* nul = std::memchr(bytes, '\0', length);
            out.append(bytes, nul != nullptr ? static_cast<const char*>(nul) : bytes + length);
            return;
        }
    }
}

namespace {

// The first bytes of a database file written by SQLite 2.
bool looksLikeSqlite2(const std::string& path) {
    static constexpr char kHeader[] = "** This file contains an SQLite 2";
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) return false;
    char head[sizeof kHeader - 1];
    const std::size_t got = std::fread(head, 1, sizeof head, file);
    std::fclose(file);
    return got == sizeof head && std::memcmp(head, kHeader, sizeof head) == 0;
}

}  // namespace

bool hardenConnection(sqlite3* handle) {
    const int defensive = sqlite3_db_config(handle, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
    const int tokenizer = sqlite3_db_config(handle, SQLITE_DBCONFIG_ENABLE_FTS3_TOKENIZER, 0, nullptr);
    return defensive == SQLITE_OK && tokenizer == SQLITE_OK;
}

std::unique_ptr<Database> Database::open(const std::string& path, std::string& message,
                                         std::string* systemReason, StopCheck stop) {
    sqlite3* handle = nullptr;
    const int rc = sqlite3_open_v2(path.c_str(), &handle,
                                   SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    auto fail = [&](std::string why) {
        message = std::move(why);
        if (systemReason != nullptr) {
            const int error = handle != nullptr ? sqlite3_system_errno(handle) : 0;
            *systemReason = error != 0 ? std::strerror(error) : "";
        }
        sqlite3_close(handle);
        return nullptr;
    };
    if (rc != SQLITE_OK) return fail(handle != nullptr ? sqlite3_errmsg(handle) : sqlite3_errstr(rc));
    if (!hardenConnection(handle)) return fail("can't make the connection defensive");
    std::unique_ptr<Database> database(new Database(handle));
    database->stop_ = std::move(stop);
    sqlite3_busy_handler(handle, &Database::waitForLock, database.get());
    // SQLite 3 reads the file lazily; read the schema now so that a file
    // that is no database fails the open, not the first statement. A lock
    // held by another program is not an open failure: the statements wait
    // for it (within what is left of the connection's wait) and report it
    // themselves.
    const int check = sqlite3_exec(handle, "SELECT 1 FROM sqlite_master LIMIT 1", nullptr, nullptr, nullptr);
    if (check != SQLITE_OK && check != SQLITE_BUSY && check != SQLITE_LOCKED) {
        database->handle_ = nullptr;
        std::string why = sqlite3_errmsg(handle);
        if (check == SQLITE_NOTADB && looksLikeSqlite2(path)) {
            why += " (it is an SQLite 2 database; convert it to SQLite 3 first)";
        }
        return fail(why);
    }
    return database;
}

int Database::waitForLock(void* self, int attempt) {
    auto* database = static_cast<Database*>(self);
    const auto budget = std::chrono::milliseconds(kBusyTimeoutMs);
    if (database->stop_ && database->stop_()) {
        database->stoppedWaiting_ = true;
        return 0;
    }
    if (database->lockWait_ >= budget) return 0;
    // 1, 2, 4, ... 16 ms, then steps of kLockWaitStepMs, never past the budget.
    const auto step = std::min<std::chrono::steady_clock::duration>(
        std::chrono::milliseconds(std::min(1 << std::min(attempt, 5), kLockWaitStepMs)), budget - database->lockWait_);
    const auto before = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(step);
    database->lockWait_ += std::chrono::steady_clock::now() - before;
    return 1;
}

Database::~Database() {
    if (handle_ != nullptr) sqlite3_close(handle_);
}

bool Database::execBatch(const char* sql, RowSink& sink, std::string& message) {
    // The text goes to the engine with length -1 (up to its NUL): given a
    // length, the engine copies the rest of the text for every statement,
    // which makes a batch of many statements take quadratic time.
    const char* next = sql;
    while (*next != '\0') {
        if (sink.stopRequested()) {
            message = sqlite3_errstr(SQLITE_INTERRUPT);
            return false;
        }
        sqlite3_stmt* statement = nullptr;
        const char* tail = nullptr;
        if (sqlite3_prepare_v2(handle_, next, -1, &statement, &tail) != SQLITE_OK) {
            message = stoppedWaiting_ ? sqlite3_errstr(SQLITE_INTERRUPT) : sqlite3_errmsg(handle_);
            sqlite3_finalize(statement);
            return false;
        }
        next = tail;
        if (statement == nullptr) continue;  // white space or a comment
        const ResultRow row(statement);
        int rc;
        while ((rc = sqlite3_step(statement)) == SQLITE_ROW) sink.row(row);
        if (rc != SQLITE_DONE) {
            // A lock wait ended by a stop fails as "database is locked".
            message = stoppedWaiting_ ? sqlite3_errstr(SQLITE_INTERRUPT) : sqlite3_errmsg(handle_);
            sqlite3_finalize(statement);
            return false;
        }
        sqlite3_finalize(statement);
    }
    return true;
}

}  // namespace ledgrix
