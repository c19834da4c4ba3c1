// The SQLite side of the stop check (core/common/stop_check.h): whether the
// statement that called a routine was stopped.
//
// SQLite 3.40 has no sqlite3_is_interrupted. A stop reaches a statement in
// one of two ways: sqlite3_interrupt (the runner's stop, the sqlite3 shell's
// Ctrl-C), which any statement stepped while another one runs on the
// connection sees at once; or a progress handler answering non-zero, which
// only a statement that runs through the handler's number of steps meets.
// (The runner relies on its handler for a stop that lands between two
// statements, whose interrupt the engine forgets when the next one starts.)
// So the check steps a statement of its own of about 4,400 virtual-machine
// steps, more than the runner's kProgressSteps (4,096): it fails with
// SQLITE_INTERRUPT after either kind of stop. It costs some 75 us, once per
// StopPoll::kPollInterval at most, and is prepared at the first question
// only: a call too short to be asked costs nothing. An interrupt that came
// before that first question fails the preparation itself (the engine's
// parser checks for it), which answers stop as well.
#pragma once

#include "engine/sqlite_api.h"
#include "core/common/stop_check.h"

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
        if (probe_ == nullptr) {
            // An interrupt that came before this first question already
            // fails the probe's preparation.
            const int prepared = sqlite3_prepare_v2(database_, kProbe, -1, &probe_, nullptr);
            if (prepared != SQLITE_OK) return prepared == SQLITE_INTERRUPT;
        }
        const int rc = sqlite3_step(probe_);
        sqlite3_reset(probe_);
        return rc == SQLITE_INTERRUPT;
    }

private:
    static constexpr const char* kProbe =
        "WITH RECURSIVE c(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM c WHERE n < 260) SELECT count(*) FROM c";
    sqlite3* database_;
    sqlite3_stmt* probe_ = nullptr;
};

// A routine that gave up because of a stop: the statement fails with the
// engine's "interrupted", and writes no row computed with the answer.
inline void resultStopped(sqlite3_context* context) { sqlite3_result_error_code(context, SQLITE_INTERRUPT); }

}  // namespace ledgrix
