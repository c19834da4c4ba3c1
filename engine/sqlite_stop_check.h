// The SQLite side of the stop check (sqlfuncs/stop_check.h): whether the
// statement that called a routine was interrupted.
//
// SQLite 3.40 has no sqlite3_is_interrupted. A statement stepped while
// another one runs on the same connection fails with SQLITE_INTERRUPT once
// sqlite3_interrupt was called (the runner's stop, the sqlite3 shell's
// Ctrl-C) or a progress handler answered non-zero, so the check steps a
// trivial statement of its own. It is prepared at the first question only:
// a call too short to be asked (StopPoll::kPollInterval) costs nothing.
#pragma once

#include "engine/sqlite_api.h"
#include "sqlfuncs/stop_check.h"

namespace ledgrix {

class SqliteStopCheck final : public StopCheck {
public:
    explicit SqliteStopCheck(sqlite3* database) noexcept : database_(database) {}
    explicit SqliteStopCheck(sqlite3_context* context) noexcept
        : database_(sqlite3_context_db_handle(context)) {}
    ~SqliteStopCheck() { sqlite3_finalize(probe_); }
    SqliteStopCheck(const SqliteStopCheck&) = delete;
    SqliteStopCheck& operator=(const SqliteStopCheck&) = delete;

    bool stopRequested() override {
        if (probe_ == nullptr && sqlite3_prepare_v2(database_, "SELECT 1", -1, &probe_, nullptr) != SQLITE_OK) {
            return false;
        }
        const int rc = sqlite3_step(probe_);
        sqlite3_reset(probe_);
        return rc == SQLITE_INTERRUPT;
    }

private:
    sqlite3* database_;
    sqlite3_stmt* probe_ = nullptr;
};

// A routine that gave up because of a stop: the statement fails with the
// engine's "interrupted", and writes no row computed with the answer.
inline void resultStopped(sqlite3_context* context) { sqlite3_result_error_code(context, SQLITE_INTERRUPT); }

}  // namespace ledgrix
