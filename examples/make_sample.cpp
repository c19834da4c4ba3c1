// ledgrix-make-sample: writes the sample general ledger examples/ledger.db.
//
// What the generator guarantees:
//  1. Determinism. The file is a function of this source and the SQLite
//     library version alone: an own PRNG (splitmix64) with a fixed seed,
//     integer arithmetic for every random choice and every amount (amounts
//     are whole cents, stored as cents / 100.0, a correctly rounded
//     division), no clock, no locale, no hash-ordered containers, a fixed
//     page size and rollback journal format. Two runs give byte-identical
//     files; SQLite records its own version in the file header, so machines
//     with the same SQLite library give the same bytes.
//  2. Shape. 30 accounts, 60 vendors (a few near-duplicate vendor names),
//     exactly kJournalLines journal lines over the fiscal years 2023 and
//     2024 (posted_at in UTC unix seconds, mostly weekdays in office hours).
//     Every entry balances: its lines sum to zero in cents (debits
//     positive, credits negative).
//  3. Amounts. Free amounts are log-uniform within decades, mixed over
//     several decades, so their first digits follow Benford's law. Fixed
//     amounts (rent, payroll, depreciation) are few.
//  4. The planted anomaly. One travel agency ("Summit Travel Services")
//     bills by a monthly statement whose trips, debited to account 6100
//     Travel, mostly cost between 4,900.00 and 4,999.99, just under the
//     5,000 approval limit, so the first-digit test of account 6100 (and of
//     that vendor) fails clearly. The statement is credited to payables as
//     one total, so the anomaly does not echo in accounts 2000 and 1000.
//  5. The purchase-invoice register (table purchase_invoices): one row per
//     supplier invoice of the journal (its "Invoice INV-..." line on 2000
//     Accounts payable), with the vendor's own invoice number, the invoice
//     and due dates, the gross amount and the date it was paid (NULL while
//     open at the end of 2024). Each vendor numbers its invoices to the
//     company in a series of its own, in one of four styles; a few numbers
//     are skipped (invoices that never reached the books) and a few repeat
//     (an invoice booked twice). The register is drawn with a random
//     generator of its own after the journal is complete, so the other
//     tables are exactly what they were before it existed.
#include <sqlite3.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

namespace {

constexpr int kJournalLines = 40000;
constexpr std::uint64_t kSeed = 0x1ED6121Cull;

// ---------------------------------------------------------------------------
// Random numbers: splitmix64 and integer-only draws (1).

class Random {
public:
    explicit Random(std::uint64_t seed) : state_(seed) {}

    std::uint64_t next() {
        std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }

    // Uniform in [0, n), n > 0 (the modulo bias is below 2^-40 here).
    std::int64_t below(std::int64_t n) { return static_cast<std::int64_t>(next() % static_cast<std::uint64_t>(n)); }

    // Uniform in [lo, hi].
    std::int64_t between(std::int64_t lo, std::int64_t hi) { return lo + below(hi - lo + 1); }

    // True with probability perMille / 1000.
    bool chance(int perMille) { return below(1000) < perMille; }

    // An index into weights, drawn with probability proportional to its weight.
    template <std::size_t N>
    std::size_t weighted(const int (&weights)[N]) {
        int total = 0;
        for (int w : weights) total += w;
        std::int64_t r = below(total);
        for (std::size_t i = 0; i < N; ++i) {
            if (r < weights[i]) return i;
            r -= weights[i];
        }
        return N - 1;
    }

