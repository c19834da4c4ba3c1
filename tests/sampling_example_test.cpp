// examples/sampling.sql on the generated sample ledger, through ledgrix-run:
// the plan's size against a plain search, the selected lines against a
// plain placing of the units over the ledger's payables, and the
// evaluation against the Stringer bound worked from the reported findings.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <boost/math/special_functions/beta.hpp>
#include <boost/math/special_functions/gamma.hpp>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/sql_fixture.h"

namespace ledgrix::testing {
namespace {

std::vector<std::vector<std::string>> fields(const std::string& report) { return reportFields(report); }

// Whole cents of a report amount ("76949.36").
long long cents(const std::string& amount) { return std::llround(std::stod(amount) * 100); }

// Both statics are set once per suite: the sample ledger is generated into a fresh directory and
// examples/sampling.sql is run on it through the CLI, and every test then reads the same report
// and ledger. The generator path is the directory of LEDGRIX_RUN plus the generator's name, and it
// must exit 0 before the script runs.
class SamplingExample : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = new std::string(makeTempDir());
        const std::string run = LEDGRIX_RUN;
        const std::string generator = run.substr(0, run.rfind('/') + 1) + "ledgrix-make-sample";
        ASSERT_EQ(std::system(("'" + generator + "' '" + *dir_ + "/ledger.db' 2>/dev/null").c_str()), 0);
        run_ = new CliRun(runCli(readFile(LEDGRIX_SOURCE_DIR "/examples/sampling.sql"), *dir_ + "/ledger.db"));
    }
    static void TearDownTestSuite() {
        delete run_;
        delete dir_;
    }

    // The report's rows of one step.
    static std::vector<std::vector<std::string>> step(const std::string& name) {
        // Keeps report rows whose first field equals name, in report order; the header row's first
        // field is "step", so only step("step") would return it.
        std::vector<std::vector<std::string>> out;
        for (auto& row : fields(run_->report)) {
            if (!row.empty() && row[0] == name) out.push_back(row);
        }
        return out;
    }

