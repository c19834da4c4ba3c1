// The sample ledger generator: deterministic output, the documented schema
// and sizes, balanced entries, plausible posting times, Benford-like amounts
// with the planted anomaly in account 6100, near-duplicate vendor names, and
// its command-line behaviour.
#include "tests/support/sql_fixture.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace ledgrix::testing {
namespace {

// The generator is built beside ledgrix-run.
std::string generatorPath() {
    const std::string run = LEDGRIX_RUN;
    return run.substr(0, run.rfind('/') + 1) + "ledgrix-make-sample";
}

struct Generated {
    int exitCode = -1;
    std::string stdoutText;
    std::string stderrText;
};

// Runs the generator in dir with the given (already quoted) arguments.
Generated generate(const std::string& dir, const std::string& args) {
    const std::string command = "cd '" + dir + "' && '" + generatorPath() + "' " + args +
                                " >stdout.txt 2>stderr.txt";
    const int status = std::system(command.c_str());
    Generated g;
    g.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    g.stdoutText = readFile(dir + "/stdout.txt");
    g.stderrText = readFile(dir + "/stderr.txt");
    return g;
}

bool exists(const std::string& path) {
    struct stat info;
    return ::stat(path.c_str(), &info) == 0;
}

// First significant digit of |amount| in SQL: the amount printed with two
// decimals, leading zeros and the point stripped.
const char* const kFirstDigit = "substr(ltrim(printf('%.2f', abs(amount)), '0.'), 1, 1)";

class SampleLedger : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = new std::string(makeTempDir());
        run_ = new Generated(generate(*dir_, "ledger.db"));
    }
    static void TearDownTestSuite() {
        delete dir_;
        delete run_;
        dir_ = nullptr;
        run_ = nullptr;
    }

    void SetUp() override {
        ASSERT_TRUE(exists(generatorPath())) << generatorPath() << " is not built";
        ASSERT_EQ(run_->exitCode, 0) << run_->stderrText;
        db_.exec("ATTACH '" + path() + "' AS l");
    }

    static std::string path() { return *dir_ + "/ledger.db"; }

    double share(const std::string& where, char digit) {
        return db_.number(std::string("SELECT avg(") + kFirstDigit + " = '" + digit + "') FROM l.journal WHERE " + where);
    }

    SqlFixture db_;
    static std::string* dir_;
    static Generated* run_;
};

std::string* SampleLedger::dir_ = nullptr;
Generated* SampleLedger::run_ = nullptr;

TEST_F(SampleLedger, TwoRunsGiveByteIdenticalFilesAndOneSummaryLine) {
    const std::string other = makeTempDir();
    const Generated second = generate(other, "again.db");
    ASSERT_EQ(second.exitCode, 0) << second.stderrText;
    const std::string first = readFile(path());
    ASSERT_GT(first.size(), 1000000u);
    EXPECT_TRUE(first == readFile(other + "/again.db")) << "the two runs differ";

    const std::string entries = db_.value("SELECT count(DISTINCT entry_id) FROM l.journal");
    EXPECT_EQ(run_->stderrText, "ledgrix-make-sample: wrote ledger.db: 30 accounts, 60 vendors, " + entries +
                                    " entries, 40000 journal lines\n");
    EXPECT_EQ(run_->stdoutText, "");
}

