// Following and stopping a run from outside it: from another thread (the
// window's worker runs the batch while the UI thread watches) or from a
// signal handler (ledgrix-run's SIGINT/SIGTERM).
//
//  1. stop() is safe from any thread and from a signal handler: it sets a
//     flag and calls the interrupt of the run's open database
//     (sqlite3_interrupt, DuckDB's duckdb_interrupt, which only sets a
//     flag of the connection, or libpq's PQcancel, which asks the server to
//     cancel the statement), nothing else. The statement running then fails with the engine's
//     "interrupted"; a stop asked before the database is open takes effect
//     as soon as it opens, and the run ends as a failed statement too.
//  2. rowsWritten() is the count of result rows the run has written so far,
//     read without locking.
//  3. While attached, the engine's progress handler looks at the stop flag
//     every kProgressSteps virtual-machine steps. The engine forgets an
//     interrupt that comes while no statement is running, so a stop that
//     lands between the batch's check before a statement and that
//     statement's first step would otherwise let the statement run to its
//     end; the handler ends it within a few thousand steps instead. It also
//     counts its calls (engineSteps()), a sign of life for a statement that
//     works long before its first row. Its cost to a run is measured by
//     build/ledgrix-bench-run-control.
//  4. stopOnSignals() makes SIGINT and SIGTERM stop one RunControl, the
//     process's: the first of either calls stop() and gives both signals
//     back their default action, so that a second one, the same or the
//     other, ends the process at once whatever the run is doing. It also
//     unblocks both in the calling thread, whose mask a parent may have
//     handed down blocked.
#pragma once

#include <atomic>

struct sqlite3;

namespace ledgrix {

class RunControl {
public:
    // Virtual-machine steps between two calls of the progress handler.
    static constexpr int kProgressSteps = 4096;

    void stop() noexcept;
    bool stopRequested() const noexcept { return stopRequested_.load(std::memory_order_relaxed); }
    long rowsWritten() const noexcept { return rows_.load(std::memory_order_relaxed); }
    // Steps the engine has made in this run's statements, in units of
    // kProgressSteps (point 3).
    long engineSteps() const noexcept { return steps_.load(std::memory_order_relaxed); }

    // An engine's interrupt of the database target; it must be safe to call
    // from another thread and from a signal handler.
    using Interrupt = void (*)(void* target) noexcept;

    // For the run itself: the database it is running on (null when none),
    // and its row count. attach() is for an SQLite database (it also sets
    // the progress handler, point 3); attachInterrupt() for any engine.
    void attach(sqlite3* database) noexcept;
    void attachInterrupt(Interrupt interrupt, void* target) noexcept;
    void detach() noexcept;
    void setRowsWritten(long rows) noexcept { rows_.store(rows, std::memory_order_relaxed); }

private:
    static int onProgress(void* control) noexcept;

    std::atomic<void*> target_{nullptr};
    std::atomic<Interrupt> interrupt_{nullptr};  // set before target_, never cleared
    sqlite3* progressDatabase_ = nullptr;  // the run's own thread only
    std::atomic<bool> stopRequested_{false};
    std::atomic<int> stoppers_{0};  // stop() calls holding the target pointer
    std::atomic<long> rows_{0};
    std::atomic<long> steps_{0};
};

// Point 4. Meant for a program's main(), once; control must outlive every
// signal the process may receive.
void stopOnSignals(RunControl& control);
// The signal that stopped the process's run (SIGINT, SIGTERM); 0 for none.
int stopSignalReceived() noexcept;

}  // namespace ledgrix