    // The payables' book values in cents, in line order, read straight from
    // the ledger.
    static std::vector<std::pair<long long, long long>> payables() {
        // Each pair is (line_id, book value in cents) for the credit lines of account 2000 other
        // than opening balances. The amount is negated so values are positive, e.g. -76949.36
        // becomes 7694936.
        sqlite3* db = nullptr;
        sqlite3_open_v2((*dir_ + "/ledger.db").c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
        sqlite3_stmt* statement = nullptr;
        sqlite3_prepare_v2(db,
                           "SELECT line_id, amount FROM journal WHERE account = '2000' AND amount < 0"
                           " AND description NOT LIKE 'Opening balance%' ORDER BY line_id",
                           -1, &statement, nullptr);
        std::vector<std::pair<long long, long long>> out;
        while (sqlite3_step(statement) == SQLITE_ROW) {
            // llround absorbs binary error in the product, e.g. 0.29 * 100 gives 28.999..., which
            // rounds to 29.
            out.emplace_back(sqlite3_column_int64(statement, 0), std::llround(-sqlite3_column_double(statement, 1) * 100));
        }
        sqlite3_finalize(statement);
        sqlite3_close(db);
        return out;
    }

    static std::string* dir_;
    static CliRun* run_;
};

std::string* SamplingExample::dir_ = nullptr;
CliRun* SamplingExample::run_ = nullptr;

TEST_F(SamplingExample, RunsInTheDemosDatabase) {
    EXPECT_EQ(run_->exitCode, 0) << run_->errors;
    EXPECT_EQ(run_->errors.rfind("Normal end of process, no errors:", 0), 0u) << run_->errors;
    EXPECT_EQ(fields(run_->report).at(0), (std::vector<std::string>{"step", "item", "amount", "figure", "note"}));
}

TEST_F(SamplingExample, PlansTheSmallestPoissonSample) {
    // Smallest n with qgamma(0.95, 1 + 0.005 n, rate n) below 0.02.
    long long n = 1;
    while (!(boost::math::gamma_p_inv(1 + 0.005 * static_cast<double>(n), 0.95) / static_cast<double>(n) < 0.02)) ++n;
    const auto plan = step("plan");
    ASSERT_EQ(plan.size(), 3u);
    EXPECT_EQ(plan[1][1], "sample size");
    EXPECT_EQ(plan[1][3], std::to_string(n));

    long long total = 0;
    for (const auto& item : payables()) total += item.second;
    // Row 0 of the plan carries the payables' total as its amount and their line count as its
    // figure.
    EXPECT_EQ(cents(plan[0][2]), total);
    EXPECT_EQ(plan[0][3], std::to_string(payables().size()));
}

TEST_F(SamplingExample, SelectsTheLinesTheUnitsFallOn) {
    const long long n = std::stoll(step("plan").at(1).at(3));
    const auto items = payables();
    long long total = 0;
    for (const auto& item : items) total += item.second;
    const double interval = static_cast<double>(total) / static_cast<double>(n);
    // Units are in cents, and the start is a fixed fraction of the interval, so 0 < start <
    // interval. Exactly n units then fit in (0, total]: with total 1000 and n 4, the interval is
    // 250, and a start of 145.525 gives units near 145.5, 395.5, 645.5 and 895.5.
    const double start = 0.5821 * static_cast<double>(total) / static_cast<double>(n);
    // Every unit start + j * interval placed on the line whose span holds it.
    std::set<std::string> expected;
    long long units = 0;
    for (long long j = 0; start + static_cast<double>(j) * interval <= static_cast<double>(total); ++j, ++units) {
        const double unit = start + static_cast<double>(j) * interval;
        long long cum = 0;
        for (const auto& item : items) {
            // Each line owns the half-open span (cum, cum + value]. A line larger than the
            // interval can hold several units, so expected is a set while the report's hit counts
            // add up to n.
            if (static_cast<double>(cum) < unit && unit <= static_cast<double>(cum + item.second)) {
                expected.insert("line " + std::to_string(item.first));
                break;
            }
            cum += item.second;
        }
    }
    EXPECT_EQ(units, n);

    std::set<std::string> selected;
    long long hits = 0;
    for (const auto& row : step("sample")) {
        // The "selected" row states the sample size; every other sample row names a line and how
        // many units fell on it.
        if (row[1] == "selected") {
            EXPECT_EQ(row[3], std::to_string(n));
            continue;
        }
        selected.insert(row[1]);
        hits += std::stoll(row[3]);
    }
    EXPECT_EQ(selected, expected);
    EXPECT_EQ(hits, n);
}

TEST_F(SamplingExample, EvaluatesTheFindingsWithTheStringerBound) {
    const double n = std::stod(step("plan").at(1).at(3));
    std::vector<double> over;
    double sum = 0, under = 0;
    const auto findings = step("finding");
    ASSERT_EQ(findings.size(), 4u);
    for (const auto& row : findings) {
        const long long book = cents(row[2]);
        const std::string note = row[4];
        // The note starts with "audited " (eight characters), so the audited amount runs from
        // there to the colon; taint is the share of book value overstated.
        const long long audited = cents(note.substr(8, note.find(':') - 8));  // "audited 38474.68: ..."
        const double taint = static_cast<double>(book - audited) / static_cast<double>(book);
        EXPECT_NEAR(std::stod(row[3]), taint, 0.5e-4);
        sum += taint;
        if (taint > 0) over.push_back(taint);
        // A negative taint is kept as a positive understatement for the Meikle term; a later one
        // replaces an earlier one.
        if (taint < 0) under = -taint;
    }
    std::sort(over.begin(), over.end(), std::greater<>());
    // The basic precision 1 - 0.05^(1/n) is the zero-error limit. Each overstatement taint,
    // largest first, is weighted by the rise in the 95 % binomial upper limit from k - 1 to k
    // errors, taken as Beta quantiles.
    double stringer = 1 - std::pow(0.05, 1 / n);
    for (std::size_t i = 1; i <= over.size(); ++i) {
        const double k = static_cast<double>(i);
        stringer += over[i - 1] * (boost::math::ibeta_inv(k + 1, n - k, 0.95) - boost::math::ibeta_inv(k, n - k + 1, 0.95));
    }
    // The understatement is subtracted at the one-error upper limit.
    const double meikle = stringer - under * boost::math::ibeta_inv(2.0, n - 1, 0.95);

    const auto evaluation = step("evaluation");
    ASSERT_EQ(evaluation.size(), 4u);
    EXPECT_EQ(evaluation[0][1], "most likely error");
    EXPECT_NEAR(std::stod(evaluation[0][3]), sum / n, 0.5e-6);
    EXPECT_EQ(evaluation[1][1], "upper bound");
    EXPECT_NEAR(std::stod(evaluation[1][3]), stringer, 0.5e-6);
    // The expected note depends only on whether the bound is under the 0.02 materiality used in
    // the plan.
    EXPECT_EQ(evaluation[1][4], std::string("Stringer bound at 95 %: ") +
                                    (stringer < 0.02 ? "below materiality, the payables are fairly stated"
                                                     : "materiality exceeded, extend the work"));
    EXPECT_EQ(evaluation[2][1], "upper bound, meikle");
    EXPECT_NEAR(std::stod(evaluation[2][3]), meikle, 0.5e-6);
}

}  // namespace
}  // namespace ledgrix::testing