TEST_F(SampleLedger, HasTheDocumentedSchemaAndIndexes) {
    const struct {
        const char* table;
        std::vector<std::string> columns;  // name, declared type, primary key position
    } tables[] = {
        {"accounts", {"account\tTEXT\t1", "name\tTEXT\t0", "kind\tTEXT\t0"}},
        {"vendors", {"vendor_id\tINTEGER\t1", "name\tTEXT\t0"}},
        {"journal",
         {"line_id\tINTEGER\t1", "entry_id\tINTEGER\t0", "account\tTEXT\t0", "vendor_id\tINTEGER\t0",
          "amount\tREAL\t0", "posted_at\tINTEGER\t0", "approved_at\tINTEGER\t0", "description\tTEXT\t0"}},
        {"purchase_invoices",
         {"invoice_id\tINTEGER\t1", "entry_id\tINTEGER\t0", "vendor_id\tINTEGER\t0", "invoice_no\tTEXT\t0",
          "invoice_date\tTEXT\t0", "due_date\tTEXT\t0", "amount\tREAL\t0", "paid_date\tTEXT\t0"}},
    };
    for (const auto& t : tables) {
        EXPECT_EQ(db_.rows(std::string("SELECT name, type, pk FROM pragma_table_info('") + t.table + "', 'l')"),
                  t.columns)
            << t.table;
    }
    EXPECT_EQ(db_.rows("SELECT name FROM l.sqlite_master WHERE type = 'table' ORDER BY name"),
              (std::vector<std::string>{"accounts", "journal", "purchase_invoices", "vendors"}));
    // One single-column index on journal(account) and one on journal(vendor_id).
    EXPECT_EQ(db_.rows("SELECT group_concat(ii.name) AS columns FROM pragma_index_list('journal', 'l') AS il,"
                       " pragma_index_info(il.name, 'l') AS ii GROUP BY il.name ORDER BY columns"),
              (std::vector<std::string>{"account", "vendor_id"}));
}

TEST_F(SampleLedger, HasTheDocumentedSizesAndConsistentMasterData) {
    const struct {
        const char* sql;
        const char* expected;
    } cases[] = {
        {"SELECT count(*) FROM l.accounts", "30"},
        {"SELECT count(*) FROM l.vendors", "60"},
        {"SELECT count(*) FROM l.journal", "40000"},
        {"SELECT count(*) FROM l.accounts WHERE kind NOT IN ('asset','liability','equity','revenue','expense')", "0"},
        {"SELECT name || ' ' || kind FROM l.accounts WHERE account = '4000'", "Revenue revenue"},
        {"SELECT name || ' ' || kind FROM l.accounts WHERE account = '5000'", "Cost of goods expense"},
        {"SELECT name || ' ' || kind FROM l.accounts WHERE account = '6100'", "Travel expense"},
        {"SELECT count(*) FROM l.journal WHERE account NOT IN (SELECT account FROM l.accounts)", "0"},
        {"SELECT count(*) FROM l.journal WHERE vendor_id NOT IN (SELECT vendor_id FROM l.vendors)", "0"},
        // line_id runs 1..40000 with no gaps.
        {"SELECT min(line_id) || ' ' || max(line_id) FROM l.journal", "1 40000"},
        // Every value of its declared storage class, amounts in whole cents, none zero.
        {"SELECT count(*) FROM l.journal WHERE typeof(amount) <> 'real' OR typeof(posted_at) <> 'integer'"
         " OR typeof(entry_id) <> 'integer' OR typeof(account) <> 'text' OR typeof(description) <> 'text'",
         "0"},
        {"SELECT count(*) FROM l.journal WHERE abs(amount * 100 - round(amount * 100)) > 1e-6 OR amount = 0", "0"},
        // Entries are numbered in posting order.
        {"SELECT count(*) FROM l.journal a JOIN l.journal b ON b.line_id = a.line_id + 1"
         " WHERE b.entry_id < a.entry_id OR b.posted_at < a.posted_at OR b.entry_id > a.entry_id + 1",
         "0"},
    };
    for (const auto& c : cases) EXPECT_EQ(db_.value(c.sql), c.expected) << c.sql;
    // Lines with and without a vendor; revenue lines never carry one.
    EXPECT_GT(db_.number("SELECT count(*) FROM l.journal WHERE vendor_id IS NULL"), 5000);
    EXPECT_GT(db_.number("SELECT count(*) FROM l.journal WHERE vendor_id IS NOT NULL"), 5000);
    EXPECT_EQ(db_.value("SELECT count(*) FROM l.journal WHERE account IN ('4000','4100') AND vendor_id IS NOT NULL"),
              "0");
    EXPECT_GT(db_.number("SELECT count(DISTINCT account) FROM l.journal"), 25);
}

