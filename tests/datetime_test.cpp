// Date and time functions: now, format_gmtime, format_localtime, weekday,
// age, difftime. Every SQL case runs through the linked library and the
// loaded extension; the worked results also through ledgrix-run.
#include "core/datetime/calendar_time.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "tests/support/sql_fixture.h"

namespace ledgrix {
namespace {

using namespace ledgrix::datetime;
using testing::Library;
using testing::SqlFixture;

class DateTimeSql : public testing::LibraryTest {};

INSTANTIATE_TEST_SUITE_P(BothLibraries, DateTimeSql, ::testing::ValuesIn(testing::kBothLibraries),
                         [](const auto& info) { return testing::libraryName(info.param); });

TEST_P(DateTimeSql, FormatsUtcWithDefaultAndGivenFormats) {
    expectAll({
        {"SELECT format_gmtime(0, '')", "1970/01/01T00:00:00Z"},
        {"SELECT format_gmtime(1000000000, NULL)", "2001/09/09T01:46:40Z"},
        {"SELECT format_gmtime(2147483647, '')", "2038/01/19T03:14:07Z"},
        {"SELECT format_gmtime(1000000000, '%d.%m.%Y')", "09.09.2001"},
        {"SELECT format_gmtime(1000000000, '%%Y is %Y')", "%Y is 2001"},
        {"SELECT format_gmtime(1000000000, 5)", "5"},  // a format without directives
        {"SELECT format_gmtime(1000000000, '%A %j')", "Sunday 252"},
    });
}

TEST_P(DateTimeSql, ReadsTimesByTheAtolRule) {
    expectAll({
        {"SELECT format_gmtime(' 86400xyz', '')", "1970/01/02T00:00:00Z"},
        {"SELECT format_gmtime('1e9', '')", "1970/01/01T00:00:01Z"},
        {"SELECT format_gmtime('12.7', '')", "1970/01/01T00:00:12Z"},
        {"SELECT format_gmtime('abc', '')", "1970/01/01T00:00:00Z"},
        {"SELECT format_gmtime('\t+60', '')", "1970/01/01T00:01:00Z"},
        // A REAL arrives as its "%.15g" text: 1e9 as "1000000000", 12.7 as "12.7".
        {"SELECT format_gmtime(1e9, '')", "2001/09/09T01:46:40Z"},
        {"SELECT format_gmtime(12.7, '')", "1970/01/01T00:00:12Z"},
        {"SELECT format_gmtime(1e20, '')", "1970/01/01T00:00:01Z"},  // "1e+20"
        {"SELECT difftime(' 86400xyz', '1e9')", "86399"},
        {"SELECT difftime('12.7', 'abc')", "12"},
        {"SELECT difftime(12.7, -0.5)", "12"},
    });
}

TEST_P(DateTimeSql, TimesAreSixtyFourBitAndMayPrecede1970) {
    expectAll({
        {"SELECT format_gmtime(-1, '')", "1969/12/31T23:59:59Z"},
        {"SELECT format_gmtime(-31536000, '')", "1969/01/01T00:00:00Z"},
        {"SELECT format_gmtime(-2208988800, '')", "1900/01/01T00:00:00Z"},
        {"SELECT format_gmtime(2147483648, '')", "2038/01/19T03:14:08Z"},
        {"SELECT format_gmtime(4102444800, '')", "2100/01/01T00:00:00Z"},
        {"SELECT format_gmtime(253402300799, '')", "9999/12/31T23:59:59Z"},
        {"SELECT difftime(2147483647, -1)", "2147483648"},
        {"SELECT difftime(-1, 2147483647)", "-2147483648"},
        {"SELECT difftime(9223372036854775807, -9223372036854775808)", "1.84467440737096e+19"},
        {"SELECT difftime(-9223372036854775808, 9223372036854775807)", "-1.84467440737096e+19"},
        // Digit text beyond 64 bits saturates.
        {"SELECT difftime('99999999999999999999', 0)", "9.22337203685478e+18"},
        {"SELECT difftime('-99999999999999999999', '-9223372036854775808')", "0"},
    });
}

TEST_P(DateTimeSql, TimeThatCannotBeBrokenDownIsAnErrorNamingTheFunction) {
    // Years print as ints: the last printable second closes year 2^31 - 1.
    EXPECT_EQ(sql.value("SELECT format_gmtime(67767976233532799, '')"),
              "2147483647/12/31T23:59:59Z");
    expectAll({
        {"SELECT format_gmtime(67767976233532800, '')",
         "ERROR: format_gmtime cannot break down time 67767976233532800"},
        {"SELECT format_gmtime(67768036191676799, '')",  // gmtime's own last second
         "ERROR: format_gmtime cannot break down time 67768036191676799"},
        {"SELECT format_gmtime('99999999999999999999', '')",
         "ERROR: format_gmtime cannot break down time 9223372036854775807"},
        {"SELECT format_localtime(-9223372036854775808, '')",
         "ERROR: format_localtime cannot break down time -9223372036854775808"},
    });
}

// Formatted text is capped at 64 KiB, decided before a longer text is
// allocated: the widest fields fail at once instead of taking gigabytes.
TEST_P(DateTimeSql, FormattedTextStopsAt64KiB) {
    expectAll({
        {"SELECT format_gmtime(0, '%0999999999Y')", "ERROR: format_gmtime result too long"},
        {"SELECT format_gmtime(0, '%2147483647Y')", "ERROR: format_gmtime result too long"},
        {"SELECT format_gmtime(0, '%99999999999999999999Y')", "ERROR: format_gmtime result too long"},
        {"SELECT format_localtime(0, '%0999999999Y')", "ERROR: format_localtime result too long"},
        {"SELECT length(format_gmtime(0, '%065536Y'))", "65536"},
        {"SELECT substr(format_gmtime(0, '%065536Y'), 65531)", "001970"},
        {"SELECT format_gmtime(0, '%065537Y')", "ERROR: format_gmtime result too long"},
        {"SELECT length(format_gmtime(0, printf('%.65535c', 'x') || '%%'))", "65536"},
        {"SELECT format_gmtime(0, printf('%.65536c', 'x') || '%%')", "ERROR: format_gmtime result too long"},
        // 2,730 dates of 24 characters fit, 2,731 do not.
        {"SELECT length(format_localtime(0, replace(printf('%.2730c', 'x'), 'x', '%c')))", "65520"},
        {"SELECT format_localtime(0, replace(printf('%.2731c', 'x'), 'x', '%c'))",
         "ERROR: format_localtime result too long"},
    });
}

TEST_P(DateTimeSql, FormattedTextUpToTheCap) {
    std::string format, expected;
    for (int i = 0; i < 300; ++i) {
        format += "%Y-%m-%d ";
        expected += "2001-09-09 ";
    }
    EXPECT_EQ(sql.value("SELECT format_gmtime(1000000000, '" + format + "')"), expected);
    std::string padded(995, '0');
    EXPECT_EQ(sql.value("SELECT format_gmtime(0, '%01000Y')"), padded + "01970");
}

// INTEGER arguments are taken as their values, other kinds through their
// text; both roads must agree. Short formats are expanded in a local buffer,
// long ones by formatBrokenDownTime; both must agree around the switch.
TEST_P(DateTimeSql, FastRoadsAgreeWithTheTextAndTheReference) {
    EXPECT_EQ(sql.value("WITH RECURSIVE c(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM c WHERE n < 3000),"
                        " d(i) AS MATERIALIZED (SELECT random() % 200000000000 FROM c)"
                        " SELECT count(*) FROM d WHERE"
                        " format_gmtime(i, '') <> format_gmtime(CAST(i AS TEXT), '')"
                        " OR difftime(i, 7) <> difftime(CAST(i AS TEXT), '7')"
                        " OR weekday(i, i % 4) <> weekday(CAST(i AS TEXT), CAST(i % 4 AS TEXT))"),
              "0");
    std::tm fields{};
    ASSERT_TRUE(breakDownUtc(1000000000, fields));
    std::vector<std::string> formats;
    for (std::size_t length = 110; length < 150; ++length) {
        std::string format;
        while (format.size() < length) format += format.size() % 12 == 0 ? "%Y" : "x";
        formats.push_back(format);
    }
    std::string dates;  // a short format whose text outgrows the local buffer
    for (int i = 0; i < 25; ++i) dates += "%c";
    formats.push_back(dates);
    formats.push_back(std::string(100, 'y') + dates);
    for (const auto& format : formats) {
        EXPECT_EQ(sql.value("SELECT format_gmtime(1000000000, '" + format + "')"),
                  formatBrokenDownTime(format.c_str(), fields))
            << format;
    }
}

TEST_P(DateTimeSql, WeekdayInThreeStyles) {
    expectAll({
        {"SELECT weekday(0, 0)", "Thursday"},
        {"SELECT weekday(0, 1)", "Thu"},
        {"SELECT weekday(0, 2)", "4"},
        {"SELECT weekday(1000000000, 2)", "7"},  // Sunday is 7
        {"SELECT weekday(1000000000, 1)", "Sun"},
        {"SELECT weekday(345600, 2)", "1"},  // 1970-01-05, a Monday
        {"SELECT weekday(345599, 0)", "Sunday"},
        {"SELECT weekday(-1, 0)", "Wednesday"},
        {"SELECT weekday(-2208988800, 0)", "Monday"},
        {"SELECT weekday(253402300799, 1)", "Fri"},
        {"SELECT weekday(86400 * 6, 3)", "Wednesday"},
        {"SELECT weekday(86400 * 6, -1)", "Wednesday"},
        {"SELECT weekday(86400 * 2, '1.9')", "Sat"},  // style by the atoi rule
        {"SELECT weekday(86400 * 2, 'abc')", "Saturday"},
        {"SELECT weekday(0, 4294967297)", "Thu"},  // atoi keeps the low 32 bits: style 1
        {"SELECT weekday(0, '4294967298')", "4"},
        {"SELECT weekday(' 86400xyz', 1)", "Fri"},
        {"SELECT weekday(9223372036854775807, 0)", "Sunday"},
        {"SELECT weekday(-9223372036854775808, 1)", "Sun"},
    });
}

TEST_P(DateTimeSql, SpansAreFloatingSeconds) {
    expectAll({
        {"SELECT difftime(100, 40)", "60"},
        {"SELECT difftime(40, 100)", "-60"},
        {"SELECT typeof(difftime(100, 40))", "real"},
        {"SELECT typeof(age(0))", "real"},
        {"SELECT typeof(now())", "integer"},
    });
    const double before = static_cast<double>(std::time(nullptr));
    const double age0 = sql.number("SELECT age(0)");
    const double after = static_cast<double>(std::time(nullptr));
    EXPECT_GE(age0, before);
    EXPECT_LE(age0, after);
    const double future = sql.number("SELECT age(now() + 100)");
    EXPECT_TRUE(future == -100 || future == -99) << future;
    const double current = sql.number("SELECT age(now())");
    EXPECT_TRUE(current == 0 || current == 1) << current;  // 1 only across a second's edge
    const double nowValue = sql.number("SELECT now()");
    EXPECT_GE(nowValue, before);
    EXPECT_LE(nowValue, static_cast<double>(std::time(nullptr)));
}

TEST_P(DateTimeSql, NullOrWrongCountStopsTheStatement) {
    expectAll({
        {"SELECT format_gmtime(NULL, '')", "ERROR: formatTime requires 1 non-null numeric parameter"},
        {"SELECT format_localtime(NULL, '%Y')",
         "ERROR: formatTime requires 1 non-null numeric parameter"},
        {"SELECT weekday(NULL, 1)", "ERROR: weekday requires 2 non-null numeric parameter"},
        {"SELECT weekday(0, NULL)", "ERROR: weekday requires 2 non-null numeric parameter"},
        {"SELECT age(NULL)", "ERROR: age requires 1 non-null numeric parameter"},
        {"SELECT difftime(NULL, 1)", "ERROR: difftime requires 2 non-null numeric parameters"},
        {"SELECT difftime(1, NULL)", "ERROR: difftime requires 2 non-null numeric parameters"},
        {"SELECT format_gmtime(0)", "ERROR: wrong number of arguments to function format_gmtime()"},
        {"SELECT now(1)", "ERROR: wrong number of arguments to function now()"},
        {"SELECT weekday(0)", "ERROR: wrong number of arguments to function weekday()"},
    });
    // Text that is not a number is no error.
    EXPECT_EQ(sql.value("SELECT age('abc') > 0"), "1");
}

// An index may hold the pure functions' values, never the clock's; a stored
// view may call every one of them also where schemas are not trusted (none
// has an effect beyond its call).
TEST_P(DateTimeSql, OnlyTheClockIsVolatileAndEveryFunctionIsInnocuous) {
    sql.exec("CREATE TABLE t(x INTEGER)");
    const char* kVolatile = "ERROR: non-deterministic functions prohibited in index expressions";
    expectAll({
        {"CREATE INDEX a ON t(format_gmtime(x, ''))", "NO ROW"},
        {"CREATE INDEX b ON t(format_localtime(x, '%Y'))", "NO ROW"},
        {"CREATE INDEX c ON t(weekday(x, 1))", "NO ROW"},
        {"CREATE INDEX d ON t(difftime(x, 1))", "NO ROW"},
        {"CREATE INDEX e ON t(age(x))", kVolatile},
        {"CREATE INDEX f ON t(now() + x)", kVolatile},
        {"CREATE VIEW v AS SELECT now() > 0 AS n, age(0) > 0 AS a, format_gmtime(0, '') AS g,"
         " length(format_localtime(0, '')) AS l, weekday(0, 1) AS w, difftime(2, 1) AS d",
         "NO ROW"},
        {"PRAGMA trusted_schema=OFF", "NO ROW"},
    });
    EXPECT_EQ(sql.rows("SELECT * FROM v"), std::vector<std::string>{"1	1	1970/01/01T00:00:00Z	19	Thu	1"});
}

// ---- local time under fixed zones ------------------------------------------

// Sets TZ for one test and restores the process's zone afterwards.
class ScopedTimeZone {
public:
    explicit ScopedTimeZone(const char* zone) {
        if (const char* old = std::getenv("TZ")) saved_ = old, hadOld_ = true;
        setenv("TZ", zone, 1);
        tzset();
    }
    ~ScopedTimeZone() {
        if (hadOld_) {
            setenv("TZ", saved_.c_str(), 1);
        } else {
            unsetenv("TZ");
        }
        tzset();
    }

private:
    std::string saved_;
    bool hadOld_ = false;
};

// Central European rules, written out so that no zone database is needed.
constexpr const char* kCentralEurope = "CET-1CEST,M3.5.0,M10.5.0/3";

TEST_P(DateTimeSql, LocalTimeFollowsTheZoneAndDaylightSaving) {
    ScopedTimeZone zone(kCentralEurope);
    expectAll({
        {"SELECT format_localtime(0, '')", "1970/01/01T01:00:00"},
        {"SELECT format_localtime(-1, NULL)", "1970/01/01T00:59:59"},
        {"SELECT format_localtime(1000000000, '')", "2001/09/09T03:46:40"},  // summer: +2
        {"SELECT format_localtime(1000000000, '%H:%M %Z')", "03:46 CEST"},
        {"SELECT format_localtime(985481999, '')", "2001/03/25T01:59:59"},  // last second of winter
        {"SELECT format_localtime(985482000, '')", "2001/03/25T03:00:00"},
        {"SELECT format_localtime(1004230799, '')", "2001/10/28T02:59:59"},  // last of summer
        {"SELECT format_localtime(1004230800, '%H:%M:%S %Z')", "02:00:00 CET"},
        // UTC is untouched by the zone.
        {"SELECT format_gmtime(1000000000, '')", "2001/09/09T01:46:40Z"},
        // weekday takes the UTC day: 23:30 UTC on a Thursday is Friday in Berlin.
        {"SELECT weekday(84600, 0) || ' ' || format_localtime(84600, '%A')", "Thursday Friday"},
    });
}

TEST_P(DateTimeSql, LocalTimeWestOfGreenwich) {
    ScopedTimeZone zone("EST5EDT,M3.2.0,M11.1.0");
    expectAll({
        {"SELECT format_localtime(0, '')", "1969/12/31T19:00:00"},
        {"SELECT format_localtime(1000000000, '')", "2001/09/08T21:46:40"},
    });
}

TEST_P(DateTimeSql, LocalTimeInUtcZoneIsUtcWithoutTheZ) {
    ScopedTimeZone zone("UTC0");
    std::mt19937_64 random(5);
    std::uniform_int_distribution<std::int64_t> times(-5000000000LL, 5000000000LL);
    for (int i = 0; i < 50; ++i) {
        const std::string t = std::to_string(times(random));
        std::string utc = sql.value("SELECT format_gmtime(" + t + ", '')");
        ASSERT_EQ(utc.back(), 'Z') << t;
        utc.pop_back();
        EXPECT_EQ(sql.value("SELECT format_localtime(" + t + ", '')"), utc) << t;
    }
}

// ---- pure helpers ----------------------------------------------------------------

TEST(UtcDayOfWeek, AgreesWithTheCalendarOfTheCLibrary) {
    std::mt19937_64 random(11);
    std::uniform_int_distribution<std::int64_t> times(-60000000000000LL, 60000000000000LL);
    for (int i = 0; i < 100000; ++i) {
        const std::int64_t t = i < 1000 ? (i - 500) * 43200 - 1 + (i % 3) : times(random);
        std::tm fields{};
        ASSERT_TRUE(breakDownUtc(t, fields)) << t;
        ASSERT_EQ(utcDayOfWeek(t), fields.tm_wday) << t;
    }
}

TEST(TimeDifference, IsExactBeyondThirtyTwoBits) {
    constexpr auto big = std::numeric_limits<std::int64_t>::max();
    constexpr auto small = std::numeric_limits<std::int64_t>::min();
    EXPECT_EQ(timeDifference(2147483647, -1), 2147483648.0);
    EXPECT_EQ(timeDifference(big, small), 18446744073709551615.0);
    EXPECT_EQ(timeDifference(small, big), -18446744073709551615.0);
    EXPECT_EQ(timeDifference(big, big - 1), 1.0);
    // 2^53 + 1 is not a double; the difference from 0 rounds once, to 2^53.
    EXPECT_EQ(timeDifference(9007199254740993LL, 0), 9007199254740992.0);
}

TEST(FormatBrokenDownTime, EmptyAndLongTexts) {
    std::tm fields{};
    ASSERT_TRUE(breakDownUtc(0, fields));
    EXPECT_EQ(formatBrokenDownTime("%p", fields), "AM");
    EXPECT_EQ(formatBrokenDownTime("%%", fields), "%");
    EXPECT_EQ(formatBrokenDownTime(kUtcDefaultFormat, fields), "1970/01/01T00:00:00Z");
    const std::string longText(5000, 'x');
    EXPECT_EQ(formatBrokenDownTime(longText.c_str(), fields), longText);
}

// ---- the worked results through ledgrix-run --------------------------------

TEST(DateTimeCli, WorkedResultsInTheReport) {
    const auto run = testing::runCli(
        "SELECT format_gmtime(0, '') AS a, format_gmtime(1000000000, NULL) AS b,"
        " format_gmtime(2147483647, '') AS c, format_gmtime(1000000000, '%d.%m.%Y') AS d,"
        " format_gmtime(' 86400xyz', '') AS e, difftime(100, 40) AS f, difftime(40, 100) AS g,"
        " difftime(2147483647, -1) AS h, format_gmtime(-1, '') AS i, age(now()) < 2 AS j,"
        " weekday(0, 1) AS k;");
    EXPECT_EQ(run.exitCode, 0) << run.errors;
    EXPECT_EQ(run.report,
              "a\tb\tc\td\te\tf\tg\th\ti\tj\tk\n"
              "1970/01/01T00:00:00Z\t2001/09/09T01:46:40Z\t2038/01/19T03:14:07Z\t09.09.2001\t"
              "1970/01/02T00:00:00Z\t60\t-60\t2147483648\t1969/12/31T23:59:59Z\t1\tThu\n");
}

TEST(DateTimeCli, LocalTimeUnderTheZoneOfTheEnvironment) {
    ScopedTimeZone zone(kCentralEurope);  // inherited by the child process
    const auto run = testing::runCli("SELECT format_localtime(1000000000, '') AS l;");
    EXPECT_EQ(run.exitCode, 0) << run.errors;
    EXPECT_EQ(run.report, "l\n2001/09/09T03:46:40\n");
}

// examples/dates.sql on a ledger of four two-line entries, worked by hand:
// entry 1 posted on Saturday 2024-01-06 10:00 and approved 3 hours later,
// entry 2 on Monday and approved after 30 hours, entry 3 never approved,
// entry 4 on Sunday 12:00 and approved after 6 days and 1 hour. The fresh
// generator's draws 41, 18467, 6334, 26500 give rand(500) = 41, 467, 334, 0
// for entries 1 to 4, so the sample is entry 4.
TEST(DateTimeCli, DatesExampleOnASmallLedger) {
    const std::string dir = testing::makeTempDir();
    const std::string db = dir + "/ledger.db";
    sqlite3* handle = nullptr;
    ASSERT_EQ(sqlite3_open(db.c_str(), &handle), SQLITE_OK);
    const char* setup =
        "CREATE TABLE journal(line_id INTEGER PRIMARY KEY, entry_id INTEGER, account TEXT,"
        " vendor_id INTEGER, amount REAL, posted_at INTEGER, approved_at INTEGER, description TEXT);"
        "INSERT INTO journal VALUES"
        " (1, 1, '6100', NULL, 100.0, 1704535200, 1704546000, 'Hotel'),"
        " (2, 1, '2000', NULL, -100.0, 1704535200, 1704546000, 'Hotel payable'),"
        " (3, 2, '6100', NULL, 50.0, 1704704400, 1704812400, 'Taxi'),"
        " (4, 2, '2000', NULL, -50.0, 1704704400, 1704812400, 'Taxi payable'),"
        " (5, 3, '6100', NULL, 20.0, 1704798000, NULL, 'Lunch'),"
        " (6, 3, '2000', NULL, -20.0, 1704798000, NULL, 'Lunch payable'),"
        " (7, 4, '6100', NULL, 10.0, 1704628800, 1705150800, 'Parking'),"
        " (8, 4, '2000', NULL, -10.0, 1704628800, 1705150800, 'Parking payable');";
    ASSERT_EQ(sqlite3_exec(handle, setup, nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(handle);

    const auto run = testing::runCli(testing::readFile(LEDGRIX_SOURCE_DIR "/examples/dates.sql"), db);
    EXPECT_EQ(run.exitCode, 0) << run.errors;
    EXPECT_EQ(run.report,
              "finding\titem\tlines\tamount\tnote\n"
              "weekend posting\tSaturday\t2\t100\t1 entries, last 2024-01-06 10:00\n"
              "weekend posting\tSunday\t2\t10\t1 entries, last 2024-01-07 12:00\n"
              "days to approval\t0-1 days\t2\t100\tmean 3.0 hours\n"
              "days to approval\t1-2 days\t2\t50\tmean 30.0 hours\n"
              "days to approval\t6-7 days\t2\t10\tmean 145.0 hours\n"
              "days to approval\tnot approved\t2\t20\toldest posted 2024-01-09\n"
              "audit sample\tentry 4, 2024-01-07 12:00 Sun\t2\t10\tParking\n");
}

TEST(DateTimeCli, NullStopsTheRunWithTheMessage) {
    const auto run = testing::runCli("SELECT format_localtime(NULL, '');");
    EXPECT_EQ(run.exitCode, 6);
    EXPECT_NE(run.errors.find("formatTime requires 1 non-null numeric parameter"),
              std::string::npos)
        << run.errors;
}

}  // namespace
}  // namespace ledgrix