    // Cents in [decadeStart, 10 * decadeStart) with probability proportional
    // to 1/cents: the discrete log-uniform law, by rejection (accept n with
    // probability decadeStart / n). First digits of such amounts follow
    // Benford's law.
    std::int64_t logUniformCents(std::int64_t decadeStart) {
        for (;;) {
            const std::int64_t n = between(decadeStart, 10 * decadeStart - 1);
            if (below(n) < decadeStart) return n;
        }
    }

private:
    std::uint64_t state_;
};

// Weights of the decades of an amount in cents: index 0 is 1.00-9.99,
// 1 is 10.00-99.99, ... 5 is 100,000.00-999,999.99.
using DecadeProfile = int[6];

std::int64_t drawCents(Random& random, const DecadeProfile& profile) {
    std::int64_t decadeStart = 100;
    for (std::size_t d = random.weighted(profile); d > 0; --d) decadeStart *= 10;
    return random.logUniformCents(decadeStart);
}

// ---------------------------------------------------------------------------
// Calendar: UTC days since 1970-01-01 from a civil date (proleptic Gregorian).

constexpr std::int64_t daysFromCivil(int year, int month, int day) {
    year -= month <= 2;
    const int era = (year >= 0 ? year : year - 399) / 400;
    const int yoe = year - era * 400;
    const int doy = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return static_cast<std::int64_t>(era) * 146097 + doe - 719468;
}

// 0 = Sunday ... 6 = Saturday (1970-01-01 was a Thursday).
int weekdayOf(std::int64_t day) { return static_cast<int>(((day % 7) + 11) % 7); }
bool isWeekend(std::int64_t day) { const int w = weekdayOf(day); return w == 0 || w == 6; }

constexpr std::int64_t kFirstDay = daysFromCivil(2023, 1, 1);
constexpr std::int64_t kEndDay = daysFromCivil(2025, 1, 1);  // exclusive

const char* const kMonthNames[] = {"January", "February", "March",     "April",   "May",      "June",
                                   "July",    "August",   "September", "October", "November", "December"};

// ---------------------------------------------------------------------------
// Master data.

struct Account {
    const char* account;
    const char* name;
    const char* kind;
};

const Account kAccounts[] = {
    {"1000", "Cash at bank", "asset"},
    {"1010", "Petty cash", "asset"},
    {"1100", "Accounts receivable", "asset"},
    {"1200", "Inventory", "asset"},
    {"1400", "Input VAT", "asset"},
    {"1500", "Equipment", "asset"},
    {"1510", "Accumulated depreciation", "asset"},
    {"2000", "Accounts payable", "liability"},
    {"2100", "Accrued liabilities", "liability"},
    {"2200", "VAT payable", "liability"},
    {"2300", "Payroll liabilities", "liability"},
    {"2500", "Bank loan", "liability"},
    {"3000", "Share capital", "equity"},
    {"3100", "Retained earnings", "equity"},
    {"4000", "Revenue", "revenue"},
    {"4100", "Service revenue", "revenue"},
    {"4200", "Interest income", "revenue"},
    {"5000", "Cost of goods", "expense"},
    {"5100", "Freight in", "expense"},
    {"6000", "Salaries and wages", "expense"},
    {"6100", "Travel", "expense"},
    {"6200", "Rent", "expense"},
    {"6300", "Utilities", "expense"},
    {"6400", "Office supplies", "expense"},
    {"6500", "Software and subscriptions", "expense"},
    {"6600", "Professional fees", "expense"},
    {"6700", "Depreciation", "expense"},
    {"6800", "Marketing", "expense"},
    {"6900", "Bank charges", "expense"},
    {"7000", "Interest expense", "expense"},
};

// What a vendor bills, which decides the account its invoices debit and the
// size of its amounts.
enum class Trade { Goods, Freight, Travel, Rent, Utilities, Office, Software, Professional, Marketing, Bank };

struct Vendor {
    const char* name;
    Trade trade;
    int weight;  // how often it is picked among vendors of its trade
};

// vendor_id is the position in this table plus one. Near-duplicate master
// records (the same supplier entered twice) are used rarely, as in real
// vendor files.
const Vendor kVendors[] = {
    {"Northwind Traders", Trade::Goods, 12},
    {"Northwind Trader", Trade::Goods, 2},
    {"NorthWind Traders Ltd", Trade::Goods, 1},
    {"Harborline Components", Trade::Goods, 8},
    {"Alder & Finch Supply", Trade::Goods, 6},
    {"Kestrel Industrial", Trade::Goods, 6},
    {"Meridian Wholesale", Trade::Goods, 8},
    {"Meridian Wholesale Inc.", Trade::Goods, 1},
    {"Oakridge Materials", Trade::Goods, 5},
    {"Pinecrest Packaging", Trade::Goods, 5},
    {"Silverleaf Metals", Trade::Goods, 4},
    {"Granite Peak Supply Co", Trade::Goods, 4},
    {"Bramble Paper Mills", Trade::Goods, 3},
    {"Copperfield Electronics", Trade::Goods, 6},
    {"Copperfield Electronic", Trade::Goods, 1},
    {"Tidewater Plastics", Trade::Goods, 4},
    {"Redstone Fasteners", Trade::Goods, 3},
    {"Lakeshore Textiles", Trade::Goods, 3},
    {"Westbrook Foods", Trade::Goods, 3},
    {"Valley Fresh Produce", Trade::Goods, 2},
    {"Swiftway Freight", Trade::Freight, 6},
    {"Coastal Haulage", Trade::Freight, 4},
    {"Ironbridge Logistics", Trade::Freight, 3},
    {"Summit Travel Services", Trade::Travel, 0},  // bills by monthly statement only
    {"Skyline Airways", Trade::Travel, 6},
    {"Eastgate Hotels", Trade::Travel, 5},
    {"Eastgate Hotel", Trade::Travel, 1},
    {"Riverside Inn Group", Trade::Travel, 3},
    {"Metro Rail Tickets", Trade::Travel, 4},
    {"Crossroads Car Rental", Trade::Travel, 3},
    {"Northstar Air", Trade::Travel, 3},
    {"Harbor View Hotel", Trade::Travel, 2},
    {"Larkspur Property Management", Trade::Rent, 1},
    {"City Power & Light", Trade::Utilities, 5},
    {"Clearwater Utilities", Trade::Utilities, 4},
    {"Clear Water Utilities", Trade::Utilities, 1},
    {"Beacon Telecom", Trade::Utilities, 4},
    {"Beacon Telecom Ltd", Trade::Utilities, 1},
    {"Paperclip Office Supply", Trade::Office, 6},
    {"Paperclip Office Supplies", Trade::Office, 1},
    {"Deskmate Stationers", Trade::Office, 4},
    {"Brightline Printing", Trade::Office, 3},
    {"Cloudnine Software", Trade::Software, 5},
    {"Cloud Nine Software", Trade::Software, 1},
    {"Ledgerline Hosting", Trade::Software, 4},
    {"Bytewise Licensing", Trade::Software, 3},
    {"Quillsoft Inc", Trade::Software, 3},
    {"Quillsoft Inc.", Trade::Software, 1},
    {"Hale & Morrow LLP", Trade::Professional, 4},
    {"Whitcombe Audit Partners", Trade::Professional, 2},
    {"Fernsby Legal", Trade::Professional, 3},
    {"Ashgrove Consulting", Trade::Professional, 4},
    {"Ashgrove Consulting LLC", Trade::Professional, 1},
    {"Bluebird Media", Trade::Marketing, 4},
    {"Bluebird Media Group", Trade::Marketing, 1},
    {"Sparkline Advertising", Trade::Marketing, 4},
    {"Trellis Events", Trade::Marketing, 2},
    {"Greenway Promotions", Trade::Marketing, 3},
    {"First Harbor Bank", Trade::Bank, 1},
    {"Orchard Lane Catering", Trade::Marketing, 2},
};
constexpr int kVendorCount = static_cast<int>(sizeof kVendors / sizeof kVendors[0]);
static_assert(kVendorCount == 60);

int vendorIdOf(const char* name) {
    for (int i = 0; i < kVendorCount; ++i)
        if (std::strcmp(kVendors[i].name, name) == 0) return i + 1;
    return 0;
}

const int kPlantedVendor = vendorIdOf("Summit Travel Services");
const int kBankVendor = vendorIdOf("First Harbor Bank");
const int kLandlordVendor = vendorIdOf("Larkspur Property Management");

int pickVendor(Random& random, Trade trade) {
    int total = 0;
    for (const Vendor& v : kVendors)
        if (v.trade == trade) total += v.weight;
    std::int64_t r = random.below(total);
    for (int i = 0; i < kVendorCount; ++i) {
        if (kVendors[i].trade != trade) continue;
        if (r < kVendors[i].weight) return i + 1;
        r -= kVendors[i].weight;
    }
    return 0;
}

struct TradeProfile {
    Trade trade;
    const char* account;  // the account an invoice debits
    bool vat;             // invoices carry input VAT
    DecadeProfile decades;
};

const TradeProfile kTradeProfiles[] = {
    {Trade::Goods, "1200", true, {0, 3, 25, 45, 27, 0}},
    {Trade::Freight, "5100", true, {0, 10, 50, 35, 5, 0}},
    {Trade::Travel, "6100", false, {2, 30, 50, 18, 0, 0}},
    {Trade::Utilities, "6300", true, {0, 15, 55, 28, 2, 0}},
    {Trade::Office, "6400", true, {15, 45, 35, 5, 0, 0}},
    {Trade::Software, "6500", true, {0, 25, 45, 25, 5, 0}},
    {Trade::Professional, "6600", true, {0, 3, 30, 50, 17, 0}},
    {Trade::Marketing, "6800", true, {0, 10, 40, 40, 10, 0}},
};

const TradeProfile& profileOf(Trade trade) {
    for (const TradeProfile& p : kTradeProfiles)
        if (p.trade == trade) return p;
    return kTradeProfiles[0];
}

// ---------------------------------------------------------------------------
// Journal entries.

struct Line {
    const char* account;
    int vendorId;  // 0: no vendor (NULL)
    std::int64_t cents;
    std::string description;
};

struct Entry {
    std::int64_t postedAt = 0;
    bool approved = true;
    std::int64_t approvedAt = 0;
    std::vector<Line> lines;
};

std::string zeroPadded(std::int64_t n, int width) {
    std::string text = std::to_string(n);
    return std::string(text.size() < static_cast<std::size_t>(width) ? width - text.size() : 0, '0') + text;
}

class Ledger {
public:
    explicit Ledger(Random& random) : random_(random) {}

