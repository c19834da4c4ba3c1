// examples/audit_staples.sql on the generated sample ledger, through
// ledgrix-run: each part of its report against the same figures worked out
// the plain way, from the ledger's rows read without the library's
// functions (invoice numbers split in C++, strata, ageing and round amounts
// by plain SQL arithmetic).
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/sql_fixture.h"

namespace ledgrix::testing {
namespace {

using Rows = std::vector<std::vector<std::string>>;

// Reads the example's report into rows of fields. In this report the first field of each row after
// the header names the staple test that produced it, which part() relies on.
Rows fields(const std::string& report) { return reportFields(report); }

// Rows of a query on the ledger, every value as SQLite's text.
Rows query(const std::string& path, const std::string& sql) {
    sqlite3* db = nullptr;
    sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* statement = nullptr;
    // A statement that fails to prepare is recorded as a test failure together with the SQL and
    // SQLite's message, so the message shows which plain query was at fault.
    EXPECT_EQ(sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr), SQLITE_OK) << sql << ": " << sqlite3_errmsg(db);
    Rows rows;
    while (sqlite3_step(statement) == SQLITE_ROW) {
        std::vector<std::string> row;
        for (int k = 0; k < sqlite3_column_count(statement); ++k) {
            const auto* text = sqlite3_column_text(statement, k);
            // A NULL column becomes the text "(null)", so ledger rows compare as plain strings
            // with the report's fields.
            row.push_back(text ? reinterpret_cast<const char*>(text) : "(null)");
        }
        rows.push_back(row);
    }
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return rows;
}

// Amounts compare as whole cents. The text is read as a double, scaled, and rounded to the nearest
// value rather than truncated, because 36.08 * 100 is 3607.9999999999995 in binary and must count
// as 3608.
long long cents(const std::string& amount) { return std::llround(std::stod(amount) * 100); }

// The fixture is shared by every test of the suite. SetUpTestSuite makes a fresh directory,
// generates the sample ledger there and runs the example once. Every test then reads that single
// run and ledger. The statics are pointers created in setup and deleted in TearDownTestSuite.
class AuditStaplesExample : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = new std::string(makeTempDir());
        const std::string run = LEDGRIX_RUN;
        // The generator sits beside the runner: everything up to and including the last slash of
        // LEDGRIX_RUN, so "/b/ledgrix-run" gives "/b/ledgrix-make-sample". A path without a slash
        // gives npos, plus one is 0, which leaves just the name.
        const std::string generator = run.substr(0, run.rfind('/') + 1) + "ledgrix-make-sample";
        // The ledger has to exist before the example runs on it. The generator's error output is
        // discarded and only its exit status is checked.
        ASSERT_EQ(std::system(("'" + generator + "' '" + ledger() + "' 2>/dev/null").c_str()), 0);
        run_ = new CliRun(runCli(readFile(LEDGRIX_SOURCE_DIR "/examples/audit_staples.sql"), ledger()));
    }
    static void TearDownTestSuite() {
        delete run_;
        delete dir_;
    }
    static std::string ledger() { return *dir_ + "/ledger.db"; }

    // The report's rows of one test.
    static Rows part(const std::string& test) {
        Rows out;
        for (auto& row : fields(run_->report)) {
            if (!row.empty() && row[0] == test) out.push_back(row);
        }
        return out;
    }

    static std::string* dir_;
    static CliRun* run_;
};

std::string* AuditStaplesExample::dir_ = nullptr;
CliRun* AuditStaplesExample::run_ = nullptr;

TEST_F(AuditStaplesExample, RunsInTheDemosDatabase) {
    EXPECT_EQ(run_->exitCode, 0) << run_->errors;
    EXPECT_EQ(run_->errors.rfind("Normal end of process, no errors:", 0), 0u) << run_->errors;
    const Rows rows = fields(run_->report);
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ(rows[0], (std::vector<std::string>{"test", "subject", "items", "amount", "figure", "detail"}));
    for (const char* test : {"numbers", "repeat", "stratum", "ageing", "round"}) EXPECT_FALSE(part(test).empty()) << test;
}

// One vendor series worked out in C++: the invoice numbers split by hand.
struct Series {
    // The series' invoice numbers, in booking order until they are sorted below.
    std::vector<long long> numbers;
    // The sum of the series' amounts in cents, compared with the report's amount column.
    long long cents = 0;
};

