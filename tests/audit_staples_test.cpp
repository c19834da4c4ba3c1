// The audit staples on SQLite, linked and as ledgrix.so: document numbers,
// sequence tests (against a plain reference on random sets, and in sliding
// window frames against a fresh evaluation of each frame), strata, ageing
// and round levels, the records' merge, and the functions in ledgrix-run
// and in a schema the host does not trust.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <deque>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "bench/splitmix.h"
#include "catalogue/catalogue.h"
#include "core/sequences/seq_record.h"
#include "runner/function_tables.h"
#include "tests/support/sql_fixture.h"

namespace ledgrix {
namespace {

using testing::kBothLibraries;
using testing::LibraryTest;
using testing::libraryName;

// Makes a SQL string literal by doubling each quote, so it's becomes 'it''s'.
std::string quoted(const std::string& text) {
    std::string out = "'";
    for (const char c : text) out += c == '\'' ? std::string("''") : std::string(1, c);
    return out + "'";
}

// Runs once for each library in kBothLibraries. Through sql, each query's value comes back as
// text: NULL as "(null)", and a failure as "ERROR: " followed by the message.
class AuditStaples : public LibraryTest {};

TEST_P(AuditStaples, DocumentNumbersSplitAroundTheChosenDigitRun) {
    const struct {
        const char* argument;  // SQL text of the first argument
        const char* which;     // SQL text of the second, or null for the one-argument form
        const char* number;
        const char* prefix;
        const char* suffix;
    } cases[] = {
        {"'INV-09459'", nullptr, "9459", "INV-", ""},
        {"'0496J10'", "'first'", "496", "", "J10"},
        {"'0496J10'", nullptr, "10", "0496J", ""},
        {"'2024/INV/000815-B'", "'LAST'", "815", "2024/INV/", "-B"},
        {"'2024/INV/000815-B'", "'First'", "2024", "", "/INV/000815-B"},
        // 18 digits are a number; 19 and 21 are not, whatever their value
        {"'R999999999999999999'", nullptr, "999999999999999999", "R", ""},
        {"'R0000000000000000001'", nullptr, "(null)", "R", ""},
        {"'000000000000000000042x'", "'first'", "(null)", "", "x"},
        {"'no digits at all'", nullptr, "(null)", "(null)", "(null)"},
        {"''", nullptr, "(null)", "(null)", "(null)"},
        // digits beyond ASCII are not digits (Arabic-Indic three, fullwidth one)
        {"'INV-\xd9\xa3\xef\xbc\x91'", nullptr, "(null)", "(null)", "(null)"},
        {"'\xd9\xa3-7'", nullptr, "7", "\xd9\xa3-", ""},
        // numbers and blobs are read as their text
        {"12345", nullptr, "12345", "", ""},
        {"36.5", nullptr, "5", "36.", ""},
        {"x'41313242'", nullptr, "12", "A", "B"},
        {"NULL", nullptr, "(null)", "(null)", "(null)"},
        {"'A1'", "NULL", "(null)", "(null)", "(null)"},
    };
    // The three functions split the same text at the same digit run. Prefix, digits and suffix
    // rebuild the text, while the number drops leading zeros: '0496J10' with 'first' gives 496
    // after an empty prefix. A run longer than 18 digits gives no number but still gives a prefix
    // and a suffix.
    for (const auto& c : cases) {
        // Without a which argument the one-argument form is called, which takes the last digit
        // run.
        const std::string arguments = std::string(c.argument) + (c.which ? std::string(", ") + c.which : "");
        EXPECT_EQ(sql.value("SELECT doc_number(" + arguments + ")"), c.number) << arguments;
        EXPECT_EQ(sql.value("SELECT doc_prefix(" + arguments + ")"), c.prefix) << arguments;
        EXPECT_EQ(sql.value("SELECT doc_suffix(" + arguments + ")"), c.suffix) << arguments;
    }
    // which is matched without regard to case, as 'LAST' and 'First' pass above. Any other word,
    // an empty text or a number gives each function's own error.
    for (const char* which : {"'middle'", "''", "1", "'firstly'"}) {
        for (const char* function : {"doc_number", "doc_prefix", "doc_suffix"}) {
            EXPECT_EQ(sql.value(std::string("SELECT ") + function + "('A1', " + which + ")"),
                      std::string("ERROR: ") + function + "(): which must be 'first' or 'last'")
                << which;
        }
    }
}

// The sequence figures of a set of numbers, computed the plain way: sorted,
// and every step between neighbours in 128 bits.
struct SequenceFigures {
    // Each figure is the function's result read as text.
    std::string missing;  // as the report shows it, or the error
    std::string repeats;
    std::string gaps;
};

// The values are sorted and each repeated value is counted once. Duplicates are then removed, so
// gaps see each value once. Steps are taken in 128 bits because neighbours can be INT64_MIN and
// INT64_MAX, whose difference of 2^64 - 1 does not fit in 64 bits.
SequenceFigures referenceFigures(std::vector<std::int64_t> values, std::int64_t limit) {
    // With no values, all three functions give NULL.
    if (values.empty()) return {"(null)", "(null)", "(null)"};
    std::sort(values.begin(), values.end());
    int repeats = 0;
    for (std::size_t k = 1; k < values.size(); ++k) {
        if (values[k] == values[k - 1] && (k < 2 || values[k - 2] != values[k])) ++repeats;
    }
    values.erase(std::unique(values.begin(), values.end()), values.end());
    unsigned __int128 missing = 0;
    std::string gaps = "[";
    std::int64_t shown = 0;
    for (std::size_t k = 1; k < values.size(); ++k) {
        const __int128 step = static_cast<__int128>(values[k]) - static_cast<__int128>(values[k - 1]);
        if (step == 1) continue;
        missing += static_cast<unsigned __int128>(step - 1);
        // limit caps only the listed gaps, not the missing count. A limit of 0 gives "[]".
        if (shown < limit) {
            gaps += std::string(shown++ ? "," : "") + "{\"from\":" + std::to_string(values[k - 1] + 1) +
                    ",\"to\":" + std::to_string(values[k] - 1) +
                    ",\"missing\":" + std::to_string(static_cast<std::uint64_t>(step - 1)) + "}";
        }
    }
    gaps += "]";
    const auto integerMax = static_cast<unsigned __int128>(std::numeric_limits<std::int64_t>::max());
    std::string missingText;
    // All values lie in a span of 2^64 - 1, so the missing total is at most 2^64 - 2 and the
    // uint64 cast in the message keeps it whole. Above INT64_MAX, seq_missing is expected to give
    // its range error instead of a count.
    if (missing > integerMax) {
        missingText = "ERROR: seq_missing(): the count of missing numbers, " +
                      std::to_string(static_cast<std::uint64_t>(missing)) + ", is beyond the INTEGER range";
    } else {
        missingText = std::to_string(static_cast<std::uint64_t>(missing));
    }
    return {missingText, std::to_string(repeats), gaps};
}

// A random set: a few values, dense or sparse, around 0 or near the ends of
// the INTEGER range, with repeats.
std::vector<std::int64_t> randomSet(bench::SplitMix64& random) {
    // Between 0 and 39 values, so empty sets occur too.
    const int count = static_cast<int>(random.next() % 40);
    // spread is a power of two from 1 to 2^63, giving anything from sets of one value to sets
    // across half the INTEGER range.
    const std::uint64_t spread = std::uint64_t{1} << (random.next() % 64);
    const int where = static_cast<int>(random.next() % 3);
    std::vector<std::int64_t> values;
    for (int k = 0; k < count; ++k) {
        // offset is below spread, which is at most 2^63, so casting it to int64 keeps it
        // non-negative.
        const std::uint64_t offset = random.next() % spread;
        std::int64_t v;
        // Around zero, offset minus half the spread lies in [-spread/2, spread/2). The other two
        // cases place values just above INT64_MIN or just below INT64_MAX, where neighbour steps
        // need 128 bits.
        if (where == 0) {
            v = static_cast<std::int64_t>(offset) - static_cast<std::int64_t>(spread / 2);
        } else if (where == 1) {
            v = std::numeric_limits<std::int64_t>::min() + static_cast<std::int64_t>(offset);
        } else {
            v = std::numeric_limits<std::int64_t>::max() - static_cast<std::int64_t>(offset);
        }
        values.push_back(v);
        // About one value in five is booked twice, so repeats are tested.
        if (random.next() % 5 == 0) values.push_back(v);
    }
    return values;
}

TEST_P(AuditStaples, SequenceTestsMatchAPlainReferenceOnRandomSets) {
    // A fixed seed gives the same 150 sets on every run, so a failing round number can be
    // reproduced.
    bench::SplitMix64 random{2024};
    sql.exec("CREATE TABLE s(n INTEGER)");
    for (int round = 0; round < 150; ++round) {
        const std::vector<std::int64_t> values = randomSet(random);
        const std::int64_t limit = static_cast<std::int64_t>(random.next() % 6);
        sql.exec("DELETE FROM s");
        for (const std::int64_t v : values) sql.exec("INSERT INTO s VALUES (" + std::to_string(v) + ")");
        // Every fourth round adds a NULL row that the reference never sees, so the functions must
        // skip NULLs.
        if (round % 4 == 0) sql.exec("INSERT INTO s VALUES (NULL)");
        const SequenceFigures expected = referenceFigures(values, limit);
        // A limit of 1000 exceeds the at most 39 gaps of a set, so this lists every gap, which is
        // what one-argument seq_gaps must give.
        const SequenceFigures unlimited = referenceFigures(values, 1000);
        EXPECT_EQ(sql.value("SELECT seq_missing(n) FROM s"), expected.missing) << round;
        EXPECT_EQ(sql.value("SELECT seq_repeats(n) FROM s"), expected.repeats) << round;
        EXPECT_EQ(sql.value("SELECT seq_gaps(n, " + std::to_string(limit) + ") FROM s"), expected.gaps) << round;
        EXPECT_EQ(sql.value("SELECT seq_gaps(n) FROM s"), unlimited.gaps) << round;
    }
}

TEST_P(AuditStaples, SequenceTestsInSlidingFramesEqualAFreshEvaluationOfEachFrame) {
    bench::SplitMix64 random{77};
    // Rows 1 to 120 fall into three partitions by i % 3, with values from -5 to 34 and about one
    // row in nine NULL.
    sql.exec("CREATE TABLE w(i INTEGER PRIMARY KEY, part INTEGER, n INTEGER)");
    for (int i = 1; i <= 120; ++i) {
        const std::int64_t n = static_cast<std::int64_t>(random.next() % 40) - 5;
        const std::string value = random.next() % 9 == 0 ? "NULL" : std::to_string(n);
        sql.exec("INSERT INTO w VALUES (" + std::to_string(i) + ", " + std::to_string(i % 3) + ", " + value + ")");
    }
    const struct {
        int preceding;
        int following;
    } frames[] = {{0, 0}, {3, 0}, {5, 5}, {0, 7}, {10, -2}, {-2, 4}};
    for (const auto& frame : frames) {
        // A negative count flips the word: PRECEDING becomes FOLLOWING and the reverse, chosen by
        // the first letter of the direction.
        const auto bound = [](int rows, const char* direction) {
            return rows >= 0 ? std::to_string(rows) + " " + direction
                             : std::to_string(-rows) + (direction[0] == 'P' ? " FOLLOWING" : " PRECEDING");
        };
        const std::string window = "PARTITION BY part ORDER BY i ROWS BETWEEN " + bound(frame.preceding, "PRECEDING") +
                                   " AND " + bound(frame.following, "FOLLOWING");
        const auto windowed = sql.rows("SELECT i, seq_missing(n) OVER f, seq_repeats(n) OVER f, seq_gaps(n, 4) OVER f "
                                       "FROM w WINDOW f AS (" + window + ") ORDER BY i");
        // Each row's frame is rebuilt from row numbers within its partition, and r BETWEEN o.r - p
        // AND o.r + f keeps negative counts right, since o.r - (-2) is o.r + 2. Every frame is
        // aggregated from scratch, so the window's results, however SQLite moves the frame along,
        // must equal these.
        const auto fresh = sql.rows(
            "SELECT o.i, (SELECT seq_missing(n) FROM (" + std::string("SELECT n, row_number() OVER (ORDER BY i) AS r FROM w ") +
            "WHERE part = o.part) WHERE r BETWEEN o.r - " + std::to_string(frame.preceding) + " AND o.r + " +
            std::to_string(frame.following) + "), (SELECT seq_repeats(n) FROM (SELECT n, row_number() OVER (ORDER BY i) AS r "
            "FROM w WHERE part = o.part) WHERE r BETWEEN o.r - " + std::to_string(frame.preceding) + " AND o.r + " +
            std::to_string(frame.following) + "), (SELECT seq_gaps(n, 4) FROM (SELECT n, row_number() OVER (ORDER BY i) "
            "AS r FROM w WHERE part = o.part) WHERE r BETWEEN o.r - " + std::to_string(frame.preceding) + " AND o.r + " +
            std::to_string(frame.following) + ") FROM (SELECT i, part, row_number() OVER (PARTITION BY part ORDER BY i) "
            "AS r FROM w) o ORDER BY o.i");
        // One result row per row of w.
        ASSERT_EQ(windowed.size(), 120u) << window;
        EXPECT_EQ(windowed, fresh) << window;
    }
}

// stratum counts the bounds at or below x, so 1000 with bounds 0,1000,10000 gives 2. The label
// reuses each bound's text as written, so '-1e4' stays '-1e4'. A text SQLite reads as a number
// counts as that number, while 'abc' or NULL give NULL. 9223372036854775807 lies below 9.3e18, so
// it is in stratum 0.
TEST_P(AuditStaples, StrataPlaceEveryAmountInOneIntervalNamedByItsBounds) {
    const struct {
        const char* x;
        const char* bounds;
        const char* stratum;
        const char* label;
    } cases[] = {
        {"-0.01", "0,1000,10000", "0", "< 0"},
        {"0", "0,1000,10000", "1", "[0, 1000)"},
        {"999.999", "0,1000,10000", "1", "[0, 1000)"},
        {"1000", "0,1000,10000", "2", "[1000, 10000)"},
        {"1000.0", "0,1000,10000", "2", "[1000, 10000)"},
        {"'1000'", "0,1000,10000", "2", "[1000, 10000)"},  // a text SQLite reads as a number
        {"10000", " 0 ,\t1000 , 10000 ", "3", ">= 10000"},
        {"-5000", "-1e4,-1000,0", "1", "[-1e4, -1000)"},
        {"0.25", ".5", "0", "< .5"},
        {"7", "7", "1", ">= 7"},
        {"9223372036854775807", "9.3e18", "0", "< 9.3e18"},
        {"'abc'", "0,1", "(null)", "(null)"},
        {"NULL", "0,1", "(null)", "(null)"},
        {"1", "NULL", "(null)", "(null)"},
    };
    for (const auto& c : cases) {
        // A NULL bound is passed bare, as SQL NULL; any other bound text is passed quoted.
        const std::string bounds = std::string(c.bounds) == "NULL" ? "NULL" : quoted(c.bounds);
        EXPECT_EQ(sql.value(std::string("SELECT stratum(") + c.x + ", " + bounds + ")"), c.stratum) << c.x << " " << c.bounds;
        EXPECT_EQ(sql.value(std::string("SELECT stratum_label(") + c.x + ", " + bounds + ")"), c.label) << c.x << " " << c.bounds;
    }
    // Rejected bound texts: empty or blank ones, empty fields, inf, nan, hexadecimal, unsorted or
    // equal bounds, a plus sign, incomplete or overflowing exponents, lone signs or dots, other
    // separators and two decimal points.
    for (const char* bounds : {"", " ", "1,,2", ",1", "1,", "inf", "nan", "0x10", "1 2", "2,1", "1,1", "+1", "1e",
                               "1e999", ".", "-", "1;2", "1.2.3"}) {
        // The bounds are checked even when x is NULL, so a bad bound text errs for every row.
        for (const char* x : {"5", "NULL"}) {
            EXPECT_EQ(sql.value(std::string("SELECT stratum(") + x + ", " + quoted(bounds) + ")"),
                      "ERROR: stratum(): the bounds must be strictly ascending numbers separated by commas, not '" +
                          std::string(bounds) + "'")
                << bounds;
        }
    }
}

TEST_P(AuditStaples, AgeingCountsCalendarDaysBetweenDatesAndTimeValues) {
    // Buckets are named by the day bounds: up to the first bound ("0-30"), then from one past the
    // previous bound to the next, "over" the last bound, and "future" when the as-of time comes
    // before the date. Calendar days count, so 23:59:59 to the next midnight is 1 day. Numbers are
    // Unix seconds, so -1 falls on 1969-12-31, one day before 0. 1999-12-31 to 2000-03-01 is 31 +
    // 29 + 1 = 61 days, while across 1900 it is 31 + 28 + 1 = 60. Malformed or impossible dates
    // give NULL.
    const struct {
        const char* date;
        const char* asOf;
        const char* days;
        const char* bucket;
    } cases[] = {
        {"'2024-12-31'", "'2024-12-31'", "30,60,90", "0-30"},
        {"'2024-12-01'", "'2024-12-31'", "30,60,90", "0-30"},
        {"'2024-11-30'", "'2024-12-31'", "30,60,90", "31-60"},
        {"'2024-12-31 23:59:59'", "'2025-01-01 00:00:00'", "0,1", "1-1"},
        {"'2024-12-31T23:59'", "'2025-01-01T00:00:00.250'", "0,1", "1-1"},
        {"'2025-01-01 00:00:00'", "'2024-12-31 23:59:59'", "0,1", "future"},
        {"'1999-12-31'", "'2000-03-01'", "30,60,90", "61-90"},   // 2000 is a leap year
        {"'1899-12-31'", "'1900-03-01'", "30,60", "31-60"},      // 1900 is not
        {"'2023-01-01'", "'2024-01-01'", "364,365", "365-365"},
        {"'2024-01-01'", "'2025-01-01'", "365,366", "366-366"},
        {"0", "'1970-01-31'", "30", "0-30"},
        {"-86400", "0", "0,1", "1-1"},
        {"-1", "0", "0", "over 0"},
        {"86399.9", "'1970-01-02'", "0", "over 0"},
        {"1735689600", "1735689600 + 86399", "0", "0-0"},
        {"'2025-02-29'", "'2025-03-01'", "30", "(null)"},
        {"'2025-13-01'", "'2025-03-01'", "30", "(null)"},
        {"'2025-1-05'", "'2025-03-01'", "30", "(null)"},
        {"'2025-01-05x'", "'2025-03-01'", "30", "(null)"},
        {"'2025-01-05 25:00'", "'2025-03-01'", "30", "(null)"},
        {"'20250105'", "'2025-03-01'", "30", "(null)"},
        {"''", "'2025-03-01'", "30", "(null)"},
        {"NULL", "'2025-03-01'", "30", "(null)"},
        {"'2025-01-05'", "NULL", "30", "(null)"},
    };
    for (const auto& c : cases) {
        const std::string query =
            std::string("SELECT age_bucket(") + c.date + ", " + c.asOf + ", " + quoted(c.days) + ")";
        EXPECT_EQ(sql.value(query), c.bucket) << query;
    }
    // Rejected day lists: empty, duplicate, descending or negative days, fractions, empty fields,
    // words and exponents.
    for (const char* days : {"", "30,30", "60,30", "-1,30", "30.5", "30,,60", "thirty", "1e2"}) {
        EXPECT_EQ(sql.value("SELECT age_bucket('2025-01-01', '2025-02-01', " + quoted(days) + ")"),
                  "ERROR: age_bucket(): days must be ascending whole numbers separated by commas, such as "
                  "'30,60,90', not '" + std::string(days) + "'")
            << days;
    }
    // A NULL day list gives NULL rather than an error.
    EXPECT_EQ(sql.value("SELECT age_bucket('2025-01-01', '2025-02-01', NULL)"), "(null)");
}

TEST_P(AuditStaples, RoundLevelsReadRealsAtFifteenSignificantDigitsAndIntegersExactly) {
    // The level is the power of ten of the lowest nonzero digit: 5000 gives 3 and 36.08 gives -2.
    // A REAL is read at 15 significant digits, so 0.1 + 0.2 reads as 0.3 and gives -1, and
    // 999999999999999.5 rounds to 1e15, giving 15. Integers are read exactly, so
    // 123456789012345678 gives 0. 1e16 and 9e18 are reported as 15. A level below -6, a zero,
    // NULL, non-numeric text and blobs give NULL.
    const struct {
        const char* x;
        const char* level;
    } cases[] = {
        {"5000", "3"},         {"12.5", "-1"},          {"36.08", "-2"},       {"-36.08", "-2"},
        {"0.1 + 0.2", "-1"},   {"1e15", "15"},          {"1e16", "15"},        {"7", "0"},
        {"0.000001", "-6"},    {"0.0000001", "(null)"}, {"123.4567891", "(null)"},
        {"100000.0", "5"},     {"'5000'", "3"},         {"'12.50'", "-1"},    {"'abc'", "(null)"},
        {"''", "(null)"},      {"x'00'", "(null)"},     {"0", "(null)"},      {"0.0", "(null)"},
        {"NULL", "(null)"},    {"123456789012345678", "0"}, {"-9223372036854775808", "0"},
        {"9000000000000000000", "15"}, {"1000000000000005.0", "1"}, {"999999999999999.5", "15"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(sql.value(std::string("SELECT round_level(") + c.x + ")"), c.level) << c.x;
    }
    // Every REAL k * 10^j with k not a multiple of 10 has level j, whatever
    // binary value the decimal text turns into.
    for (int j = -6; j <= 15; ++j) {
        for (const char* k : {"1", "7", "13", "99", "123456789"}) {
            const std::string x = std::string(k) + "e" + std::to_string(j);
            EXPECT_EQ(sql.value("SELECT round_level(" + x + ")"), std::to_string(j)) << x;
        }
    }
}

TEST_P(AuditStaples, FunctionsOfTheStaplesWorkInAViewOfAnUntrustedSchema) {
    // With trusted_schema OFF, SQLite lets views call only functions registered as innocuous, so
    // both views work only if every staple used here carries that flag.
    sql.exec("PRAGMA trusted_schema = OFF;"
             "CREATE TABLE t(doc, amount, due);"
             "INSERT INTO t VALUES ('INV-7', 1250, '2024-11-15'), ('INV-9', 300.5, '2024-12-30');"
             "CREATE VIEW staples AS SELECT doc_number(doc) AS n, doc_prefix(doc) AS p, doc_suffix(doc) AS s,"
             " stratum(amount, '0,1000') AS k, stratum_label(amount, '0,1000') AS l, round_level(amount) AS r,"
             " age_bucket(due, '2024-12-31', '30,60') AS a FROM t;"
             "CREATE VIEW sequence AS SELECT seq_missing(doc_number(doc)) AS m, seq_repeats(doc_number(doc)) AS r,"
             " seq_gaps(doc_number(doc)) AS g FROM t;");
    // 1250 is at or above 1000 (stratum 2) with level 1. Its due date of 2024-11-15 is 46 days
    // before 2024-12-31, giving '31-60'. 300.5 falls in stratum 1 with level -1 and is 1 day
    // overdue.
    EXPECT_EQ(sql.rows("SELECT * FROM staples ORDER BY n"),
              (std::vector<std::string>{"7\tINV-\t\t2\t>= 1000\t1\t31-60", "9\tINV-\t\t1\t[0, 1000)\t-1\t0-30"}));
    // Numbers 7 and 9 leave 8 missing, with no repeats.
    EXPECT_EQ(sql.rows("SELECT * FROM sequence"),
              (std::vector<std::string>{"1\t0\t[{\"from\":8,\"to\":8,\"missing\":1}]"}));
}

// Every overload's argument count of the adapter's entries is registered,
// of SQLite's own kind, with the flags of the entry's effects: a pure
// function deterministic and innocuous, a read of the clock innocuous only,
// a function that moves shared state neither.
TEST_P(AuditStaples, TheAdaptersEntriesCarryTheFlagsOfTheirEffects) {
    constexpr int kDeterministic = 0x800;   // SQLITE_DETERMINISTIC
    constexpr int kInnocuous = 0x200000;    // SQLITE_INNOCUOUS
    int checked = 0;
    for (const catalogue::FunctionEntry* entry : catalogueAdaptedEntries()) {
        // Pure functions carry both flags, a read of the clock carries only innocuous, and
        // anything else carries neither.
        const int expected = entry->effects == catalogue::Effects::Pure         ? kDeterministic | kInnocuous
                             : entry->effects == catalogue::Effects::ReadsClock ? kInnocuous
                                                                                : 0;
        for (const std::string_view overload : entry->overloads) {
            const std::string row = sql.value(
                "SELECT type || ' ' || (flags & " + std::to_string(kDeterministic | kInnocuous) +
                ") FROM pragma_function_list WHERE name = '" + std::string(entry->name) +
                "' AND narg = " + std::to_string(overload.size()));
            EXPECT_EQ(row, std::string(entry->kind == catalogue::Kind::Scalar ? "s " : "w ") + std::to_string(expected))
                << entry->name << " with " << overload.size() << " arguments";
            ++checked;
        }
    }
    // At least ten registrations checked, so an empty or shrunken table cannot pass.
    EXPECT_GE(checked, 10);
}

// Each instance is named after its library.
INSTANTIATE_TEST_SUITE_P(BothLibraries, AuditStaples, ::testing::ValuesIn(kBothLibraries),
                         [](const auto& info) { return libraryName(info.param); });

// A record of all rows reports what records of parts, merged in any order,
// report: the engines' combine of per-thread records.
TEST(SequenceRecords, MergedPartsReportWhatOneRecordOfAllRowsReports) {
    using catalogue::Value;
    bench::SplitMix64 random{5};
    for (const char* name : {"seq_missing", "seq_repeats", "seq_gaps"}) {
        const catalogue::AggregateRoutines& routines = *catalogue::findFunction(name)->aggregate;
        for (int round = 0; round < 30; ++round) {
            std::vector<Value> rows;
            // 60 values drawn from 0 to 89 almost surely leave gaps and repeats.
            for (int k = 0; k < 60; ++k) rows.push_back(Value::ofInteger(static_cast<std::int64_t>(random.next() % 90)));
            const int parts = 1 + static_cast<int>(random.next() % 5);
            // parts + 1 records: record 0 takes every row, records 1 to parts take a random share.
            // Each record has recordSize bytes rounded up to whole uint64 words plus one, so the
            // memory is 8-byte aligned.
            std::vector<std::vector<std::uint64_t>> memory(parts + 1, std::vector<std::uint64_t>(routines.recordSize / 8 + 1));
            for (auto& m : memory) routines.init(m.data());
            for (std::size_t k = 0; k < rows.size(); ++k) {
                const catalogue::Arguments row(&rows[k], 1);
                // Each row goes into the whole record and into one randomly chosen part. A true
                // return from add fails the test.
                ASSERT_FALSE(routines.add(memory[0].data(), row));
                ASSERT_FALSE(routines.add(memory[1 + random.next() % parts].data(), row));
            }
            // merged into the last part, from the last but one down to the first
            for (int p = parts - 1; p >= 1; --p) ASSERT_FALSE(routines.merge(memory[parts].data(), memory[p].data()));
            const auto whole = routines.result(memory[0].data());
            const auto merged = routines.result(memory[parts].data());
            EXPECT_EQ(whole.kind, merged.kind) << name;
            EXPECT_EQ(whole.integer, merged.integer) << name;
            EXPECT_EQ(whole.text, merged.text) << name;
            // Every record received rows, so no result may be NULL.
            EXPECT_NE(whole.kind, catalogue::ValueKind::Null) << name;
            for (auto& m : memory) routines.destroy(m.data());
        }
    }
}

// Records laid out by the catalogue's routines, as an engine keeps them.
class SeqRecords {
public:
    // Records live in a deque of their own buffers, so an address returned by make stays valid as
    // more records are made. Every record made is destroyed with the SeqRecords.
    explicit SeqRecords(const char* name) : routines_(*catalogue::findFunction(name)->aggregate) {}
    ~SeqRecords() {
        for (auto& m : memory_) routines_.destroy(m.data());
    }
    void* make() {
        memory_.emplace_back(routines_.recordSize / 8 + 1);
        routines_.init(memory_.back().data());
        return memory_.back().data();
    }
    void add(void* record, std::int64_t v) {
        const catalogue::Value value = catalogue::Value::ofInteger(v);
        ASSERT_FALSE(routines_.add(record, catalogue::Arguments(&value, 1)));
    }
    void remove(void* record, std::int64_t v) {
        const catalogue::Value value = catalogue::Value::ofInteger(v);
        ASSERT_FALSE(routines_.remove(record, catalogue::Arguments(&value, 1)));
    }
    // Merges from into into; a true return from merge fails the test.
    void merge(void* into, const void* from) { ASSERT_FALSE(routines_.merge(into, from)); }
    catalogue::Outcome result(const void* record) const { return routines_.result(record); }
    // Reads a record's memory as the SequenceRecord, so its partCount can be checked.
    const sequences::SequenceRecord& record(const void* r) const { return *static_cast<const sequences::SequenceRecord*>(r); }

private:
    const catalogue::AggregateRoutines& routines_;
    std::deque<std::vector<std::uint64_t>> memory_;
};

// The values of a fresh record of rows [begin, end).
catalogue::Outcome plainResult(SeqRecords& records, const std::vector<std::int64_t>& values, std::size_t begin,
                               std::size_t end) {
    // Each call makes a new record, which lives until the SeqRecords is destroyed.
    void* record = records.make();
    for (std::size_t k = begin; k < end; ++k) records.add(record, values[k]);
    return records.result(record);
}

// A window's frames as DuckDB builds them: a tree whose nodes of 16 rows
// are added row by row and whose higher nodes merge 16 nodes below; each
// frame's record merges the widest nodes inside it and adds the rows at
// its edges. Every frame reports what a plain record of its rows reports,
// whether the values rise with the rows (parts side by side), fall, or
// come in random order with repeats (parts overlapping).
TEST(SequenceRecords, FramesMergedFromATreeReportWhatTheirRowsReport) {
    bench::SplitMix64 random{11};
    // n = 805 rows: 51 leaves (50 of 16 rows and one of 5), 4 nodes of 256 rows (the last covering
    // 3 leaves), and one root.
    const std::size_t n = 16 * 16 * 3 + 37;
    for (const char* name : {"seq_missing", "seq_repeats", "seq_gaps"}) {
        for (const char* order : {"rising", "falling", "random", "rising with repeats"}) {
            SCOPED_TRACE(std::string(name) + ", " + order);
            std::vector<std::int64_t> values(n);
            for (std::size_t k = 0; k < n; ++k) {
                const auto i = static_cast<std::int64_t>(k);
                // Rising values step by 3 with an extra 1 every seventh row; falling values step
                // by -2. The last order repeats each value three times, with a jump of 5 every
                // fiftieth row.
                values[k] = std::string(order) == "rising"    ? 3 * i + (i % 7 == 0)
                            : std::string(order) == "falling" ? -2 * i
                            : std::string(order) == "random"  ? static_cast<std::int64_t>(random.next() % 3000)
                                                              : i / 3 + (i % 50 == 0 ? 5 : 0);
            }
            SeqRecords records(name);
            // levels[l][j]: the node of rows [j * 16^(l+1), (j + 1) * 16^(l+1)).
            std::vector<std::vector<void*>> levels(1);
            for (std::size_t j = 0; j * 16 < n; ++j) {
                levels[0].push_back(records.make());
                for (std::size_t k = j * 16; k < std::min(n, j * 16 + 16); ++k) records.add(levels[0][j], values[k]);
            }
            // Each pass builds the next level, every node merging up to 16 nodes below, until a
            // single node remains.
            while (levels.back().size() > 1) {
                const auto& below = levels.back();
                std::vector<void*> above;
                for (std::size_t j = 0; j * 16 < below.size(); ++j) {
                    above.push_back(records.make());
                    for (std::size_t c = j * 16; c < std::min(below.size(), j * 16 + 16); ++c) {
                        records.merge(above.back(), below[c]);
                    }
                }
                levels.push_back(std::move(above));
            }
            // Frames: running ones, and sliding ones of 300 rows.
            for (std::size_t end = 1; end <= n; end += 1 + end / 7) {
                // Begin 0 gives running frames, and end - 300 gives sliding frames of 300 rows.
                // The end grows by 1 + end / 7, so short and long frames both occur.
                for (const std::size_t begin : {std::size_t{0}, end > 300 ? end - 300 : 0}) {
                    void* frame = records.make();
                    std::size_t at = begin;
                    // For [0, 805), nodes of 256 rows are merged at 0, 256 and 512, then leaves 48
                    // and 49 at 768 and 784. At 800 the next leaf would end at 816, past 805, so
                    // rows 800 to 804 are added one by one.
                    while (at < end) {
                        // The widest node that starts at `at` and ends by `end`.
                        std::size_t width = 1;
                        int level = -1;
                        // A node fits when at is a multiple of its width and the node ends by end;
                        // the climb stops at the top level.
                        while (level + 1 < static_cast<int>(levels.size()) && at % (width * 16) == 0 &&
                               at + width * 16 <= end) {
                            width *= 16;
                            ++level;
                        }
                        if (level < 0) {
                            records.add(frame, values[at]);
                        } else {
                            records.merge(frame, levels[level][at / width]);
                        }
                        at += width;
                    }
                    // The expectation comes from a fresh record holding only the frame's rows.
                    const auto expected = plainResult(records, values, begin, end);
                    const auto got = records.result(frame);
                    ASSERT_EQ(got.kind, expected.kind) << begin << ".." << end;
                    ASSERT_EQ(got.integer, expected.integer) << begin << ".." << end;
                    ASSERT_EQ(got.text, expected.text) << begin << ".." << end;
                }
            }
            // A node of 16^k rows holds its values as one part; a running
            // frame holds at most fifteen parts a level and copies none.
            for (std::size_t j = 0; j + 1 < levels[1].size(); ++j) {
                // Full nodes of 256 rows hold one part each; the last node is partial and is left
                // out.
                EXPECT_EQ(records.record(levels[1][j]).partCount(), 1u) << j;
            }
            void* running = records.make();
            // Here whole is 3. The running record merges three nodes of 256 rows, then leaves 48
            // to 50, so it must hold 3 + 3 = 6 parts.
            const std::size_t whole = levels[1].size() - 1;  // nodes of 256 rows
            for (std::size_t j = 0; j < whole; ++j) records.merge(running, levels[1][j]);
            for (std::size_t j = 16 * whole; j < levels[0].size(); ++j) records.merge(running, levels[0][j]);
            EXPECT_EQ(records.record(running).partCount(), whole + (levels[0].size() - 16 * whole));
            EXPECT_EQ(records.result(running).text, plainResult(records, values, 0, n).text);
            EXPECT_EQ(records.result(running).integer, plainResult(records, values, 0, n).integer);
        }
    }
}

// Rows may leave a record after a merge, and rows added after one count
// with the merged ones.
TEST(SequenceRecords, RowsAddedOrRemovedAfterAMergeCountWithTheMergedOnes) {
    SeqRecords records("seq_gaps");
    void* left = records.make();
    void* right = records.make();
    void* whole = records.make();
    // Merged, the values are 1, 2, 3, 3, 4, 7, 7, 9, 12, 20, giving the gaps 5-6, 8, 10-11 and
    // 13-19.
    for (const std::int64_t v : {1, 2, 3, 7, 7, 9}) records.add(left, v);
    for (const std::int64_t v : {3, 4, 12, 20}) records.add(right, v);
    records.merge(whole, left);
    records.merge(whole, right);
    EXPECT_EQ(records.result(whole).text,
              "[{\"from\":5,\"to\":6,\"missing\":2},{\"from\":8,\"to\":8,\"missing\":1},"
              "{\"from\":10,\"to\":11,\"missing\":2},{\"from\":13,\"to\":19,\"missing\":7}]");
    // After adding 8 and 5, removing 20 and both copies of 3, and adding 3 back, the values are 1,
    // 2, 3, 4, 5, 7, 7, 8, 9, 12, leaving only 6 and 10-11 missing.
    records.add(whole, 8);
    records.add(whole, 5);
    records.remove(whole, 20);
    records.remove(whole, 3);
    records.remove(whole, 3);
    records.add(whole, 3);
    EXPECT_EQ(records.result(whole).text,
              "[{\"from\":6,\"to\":6,\"missing\":1},{\"from\":10,\"to\":11,\"missing\":2}]");
    // left is as it was: a merge shares its values, never takes them.
    EXPECT_EQ(records.result(left).text,
              "[{\"from\":4,\"to\":6,\"missing\":3},{\"from\":8,\"to\":8,\"missing\":1}]");
}

TEST(AuditStaplesInTheRunner, RowsAndErrorsNameTheFunction) {
    // Vendor 1 has numbers 1 and 4, so 2 and 3 are missing; the levels of 120 and 5000 are 1 and
    // 3, so the maximum is 3. Vendor 2 has 17 and 18 with no gap, and levels -2 and -1, so the
    // maximum is -1. The second statement errs because its bounds repeat, yet the first
    // statement's rows stay in the report.
    const auto run = testing::runCli(
        "CREATE TABLE inv(vendor, doc, amount);\n"
        "INSERT INTO inv VALUES (1, 'A-0001', 120), (1, 'A-0004', 5000), (2, 'B17', 36.08), (2, 'B18', 12.5);\n"
        "SELECT vendor, seq_missing(doc_number(doc)), seq_gaps(doc_number(doc)), max(round_level(amount)) "
        "FROM inv GROUP BY vendor ORDER BY vendor;\n"
        "SELECT stratum(amount, '100,100') FROM inv;\n");
    EXPECT_EQ(run.exitCode, 6) << run.stderrText;
    EXPECT_NE(run.report.find("1\t2\t[{\"from\":2,\"to\":3,\"missing\":2}]\t3\n"), std::string::npos) << run.report;
    EXPECT_NE(run.report.find("2\t0\t[]\t-1\n"), std::string::npos) << run.report;
    EXPECT_NE(run.errors.find("stratum(): the bounds must be strictly ascending numbers separated by commas, not "
                              "'100,100'"),
              std::string::npos)
        << run.errors;
}

}  // namespace
}  // namespace ledgrix