    std::vector<Entry>& entries() { return entries_; }
    int lineCount() const { return lines_; }

    // A posting time on a working day in office hours; now and then in the
    // evening, early morning or on a weekend.
    std::int64_t postingTime(std::int64_t day) {
        int hour;
        if (isWeekend(day)) {
            hour = static_cast<int>(random_.between(9, 16));
        } else {
            const int r = static_cast<int>(random_.below(100));
            hour = r < 90 ? static_cast<int>(random_.between(8, 17))
                 : r < 97 ? static_cast<int>(random_.between(18, 21))
                          : static_cast<int>(random_.between(6, 7));
        }
        return day * 86400 + hour * 3600 + random_.below(3600);
    }

    // A random day of the period: working days mostly, weekends rarely.
    std::int64_t randomDay() {
        for (;;) {
            const std::int64_t day = kFirstDay + random_.below(kEndDay - kFirstDay);
            if (!isWeekend(day) || random_.chance(110)) return day;
        }
    }

    // The next working day on or after day.
    static std::int64_t workingDayFrom(std::int64_t day) {
        while (isWeekend(day)) ++day;
        return day;
    }

    // The last working day on or before day.
    static std::int64_t workingDayUntil(std::int64_t day) {
        while (isWeekend(day)) --day;
        return day;
    }

    Entry& add(std::int64_t postedAt) {
        Entry& e = entries_.emplace_back();
        e.postedAt = postedAt;
        // Approval follows a few hours to some days later; a few entries,
        // more of them at the very end of the period, are still unapproved.
        const bool lastDays = postedAt >= (kEndDay - 4) * 86400;
        if (random_.chance(lastDays ? 300 : 4)) {
            e.approved = false;
        } else {
            const int r = static_cast<int>(random_.below(100));
            const std::int64_t delay = r < 70 ? random_.between(2 * 3600, 24 * 3600)
                                     : r < 95 ? random_.between(24 * 3600, 3 * 86400)
                                              : random_.between(3 * 86400, 7 * 86400);
            e.approvedAt = postedAt + delay;
        }
        return e;
    }

    void line(Entry& e, const char* account, int vendorId, std::int64_t cents, std::string description) {
        e.lines.push_back(Line{account, vendorId, cents, std::move(description)});
        ++lines_;
    }

    // --- Events: each adds one or more balanced entries. ------------------