TEST_F(SampleLedger, EveryEntryBalancesInCents) {
    EXPECT_EQ(db_.value("SELECT count(*) FROM (SELECT entry_id FROM l.journal GROUP BY entry_id"
                        " HAVING sum(round(amount * 100)) <> 0 OR count(*) < 2"
                        " OR max(amount) <= 0 OR min(amount) >= 0)"),
              "0");
    EXPECT_GT(db_.number("SELECT count(DISTINCT entry_id) FROM l.journal"), 10000);
    // One posting time and one approval per entry.
    EXPECT_EQ(db_.value("SELECT count(*) FROM (SELECT entry_id FROM l.journal GROUP BY entry_id"
                        " HAVING count(DISTINCT posted_at) > 1 OR count(DISTINCT approved_at) > 1"
                        " OR (count(approved_at) > 0 AND count(approved_at) < count(*)))"),
              "0");
}

// The register holds each supplier invoice of the journal once: its entry,
// vendor, gross amount and posting date; due dates follow, payments are the
// journal's payment lines of the same invoice.
TEST_F(SampleLedger, PurchaseInvoiceRegisterMatchesTheJournalsSupplierInvoices) {
    const char* const kInvoiceLines =
        "SELECT entry_id, vendor_id, -amount AS amount, date(posted_at, 'unixepoch') AS day, substr(description, 9, 9) AS ref"
        " FROM l.journal WHERE account = '2000' AND amount < 0 AND description LIKE 'Invoice INV-%'";
    const struct {
        const char* sql;
        const char* expected;
    } cases[] = {
        {"SELECT count(*) FROM l.purchase_invoices", ""},  // compared with the journal below
        // every register row is one invoice line of the journal, and the other way round
        {"SELECT count(*) FROM l.purchase_invoices p LEFT JOIN (%s) j ON j.entry_id = p.entry_id"
         " AND j.vendor_id = p.vendor_id AND round(j.amount * 100) = round(p.amount * 100) AND j.day = p.invoice_date"
         " WHERE j.entry_id IS NULL",
         "0"},
        {"SELECT count(*) FROM (%s) j LEFT JOIN l.purchase_invoices p ON p.entry_id = j.entry_id WHERE p.entry_id IS NULL",
         "0"},
        {"SELECT count(*) FROM l.purchase_invoices WHERE invoice_id <> (SELECT count(*) FROM l.purchase_invoices q"
         " WHERE q.invoice_id <= purchase_invoices.invoice_id)",
         "0"},
        // terms of 14 to 60 days; payments after the invoice, within the fiscal years
        {"SELECT count(*) FROM l.purchase_invoices WHERE julianday(due_date) - julianday(invoice_date) NOT IN (14, 30, 45, 60)"
         " OR date(due_date) IS NOT due_date OR date(invoice_date) IS NOT invoice_date",
         "0"},
        {"SELECT count(*) FROM l.purchase_invoices WHERE paid_date < invoice_date OR paid_date >= '2025-01-01'"
         " OR date(paid_date) IS NOT paid_date",
         "0"},
        // a paid invoice has a payment line of its vendor, reference and amount on that day
        {"SELECT count(*) FROM l.purchase_invoices p JOIN (%s) j ON j.entry_id = p.entry_id WHERE p.paid_date IS NOT NULL"
         " AND NOT EXISTS (SELECT 1 FROM l.journal y WHERE y.account = '2000' AND y.amount > 0"
         " AND y.vendor_id = p.vendor_id AND y.description LIKE 'Payment ' || j.ref || '%'"
         " AND round(y.amount * 100) = round(p.amount * 100) AND date(y.posted_at, 'unixepoch') = p.paid_date)",
         "0"},
    };
    const std::string invoiceLines = kInvoiceLines;
    for (const auto& c : cases) {
        std::string sql = c.sql;
        if (const auto at = sql.find("%s"); at != std::string::npos) sql.replace(at, 2, invoiceLines);
        if (c.expected[0] == '\0') {
            EXPECT_EQ(db_.value(sql), db_.value("SELECT count(*) FROM (" + invoiceLines + ")"));
        } else {
            EXPECT_EQ(db_.value(sql), c.expected) << sql;
        }
    }
    EXPECT_GT(db_.number("SELECT count(*) FROM l.purchase_invoices"), 4000);
    // Open items at the year end, some of them not yet due.
    EXPECT_GT(db_.number("SELECT count(*) FROM l.purchase_invoices WHERE paid_date IS NULL"), 100);
    EXPECT_GT(db_.number("SELECT count(*) FROM l.purchase_invoices WHERE paid_date IS NULL AND due_date > '2024-12-31'"), 10);
}