TEST_F(AuditStaplesExample, InvoiceNumberGapsAndRepeatsEqualAPlainCount) {
    std::map<std::string, Series> series;  // by subject: vendor name and series text
    for (const auto& row : query(ledger(), "SELECT v.name, p.invoice_no, p.amount FROM purchase_invoices p"
                                           " JOIN vendors v USING (vendor_id)")) {
        const std::string& no = row[1];
        // The style '0496J24' carries its number first, every other style last.
        const bool numberFirst = no.size() == 7 && no[4] == 'J';
        std::size_t begin, end;
        if (numberFirst) {
            begin = 0;
            end = 4;
        } else {
            end = no.size();
            begin = no.find_last_not_of("0123456789") + 1;
        }
        const std::string prefix = no.substr(0, begin);
        // Invoices of one vendor with different prefixes form separate series, keyed by the vendor
        // name and the prefix joined with a space.
        Series& s = series[row[0] + (prefix.empty() ? "" : " " + prefix)];
        s.numbers.push_back(std::stoll(no.substr(begin, end - begin)));
        s.cents += cents(row[2]);
    }
    Rows expected;
    for (auto& [subject, s] : series) {
        std::sort(s.numbers.begin(), s.numbers.end());
        long long missing = 0, repeated = 0;
        std::string gaps = "[";
        int shown = 0;
        for (std::size_t k = 1; k < s.numbers.size(); ++k) {
            const long long step = s.numbers[k] - s.numbers[k - 1];
            // A repeated value counts once, however many copies it has. For 7, 7, 7 the step at k
            // = 1 counts, and at k = 2 the check sees numbers[0] equal to numbers[2] and skips.
            if (step == 0 && (k < 2 || s.numbers[k - 2] != s.numbers[k])) ++repeated;
            // A step of 4, from 3 to 7, adds 3 missing numbers and the gap
            // {"from":4,"to":6,"missing":3}. Only the first five gaps are listed, but every gap
            // adds to the count.
            if (step > 1) {
                missing += step - 1;
                if (shown++ < 5) {
                    gaps += std::string(shown > 1 ? "," : "") + "{\"from\":" + std::to_string(s.numbers[k - 1] + 1) +
                            ",\"to\":" + std::to_string(s.numbers[k] - 1) + ",\"missing\":" + std::to_string(step - 1) +
                            "}";
                }
            }
        }
        // A series with neither gaps nor repeats has no row in the report, so none is expected.
        if (missing == 0 && repeated == 0) continue;
        expected.push_back({subject, std::to_string(s.numbers.size()), std::to_string(s.cents),
                            std::to_string(missing) + " missing, " + std::to_string(repeated) + " repeated", gaps + "]"});
    }
    Rows reported;
    for (const auto& row : part("numbers")) {
        ASSERT_EQ(row.size(), 6u);
        // The test name is dropped and the amount turned into cents, so the comparison does not
        // depend on how the report formats decimals.
        reported.push_back({row[1], row[2], std::to_string(cents(row[3])), row[4], row[5]});
    }
    // Both lists are sorted, so the report's row order is not part of this check.
    std::sort(expected.begin(), expected.end());
    std::sort(reported.begin(), reported.end());
    EXPECT_EQ(reported, expected);
    // Requiring at least five flagged series keeps the comparison from passing on two empty lists.
    EXPECT_GE(expected.size(), 5u);

    // The repeat rows name each number booked more than once.
    const Rows twice = query(ledger(), "SELECT v.name || ' ' || invoice_no, count(*) FROM purchase_invoices"
                                       " JOIN vendors v USING (vendor_id) GROUP BY vendor_id, invoice_no"
                                       " HAVING count(*) > 1 ORDER BY 1");
    Rows repeats;
    // Each repeat row carries the vendor and invoice number as its subject and the number of
    // bookings, matching the query's two columns.
    for (const auto& row : part("repeat")) repeats.push_back({row[1], row[2]});
    std::sort(repeats.begin(), repeats.end());
    EXPECT_EQ(repeats, twice);
}

