// Portable partial states on SQLite, through both ways a host gets the
// library: f_state over each month of a table, kept as BLOBs and merged
// with f_merge, gives through f_final what f gives over all the rows, bit
// for bit; and the merged state is the one-pass state's bytes where the
// record's bytes do not depend on the order of rows.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "catalogue/catalogue.h"
#include "catalogue/state_bytes.h"
#include "tests/support/sql_fixture.h"

namespace ledgrix::testing {
namespace {

struct StateCall {
    std::string_view name;
    std::string_view arguments;
    bool orderFreeBytes;  // false: sums of magnitudes kept compensated
};

// One call of every aggregate with a portable state, over rows_(i, month,
// x, k).
constexpr StateCall kCalls[] = {
    {"benford_mad", "(x, 'F2')", false},
    {"benford_conformity", "(x, 'F1')", false},
    {"benford_chi2", "(k, 'SD')", false},
    {"benford_p", "(x, 'F3')", false},
    {"benford_ks", "(x, 'L2')", false},
    {"benford_test", "(x, 'C2')", false},
    {"benford_table", "(k, 'F1')", false},
    {"sigma", "(x)", true},
    {"variance", "(k)", true},
    {"dispersion", "(k)", true},
    {"stddev", "(CASE WHEN i % 9 = 0 THEN printf('%.3f', x) ELSE x END)", true},
    {"slope", "(k, x)", true},
    {"intercept", "(x, k)", true},
    {"corrcoeff", "(k, x)", true},
    {"benford", "(CASE WHEN i % 11 = 0 THEN 'n/a' ELSE x END)", true},
    {"benfordf1", "(k)", true},
    {"dbg", "(x)", true},
    {"stringer_bound", "(CASE WHEN i % 50 = 0 THEN (x - 5e3) / 5e3 ELSE 0 END, 100, 0.9, 'meikle')", true},
    {"most_likely_error", "(CASE WHEN i % 50 = 3 THEN (x - 5e3) / 5e3 END, 100)", true},
};

class SqliteStates : public LibraryTest {
protected:
    void SetUp() override {
        sql.exec("CREATE TABLE rows_ AS WITH RECURSIVE s(g) AS (SELECT 1 UNION ALL SELECT g + 1 FROM s WHERE g < 3000) "
                 "SELECT g AS i, g % 12 AS month, (g * 7919 % 100003) * 1.01e-1 + 1e-2 AS x, "
                 "g * 104729 % 1000003 AS k FROM s;");
    }
};

TEST_P(SqliteStates, EveryPortableAggregateHasACall) {
    for (const catalogue::FunctionEntry& entry : catalogue::functionCatalogue()) {
        if (entry.kind != catalogue::Kind::Aggregate || catalogue::stateBytesOf(entry) == nullptr) continue;
        bool found = false;
        for (const StateCall& c : kCalls) found |= c.name == entry.name;
        EXPECT_TRUE(found) << entry.name;
    }
}

TEST_P(SqliteStates, MonthlyStatesMergeIntoTheOnePassFigure) {
    for (const StateCall& c : kCalls) {
        const std::string name(c.name);
        const std::string arguments(c.arguments);
        sql.exec("DROP TABLE IF EXISTS monthly;");
        sql.exec("CREATE TABLE monthly AS SELECT month, " + name + "_state" + arguments +
                 " AS s FROM rows_ GROUP BY month;");
        EXPECT_EQ(sql.value("SELECT count(*) FROM monthly WHERE typeof(s) = 'blob';"), "12") << name;
        const std::string onePass = sql.value("SELECT " + name + arguments + " FROM rows_;");
        EXPECT_EQ(onePass.rfind("ERROR", 0), std::string::npos) << name << ": " << onePass;
        EXPECT_EQ(sql.value("SELECT " + name + "_final(" + name + "_merge(s)) FROM monthly;"), onePass) << name;
        // In another order, with a state of no row among them.
        EXPECT_EQ(sql.value("SELECT " + name + "_final(" + name + "_merge(s)) FROM (SELECT s FROM (SELECT s FROM monthly "
                            "UNION ALL SELECT " + name + "_state" + arguments + " FROM rows_ WHERE 0) "
                            "ORDER BY hex(s) DESC);"),
                  onePass)
            << name;
        if (c.orderFreeBytes) {
            EXPECT_EQ(sql.value("SELECT hex(" + name + "_merge(s)) FROM monthly;"),
                      sql.value("SELECT hex(" + name + "_state" + arguments + ") FROM rows_;"))
                << name;
        }
    }
}

TEST_P(SqliteStates, AForeignOrDamagedStateIsAnErrorNamingTheFunction) {
    const struct {
        const char* sql;
        const char* message;
    } cases[] = {
        {"SELECT dbg_final(benfordf1_state(x)) FROM rows_;", "ERROR: dbg: the state is one of benfordf1, not of dbg"},
        {"SELECT stddev_final(substr(stddev_state(x), 1, 30)) FROM rows_;", "ERROR: stddev: the state is truncated"},
        {"SELECT most_likely_error_final(X'00');", "ERROR: most_likely_error: the value is no Ledgrix state"},
    };
    for (const auto& c : cases) EXPECT_EQ(sql.value(c.sql).substr(0, std::string_view(c.message).size()), c.message) << c.sql;
}

INSTANTIATE_TEST_SUITE_P(BothLibraries, SqliteStates, ::testing::ValuesIn(kBothLibraries),
                         [](const auto& info) { return libraryName(info.param); });

}  // namespace
}  // namespace ledgrix::testing
