#include "runner/run_control.h"

#include <csignal>
#include <pthread.h>
#include <thread>

#include "engine/sqlite_api.h"

namespace ledgrix {
namespace {

void interruptSqlite(void* database) noexcept { sqlite3_interrupt(static_cast<sqlite3*>(database)); }

// The run control the signals stop (point 4), and the signal that came.
RunControl* signalledControl = nullptr;
volatile std::sig_atomic_t receivedSignal = 0;

void restoreDefaultAction(int signal) noexcept {
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    sigaction(signal, &action, nullptr);
}

// Only async-signal-safe calls: sigaction, and stop() (point 1). The
// handler blocks both signals while it runs, so the second waits for the
// default action to be in place and then ends the process.
extern "C" void stopOnSignal(int signal) {
    restoreDefaultAction(SIGINT);
    restoreDefaultAction(SIGTERM);
    if (receivedSignal == 0) receivedSignal = signal;
    if (signalledControl != nullptr) signalledControl->stop();
}

}  // namespace

// stop() counts itself in stoppers_ while it holds the target pointer, and
// detach() waits for that count to fall to zero after taking the pointer
// away, so a stop from another thread never interrupts a handle the run has
// closed meanwhile. A signal handler on the run's own thread never waits: it
// either sees the pointer before detach() takes it, or sees null.
void RunControl::stop() noexcept {
    stopRequested_.store(true);
    stoppers_.fetch_add(1);
    if (void* target = target_.load()) interrupt_.load()(target);
    stoppers_.fetch_sub(1);
}

void RunControl::attach(sqlite3* database) noexcept {
    if (database == nullptr) return;
    sqlite3_progress_handler(database, kProgressSteps, &RunControl::onProgress, this);
    progressDatabase_ = database;
    attachInterrupt(&interruptSqlite, database);
}

void RunControl::attachInterrupt(Interrupt interrupt, void* target) noexcept {
    if (interrupt == nullptr || target == nullptr) return;
    interrupt_.store(interrupt);
    target_.store(target);
    // A stop that came before the database was open (point 1).
    if (stopRequested_.load()) interrupt(target);
}

void RunControl::detach() noexcept {
    target_.store(nullptr);
    while (stoppers_.load() != 0) std::this_thread::yield();
    if (progressDatabase_ != nullptr) sqlite3_progress_handler(progressDatabase_, 0, nullptr, nullptr);
    progressDatabase_ = nullptr;
}

void stopOnSignals(RunControl& control) {
    signalledControl = &control;
    struct sigaction action {};
    action.sa_handler = stopOnSignal;
    sigemptyset(&action.sa_mask);
    sigaddset(&action.sa_mask, SIGINT);
    sigaddset(&action.sa_mask, SIGTERM);
    action.sa_flags = 0;  // no SA_RESTART: a blocked read of the SQL text returns
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    // A blocked signal mask is inherited across exec: a run started by a
    // parent that blocks SIGINT or SIGTERM (some schedulers and language
    // runtimes do) would hold them pending and never stop. Threads started
    // after this (DuckDB's workers) inherit the unblocked mask.
    sigset_t stops;
    sigemptyset(&stops);
    sigaddset(&stops, SIGINT);
    sigaddset(&stops, SIGTERM);
    pthread_sigmask(SIG_UNBLOCK, &stops, nullptr);
}

int stopSignalReceived() noexcept { return receivedSignal; }

int RunControl::onProgress(void* control) noexcept {
    auto* self = static_cast<RunControl*>(control);
    self->steps_.fetch_add(1, std::memory_order_relaxed);
    // Non-zero ends the statement as interrupted (point 3).
    return self->stopRequested() ? 1 : 0;
}

}  // namespace ledgrix