    void openingBalances() {
        Entry& e = add(daysFromCivil(2023, 1, 2) * 86400 + 8 * 3600 + 900);
        const std::string d = "Opening balance 2023";
        const std::int64_t cash = 48215037, receivable = 31250880, inventory = 276044150, equipment = 45800000;
        const std::int64_t depreciation = -12930000, payable = -18944271, loan = -30000000, capital = -50000000;
        line(e, "1000", 0, cash, d);
        line(e, "1100", 0, receivable, d);
        line(e, "1200", 0, inventory, d);
        line(e, "1500", 0, equipment, d);
        line(e, "1510", 0, depreciation, d);
        line(e, "2000", 0, payable, d);
        line(e, "2500", 0, loan, d);
        line(e, "3000", 0, capital, d);
        const std::int64_t retained = -(cash + receivable + inventory + equipment + depreciation + payable + loan + capital);
        line(e, "3100", 0, retained, d);
    }

    void monthly(int year, int month) {
        const std::int64_t first = daysFromCivil(year, month, 1);
        const std::int64_t next = month == 12 ? daysFromCivil(year + 1, 1, 1) : daysFromCivil(year, month + 1, 1);
        const std::string label = std::string(kMonthNames[month - 1]) + " " + std::to_string(year);

        // Rent, paid on the first working day.
        {
            Entry& e = add(postingTime(workingDayFrom(first)));
            const std::int64_t rent = year == 2023 ? 850000 : 875500, vat = rent / 5;
            const std::string d = "Rent " + label;
            line(e, "6200", kLandlordVendor, rent, d);
            line(e, "1400", kLandlordVendor, vat, "Input VAT rent " + label);
            line(e, "1000", kLandlordVendor, -(rent + vat), d);
        }

        // Payroll on the 25th (or the working day before), per department,
        // with withholding remitted on the 15th of the next month.
        {
            Entry& e = add(postingTime(workingDayUntil(first + 24)));
            const char* const departments[] = {"Sales", "Operations", "Finance", "Warehouse"};
            const std::int64_t base[] = {6420000, 8155000, 3870000, 5230000};
            std::int64_t gross = 0;
            for (int i = 0; i < 4; ++i) {
                const std::int64_t amount = base[i] + random_.between(-150000, 150000);
                gross += amount;
                line(e, "6000", 0, amount, "Payroll " + label + " " + departments[i]);
            }
            const std::int64_t withheld = gross * 28 / 100;
            line(e, "2300", 0, -withheld, "Payroll withholding " + label);
            line(e, "1000", 0, -(gross - withheld), "Net pay " + label);
            const std::int64_t remitDay = workingDayFrom(next + 14);
            if (remitDay < kEndDay) {
                Entry& r = add(postingTime(remitDay));
                line(r, "2300", 0, withheld, "Payroll tax remittance " + label);
                line(r, "1000", 0, -withheld, "Payroll tax remittance " + label);
            }
        }

        // Depreciation on the last day of the month.
        {
            Entry& e = add(postingTime(workingDayUntil(next - 1)));
            const std::int64_t amount = year == 2023 ? 381667 : 402500;
            line(e, "6700", 0, amount, "Depreciation " + label);
            line(e, "1510", 0, -amount, "Depreciation " + label);
        }

        // Accrued utilities at month end, reversed on the first of the next month.
        {
            const std::int64_t amount = random_.logUniformCents(100000);
            const std::int64_t endDay = workingDayUntil(next - 1);
            Entry& e = add(postingTime(endDay));
            line(e, "6300", 0, amount, "Utilities accrual " + label);
            line(e, "2100", 0, -amount, "Utilities accrual " + label);
            if (next < kEndDay) {
                Entry& r = add(postingTime(workingDayFrom(next)));
                line(r, "2100", 0, amount, "Reversal utilities accrual " + label);
                line(r, "6300", 0, -amount, "Reversal utilities accrual " + label);
            }
        }

        // The travel agency's monthly statement: one line per trip, most of
        // them just under the 5,000 approval limit (the planted anomaly, 4),
        // and one payable line for the total, paid the next month. Booking
        // each trip under the limit is how the trips escaped approval.
        {
            static const DecadeProfile decades = {0, 15, 55, 30, 0, 0};
            const std::string who = kVendors[kPlantedVendor - 1].name;
            const std::string ref = "STM-" + std::to_string(year) + "-" + (month < 10 ? "0" : "") + std::to_string(month);
            Entry& e = add(postingTime(workingDayUntil(next - 1)));
            std::int64_t total = 0;
            for (std::int64_t trips = random_.between(18, 30); trips > 0; --trips) {
                const std::int64_t amount = random_.chance(850) ? random_.between(490000, 499999) : drawCents(random_, decades);
                total += amount;
                line(e, "6100", kPlantedVendor, amount, "Travel package TRV-" + zeroPadded(random_.between(1000, 99999), 5) + " " + who);
            }
            line(e, "2000", kPlantedVendor, -total, "Statement " + ref + " " + who);
            const std::int64_t payDay = workingDayFrom(next + random_.between(5, 20));
            if (payDay < kEndDay) {
                Entry& p = add(postingTime(payDay));
                line(p, "2000", kPlantedVendor, total, "Payment " + ref + " " + who);
                line(p, "1000", kPlantedVendor, -total, "Payment " + ref + " " + who);
            }
        }

        // Loan interest and repayment at quarter end, bank charges monthly.
        if (month % 3 == 0) {
            Entry& e = add(postingTime(workingDayUntil(next - 1)));
            const std::int64_t interest = year == 2023 ? 412500 - month * 9000 : 303750 - month * 9000;
            line(e, "7000", kBankVendor, interest, "Loan interest Q" + std::to_string(month / 3) + " " + std::to_string(year));
            line(e, "2500", kBankVendor, 1250000, "Loan repayment Q" + std::to_string(month / 3) + " " + std::to_string(year));
            line(e, "1000", kBankVendor, -(interest + 1250000), "Loan instalment Q" + std::to_string(month / 3) + " " + std::to_string(year));
        }
    }

