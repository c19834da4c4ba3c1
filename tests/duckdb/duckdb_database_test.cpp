// The batch runner's DuckDB database: recognising DuckDB files, running an
// SQL text statement by statement, report texts of DuckDB's types, and
// stopping a running statement from another thread.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <functional>
#include <mutex>
#include <new>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "duckdb/duckdb_database.h"
#include "duckdb/exception_text.h"

namespace ledgrix::duckdb_adapter {
namespace {

// Every row as its report line: values joined by TAB.
class Lines : public DuckDbRowSink {
public:
    std::vector<std::string> lines;
    std::vector<std::string> header;
    void row(const DuckDbRow& row) override {
        std::string line;
        header.clear();
        for (int k = 0; k < row.columnCount(); ++k) {
            if (k > 0) line.push_back('\t');
            row.appendValue(k, line);
            header.emplace_back(row.columnName(k));
        }
        lines.push_back(line);
    }
};

std::unique_ptr<DuckDbDatabase> memoryDatabase(int threads = 1) {
    std::string message;
    auto database = DuckDbDatabase::open(":memory:", threads, message);
    EXPECT_TRUE(database) << message;
    return database;
}

struct ValueCase {
    const char* expression;
    const char* report;
};

TEST(DuckDbDatabase, ReportsEveryTypeAsTheReportShowsIt) {
    const ValueCase cases[] = {
        {"1::TINYINT", "1"},
        {"-9223372036854775808", "-9223372036854775808"},
        {"18446744073709551615::UBIGINT", "18446744073709551615"},
        {"170141183460469231731687303715884105727::HUGEINT", "170141183460469231731687303715884105727"},
        {"4.0e0", "4"},
        {"1e-1 + 2e-1", "0.3"},
        {"1234567890123445e0", "1.23456789012345e+15"},  // a tie rounds up
        {"0.1::FLOAT", "0.100000001490116"},
        {"1 = 1", "1"},
        {"1 = 2", "0"},
        {"NULL", "(null)"},
        {"'text'", "text"},
        {"'ab' || chr(0) || 'cd'", "ab"},
        {"'\\x61\\x62'::BLOB", "ab"},
        {"CAST(12.5 AS DECIMAL(10, 2))", "12.50"},
        {"DATE '2024-01-31'", "2024-01-31"},
        {"TIMESTAMP '2024-01-31 12:34:56.5'", "2024-01-31 12:34:56.5"},
        {"[1, 2, 3]::VARCHAR", "[1, 2, 3]"},
    };
    auto database = memoryDatabase();
    for (const ValueCase& c : cases) {
        Lines sink;
        std::string message;
        ASSERT_TRUE(database->execBatch(std::string("SELECT ") + c.expression + " AS v", sink, message))
            << c.expression << ": " << message;
        ASSERT_EQ(sink.lines.size(), 1u) << c.expression;
        EXPECT_EQ(sink.lines[0], c.report) << c.expression;
        EXPECT_EQ(sink.header, std::vector<std::string>{"v"});
    }
}

// DuckDB's own list of types, walked whole: every column of test_all_types()
// (its smallest, largest and NULL value of each type) is written as DuckDB's
// cast of it to VARCHAR, but for the types the report shows as SQLite does
// (above), and the nested types, whose statement fails naming the cast.
TEST(DuckDbDatabase, EveryTypeOfDuckDbsTypeListIsWrittenAsItsTextOrRefusedByName) {
    auto database = memoryDatabase();
    Lines columns;
    std::string message;
    ASSERT_TRUE(database->execBatch(
        "SELECT column_name, column_type FROM (DESCRIBE SELECT * FROM test_all_types())", columns, message))
        << message;
    ASSERT_GT(columns.lines.size(), 40u);
    const std::vector<std::string> likeSqlite = {"BOOLEAN", "FLOAT", "DOUBLE", "VARCHAR", "BLOB"};
    std::size_t compared = 0;
    for (const std::string& line : columns.lines) {
        const std::string name = line.substr(0, line.find('\t'));
        const std::string type = line.substr(line.find('\t') + 1);
        SCOPED_TRACE(name + " " + type);
        const std::string column = "\"" + name + "\"";
        Lines written;
        const bool ran = database->execBatch("SELECT " + column + " FROM test_all_types()", written, message);
        const bool nested = type.find('[') != std::string::npos || type.rfind("STRUCT", 0) == 0 ||
                            type.rfind("MAP", 0) == 0 || type.rfind("UNION", 0) == 0;
        if (nested) {
            EXPECT_FALSE(ran);
            EXPECT_NE(message.find(name + "::VARCHAR"), std::string::npos) << message;
            EXPECT_TRUE(written.lines.empty());
            continue;
        }
        ASSERT_TRUE(ran) << message;
        ASSERT_EQ(written.lines.size(), 3u);
        if (std::find(likeSqlite.begin(), likeSqlite.end(), type) != likeSqlite.end()) continue;
        for (const std::string& value : written.lines) EXPECT_FALSE(value.empty());
        // A time zone's text is the session's; the report's is UTC's.
        const std::string text = type == "TIMESTAMP WITH TIME ZONE"
                                     ? "make_timestamp(epoch_us(" + column + "))::VARCHAR || '+00'"
                                     : column + "::VARCHAR";
        Lines cast;
        ASSERT_TRUE(database->execBatch("SELECT " + text + " FROM test_all_types()", cast, message)) << message;
        EXPECT_EQ(written.lines, cast.lines);
        ++compared;
    }
    EXPECT_GT(compared, 25u);
}

TEST(DuckDbDatabase, RunsStatementsInOrderAndStopsAtTheFirstThatFails) {
    auto database = memoryDatabase(2);
    Lines sink;
    std::string message;
    EXPECT_FALSE(database->execBatch(
        "CREATE TABLE t(x DOUBLE); INSERT INTO t VALUES (12), (345), (6789);"
        "SELECT x FROM t ORDER BY x; SELECT benford_mad(x, 'F1') FROM t; SELECT nope FROM t;"
        "INSERT INTO t VALUES (1);",
        sink, message));
    EXPECT_NE(message.find("nope"), std::string::npos) << message;
    EXPECT_EQ(sink.lines, (std::vector<std::string>{"12", "345", "6789", "0.112685439577135"}));
    Lines count;
    ASSERT_TRUE(database->execBatch("SELECT count(*) FROM t", count, message)) << message;
    EXPECT_EQ(count.lines, std::vector<std::string>{"3"});  // the last INSERT never ran
}

TEST(DuckDbDatabase, NestedColumnsFailTheirStatementAndNameTheCast) {
    auto database = memoryDatabase();
    // TIME_NS too: DuckDB's C API does not name it, so its values cannot be read.
    for (const char* sql : {"SELECT [1, 2] AS v", "SELECT {'a': 1} AS v", "SELECT MAP {'k': 1} AS v",
                            "SELECT TIME_NS '12:34:56.123456789' AS v"}) {
        Lines sink;
        std::string message;
        EXPECT_FALSE(database->execBatch(sql, sink, message)) << sql;
        EXPECT_NE(message.find("v::VARCHAR"), std::string::npos) << message;
        EXPECT_TRUE(sink.lines.empty()) << sql;
    }
}

TEST(DuckDbDatabase, TextWithoutStatementsRunsNothingAndSyntaxErrorsFail) {
    auto database = memoryDatabase();
    Lines sink;
    std::string message;
    EXPECT_TRUE(database->execBatch("  -- nothing\n", sink, message)) << message;
    EXPECT_FALSE(database->execBatch("SELEC 1;", sink, message));
    EXPECT_NE(message.find("syntax error"), std::string::npos) << message;
    EXPECT_TRUE(sink.lines.empty());
}

TEST(DuckDbDatabase, AnInterruptFromAnotherThreadStopsTheRunningStatement) {
    auto database = memoryDatabase(2);
    std::atomic<bool> finished{false};
    // Interrupts until the batch has returned: an interrupt that arrives
    // before the statement starts is forgotten by DuckDB, a later one stops it.
    std::thread stopper([&] {
        while (!finished.load()) {
            database->interrupt();
            std::this_thread::yield();
        }
    });
    Lines sink;
    std::string message;
    const bool ran = database->execBatch(
        "SELECT count(*) FROM range(100000000000) a WHERE digit_group(a.range, 'F1') = 1", sink, message);
    finished = true;
    stopper.join();
    EXPECT_FALSE(ran);
    EXPECT_NE(message.find("Interrupted"), std::string::npos) << message;
    EXPECT_TRUE(sink.lines.empty());
}

// Rows of near-equal names: "aaa...a" followed by a number, every pair of
// numbers one digit apart a pair within distance 1; the join over `rows`
// of them runs for a long time.
std::string nearNamesJoin(int rows) {
    return "SELECT count(*) FROM (SELECT unnest(similar_pairs(range, repeat('a', 60) || (10000 + range), 1)) "
           "FROM range(" + std::to_string(rows) + "))";
}

// The threads of this process now.
std::size_t processThreads() {
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) ++count;
    return count;
}

// Runs sql on the database in a thread of its own while `watch` is called
// about once a millisecond on this one, until the batch has returned or
// `limit` has passed; the batch's result and the time it took.
struct WatchedBatch {
    bool ran;
    std::string message;
    std::chrono::steady_clock::duration took;
};
WatchedBatch watchBatch(DuckDbDatabase& database, const std::string& sql, std::chrono::seconds limit,
                        const std::function<void()>& watch) {
    std::mutex mutex;
    std::condition_variable returned;
    bool done = false;
    WatchedBatch outcome{false, "", {}};
    const auto start = std::chrono::steady_clock::now();
    std::thread batch([&] {
        Lines sink;
        std::string message;
        const bool ran = database.execBatch(sql, sink, message);
        const std::lock_guard lock(mutex);
        outcome = {ran, message, std::chrono::steady_clock::now() - start};
        done = true;
        returned.notify_all();
    });
    {
        std::unique_lock lock(mutex);
        while (!done && std::chrono::steady_clock::now() - start < limit) {
            lock.unlock();
            watch();
            lock.lock();
            returned.wait_for(lock, std::chrono::milliseconds(1), [&] { return done; });
        }
    }
    const bool inTime = [&] {
        const std::lock_guard lock(mutex);
        return done;
    }();
    if (!inTime) {
        // The batch would not stop: end it the way the test expects of it, or
        // the test's process would hang (the failure is reported below).
        database.interrupt();
    }
    batch.join();
    if (!inTime) outcome.took = limit;
    EXPECT_TRUE(inTime) << sql << " did not return within " << limit.count() << " s";
    return outcome;
}

TEST(DuckDbDatabase, AnInterruptStopsARunningFuzzyJoin) {
    // The whole join takes minutes. Once it runs (it has asked whether to
    // stop), an interrupt, repeated until the batch returns, ends it within
    // the poll interval: the statement fails as interrupted.
    for (const int threads : {1, 2}) {
        SCOPED_TRACE(threads);
        auto database = memoryDatabase(threads);
        const WatchedBatch batch = watchBatch(*database, nearNamesJoin(200000), std::chrono::seconds(40), [&] {
            if (database->controls().polls.load() > 0) database->interrupt();
        });
        EXPECT_FALSE(batch.ran);
        EXPECT_NE(batch.message.find("Interrupted"), std::string::npos) << batch.message;
        EXPECT_GT(database->controls().polls.load(), 0u);
    }
}

TEST(DuckDbDatabase, AnInterruptStopsAWindowFrameOfALedgrixAggregate) {
    // A running frame whose values overlap from node to node: each row's
    // record joins all rows before it, minutes in all. DuckDB reads its own
    // interrupt only between the window's tasks; the aggregate reads the
    // database's stop in its merges and results (it has asked, polls > 0),
    // and an interrupt, repeated until the batch returns, fails the
    // statement as interrupted.
    for (const int threads : {1, 2}) {
        SCOPED_TRACE(threads);
        auto database = memoryDatabase(threads);
        const WatchedBatch batch = watchBatch(
            *database,
            "SELECT max(m) FROM (SELECT seq_missing(hash(i) % 1000000) OVER (ORDER BY i ROWS UNBOUNDED PRECEDING) "
            "AS m FROM range(400000) t(i))",
            std::chrono::seconds(60), [&] {
                if (database->controls().polls.load() > 0) database->interrupt();
            });
        EXPECT_FALSE(batch.ran);
        EXPECT_NE(batch.message.find("Interrupted"), std::string::npos) << batch.message;
        EXPECT_GT(database->controls().polls.load(), 0u);
    }
}

TEST(DuckDbDatabase, AnInterruptBeforeAStatementDoesNotReachItsFuzzyJoin) {
    // An interrupt between statements is forgotten as the next begins, as
    // DuckDB forgets its own: that statement's join, long enough to ask
    // whether to stop, gives every pair a database never interrupted gives.
    const std::string sql = nearNamesJoin(4000);
    Lines reference;
    std::string message;
    ASSERT_TRUE(memoryDatabase(2)->execBatch(sql, reference, message)) << message;
    auto database = memoryDatabase(2);
    database->interrupt();
    Lines sink;
    ASSERT_TRUE(database->execBatch(sql, sink, message)) << message;
    EXPECT_EQ(sink.lines, reference.lines);
    ASSERT_EQ(reference.lines.size(), 1u);
    EXPECT_GT(std::stoll(reference.lines[0]), 4000);
}

TEST(DuckDbDatabase, AFuzzyJoinUsesNoMoreThreadsThanTheDatabase) {
    // With one thread DuckDB works on the calling thread alone, and so does
    // the join: the process never holds more threads than before the call.
    // (A join that took every core shows a helper while it runs.)
    auto database = memoryDatabase(1);
    const std::size_t before = processThreads() + 1;  // the batch's own thread
    std::size_t most = 0;
    const WatchedBatch batch = watchBatch(*database, nearNamesJoin(6000), std::chrono::seconds(120),
                                          [&] { most = std::max(most, processThreads()); });
    EXPECT_TRUE(batch.ran) << batch.message;
    EXPECT_LE(most, before);
    EXPECT_GT(most, 0u);
}

TEST(DuckDbDatabase, RecognisesDuckDbFilesByTheirHeader) {
    const auto dir = std::filesystem::temp_directory_path() / ("ledgrix-duckdb-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const std::string duckFile = (dir / "ledger.duckdb").string();
    const std::string sqliteFile = (dir / "ledger.db").string();
    {
        std::string message;
        auto database = DuckDbDatabase::open(duckFile, 1, message);
        ASSERT_TRUE(database) << message;
        Lines sink;
        ASSERT_TRUE(database->execBatch("CREATE TABLE t(x INTEGER); INSERT INTO t VALUES (1);", sink, message));
    }
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(sqliteFile.c_str(), &db), SQLITE_OK);
    sqlite3_exec(db, "CREATE TABLE t(x)", nullptr, nullptr, nullptr);
    sqlite3_close(db);

    EXPECT_TRUE(isDuckDbFile(duckFile));
    EXPECT_FALSE(isDuckDbFile(sqliteFile));
    EXPECT_FALSE(isDuckDbFile((dir / "missing").string()));
    std::string message;
    EXPECT_FALSE(DuckDbDatabase::open(sqliteFile, 1, message));
    EXPECT_FALSE(message.empty());
    std::filesystem::remove_all(dir);
}

// DuckDB's exceptions carry JSON in what(); a message shows DuckDB's own
// wording of them.
TEST(ExceptionText, DuckDbsJsonReadsAsDuckDbWordsItAndOtherTextsStay) {
    struct Case {
        const char* what;
        const char* text;
    };
    const Case cases[] = {
        {R"j({"exception_type":"Out of Memory","exception_message":"failed to allocate data of size 32.0 MiB (64.8 MiB/95.3 MiB used)"})j",
         "Out of Memory Error: failed to allocate data of size 32.0 MiB (64.8 MiB/95.3 MiB used)"},
        {R"j( { "exception_message" : "a \"quoted\" \\ name\nand \u00e9 \ud83d\ude00", "exception_type":"Invalid Input", "extra":"x" } )j",
         "Invalid Input Error: a \"quoted\" \\ name\nand \xc3\xa9 \xf0\x9f\x98\x80"},
        {"plain text", "plain text"},
        {"", ""},
        {R"j({"exception_type":"Out of Memory"})j", R"j({"exception_type":"Out of Memory"})j"},
        {R"j({"exception_type":"IO","exception_message":"x")j", R"j({"exception_type":"IO","exception_message":"x")j"},
        {R"j({"exception_type":"IO","exception_message":"x"} tail)j", R"j({"exception_type":"IO","exception_message":"x"} tail)j"},
        {R"j({"exception_type":1,"exception_message":"x"})j", R"j({"exception_type":1,"exception_message":"x"})j"},
        {R"j({"exception_type":"IO","exception_message":"\q"})j", R"j({"exception_type":"IO","exception_message":"\q"})j"},
    };
    for (const Case& c : cases) EXPECT_EQ(exceptionText(std::string_view(c.what)), c.text) << c.what;
    EXPECT_EQ(exceptionText(std::bad_alloc()), "out of memory");
}

TEST(DuckDbDatabase, AJoinBeyondTheMemoryLimitFailsWithDuckDbsWords) {
    // 1,000 equal texts of 1,000 characters: about 500,000 pairs whose
    // texts need about 1 GB, beyond a limit of 100 MB.
    auto database = memoryDatabase(1);
    Lines sink;
    std::string message;
    EXPECT_FALSE(database->execBatch(
        "SET memory_limit = '100MB'; SELECT count(*) FROM (SELECT unnest(similar_pairs(i, repeat('a', 1000), 1)) "
        "FROM range(1000) t(i))",
        sink, message));
    EXPECT_NE(message.find("similar_pairs: Out of Memory Error: "), std::string::npos) << message;
    EXPECT_EQ(message.find("exception_type"), std::string::npos) << message;
}

}  // namespace
}  // namespace ledgrix::duckdb_adapter