// Each vendor numbers its invoices in one of four styles, mostly one after
// the other: a few numbers are skipped, a few come twice. The numbers are
// read here with plain SQL, not with the library's document functions.
TEST_F(SampleLedger, VendorInvoiceNumbersRunInSeriesWithFewGapsAndRepeats) {
    EXPECT_EQ(db_.value("SELECT count(*) FROM l.purchase_invoices WHERE NOT (invoice_no GLOB 'INV-[0-9][0-9][0-9][0-9][0-9]'"
                        " OR invoice_no GLOB '[A-Z]*-20[0-9][0-9]-[0-9][0-9][0-9][0-9]'"
                        " OR invoice_no GLOB '[0-9][0-9][0-9][0-9][0-9][0-9]'"
                        " OR invoice_no GLOB '[0-9][0-9][0-9][0-9]J[0-9][0-9]')"),
              "0");
    // One style per vendor.
    EXPECT_EQ(db_.value("SELECT count(*) FROM (SELECT vendor_id FROM l.purchase_invoices GROUP BY vendor_id"
                        " HAVING count(DISTINCT CASE WHEN invoice_no GLOB 'INV-*' THEN 0 WHEN invoice_no GLOB '*-20*' THEN 1"
                        " WHEN invoice_no GLOB '*J*' THEN 3 ELSE 2 END) > 1)"),
              "0");
    const double repeats = db_.number("SELECT count(*) FROM (SELECT 1 FROM l.purchase_invoices"
                                      " GROUP BY vendor_id, invoice_no HAVING count(*) > 1)");
    EXPECT_GE(repeats, 2);
    EXPECT_LE(repeats, 30);
    // Numbers of the plain six-digit style, in invoice order per vendor: steps
    // of one, with a few larger ones.
    const double steps = db_.number("SELECT count(*) FROM (SELECT CAST(invoice_no AS INTEGER)"
                                    " - lag(CAST(invoice_no AS INTEGER)) OVER (PARTITION BY vendor_id ORDER BY invoice_id) AS step"
                                    " FROM l.purchase_invoices WHERE invoice_no GLOB '[0-9][0-9][0-9][0-9][0-9][0-9]')"
                                    " WHERE step = 1");
    const double jumps = db_.number("SELECT count(*) FROM (SELECT CAST(invoice_no AS INTEGER)"
                                    " - lag(CAST(invoice_no AS INTEGER)) OVER (PARTITION BY vendor_id ORDER BY invoice_id) AS step"
                                    " FROM l.purchase_invoices WHERE invoice_no GLOB '[0-9][0-9][0-9][0-9][0-9][0-9]')"
                                    " WHERE step > 1");
    EXPECT_GT(steps, 300);
    EXPECT_GE(jumps, 1);
    EXPECT_LT(jumps, steps / 50);
}