    // A supplier invoice (net, input VAT where the trade carries it, payable)
    // and, most of the time, its payment 10 to 60 days later.
    void supplierInvoice(Trade trade, bool mayBePaid = true) {
        const TradeProfile& profile = profileOf(trade);
        const int vendor = pickVendor(random_, trade);
        const std::int64_t day = randomDay();
        const std::int64_t net = drawCents(random_, profile.decades);
        const std::string ref = "INV-" + zeroPadded(random_.between(1000, 99999), 5);
        const std::string who = kVendors[vendor - 1].name;

        Entry& e = add(postingTime(day));
        std::int64_t total = net;
        if (trade == Trade::Travel) {
            const char* const kinds[] = {"flight", "hotel", "rail", "car rental", "travel package"};
            line(e, profile.account, vendor, net, std::string("Travel ") + kinds[random_.below(5)] + " " + ref + " " + who);
        } else {
            line(e, profile.account, vendor, net, "Invoice " + ref + " " + who);
        }
        if (profile.vat) {
            const std::int64_t vat = (net * 20 + 50) / 100;
            line(e, "1400", vendor, vat, "Input VAT " + ref);
            total += vat;
        }
        line(e, "2000", vendor, -total, "Invoice " + ref + " " + who);

        const std::int64_t payDay = workingDayFrom(day + random_.between(10, 60));
        if (mayBePaid && payDay < kEndDay && random_.chance(900)) {
            Entry& p = add(postingTime(payDay));
            line(p, "2000", vendor, total, "Payment " + ref + " " + who);
            line(p, "1000", vendor, -total, "Payment " + ref + " " + who);
        }
    }

    // A sales invoice (receivable, revenue, output VAT), the cost of the goods
    // sold for product sales, and mostly the customer's payment later.
    void salesInvoice() {
        static const DecadeProfile decades = {0, 3, 25, 45, 26, 1};
        const std::int64_t day = randomDay();
        const bool service = random_.chance(300);
        const std::int64_t net = drawCents(random_, decades);
        const std::int64_t vat = (net * 20 + 50) / 100;
        const std::string ref = "SI-" + zeroPadded(++salesNumber_, 6);

        Entry& e = add(postingTime(day));
        line(e, "1100", 0, net + vat, "Sales invoice " + ref);
        line(e, service ? "4100" : "4000", 0, -net, "Sales invoice " + ref);
        line(e, "2200", 0, -vat, "Output VAT " + ref);
        if (!service) {
            const std::int64_t cost = net * random_.between(52, 74) / 100;
            if (cost > 0) {
                line(e, "5000", 0, cost, "Cost of goods " + ref);
                line(e, "1200", 0, -cost, "Cost of goods " + ref);
            }
        }

        const std::int64_t payDay = workingDayFrom(day + random_.between(7, 45));
        if (payDay < kEndDay && random_.chance(920)) {
            Entry& p = add(postingTime(payDay));
            line(p, "1000", 0, net + vat, "Customer receipt " + ref);
            line(p, "1100", 0, -(net + vat), "Customer receipt " + ref);
        }
    }

    void bankCharge() {
        static const DecadeProfile decades = {40, 55, 5, 0, 0, 0};
        Entry& e = add(postingTime(randomDay()));
        const std::int64_t amount = drawCents(random_, decades);
        line(e, "6900", kBankVendor, amount, "Bank charges");
        line(e, "1000", kBankVendor, -amount, "Bank charges");
    }

    void pettyCash() {
        static const DecadeProfile decades = {45, 50, 5, 0, 0, 0};
        Entry& e = add(postingTime(randomDay()));
        const std::int64_t amount = drawCents(random_, decades);
        const char* const what[] = {"Coffee and milk", "Postage", "Taxi", "Parking", "Cleaning supplies", "Flowers"};
        const int i = static_cast<int>(random_.below(6));
        const char* account = (i == 2 || i == 3) ? "6100" : "6400";
        line(e, account, 0, amount, std::string("Petty cash: ") + what[i]);
        line(e, "1010", 0, -amount, std::string("Petty cash: ") + what[i]);
    }

    void interestIncome() {
        static const DecadeProfile decades = {10, 40, 40, 10, 0, 0};
        Entry& e = add(postingTime(randomDay()));
        const std::int64_t amount = drawCents(random_, decades);
        line(e, "1000", kBankVendor, amount, "Interest on deposits");
        line(e, "4200", kBankVendor, -amount, "Interest on deposits");
    }