TEST_F(AuditStaplesExample, StrataAndAgeingEqualPlainSqlArithmetic) {
    // Strata by comparisons; a bound belongs to the stratum above it.
    const Rows strata = query(ledger(),
        "SELECT CASE WHEN amount < 0 THEN '< 0' WHEN amount < 100 THEN '[0, 100)' WHEN amount < 1000 THEN '[100, 1000)'"
        " WHEN amount < 5000 THEN '[1000, 5000)' WHEN amount < 10000 THEN '[5000, 10000)'"
        " WHEN amount < 50000 THEN '[10000, 50000)' ELSE '>= 50000' END AS label, count(*), sum(round(amount * 100))"
        " FROM purchase_invoices GROUP BY label ORDER BY min(amount)");
    // Rows are compared by position, so the report must list strata from the lowest band up, as
    // ORDER BY min(amount) does. An amount of exactly 100 counts in '[100, 1000)'.
    const Rows reportedStrata = part("stratum");
    ASSERT_EQ(reportedStrata.size(), strata.size());
    for (std::size_t k = 0; k < strata.size(); ++k) {
        EXPECT_EQ(reportedStrata[k][1], strata[k][0]);
        EXPECT_EQ(reportedStrata[k][2], strata[k][1]) << strata[k][0];
        // Sums are compared in cents through stod and llround, since SQLite's sum of rounded cents
        // may come back as REAL text such as "123456.0".
        EXPECT_EQ(cents(reportedStrata[k][3]), std::llround(std::stod(strata[k][2]))) << strata[k][0];
    }

    // Days past due from the day numbers of the dates.
    const Rows ageing = query(ledger(),
        "SELECT CASE WHEN d < 0 THEN 'future' WHEN d <= 30 THEN '0-30' WHEN d <= 60 THEN '31-60'"
        " WHEN d <= 90 THEN '61-90' ELSE 'over 90' END AS bucket, count(*), sum(round(amount * 100))"
        " FROM (SELECT amount, CAST(julianday('2024-12-31') - julianday(due_date) AS INTEGER) AS d"
        " FROM purchase_invoices WHERE paid_date IS NULL) GROUP BY bucket ORDER BY min(d)");
    // Only unpaid invoices are aged, against the fixed day 2024-12-31. A due date 30 days earlier
    // gives d = 30 and stays in '0-30', 31 days earlier goes to '31-60', and a later due date is
    // 'future'.
    const Rows reportedAgeing = part("ageing");
    ASSERT_EQ(reportedAgeing.size(), ageing.size());
    for (std::size_t k = 0; k < ageing.size(); ++k) {
        EXPECT_EQ(reportedAgeing[k][1], ageing[k][0]);
        EXPECT_EQ(reportedAgeing[k][2], ageing[k][1]) << ageing[k][0];
        EXPECT_EQ(cents(reportedAgeing[k][3]), std::llround(std::stod(ageing[k][2]))) << ageing[k][0];
    }
}

TEST_F(AuditStaplesExample, RoundAmountSharesEqualACountOfWholeHundreds) {
    // Each round row names its account in the first four characters of its subject. Its figures
    // are recounted from that account's positive journal amounts.
    for (const auto& row : part("round")) {
        ASSERT_EQ(row.size(), 6u);
        const std::string account = row[1].substr(0, 4);
        // An amount of 1500.00 is 150000 cents. That is divisible by 10000, so it is a whole
        // hundred, but 150000 % 100000 is 50000, so it is not a whole thousand.
        const Rows plain = query(ledger(),
            "SELECT count(*), sum(CAST(round(amount * 100) AS INTEGER) % 10000 = 0),"
            " sum(CAST(round(amount * 100) AS INTEGER) % 100000 = 0) FROM journal WHERE amount > 0 AND account = '" +
                account + "'");
        ASSERT_EQ(plain.size(), 1u);
        EXPECT_EQ(row[2], plain[0][0]) << account;
        // The share is printed with one decimal: for example, 3 round amounts out of 8 give 37.5
        // and the figure "37.5 % round".
        const double share = 100.0 * std::stod(plain[0][1]) / std::stod(plain[0][0]);
        char text[32];
        std::snprintf(text, sizeof text, "%.1f", share);
        EXPECT_EQ(row[4], std::string(text) + " % round") << account;
        // Only the start of the detail is fixed: the count of whole thousands followed by a comma.
        EXPECT_EQ(row[5].rfind("whole thousands: " + plain[0][2] + ",", 0), 0u) << account << ": " << row[5];
    }
    // The roundest first.
    const Rows rounds = part("round");
    // stod reads the leading number of "37.5 % round" and stops at the space, so shares must never
    // rise from one row to the next.
    for (std::size_t k = 1; k < rounds.size(); ++k) EXPECT_GE(std::stod(rounds[k - 1][4]), std::stod(rounds[k][4]));
}

}  // namespace
}  // namespace ledgrix::testing
