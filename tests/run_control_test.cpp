// RunControl on a real database: a stop that lands before a statement has
// started still ends it (the engine forgets an interrupt while nothing
// runs; the progress handler does not), rows and engine steps are followed,
// and a detached database runs on unwatched.
#include "runner/run_control.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>
#include <sqlite3.h>

#include <atomic>
#include <csignal>
#include <string>
#include <thread>

#include "engine/database.h"
#include "tests/support/sql_fixture.h"

namespace ledgrix {
namespace {

// Counts rows and never asks for a stop itself, so that only the engine can
// end the batch.
class CountingSink : public RowSink {
public:
    void row(const ResultRow&) override { ++rows; }
    long rows = 0;
};

// A statement of some millions of engine steps that yields one row at its end.
constexpr const char* kLongCount =
    "WITH RECURSIVE c(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM c WHERE n < 3000000) SELECT count(*) FROM c";

class RunControlTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir = testing::makeTempDir();
        std::string message;
        database = Database::open(dir + "/run.db", message);
        ASSERT_NE(database, nullptr) << message;
    }
    std::string dir;
    std::unique_ptr<Database> database;
};

TEST_F(RunControlTest, StopBeforeTheStatementStartsEndsItAsInterrupted) {
    RunControl control;
    control.attach(database->handle());
    control.stop();  // no statement runs: the engine's own interrupt is forgotten
    CountingSink sink;
    std::string message;
    EXPECT_FALSE(database->execBatch(kLongCount, sink, message));
    EXPECT_EQ(message, "interrupted");
    EXPECT_EQ(sink.rows, 0);
    EXPECT_LT(control.engineSteps(), 10);  // stopped at the first look
    control.detach();
}

TEST_F(RunControlTest, FollowsStepsAndLeavesTheDatabaseAloneOnceDetached) {
    RunControl control;
    control.attach(database->handle());
    CountingSink sink;
    std::string message;
    ASSERT_TRUE(database->execBatch(kLongCount, sink, message)) << message;
    EXPECT_EQ(sink.rows, 1);
    const long steps = control.engineSteps();
    EXPECT_GT(steps, 1000);  // millions of steps in units of kProgressSteps
    control.detach();
    control.stop();  // after detaching: neither the handler nor the interrupt reaches the database
    ASSERT_TRUE(database->execBatch(kLongCount, sink, message)) << message;
    EXPECT_EQ(sink.rows, 2);
    EXPECT_EQ(control.engineSteps(), steps);
}

TEST_F(RunControlTest, AttachingNoDatabaseIsHarmless) {
    RunControl control;
    control.attach(nullptr);
    control.stop();
    control.detach();
    EXPECT_TRUE(control.stopRequested());
    control.setRowsWritten(12);
    EXPECT_EQ(control.rowsWritten(), 12);
}

// A run's connection has no mutex of its own, so the engine spends no lock
// on each call of a row's values; the interrupt alone comes from another
// thread, and it still ends a statement that would never end by itself. The
// progress handler is not set here, so only sqlite3_interrupt can end it.
TEST_F(RunControlTest, TheRunsConnectionHasNoMutexAndIsStoppedFromAnotherThread) {
    EXPECT_EQ(sqlite3_db_mutex(database->handle()), nullptr);
    struct FirstRowSink : RowSink {
        std::atomic<bool> started{false};
        long rows = 0;
        void row(const ResultRow&) override {
            ++rows;
            started.store(true);
        }
    } sink;
    RunControl control;
    control.attachInterrupt([](void* handle) noexcept { sqlite3_interrupt(static_cast<sqlite3*>(handle)); },
                            database->handle());
    std::thread stopper([&] {
        while (!sink.started.load()) std::this_thread::yield();
        control.stop();
    });
    std::string message;
    const bool ran = database->execBatch(
        "WITH RECURSIVE c(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM c) SELECT n FROM c", sink, message);
    stopper.join();
    control.detach();
    EXPECT_FALSE(ran);
    EXPECT_EQ(message, "interrupted");
    EXPECT_GT(sink.rows, 0);
}

// Another thread stopping while runs attach, detach and close their
// databases: detach waits for a stop that holds the pointer, so no stop
// reaches a closed handle (AddressSanitizer reports it if one does).
TEST(RunControlRace, StopsFromAnotherThreadNeverReachAClosedDatabase) {
    RunControl control;
    std::atomic<bool> done{false};
    std::atomic<long> stops{0};
    std::thread stopper([&] {
        while (!done.load()) {
            control.stop();
            stops.fetch_add(1);
        }
    });
    for (int i = 0; i < 2000; ++i) {
        sqlite3* database = nullptr;
        ASSERT_EQ(sqlite3_open(":memory:", &database), SQLITE_OK);
        control.attach(database);
        control.detach();
        sqlite3_close(database);
    }
    done.store(true);
    stopper.join();
    EXPECT_GT(stops.load(), 0);
    EXPECT_TRUE(control.stopRequested());
}

// A process whose parent handed it SIGINT and SIGTERM blocked (the mask
// survives exec) is still stopped by them once the run listens.
TEST(StopSignals, SignalsBlockedByTheParentStillStopTheRun) {
    for (const int signal : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(signal);
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            sigset_t blocked;
            sigemptyset(&blocked);
            sigaddset(&blocked, SIGINT);
            sigaddset(&blocked, SIGTERM);
            ::sigprocmask(SIG_BLOCK, &blocked, nullptr);
            static RunControl control;
            stopOnSignals(control);
            ::kill(::getpid(), signal);
            ::_exit(control.stopRequested() && stopSignalReceived() == signal ? 0 : 3);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0) << "the signal stayed pending";
    }
}

}  // namespace
}  // namespace ledgrix

namespace ledgrix {
namespace {

// Any engine's interrupt: called for a stop while attached, at once for a
// stop that came before, never after detach.
TEST(RunControlInterrupt, CallsTheAttachedInterruptOnlyWhileAttached) {
    struct Target {
        int calls = 0;
    };
    const RunControl::Interrupt count = [](void* target) noexcept { ++static_cast<Target*>(target)->calls; };
    {
        RunControl control;
        Target target;
        control.attachInterrupt(count, &target);
        EXPECT_EQ(target.calls, 0);
        control.stop();
        EXPECT_EQ(target.calls, 1);
        control.detach();
        control.stop();
        EXPECT_EQ(target.calls, 1);
        EXPECT_TRUE(control.stopRequested());
    }
    {
        RunControl control;
        Target target;
        control.stop();  // before the database is open
        control.attachInterrupt(count, &target);
        EXPECT_EQ(target.calls, 1);
        control.detach();
    }
}

// The first of SIGINT and SIGTERM stops the run; a second one, of either
// kind, ends the process at once, whatever the run does meanwhile (here:
// nothing; the child would exit 0 if the second signal were caught).
TEST(StopSignals, ASecondSignalOfEitherKindEndsTheProcess) {
    const int orders[][2] = {{SIGINT, SIGINT}, {SIGTERM, SIGTERM}, {SIGTERM, SIGINT}, {SIGINT, SIGTERM}};
    for (const auto& order : orders) {
        SCOPED_TRACE(std::to_string(order[0]) + " then " + std::to_string(order[1]));
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            static RunControl control;
            stopOnSignals(control);
            ::raise(order[0]);
            if (!control.stopRequested() || stopSignalReceived() != order[0]) ::_exit(3);
            ::raise(order[1]);
            ::_exit(0);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFSIGNALED(status)) << "exited with " << WEXITSTATUS(status);
        EXPECT_EQ(WTERMSIG(status), order[1]);
    }
}

}  // namespace
}  // namespace ledgrix