    void randomEvent() {
        static const int weights[] = {
            30,  // sales invoice
            17,  // goods purchase
            3,   // freight
            14,  // travel
            4,   // utilities
            5,   // office supplies
            3,   // software
            3,   // professional fees
            4,   // marketing
            3,   // bank charges
            3,   // petty cash
            1,   // interest income
        };
        switch (random_.weighted(weights)) {
        case 0: salesInvoice(); break;
        case 1: supplierInvoice(Trade::Goods); break;
        case 2: supplierInvoice(Trade::Freight); break;
        case 3: supplierInvoice(Trade::Travel); break;
        case 4: supplierInvoice(Trade::Utilities); break;
        case 5: supplierInvoice(Trade::Office); break;
        case 6: supplierInvoice(Trade::Software); break;
        case 7: supplierInvoice(Trade::Professional); break;
        case 8: supplierInvoice(Trade::Marketing); break;
        case 9: bankCharge(); break;
        case 10: pettyCash(); break;
        default: interestIncome(); break;
        }
    }

private:
    Random& random_;
    std::vector<Entry> entries_;
    int lines_ = 0;
    std::int64_t salesNumber_ = 0;
};

// Builds every entry of the period, in posting order, with exactly
// kJournalLines lines.
std::vector<Entry> buildLedger() {
    Random random(kSeed);
    Ledger ledger(random);
    ledger.openingBalances();
    for (int year = 2023; year <= 2024; ++year)
        for (int month = 1; month <= 12; ++month) ledger.monthly(year, month);
    // An event adds at most 7 lines, so at least 5 remain after this loop;
    // the rest is made of one 3-line invoice (for an odd rest) and 2-line
    // bank charges.
    while (kJournalLines - ledger.lineCount() >= 12) ledger.randomEvent();
    if ((kJournalLines - ledger.lineCount()) % 2 == 1) ledger.supplierInvoice(Trade::Office, false);
    while (ledger.lineCount() < kJournalLines) ledger.bankCharge();
    std::vector<Entry> entries = std::move(ledger.entries());
    std::stable_sort(entries.begin(), entries.end(),
                     [](const Entry& a, const Entry& b) { return a.postedAt < b.postedAt; });
    return entries;
}

// ---------------------------------------------------------------------------
// The purchase-invoice register (5).

constexpr std::uint64_t kRegisterSeed = 0x5E0E1CE5ull;

// The date text 'YYYY-MM-DD' of a day number (days since 1970-01-01).
std::string isoDate(std::int64_t days) {
    days += 719468;
    const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const std::int64_t doe = days - era * 146097;
    const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const std::int64_t mp = (5 * doy + 2) / 153;
    const std::int64_t day = doy - (153 * mp + 2) / 5 + 1;
    const std::int64_t month = mp < 10 ? mp + 3 : mp - 9;
    const std::int64_t year = yoe + era * 400 + (month <= 2 ? 1 : 0);
    return zeroPadded(year, 4) + "-" + zeroPadded(month, 2) + "-" + zeroPadded(day, 2);
}

// Days from invoice to due date, by what the vendor bills.
int paymentTerms(Trade trade) {
    switch (trade) {
    case Trade::Goods: return 60;
    case Trade::Marketing: return 45;
    case Trade::Travel:
    case Trade::Utilities: return 14;
    default: return 30;
    }
}

struct PurchaseInvoice {
    std::int64_t entryId;
    int vendorId;
    std::string invoiceNo;
    std::int64_t invoiceDay;
    std::int64_t dueDay;
    std::int64_t cents;  // gross, positive
    std::optional<std::int64_t> paidDay;
};

// A vendor's invoice series: its style and the last number it gave.
struct InvoiceSeries {
    int style = 0;
    std::string initials;
    std::int64_t last = 0;
    int year = 0;  // style 1 restarts its count every year
};

std::string initialsOf(const char* name) {
    std::string out;
    bool wordStart = true;
    for (const char* p = name; *p != '\0' && out.size() < 3; ++p) {
        const bool letter = (*p >= 'A' && *p <= 'Z') || (*p >= 'a' && *p <= 'z');
        if (letter && wordStart) out.push_back(static_cast<char>(*p >= 'a' ? *p - 'a' + 'A' : *p));
        wordStart = !letter;
    }
    return out;
}

// The next number of a series in its style: 'INV-00417', 'HC-2024-0031'
// (per year), '004512', or '0496J24' (the number first, then a letter and
// the year).
std::string invoiceNumber(const InvoiceSeries& s) {
    const std::string yy = zeroPadded(s.year % 100, 2);
    switch (s.style) {
    case 0: return "INV-" + zeroPadded(s.last, 5);
    case 1: return s.initials + "-" + std::to_string(s.year) + "-" + zeroPadded(s.last, 4);
    case 2: return zeroPadded(s.last, 6);
    default: return zeroPadded(s.last, 4) + "J" + yy;
    }
}

int yearOfDay(std::int64_t day) { return std::stoi(isoDate(day).substr(0, 4)); }

std::vector<PurchaseInvoice> buildRegister(const std::vector<Entry>& entries) {
    // Payments by vendor, reference and amount, in posting order.
    std::map<std::tuple<int, std::string, std::int64_t>, std::vector<std::int64_t>> payments;
    for (const Entry& e : entries) {
        for (const Line& l : e.lines) {
            if (std::strcmp(l.account, "2000") == 0 && l.cents > 0 && l.description.rfind("Payment INV-", 0) == 0) {
                payments[{l.vendorId, l.description.substr(8, 9), l.cents}].push_back(e.postedAt / 86400);
            }
        }
    }
    Random random(kRegisterSeed);
    std::map<int, InvoiceSeries> series;
    std::vector<PurchaseInvoice> invoices;
    std::int64_t entryId = 0;
    for (const Entry& e : entries) {
        ++entryId;
        for (const Line& l : e.lines) {
            if (std::strcmp(l.account, "2000") != 0 || l.cents >= 0 || l.description.rfind("Invoice INV-", 0) != 0) continue;
            const std::int64_t day = e.postedAt / 86400;
            auto [at, fresh] = series.try_emplace(l.vendorId);
            InvoiceSeries& s = at->second;
            if (fresh) {
                s.style = static_cast<int>(random.below(4));
                s.initials = initialsOf(kVendors[l.vendorId - 1].name);
                s.last = s.style == 1 ? 0 : random.between(1, 4000);
                s.year = yearOfDay(day);
            }
            if (s.style == 1 && yearOfDay(day) != s.year) s.last = 0;
            s.year = yearOfDay(day);
            // Mostly the next number; now and then numbers are skipped or
            // the last one comes again.
            if (!(s.last > 0 && random.chance(2))) s.last += random.chance(3) ? random.between(2, 4) : 1;
            PurchaseInvoice invoice{entryId, l.vendorId, invoiceNumber(s), day,
                                    day + paymentTerms(kVendors[l.vendorId - 1].trade), -l.cents, std::nullopt};
            auto paid = payments.find({l.vendorId, l.description.substr(8, 9), -l.cents});
            if (paid != payments.end()) {
                auto& days = paid->second;
                const auto next = std::find_if(days.begin(), days.end(), [&](std::int64_t d) { return d >= day; });
                if (next != days.end()) {
                    invoice.paidDay = *next;
                    days.erase(next);
                }
            }
            invoices.push_back(std::move(invoice));
        }
    }
    return invoices;
}

// ---------------------------------------------------------------------------
// Writing the database.

const char* const kSchema =
    "PRAGMA page_size=4096;"
    "PRAGMA journal_mode=OFF;"
    "PRAGMA synchronous=OFF;"
    "BEGIN;"
    "CREATE TABLE accounts(account TEXT PRIMARY KEY, name TEXT, kind TEXT);"
    "CREATE TABLE vendors(vendor_id INTEGER PRIMARY KEY, name TEXT);"
    "CREATE TABLE journal(line_id INTEGER PRIMARY KEY, entry_id INTEGER, account TEXT,"
    " vendor_id INTEGER, amount REAL, posted_at INTEGER, approved_at INTEGER, description TEXT);"
    "CREATE TABLE purchase_invoices(invoice_id INTEGER PRIMARY KEY, entry_id INTEGER, vendor_id INTEGER,"
    " invoice_no TEXT, invoice_date TEXT, due_date TEXT, amount REAL, paid_date TEXT);";

const char* const kIndexes =
    "CREATE INDEX journal_account ON journal(account);"
    "CREATE INDEX journal_vendor ON journal(vendor_id);"
    "COMMIT;";

class Statement {
public:
    Statement(sqlite3* db, const char* sql) { ok_ = sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr) == SQLITE_OK; }
    ~Statement() { sqlite3_finalize(stmt_); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    bool ok() const { return ok_; }
    sqlite3_stmt* get() const { return stmt_; }
    // Runs the bound statement and resets it for the next row.
    bool step() {
        const bool done = sqlite3_step(stmt_) == SQLITE_DONE;
        sqlite3_reset(stmt_);
        return done;
    }

private:
    sqlite3_stmt* stmt_ = nullptr;
    bool ok_ = false;
};

// Writes the ledger into a new database file at path; false with message set
// on failure.
bool writeDatabase(const std::string& path, const std::vector<Entry>& entries,
                   const std::vector<PurchaseInvoice>& invoices, std::string& message) {
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK) {
        message = db ? sqlite3_errmsg(db) : "out of memory";
        sqlite3_close(db);
        return false;
    }
    bool ok = sqlite3_exec(db, kSchema, nullptr, nullptr, nullptr) == SQLITE_OK;
    {
        Statement account(db, "INSERT INTO accounts VALUES (?1, ?2, ?3)");
        Statement vendor(db, "INSERT INTO vendors VALUES (?1, ?2)");
        Statement journal(db, "INSERT INTO journal VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)");
        ok = ok && account.ok() && vendor.ok() && journal.ok();
        for (const Account& a : kAccounts) {
            if (!ok) break;
            sqlite3_bind_text(account.get(), 1, a.account, -1, SQLITE_STATIC);
            sqlite3_bind_text(account.get(), 2, a.name, -1, SQLITE_STATIC);
            sqlite3_bind_text(account.get(), 3, a.kind, -1, SQLITE_STATIC);
            ok = account.step();
        }
        for (int i = 0; ok && i < kVendorCount; ++i) {
            sqlite3_bind_int(vendor.get(), 1, i + 1);
            sqlite3_bind_text(vendor.get(), 2, kVendors[i].name, -1, SQLITE_STATIC);
            ok = vendor.step();
        }
        std::int64_t lineId = 0, entryId = 0;
        for (const Entry& e : entries) {
            if (!ok) break;
            ++entryId;
            for (const Line& l : e.lines) {
                sqlite3_stmt* s = journal.get();
                sqlite3_bind_int64(s, 1, ++lineId);
                sqlite3_bind_int64(s, 2, entryId);
                sqlite3_bind_text(s, 3, l.account, -1, SQLITE_STATIC);
                if (l.vendorId) sqlite3_bind_int(s, 4, l.vendorId);
                else sqlite3_bind_null(s, 4);
                sqlite3_bind_double(s, 5, static_cast<double>(l.cents) / 100.0);
                sqlite3_bind_int64(s, 6, e.postedAt);
                if (e.approved) sqlite3_bind_int64(s, 7, e.approvedAt);
                else sqlite3_bind_null(s, 7);
                sqlite3_bind_text(s, 8, l.description.data(), static_cast<int>(l.description.size()), SQLITE_STATIC);
                if (!(ok = journal.step())) break;
            }
        }
        Statement invoice(db, "INSERT INTO purchase_invoices VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)");
        ok = ok && invoice.ok();
        std::int64_t invoiceId = 0;
        for (const PurchaseInvoice& p : invoices) {
            if (!ok) break;
            sqlite3_stmt* s = invoice.get();
            const std::string invoiceDate = isoDate(p.invoiceDay), dueDate = isoDate(p.dueDay);
            const std::string paidDate = p.paidDay ? isoDate(*p.paidDay) : "";
            sqlite3_bind_int64(s, 1, ++invoiceId);
            sqlite3_bind_int64(s, 2, p.entryId);
            sqlite3_bind_int(s, 3, p.vendorId);
            sqlite3_bind_text(s, 4, p.invoiceNo.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(s, 5, invoiceDate.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(s, 6, dueDate.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_double(s, 7, static_cast<double>(p.cents) / 100.0);
            if (p.paidDay) sqlite3_bind_text(s, 8, paidDate.c_str(), -1, SQLITE_TRANSIENT);
            else sqlite3_bind_null(s, 8);
            ok = invoice.step();
        }
    }
    ok = ok && sqlite3_exec(db, kIndexes, nullptr, nullptr, nullptr) == SQLITE_OK;
    if (!ok) message = sqlite3_errmsg(db);
    if (sqlite3_close(db) != SQLITE_OK && ok) {
        message = "cannot close the database";
        ok = false;
    }
    return ok;
}

// A CSV field: quoted, with its quotes doubled, when it holds a comma, a
// quote or a line break.
void appendCsvField(std::string& out, std::string_view field) {
    if (field.find_first_of(",\"\r\n") == std::string_view::npos) {
        out.append(field);
        return;
    }
    out.push_back('"');
    for (const char c : field) {
        if (c == '"') out.push_back('"');
        out.push_back(c);
    }
    out.push_back('"');
}

// Writes the journal as CSV with a header line, the columns of the journal
// table in its order; amounts with two decimals, NULL as an empty field.
// False with message set on failure.
// Writes text to a new file at path; false with the reason in message.
bool writeTextFile(const std::string& path, const std::string& text, std::string& message) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
        message = std::strerror(errno);
        return false;
    }
    const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
    if (!written) message = std::strerror(errno);
    if (std::fclose(file) != 0 && written) {
        message = std::strerror(errno);
        return false;
    }
    return written;
}

bool writeJournalCsv(const std::string& path, const std::vector<Entry>& entries, std::string& message) {
    std::string text = "line_id,entry_id,account,vendor_id,amount,posted_at,approved_at,description\n";
    std::int64_t lineId = 0, entryId = 0;
    char number[64];
    for (const Entry& e : entries) {
        ++entryId;
        for (const Line& l : e.lines) {
            text += std::to_string(++lineId) + "," + std::to_string(entryId) + ",";
            appendCsvField(text, l.account);
            text += ",";
            if (l.vendorId) text += std::to_string(l.vendorId);
            const std::int64_t magnitude = l.cents < 0 ? -l.cents : l.cents;
            std::snprintf(number, sizeof number, ",%s%lld.%02lld,", l.cents < 0 ? "-" : "",
                          static_cast<long long>(magnitude / 100), static_cast<long long>(magnitude % 100));
            text += number;
            text += std::to_string(e.postedAt) + ",";
            if (e.approved) text += std::to_string(e.approvedAt);
            text += ",";
            appendCsvField(text, l.description);
            text += "\n";
        }
    }
    return writeTextFile(path, text, message);
}

bool writeVendorsCsv(const std::string& path, std::string& message) {
    std::string text = "vendor_id,name\n";
    for (int i = 0; i < kVendorCount; ++i) {
        text += std::to_string(i + 1) + ",";
        appendCsvField(text, kVendors[i].name);
        text += "\n";
    }
    return writeTextFile(path, text, message);
}

const char* const kUsage =
    "Usage: ledgrix-make-sample OUTPUT.db\n"
    "       ledgrix-make-sample --csv OUTPUT.csv\n"
    "       ledgrix-make-sample --vendors-csv OUTPUT.csv\n"
    "Writes the sample general ledger (tables accounts, vendors, journal,\n"
    "purchase_invoices) to OUTPUT.db, replacing an existing file; with --csv,\n"
    "its journal as CSV with a header line; with --vendors-csv, its vendor\n"
    "master (vendor_id, name) as CSV. The file is the same on every run.\n";

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    const bool csv = argc == 3 && std::strcmp(argv[1], "--csv") == 0;
    const bool vendorsCsv = argc == 3 && std::strcmp(argv[1], "--vendors-csv") == 0;
    const char* target = argv[argc - 1];
    if ((argc != 2 && !csv && !vendorsCsv) || target[0] == '\0' || (target[0] == '-' && target[1] == '-')) {
        std::fputs(kUsage, stderr);
        return 64;
    }
    const std::string output = target;