TEST_F(SampleLedger, PostingTimesLieInTwoFiscalYearsMostlyInOfficeHours) {
    // 2023-01-01 00:00:00 UTC and 2025-01-01 00:00:00 UTC.
    EXPECT_EQ(db_.value("SELECT count(*) FROM l.journal WHERE posted_at < 1672531200 OR posted_at >= 1735689600"), "0");
    // Both years are used about evenly.
    const double in2023 = db_.number("SELECT avg(posted_at < 1704067200) FROM l.journal");
    EXPECT_GT(in2023, 0.4);
    EXPECT_LT(in2023, 0.6);
    const double weekend =
        db_.number("SELECT avg(strftime('%w', posted_at, 'unixepoch') IN ('0','6')) FROM l.journal");
    EXPECT_GT(weekend, 0.005);
    EXPECT_LT(weekend, 0.10);
    const double office =
        db_.number("SELECT avg(CAST(strftime('%H', posted_at, 'unixepoch') AS INTEGER) BETWEEN 8 AND 17) FROM l.journal");
    EXPECT_GT(office, 0.8);
    EXPECT_LT(office, 1.0);  // some postings outside office hours

    // Approval an hour to some days later; a few lines unapproved.
    EXPECT_EQ(db_.value("SELECT count(*) FROM l.journal WHERE approved_at IS NOT NULL"
                        " AND (approved_at - posted_at < 3600 OR approved_at - posted_at > 14 * 86400)"),
              "0");
    const double unapproved = db_.number("SELECT avg(approved_at IS NULL) FROM l.journal");
    EXPECT_GT(unapproved, 0.0);
    EXPECT_LT(unapproved, 0.02);
    EXPECT_GT(db_.number("SELECT max(approved_at - posted_at) FROM l.journal"), 86400);
}

TEST_F(SampleLedger, AmountsFollowBenfordOutsideThePlantedAccount) {
    // Amounts span several orders of magnitude.
    EXPECT_LT(db_.number("SELECT min(abs(amount)) FROM l.journal"), 10);
    EXPECT_GT(db_.number("SELECT max(abs(amount)) FROM l.journal"), 100000);
    for (char digit = '1'; digit <= '9'; ++digit) {
        const double expected = std::log10(1.0 + 1.0 / (digit - '0'));
        EXPECT_NEAR(share("account <> '6100'", digit), expected, 0.015) << "first digit " << digit;
    }
}

TEST_F(SampleLedger, PlantedAnomalyShowsInAccount6100AndItsVendorOnly) {
    const double benford4 = std::log10(1.0 + 1.0 / 4);  // 9.7 %
    EXPECT_GT(share("account = '6100'", '4'), 3 * benford4);
    EXPECT_GT(share("vendor_id = (SELECT vendor_id FROM l.vendors WHERE name = 'Summit Travel Services')", '4'),
              5 * benford4);
    // Many travel amounts just under the 5,000 approval limit.
    EXPECT_GT(db_.number("SELECT count(*) FROM l.journal WHERE account = '6100' AND amount >= 4900 AND amount < 5000"),
              300);
    // Other accounts with enough lines stay near the law for digit 4.
    const std::vector<std::string> others = db_.rows(std::string("SELECT account FROM l.journal WHERE account <> '6100'"
                                                                 " GROUP BY account HAVING count(*) >= 200 AND avg(") +
                                                     kFirstDigit + " = '4') > 0.15");
    EXPECT_TRUE(others.empty()) << others.front();
}

// Lower case, letters only, with a trailing company form or plural s removed.
std::string normalizedVendor(const std::string& name) {
    std::string letters;
    for (char c : name)
        if (std::isalpha(static_cast<unsigned char>(c))) letters += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (const char* suffix : {"ltd", "inc", "llc", "co", "group"}) {
        const std::string s = suffix;
        if (letters.size() > s.size() && letters.compare(letters.size() - s.size(), s.size(), s) == 0)
            letters.erase(letters.size() - s.size());
    }
    if (!letters.empty() && letters.back() == 's') letters.pop_back();
    return letters;
}

