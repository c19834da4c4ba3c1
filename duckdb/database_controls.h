// What the program that opened a DuckDB database tells the functions it
// registered there, for the routines that run long inside one call
// (similar_pairs' join):
//
//  1. stop: set by the program's interrupt (DuckDbDatabase::interrupt, from
//     any thread) beside DuckDB's own duckdb_interrupt, and cleared where
//     DuckDB clears a connection's interrupt, as a statement begins. DuckDB
//     checks its interrupt between vectors only, never inside a function's
//     call, and its C API gives a function no way to read it; a routine
//     that runs for seconds inside one call reads this flag instead.
//  2. threads: the thread count the database was opened with (0: DuckDB's
//     default, every core). A routine that shares its work among threads
//     of its own uses no more than that.
//  3. polls: how many times a running routine has read `stop`, so that a
//     caller can tell that a long call is under way (a test that stops one
//     while it runs).
//
// A database opened without controls (a host that LOADs the extension)
// gives functions none: they cannot be stopped inside a call, and use
// every core up to their own cap.
#pragma once

#include <atomic>
#include <cstdint>

namespace ledgrix::duckdb_adapter {

// interrupt() sets `stop` from a signal handler too (the runner's SIGINT),
// where only a lock-free atomic may be written.
static_assert(std::atomic<bool>::is_always_lock_free);

struct DatabaseControls {
    std::atomic<bool> stop{false};  // point 1
    unsigned threads = 0;           // point 2
    mutable std::atomic<std::uint64_t> polls{0};  // point 3

    // What a running routine asks (points 1 and 3).
    bool stopRequested() const {
        polls.fetch_add(1, std::memory_order_relaxed);
        return stop.load(std::memory_order_relaxed);
    }
};

}  // namespace ledgrix::duckdb_adapter