    const std::vector<Entry> entries = buildLedger();
    std::size_t lines = 0;
    for (const Entry& e : entries) lines += e.lines.size();

    // The database is written beside the target under a temporary name and
    // renamed over it only when complete, so a failed run leaves an existing
    // file untouched and no half-written database behind.
    const std::string partial = output + ".part";
    std::remove(partial.c_str());
    std::string message;
    const bool ok = vendorsCsv ? writeVendorsCsv(partial, message)
                    : csv      ? writeJournalCsv(partial, entries, message)
                               : writeDatabase(partial, entries, buildRegister(entries), message);
    if (!ok) {
        std::remove(partial.c_str());
        std::fprintf(stderr, "ledgrix-make-sample: cannot write %s: %s\n", output.c_str(), message.c_str());
        return 1;
    }
    if (std::rename(partial.c_str(), output.c_str()) != 0) {
        const std::string reason = std::strerror(errno);
        std::remove(partial.c_str());
        std::fprintf(stderr, "ledgrix-make-sample: cannot write %s: %s\n", output.c_str(), reason.c_str());
        return 1;
    }
    std::fprintf(stderr, "ledgrix-make-sample: wrote %s: %d accounts, %d vendors, %zu entries, %zu journal lines\n",
                 output.c_str(), static_cast<int>(sizeof kAccounts / sizeof kAccounts[0]), kVendorCount, entries.size(),
                 lines);
    return 0;
}