TEST(NormalizedVendor, FoldsTheUsualVariantsOfOneName) {
    EXPECT_EQ(normalizedVendor("NorthWind Traders Ltd"), "northwindtrader");
    EXPECT_EQ(normalizedVendor("Northwind Trader"), "northwindtrader");
    EXPECT_EQ(normalizedVendor("Quillsoft Inc."), "quillsoft");
    EXPECT_NE(normalizedVendor("Skyline Airways"), normalizedVendor("Northstar Air"));
}

TEST_F(SampleLedger, VendorsIncludeNearDuplicateNamesThatAreUsed) {
    EXPECT_EQ(db_.rows("SELECT name FROM l.vendors WHERE lower(name) LIKE 'northwind trader%' ORDER BY name"),
              (std::vector<std::string>{"NorthWind Traders Ltd", "Northwind Trader", "Northwind Traders"}));
    EXPECT_EQ(db_.value("SELECT count(DISTINCT name) FROM l.vendors"), "60");

    std::map<std::string, std::set<std::string>> groups;
    for (const std::string& name : db_.rows("SELECT name FROM l.vendors")) groups[normalizedVendor(name)].insert(name);
    int duplicated = 0;
    for (const auto& [key, names] : groups) duplicated += names.size() > 1;
    EXPECT_GE(duplicated, 5);
    EXPECT_LE(duplicated, 15);  // a few, not a vendor file of duplicates

    // Both spellings of a near-duplicate pair carry journal lines.
    EXPECT_EQ(db_.value("SELECT count(DISTINCT v.name) FROM l.journal j JOIN l.vendors v USING (vendor_id)"
                        " WHERE lower(v.name) LIKE 'northwind trader%'"),
              "3");
}

TEST(SampleLedgerCommandLine, HelpUsageErrorsAndReplacing) {
    ASSERT_TRUE(exists(generatorPath())) << generatorPath() << " is not built";
    const std::string dir = makeTempDir();

    const Generated help = generate(dir, "--help");
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_EQ(help.stdoutText.rfind("Usage: ledgrix-make-sample OUTPUT.db\n", 0), 0u) << help.stdoutText;

    for (const char* args : {"", "a.db b.db", "--bogus"}) {
        const Generated bad = generate(dir, args);
        EXPECT_NE(bad.exitCode, 0) << args;
        EXPECT_EQ(bad.stderrText.rfind("Usage: ledgrix-make-sample OUTPUT.db\n", 0), 0u) << args;
    }

    // An existing file is replaced by the complete database.
    {
        std::FILE* f = std::fopen((dir + "/old.db").c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fputs("not a database", f);
        std::fclose(f);
    }
    const Generated replaced = generate(dir, "old.db");
    EXPECT_EQ(replaced.exitCode, 0) << replaced.stderrText;
    const std::string fresh = makeTempDir();
    ASSERT_EQ(generate(fresh, "new.db").exitCode, 0);
    EXPECT_TRUE(readFile(dir + "/old.db") == readFile(fresh + "/new.db"));

    // Failures: a missing directory, and a target that cannot be replaced
    // (a directory); no partial file stays behind.
    const Generated missing = generate(dir, "no/such/dir/x.db");
    EXPECT_NE(missing.exitCode, 0);
    EXPECT_EQ(missing.stderrText.rfind("ledgrix-make-sample: cannot write no/such/dir/x.db: ", 0), 0u)
        << missing.stderrText;
    ASSERT_EQ(::mkdir((dir + "/taken").c_str(), 0755), 0);
    const Generated taken = generate(dir, "taken");
    EXPECT_NE(taken.exitCode, 0);
    EXPECT_EQ(taken.stderrText.rfind("ledgrix-make-sample: cannot write taken: ", 0), 0u) << taken.stderrText;
    EXPECT_FALSE(exists(dir + "/taken.part"));
}

}  // namespace
}  // namespace ledgrix::testing
