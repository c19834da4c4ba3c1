// A stop ends a long function call, not only the statement around it: the
// edit distance and LCS of texts of a million characters, the fuzzy join
// over long texts, and the sample-size search. Through ledgrix-run (SIGINT
// while the call runs: exit 130, no row computed with the answer), through
// the engine (sqlite3_interrupt and a progress handler), and on the kernels
// themselves (a StopCheck that says stop).
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <ctime>
#include <functional>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "engine/sqlite_stop_check.h"
#include "core/sampling/audit_bounds.h"
#include "core/similarity/lcs.h"
#include "core/similarity/levenshtein.h"
#include "core/similarity/pass_join.h"
#include "tests/support/sql_fixture.h"

extern char** environ;

namespace ledgrix {
namespace {

using testing::makeTempDir;
using testing::readFile;
using Clock = std::chrono::steady_clock;

// Far below the time of any call here unstopped (tens of seconds to
// minutes), generous for a loaded or sanitized build.
constexpr auto kStopBound = std::chrono::seconds(5);

// Texts of 1.2 million random hex digits, made by the engine.
const char kLongPair[] = "(SELECT hex(randomblob(600000)) AS a, hex(randomblob(600000)) AS b)";

// ---- through ledgrix-run ---------------------------------------------------------

struct Child {
    pid_t pid = -1;
};

Child spawnRun(const std::string& dir) {
    std::vector<std::string> words = {LEDGRIX_RUN, "q.sql", "test.db", "report.tab"};
    std::vector<char*> argv;
    for (auto& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, (dir + "/stdout.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, (dir + "/stderr.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
    Child child;
    if (posix_spawn(&child.pid, LEDGRIX_RUN, &actions, nullptr, argv.data(), environ) != 0) child.pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return child;
}

// CPU seconds the process has used (user + system), from /proc.
double cpuSeconds(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const std::size_t close = text.rfind(')');
    if (close == std::string::npos) return 0.0;
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    long user = 0, system = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i) {  // fields 14 and 15: utime, stime
        if (i == 14) user = std::stol(field);
        if (i == 15) system = std::stol(field);
    }
    return static_cast<double>(user + system) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// Polls (at most a minute) until ready() holds; false if it never does.
template <typename Ready>
bool waitUntil(Ready ready) {
    const auto deadline = Clock::now() + std::chrono::minutes(1);
    while (!ready()) {
        if (Clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

struct StopCase {
    const char* name;
    std::string sql;
};

const std::vector<StopCase>& stopCases() {
    static const std::vector<StopCase> cases = {
        {"ld", std::string("SELECT ld(a, b) FROM ") + kLongPair + ";"},
        {"sim", std::string("SELECT sim(a, b) FROM ") + kLongPair + ";"},
        {"ld_within beyond the band", std::string("SELECT ld_within(a, b, 1000000000) FROM ") + kLongPair + ";"},
        // Eight texts of 300,000 characters, every pair verified by the full
        // kernel (some 30 s each), in a correlated call run once per row.
        {"similar_pairs",
         "WITH RECURSIVE r(d) AS (SELECT 1 UNION ALL SELECT d + 1 FROM r WHERE d < 3) "
         "SELECT count(*) FROM r, similar_pairs('WITH RECURSIVE c(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM c "
         "WHERE n < 8) SELECT n, hex(randomblob(150000)) FROM c', 1000000000 + r.d) p;"},
    };
    return cases;
}

TEST(StopThroughTheRunner, SigintEndsALongCallWithNoRowOfIt) {
    for (const StopCase& c : stopCases()) {
        SCOPED_TRACE(c.name);
        const std::string dir = makeTempDir();
        std::ofstream(dir + "/q.sql") << c.sql;
        const Child child = spawnRun(dir);
        ASSERT_GT(child.pid, 0);
        // The run has read its SQL and begun (the log's line), and has
        // spent well over the parsing's time since: the call is running.
        ASSERT_TRUE(waitUntil([&] { return readFile(dir + "/test.log").find("process SQL: ") != std::string::npos; }));
        const double begun = cpuSeconds(child.pid);
        ASSERT_TRUE(waitUntil([&] { return cpuSeconds(child.pid) > begun + 0.5; }));

        const auto stopped = Clock::now();
        ASSERT_EQ(kill(child.pid, SIGINT), 0);
        int status = 0;
        ASSERT_EQ(waitpid(child.pid, &status, 0), child.pid);
        const auto took = Clock::now() - stopped;
        ASSERT_TRUE(WIFEXITED(status)) << "killed by signal " << WTERMSIG(status);
        EXPECT_EQ(WEXITSTATUS(status), 130);
        EXPECT_LT(took, kStopBound) << std::chrono::duration<double>(took).count() << " s";
        EXPECT_EQ(readFile(dir + "/report.tab"), "");
        EXPECT_EQ(readFile(dir + "/test.err"), "Error: interrupted\nDatabase: test.db\n");
        EXPECT_EQ(readFile(dir + "/stderr.txt"), "ERR_SQL\nledgrix-run: interrupted (0 rows written; see test.err)\n");
    }
}

// ---- through the engine ------------------------------------------------------------

class StopThroughTheEngine : public testing::LibraryTest {
protected:
    // Runs sql while another thread waits until the statement has begun
    // (its progress handler was called) and this process has spent half a
    // second of processor time since, then calls stop(). The handler gives
    // stopFlag's value as its answer.
    std::string runAndStop(const std::string& query, const std::function<void()>& stop) {
        sqlite3_progress_handler(
            sql.db(), 1000,
            [](void* self) {
                auto* me = static_cast<StopThroughTheEngine*>(self);
                me->running = true;
                return me->stopFlag.load() ? 1 : 0;
            },
            this);
        std::atomic<bool> done{false};
        std::thread stopper([&] {
            if (!waitUntil([&] { return running.load() || done.load(); }) || done) return;
            const std::clock_t begun = std::clock();
            if (!waitUntil([&] { return done.load() || std::clock() - begun > CLOCKS_PER_SEC / 2; }) || done) return;
            stop();
        });
        const std::string result = sql.value(query);
        done = true;
        stopper.join();
        sqlite3_progress_handler(sql.db(), 0, nullptr, nullptr);
        running = false;
        stopFlag = false;
        return result;
    }

    std::atomic<bool> running{false};
    std::atomic<bool> stopFlag{false};
};

// sqlite3_interrupt from another thread while the call runs: the statement
// fails with "interrupted" (no value) well within the bound.
TEST_P(StopThroughTheEngine, InterruptEndsALongCall) {
    for (const StopCase& c : stopCases()) {
        SCOPED_TRACE(c.name);
        Clock::time_point stopped{};
        const std::string result = runAndStop(c.sql, [&] {
            stopped = Clock::now();
            sqlite3_interrupt(sql.db());
        });
        EXPECT_EQ(result, "ERROR: interrupted");
        EXPECT_LT(Clock::now() - stopped, kStopBound);
    }
}

// An interrupt that lands before the call first asks (here: while its own
// arguments are read) still ends it. The check's probe statement is then
// prepared after the interrupt, and its preparation already fails with
// SQLITE_INTERRUPT: that answer is a stop too.
TEST_P(StopThroughTheEngine, InterruptBeforeTheFirstQuestionEndsALongCall) {
    ASSERT_EQ(sqlite3_create_function(
                  sql.db(), "interrupt_then", 1, SQLITE_UTF8, nullptr,
                  [](sqlite3_context* context, int, sqlite3_value** argv) {
                      sqlite3_interrupt(sqlite3_context_db_handle(context));
                      sqlite3_result_value(context, argv[0]);
                  },
                  nullptr, nullptr),
              SQLITE_OK);
    const Clock::time_point started = Clock::now();
    EXPECT_EQ(sql.value(std::string("SELECT ld(interrupt_then(a), b) FROM ") + kLongPair), "ERROR: interrupted");
    EXPECT_LT(Clock::now() - started, kStopBound);
}

// A progress handler that answers stop (as the runner's does for a stop
// that lands between statements) ends a call that makes no steps of its own.
TEST_P(StopThroughTheEngine, ProgressHandlerEndsALongCall) {
    Clock::time_point stopped{};
    const std::string result = runAndStop(std::string("SELECT ld(a, b) FROM ") + kLongPair, [&] {
        stopped = Clock::now();
        stopFlag = true;
    });
    EXPECT_EQ(result, "ERROR: interrupted");
    EXPECT_LT(Clock::now() - stopped, kStopBound);
}

INSTANTIATE_TEST_SUITE_P(BothLibraries, StopThroughTheEngine, ::testing::ValuesIn(testing::kBothLibraries),
                         [](const auto& info) { return testing::libraryName(info.param); });

// ---- the kernels -------------------------------------------------------------------

// Says stop when asked, and counts the questions.
struct AlwaysStop final : StopCheck {
    int asked = 0;
    bool stopRequested() override {
        ++asked;
        return true;
    }
};

std::string randomText(std::size_t length, unsigned seed) {
    std::mt19937 random(seed);
    std::string text(length, ' ');
    for (char& c : text) c = static_cast<char>('a' + random() % 4);
    return text;
}

// The engine's check answers stop for an interrupt that came before its
// first question, while a statement runs on the connection.
TEST(StopInTheKernels, TheEnginesCheckSeesAnInterruptFromBeforeItsFirstQuestion) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(":memory:", &db), SQLITE_OK);
    sqlite3_stmt* running = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db, "VALUES (1), (2)", -1, &running, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_step(running), SQLITE_ROW);
    {
        SqliteStopCheck quiet(db);
        EXPECT_FALSE(quiet.stopRequested());
    }
    sqlite3_interrupt(db);
    {
        SqliteStopCheck check(db);
        EXPECT_TRUE(check.stopRequested());
        EXPECT_TRUE(check.stopRequested());
    }
    sqlite3_finalize(running);
    sqlite3_close(db);
}

TEST(StopInTheKernels, LongComparisonsGiveUpWhenTheCheckSaysStop) {
    const std::string a = randomText(400000, 1), b = randomText(400000, 2);
    AlwaysStop check;
    StopPoll poll(&check);
    EXPECT_EQ(levenshteinDistance(a, b, &poll), kDistanceStopped);
    EXPECT_EQ(check.asked, 1);
    StopPoll second(&check);
    EXPECT_EQ(lcsLength(a, b, &second), kLcsStopped);
    EXPECT_EQ(check.asked, 2);
    // Without a poll, or with one that never stops, the answer is the same.
    const std::string c = randomText(3000, 3), d = randomText(3000, 4);
    struct NeverStop final : StopCheck {
        bool stopRequested() override { return false; }
    } never;
    StopPoll quiet(&never);
    EXPECT_EQ(levenshteinDistance(c, d, &quiet), levenshteinDistance(c, d));
    StopPoll quietToo(&never);
    EXPECT_EQ(lcsLength(c, d, &quietToo), lcsLength(c, d));
}

TEST(StopInTheKernels, ThePollAsksNoMoreThanOncePerInterval) {
    // A poll fed work for a while asks a few times per interval at most,
    // and a stopped poll never asks again.
    struct Counting final : StopCheck {
        int asked = 0;
        bool stopRequested() override { return ++asked >= 3; }
    } check;
    StopPoll poll(&check);
    const auto started = Clock::now();
    while (!poll.done(1)) {}
    const auto took = Clock::now() - started;
    EXPECT_EQ(check.asked, 3);
    EXPECT_GE(took, 2 * StopPoll::kPollInterval);
    EXPECT_TRUE(poll.done(1));
    EXPECT_EQ(check.asked, 3);
}

TEST(StopInTheKernels, TheSampleSizeSearchGivesUpWhenTheCheckSaysStop) {
    // A plan the search crawls towards (expected close to materiality),
    // answered in a fifth of a second unstopped.
    AlwaysStop check;
    StopPoll poll(&check);
    EXPECT_THROW(sampleSize(0.02, 0.95, 0.0199, SamplingModel::Binomial, 0, &poll), SamplingStopped);
    EXPECT_EQ(check.asked, 1);
}

TEST(StopInTheKernels, TheJoinGivesUpInsideALongComparison) {
    // Two texts, one comparison of some seconds: the stop comes from
    // inside the kernel.
    const std::vector<std::string> texts = {randomText(300000, 5), randomText(300000, 6)};
    const std::vector<std::string_view> views(texts.begin(), texts.end());
    AlwaysStop check;
    JoinControl control;
    control.stop = &check;
    std::vector<NearPair> pairs;
    const auto started = Clock::now();
    EXPECT_EQ(pairsWithinDistance(views, 1 << 30, control, pairs), JoinOutcome::Stopped);
    EXPECT_LT(Clock::now() - started, kStopBound);
    EXPECT_EQ(check.asked, 1);
}

}  // namespace
}  // namespace ledgrix
