// Portable partial states without an engine (catalogue/state_bytes.h): a
// record written and read back reports and merges as the original; equal
// records give equal bytes whatever order their rows came in; and every
// truncation, every changed header byte, padding, another function's state,
// a newer version, bodies that no record holds and random bodies are errors
// naming the function, never a crash; states of parts merge in any order
// into the one-pass figure and bytes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <array>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "catalogue/catalogue.h"
#include "catalogue/state_bytes.h"
#include "core/common/state_bytes.h"
#include "core/descriptive/exact_sum_bytes.h"

namespace ledgrix {
namespace {

using catalogue::FunctionEntry;
using catalogue::Outcome;
using catalogue::Value;

// A record of an entry, ended with the object.
class Record {
public:
    // Sizes the buffer in 8-byte words, rounded past recordSize: a recordSize of 20 gives 20 / 8 +
    // 2 = 4 words, or 32 bytes. The uint64_t elements give the record 8-byte alignment. init runs
    // here, so every record has been set up before add, merge, readState or writeState touches it.
    // The entry is held by reference and must outlive the Record. The unique_ptr member makes
    // Record non-copyable.
    explicit Record(const FunctionEntry& entry)
        : entry_(entry), memory_(new std::uint64_t[entry.aggregate->recordSize / 8 + 2]) {
        entry_.aggregate->init(memory_.get());
    }
    // Runs for every Record, including targets whose readState was refused, so destroy is reached
    // from whatever a failed read leaves behind.
    ~Record() { entry_.aggregate->destroy(memory_.get()); }
    void* get() { return memory_.get(); }
    // A failing ASSERT inside this void helper returns only from add. The failure is recorded, but
    // the calling test goes on with the next statement. add returns something false when the row
    // is accepted.
    void add(std::vector<Value> row) { ASSERT_FALSE(entry_.aggregate->add(get(), row)); }
    Outcome result() { return entry_.aggregate->result(get()); }
    // The state as writeState lays it out, with the header and then the body, held in a
    // std::string so that tests can cut, flip and append bytes.
    std::string bytes() { return catalogue::writeState(entry_, get()); }

private:
    const FunctionEntry& entry_;
    std::unique_ptr<std::uint64_t[]> memory_;
};

// Views the string's bytes without copying, so the span is only valid while the string lives. In
// spanOf(first.bytes()) the temporary string lasts to the end of the full expression, which covers
// the readState call.
std::span<const std::uint8_t> spanOf(const std::string& bytes) {
    return {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()};
}

// The real parts are compared with memcmp, so equality means the same bits. 0.0 and -0.0 differ
// here, and a NaN matches a NaN with the same bits, where == would give the opposite in both
// cases.
bool sameOutcome(const Outcome& a, const Outcome& b) {
    return a.kind == b.kind && a.integer == b.integer && std::memcmp(&a.real, &b.real, sizeof a.real) == 0 &&
           a.text == b.text && a.error == b.error;
}

// The aggregates on DigitRecord (benford_mad ... benford_table): their
// groups' sums of magnitudes are compensated, so their bytes (not their
// figures) depend on the order of rows.
bool isDigitRecord(const FunctionEntry& entry) {
    // An entry counts as a digit record when its state-bytes descriptor is the very object that
    // benford_mad's is. This is a pointer comparison, not a comparison of contents.
    return catalogue::stateBytesOf(entry) == catalogue::stateBytesOf(*catalogue::findFunction("benford_mad"));
}

// A row of an entry's arguments around the value x: (x), (x, test),
// (y, x), (taint, n, confidence, correction) or (taint, n).
std::vector<Value> rowFor(const FunctionEntry& entry, const Value& value, double other, int k) {
    // rowFor takes a snapshot of the name so that the sampling branch can pick between the
    // two-argument and four-argument forms.
    const std::string_view name = entry.name;
    // Every digit-record aggregate gets the same 'F2' test, whatever its name, so one row shape
    // serves all of them.
    if (isDigitRecord(entry)) return {value, Value::ofText("F2")};
    // In regression rows the random `other` comes first and the value second, which gives the (y,
    // x) order named above.
    if (entry.family == "regression") return {Value::ofReal(other), value};
    if (entry.family == "sampling") {
        // A misstatement on every seventh row: taints in [-1, 1], some above
        // 1 (capped), some NULL; n above any count of rows used here.
        Value taint = Value::ofInteger(0);
        // `other` lies in [-5e6, 5e6), so the taint lies in roughly [-1.11, 1.11]. For example,
        // other = 4.9e6 gives a taint of 1.089, above 1.
        if (k % 7 == 0) taint = Value::ofReal(other / 4.5e6);
        // This is checked after the seventh-row rule, so NULL wins where both apply. At k = 0 and
        // k = 217 (7 × 31), the taint is NULL.
        if (k % 31 == 0) taint = Value::null();
        // n = 5000 stays above the largest count of rows drawn here (3000), and it is the same on
        // every row, as a group requires.
        if (name == "most_likely_error") return {taint, Value::ofInteger(5000)};
        // The correction is passed as the text "pvz", with a confidence of 0.95.
        return {taint, Value::ofInteger(5000), Value::ofReal(0.95), Value::ofText("pvz")};
    }
    return {value};
}

// Rows are deterministic for a given seed and count. Each row draws `other` once, and x draws once
// more only when k % 17 != 0, so the draws for later rows shift with k.
std::vector<std::vector<Value>> rowsFor(const FunctionEntry& entry, int count, std::uint32_t seed) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> amount(-5e6, 5e6);
    std::vector<std::vector<Value>> rows;
    for (int k = 0; k < count; ++k) {
        // Every 17th row uses k itself, so some values are exact small integers. At k = 0 this
        // gives 0.
        const double x = k % 17 == 0 ? static_cast<double>(k) : amount(random);
        // Every fifth row is an integer, truncated toward zero. k = 85 meets both rules and gives
        // the integer 85, while k = 0 gives the integer 0.
        const Value value = k % 5 == 0 ? Value::ofInteger(static_cast<std::int64_t>(x)) : Value::ofReal(x);
        rows.push_back(rowFor(entry, value, amount(random), k));
    }
    return rows;
}

// Collects the aggregates with a state-bytes descriptor, in catalogue order. The pointers refer to
// the catalogue's own entries.
std::vector<const FunctionEntry*> portableEntries() {
    std::vector<const FunctionEntry*> entries;
    for (const FunctionEntry& entry : catalogue::functionCatalogue()) {
        if (entry.kind == catalogue::Kind::Aggregate && catalogue::stateBytesOf(entry) != nullptr) entries.push_back(&entry);
    }
    return entries;
}

// The aggregates whose records merge exactly; mantissa_arc and
// distortion_factor (compensated sums) and rsmax and rsmin, seq_missing,
// seq_repeats and seq_gaps (not yet) are not among them.
TEST(StateBytes, TheMergeableAggregatesHavePortableStates) {
    // Names are compared as a list, so a new portable aggregate, a removed one or a change in
    // catalogue order makes this test fail.
    std::vector<std::string_view> names;
    for (const FunctionEntry* entry : portableEntries()) names.push_back(entry->name);
    // The parentheses keep the braced list as a single macro argument.
    EXPECT_EQ(names, (std::vector<std::string_view>{
                         "benford_mad", "benford_conformity", "benford_chi2", "benford_p", "benford_ks",
                         "benford_test", "benford_table", "sigma", "variance", "dispersion", "stddev", "slope",
                         "intercept", "corrcoeff", "benford", "benfordf1", "dbg", "stringer_bound",
                         "most_likely_error"}));
}

// Read back, a state reports as its record; states of two halves merge into
// the record of all rows; and the bytes do not depend on the order of rows.
TEST(StateBytes, StatesReadBackReportAndMergeAsTheirRecords) {
    // Every portable aggregate gets 3000 rows from seed 7. Whole, the two halves and the reversed
    // copy all see exactly the same rows.
    for (const FunctionEntry* entry : portableEntries()) {
        const auto rows = rowsFor(*entry, 3000, 7);
        Record whole(*entry), first(*entry), second(*entry), backwards(*entry);
        for (std::size_t k = 0; k < rows.size(); ++k) {
            whole.add(rows[k]);
            (k < 1000 ? first : second).add(rows[k]);
            // Feeds the same rows last to first, to check the claim that bytes do not depend on
            // order.
            backwards.add(rows[rows.size() - 1 - k]);
        }
        Record readBack(*entry);
        const std::string bytes = whole.bytes();
        // Reading into a freshly set-up record must succeed. The record then has to report the
        // same outcome and write the identical bytes.
        ASSERT_FALSE(catalogue::readState(*entry, readBack.get(), spanOf(bytes))) << entry->name;
        EXPECT_TRUE(sameOutcome(readBack.result(), whole.result())) << entry->name;
        EXPECT_EQ(readBack.bytes(), bytes) << entry->name;

        Record merged(*entry), secondRead(*entry);
        // Both halves travel through their bytes before merging, so the test covers the path of
        // write, read and then merge, not a direct merge of records.
        ASSERT_FALSE(catalogue::readState(*entry, merged.get(), spanOf(first.bytes())));
        ASSERT_FALSE(catalogue::readState(*entry, secondRead.get(), spanOf(second.bytes())));
        // merge folds its second record into its first, so `merged` ends up holding all 3000 rows.
        ASSERT_FALSE(entry->aggregate->merge(merged.get(), secondRead.get()));
        // Digit records keep compensated sums, whose bytes depend on the order of rows and merges.
        // Only their figures are compared below.
        if (!isDigitRecord(*entry)) {
            // Exact sums and counts: any order of rows and merges gives the
            // same bytes.
            EXPECT_EQ(merged.bytes(), bytes) << entry->name;
            EXPECT_EQ(backwards.bytes(), bytes) << entry->name;
        }
        EXPECT_TRUE(sameOutcome(merged.result(), whole.result())) << entry->name;
    }
}

// A state with no rows, read back and then merged with a filled record, must leave exactly that
// record's bytes. Merging with an empty state therefore acts as an identity from the destination
// side.
TEST(StateBytes, AnEmptyRecordIsAStateThatMergesAsNothing) {
    for (const FunctionEntry* entry : portableEntries()) {
        Record empty(*entry), some(*entry), read(*entry);
        for (const auto& row : rowsFor(*entry, 50, 3)) some.add(row);
        // Here the empty state is the destination and `some` is merged into it, which is the
        // direction that tests whether empty fields are overwritten correctly.
        ASSERT_FALSE(catalogue::readState(*entry, read.get(), spanOf(empty.bytes())));
        ASSERT_FALSE(entry->aggregate->merge(read.get(), some.get()));
        EXPECT_EQ(read.bytes(), some.bytes()) << entry->name;
    }
}

// The prefix of an entry's messages: "sigma: ", "benford_mad(): ".
std::string prefixOf(const FunctionEntry& entry) {
    // For Classic wording the prefix is name + ": ", for example "sigma: ". Otherwise it is name +
    // "(): ", for example "benford_mad(): ".
    return std::string(entry.name) + (entry.wording == catalogue::Wording::Classic ? ": " : "(): ");
}

TEST(StateBytes, DamagedStatesAreErrorsNamingTheFunction) {
    for (const FunctionEntry* entry : portableEntries()) {
        Record record(*entry);
        for (const auto& row : rowsFor(*entry, 200, 11)) record.add(row);
        const std::string bytes = record.bytes();
        const std::string prefix = prefixOf(*entry);
        auto errorOf = [&](const std::string& state) {
            Record target(*entry);
            return catalogue::readState(*entry, target.get(), spanOf(state));
        };
        // Every proper prefix, from zero bytes up to one byte short, has to be refused with the
        // function's prefix, so readState cannot accept a state that stops early.
        for (std::size_t length = 0; length < bytes.size(); ++length) {
            const auto error = errorOf(bytes.substr(0, length));
            ASSERT_TRUE(error) << entry->name << " cut to " << length;
            EXPECT_TRUE(error->starts_with(prefix)) << *error;
        }
        // The header length is 4 + 1 + 1 + the name's length + 4. For "sigma" that is 15 bytes.
        // Only these bytes are flipped here.
        const std::size_t header = 4 + 1 + 1 + entry->name.size() + 4;
        for (std::size_t at = 0; at < header; ++at) {
            // Each header byte gets its lowest bit and then its highest bit flipped, one change at
            // a time. Every such change must be refused, so readState ignores no header byte.
            for (const int flip : {0x01, 0x80}) {
                std::string damaged = bytes;
                damaged[at] = static_cast<char>(damaged[at] ^ flip);
                const auto error = errorOf(damaged);
                ASSERT_TRUE(error) << entry->name << " byte " << at << " ^ " << flip;
                EXPECT_TRUE(error->starts_with(prefix)) << *error;
            }
        }
        // A single trailing zero byte is refused, so a read has to use up the whole span exactly.
        EXPECT_TRUE(errorOf(bytes + std::string(1, '\0'))) << entry->name;
        std::string newer = bytes;
        // Byte 4 is the one that, when set to 2, must produce the message "format version 2,
        // newer".
        newer[4] = 2;
        // If no error comes back, value_or("") gives an empty string, find returns npos and the
        // check fails.
        EXPECT_NE(errorOf(newer).value_or("").find("format version 2, newer"), std::string::npos) << entry->name;
    }
    const FunctionEntry& sigma = *catalogue::findFunction("sigma");
    const FunctionEntry& mad = *catalogue::findFunction("benford_mad");
    Record spread(sigma);
    // An empty sigma record read as benford_mad is refused from its header alone. The message
    // takes the reader's wording, with "()".
    const auto foreign = catalogue::readState(mad, spread.get(), spanOf(spread.bytes()));
    EXPECT_EQ(foreign.value_or(""), "benford_mad(): the state is one of sigma, not of benford_mad");
    // Records of the same type, other functions: still foreign.
    for (const auto& [reader, maker] : {std::pair{"dbg", "benfordf1"}, std::pair{"sigma", "stddev"},
                                        std::pair{"benford", "benford_mad"}}) {
        const FunctionEntry& of = *catalogue::findFunction(maker);
        const FunctionEntry& as = *catalogue::findFunction(reader);
        // `made` has no rows, so the refusal cannot depend on the body, only on which function
        // wrote the state.
        Record made(of), target(as);
        const auto error = catalogue::readState(as, target.get(), spanOf(made.bytes()));
        EXPECT_EQ(error.value_or(""), std::string(reader) + ": the state is one of " + maker + ", not of " + reader);
    }
}

// States of parts of a table, merged in any order and any tree, give the
// one-pass record: the same figure, bit for bit, and the same bytes. The
// cases reach each record's corners: rows without a class, too few rows for
// a figure, non-finite values, texts read by each function's rule, taints
// capped, NULL or below the double range.
struct MergeCase {
    // `what` appears only in the trace. `function` is looked up by name, and each inner vector is
    // one row of arguments.
    const char* what;
    const char* function;
    std::vector<std::vector<Value>> rows;
};

std::vector<MergeCase> mergeCases() {
    const double inf = std::numeric_limits<double>::infinity();
    // one wraps each value in a single-argument row.
    auto one = [](std::initializer_list<Value> values) {
        std::vector<std::vector<Value>> rows;
        for (const Value& v : values) rows.push_back({v});
        return rows;
    };
    // Gives most_likely_error the rows (taint, n) and every other function (taint, n, 0.9,
    // "meikle"). n is the same on every row, so no merge is refused for mixed samples.
    auto byTaint = [](const char* function, std::initializer_list<Value> taints, std::int64_t n) {
        std::vector<std::vector<Value>> rows;
        for (const Value& t : taints) {
            if (std::string_view(function) == "most_likely_error") {
                rows.push_back({t, Value::ofInteger(n)});
            } else {
                rows.push_back({t, Value::ofInteger(n), Value::ofReal(0.9), Value::ofText("meikle")});
            }
        }
        return rows;
    };
    // These twelve rows mix integers, reals, texts, a NULL, infinity and 1e300. Each
    // single-argument function is fed them under its own rules.
    const std::vector<std::vector<Value>> mixed =
        one({Value::ofInteger(1234), Value::ofReal(0.0042), Value::ofText("abc"), Value::null(), Value::ofText("7.5e3"),
             Value::ofReal(-98.6), Value::ofInteger(-5), Value::ofReal(inf), Value::ofText("0"), Value::ofReal(31.0),
             Value::ofInteger(200), Value::ofReal(1e300)});
    return {
        {"texts, numbers, no class, NULL", "benford", mixed},
        {"no counted value", "benford", one({Value::ofText("abc"), Value::ofText("-"), Value::ofInteger(0)})},
        {"texts, numbers, no class, NULL", "benfordf1", mixed},
        {"one counted value: N/A 1", "benfordf1", one({Value::ofInteger(0), Value::ofInteger(8), Value::null()})},
        {"texts, numbers, no class, NULL", "dbg", mixed},
        {"one counted value: N/A 1", "dbg", one({Value::ofText("x"), Value::ofReal(0.5), Value::ofText("")})},
        {"texts by the engine's rule, inf", "stddev", mixed},
        {"one value: NULL", "stddev", one({Value::null(), Value::ofReal(2.5), Value::null()})},
        {"large and small", "stddev",
         one({Value::ofReal(1e16), Value::ofReal(1.0), Value::ofReal(-1e16), Value::ofReal(3e-300), Value::ofInteger(7)})},
        {"over- and understatements, capped", "stringer_bound",
         byTaint("stringer_bound",
                 {Value::ofReal(0.25), Value::ofReal(1.7), Value::ofReal(-0.4), Value::ofInteger(0), Value::null(),
                  Value::ofReal(0.25), Value::ofReal(0.9), Value::ofReal(-1.0), Value::ofText("0.5"), Value::ofReal(0.01)},
                 40)},
        {"no misstatement", "stringer_bound",
         byTaint("stringer_bound", {Value::ofInteger(0), Value::ofReal(0.0), Value::null()}, 40)},
        {"taints of every size", "most_likely_error",
         byTaint("most_likely_error",
                 {Value::ofReal(0.1), Value::ofReal(3.0), Value::ofReal(-2e-17), Value::ofReal(-1e10), Value::null(),
                  Value::ofReal(1e-17), Value::ofInteger(1), Value::ofReal(0.3)},
                 12)},
        {"a taint below the double range", "most_likely_error",
         byTaint("most_likely_error", {Value::ofReal(0.5), Value::ofReal(-inf), Value::ofReal(0.2), Value::ofReal(0.1)},
                 12)},
    };
}

TEST(StateBytes, StatesOfPartsMergeIntoTheOnePassFigure) {
    for (const MergeCase& c : mergeCases()) {
        const FunctionEntry& entry = *catalogue::findFunction(c.function);
        SCOPED_TRACE(std::string(c.function) + ": " + c.what);
        Record whole(entry);
        for (const auto& row : c.rows) whole.add(row);
        // Three parts at every pair of cuts, read back from their bytes and
        // merged ((a + b) + c, a + (b + c), (c + a) + b).
        const std::size_t n = c.rows.size();
        // All pairs with cut1 <= cut2 are tried, including empty parts. With n = 12 that makes 13
        // × 14 / 2 = 91 pairs, each merged in three orders.
        for (std::size_t cut1 = 0; cut1 <= n; ++cut1) {
            for (std::size_t cut2 = cut1; cut2 <= n; ++cut2) {
                std::string parts[3];
                for (int p = 0; p < 3; ++p) {
                    Record part(entry);
                    // Part 0 covers [0, cut1), part 1 covers [cut1, cut2) and part 2 covers [cut2,
                    // n). For cut1 = cut2 = 0, parts 0 and 1 are empty and part 2 holds every row.
                    const std::size_t from = p == 0 ? 0 : p == 1 ? cut1 : cut2;
                    const std::size_t to = p == 0 ? cut1 : p == 1 ? cut2 : n;
                    for (std::size_t k = from; k < to; ++k) part.add(c.rows[k]);
                    parts[p] = part.bytes();
                }
                // For the order {1, 2, 0}, merged holds part b, second holds part c and third
                // holds part a. The first branch then forms b + (c + a).
                for (const auto& order : {std::array{0, 1, 2}, std::array{1, 2, 0}, std::array{2, 0, 1}}) {
                    Record merged(entry), second(entry), third(entry);
                    ASSERT_FALSE(catalogue::readState(entry, merged.get(), spanOf(parts[order[0]])));
                    ASSERT_FALSE(catalogue::readState(entry, second.get(), spanOf(parts[order[1]])));
                    ASSERT_FALSE(catalogue::readState(entry, third.get(), spanOf(parts[order[2]])));
                    // The only order that merges into a state other than the first one, so merging
                    // into a record that came from a read-back middle state is also covered.
                    if (order[0] == 1) {  // a + (b + c)
                        ASSERT_FALSE(entry.aggregate->merge(second.get(), third.get()));
                        ASSERT_FALSE(entry.aggregate->merge(merged.get(), second.get()));
                    } else {
                        ASSERT_FALSE(entry.aggregate->merge(merged.get(), second.get()));
                        ASSERT_FALSE(entry.aggregate->merge(merged.get(), third.get()));
                    }
                    // Both the figure, bit for bit, and the bytes must match the one-pass record.
                    // This holds here because no case uses a digit record.
                    EXPECT_TRUE(sameOutcome(merged.result(), whole.result())) << cut1 << " " << cut2;
                    EXPECT_EQ(merged.bytes(), whole.bytes()) << cut1 << " " << cut2;
                }
            }
        }
    }
}

// States of two samples do not merge: the message a row of the other sample
// would give.
TEST(StateBytes, StatesOfOtherSamplesDoNotMerge) {
    struct SampleCase {
        const char* function;
        std::vector<Value> first, other;
        const char* message;
    };
    // Each pair differs in one sample setting: n of 40 against 41, confidence of 0.9 against 0.95,
    // a correction of "lta" against none, and n of 40 against 4.
    const SampleCase cases[] = {
        {"stringer_bound", {Value::ofReal(0.5), Value::ofInteger(40), Value::ofReal(0.9)},
         {Value::ofReal(0.5), Value::ofInteger(41), Value::ofReal(0.9)}, "stringer_bound: n must be the same on every row of a group"},
        {"stringer_bound", {Value::ofReal(0.5), Value::ofInteger(40), Value::ofReal(0.9)},
         {Value::ofReal(0.5), Value::ofInteger(40), Value::ofReal(0.95)},
         "stringer_bound: confidence must be the same on every row of a group"},
        {"stringer_bound", {Value::ofReal(0.5), Value::ofInteger(40), Value::ofReal(0.9), Value::ofText("lta")},
         {Value::ofReal(0.5), Value::ofInteger(40), Value::ofReal(0.9)},
         "stringer_bound: correction must be the same on every row of a group"},
        {"most_likely_error", {Value::ofReal(0.5), Value::ofInteger(40)}, {Value::ofReal(0.5), Value::ofInteger(4)},
         "most_likely_error: n must be the same on every row of a group"},
    };
    for (const SampleCase& c : cases) {
        const FunctionEntry& entry = *catalogue::findFunction(c.function);
        Record first(entry), other(entry), merged(entry), read(entry);
        first.add(c.first);
        other.add(c.other);
        ASSERT_FALSE(catalogue::readState(entry, merged.get(), spanOf(first.bytes())));
        ASSERT_FALSE(catalogue::readState(entry, read.get(), spanOf(other.bytes())));
        // The refusal comes from merge, not from readState: each state reads back fine on its own.
        EXPECT_EQ(entry.aggregate->merge(merged.get(), read.get()).value_or(""), c.message);
    }
}

// Bodies behind a valid header that no record of the function writes are
// refused as damaged, before anything is allocated for a count they give.
TEST(StateBytes, BodiesNoRecordHoldsAreRefused) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
    // benford: set up, present, nine counts.
    auto benford = [](std::int64_t present, std::int64_t first, std::int64_t second) {
        ByteWriter out;
        out.u8(1);
        out.i64(present);
        out.i64(first);
        out.i64(second);
        for (int d = 3; d <= 9; ++d) out.i64(0);
        return out.bytes();
    };
    // The same nine counts without a set-up byte or present, which is the body layout used here
    // for benfordf1 and dbg.
    auto counts = [](std::int64_t first, std::int64_t second) {
        ByteWriter out;
        out.i64(first);
        out.i64(second);
        for (int d = 3; d <= 9; ++d) out.i64(0);
        return out.bytes();
    };
    // stringer_bound: sample, rows, taints as given (count first).
    auto stringer = [](std::uint8_t started, std::int64_t n, double confidence, std::uint8_t correction,
                       std::int64_t rows, std::uint64_t count, std::initializer_list<double> taints) {
        ByteWriter out;
        out.u8(started);
        if (started != 0) {
            out.i64(n);
            out.f64(confidence);
            out.u8(correction);
        }
        out.i64(rows);
        out.u64(count);
        for (const double t : taints) out.f64(t);
        return out.bytes();
    };
    // The sample is always started, with n = 10 and correction 0. The sum goes through ExactSum so
    // that its bytes are in that type's own layout.
    auto likely = [](double confidence, std::int64_t rows, std::int64_t below, double sum) {
        ByteWriter out;
        out.u8(1);
        out.i64(10);
        out.f64(confidence);
        out.u8(0);
        out.i64(rows);
        out.i64(below);
        ExactSum exact{};
        exact.add(sum);
        ExactSumBytes::write(exact, out);
        return out.bytes();
    };
    // Two empty exact sums followed by the two counts. Only the counts vary from case to case.
    auto stddev = [](std::int64_t count, std::int64_t nonFinite) {
        ByteWriter out;
        ExactSumBytes::write(ExactSum{}, out);
        ExactSumBytes::write(ExactSum{}, out);
        out.i64(count);
        out.i64(nonFinite);
        return out.bytes();
    };
    // benford_mad under F1: nine groups, each (count, sum, error, lower,
    // excess, extended); the first two as given, the others empty.
    struct Group {
        std::int64_t count;
        std::int32_t excess;
        bool extended;
        double lower;
    };
    // Nine groups follow the four leading bytes and the group count of 9. Groups 3 to 9 are all
    // zeros.
    auto digits = [](Group first, Group second) {
        ByteWriter out;
        out.u8(1);
        out.u8(1);
        out.u8('F');
        out.u8('1');
        out.u16(9);
        for (int k = 0; k < 9; ++k) {
            const Group g = k == 0 ? first : k == 1 ? second : Group{0, 0, false, 0.0};
            out.i64(g.count);
            // A group marked as extended stores 2^1022 (the hex-float 0x1p1022) as its sum.
            // Otherwise the sum is 0.
            out.f64(g.extended ? 0x1p1022 : 0.0);
            out.f64(0.0);
            out.f64(g.lower);
            out.i32(g.excess);
            out.u8(g.extended ? 1 : 0);
        }
        return out.bytes();
    };
    // kBig is 2^29, which is 536,870,912.
    constexpr std::int32_t kBig = std::int32_t{1} << 29;
    struct BodyCase {

        const char* function;
        const char* what;
        std::string body;
        bool refused;
    };
    // Cases marked false have to read back and write the same bytes. Cases marked true have to
    // give the single "damaged" message.
    const BodyCase cases[] = {
        {"benford_mad", "a whole record beyond the double range",
         digits({1, 4, true, 0.0}, {3, 0, false, 0.0}), false},
        {"benford_mad", "an excess beyond two units a value",
         digits({1, 5, true, 0.0}, {3, 0, false, 0.0}), true},
        {"benford_mad", "an excess without an overflow", digits({1, 1, false, 0.0}, {3, 0, false, 0.0}), true},
        {"benford_mad", "a lower part without an overflow", digits({1, 0, false, 1.0}, {3, 0, false, 0.0}), true},
        {"benford_mad", "excesses that add beyond 32 bits",
         digits({kBig, kBig + 1, true, 0.0}, {kBig, kBig, true, 0.0}), true},
        {"benford_mad", "negative excesses that add beyond 32 bits",
         digits({kBig, -kBig - 1, true, 0.0}, {kBig, -kBig, true, 0.0}), true},
        {"benford", "a whole record", benford(5, 2, 3), false},
        {"benford", "more counted than present", benford(4, 2, 3), true},
        {"benford", "a negative count", benford(5, -1, 3), true},
        {"benford", "counts beyond 64 bits", benford(kMax, kMax, kMax), true},
        {"benford", "set-up byte 2", std::string(1, '\2'), true},
        {"benfordf1", "a whole record", counts(7, 1), false},
        {"dbg", "a negative count", counts(-7, 1), true},
        {"benfordf1", "counts beyond 64 bits", counts(kMax, 1), true},
        {"stddev", "a whole empty record", stddev(0, 0), false},
        {"stddev", "more non-finite values than values", stddev(1, 2), true},
        {"stddev", "a negative count", stddev(-1, 0), true},
        {"stringer_bound", "a whole record", stringer(1, 40, 0.9, 3, 3, 2, {-0.5, 0.25}), false},
        {"stringer_bound", "taints out of order", stringer(1, 40, 0.9, 3, 3, 2, {0.25, -0.5}), true},
        {"stringer_bound", "a zero taint", stringer(1, 40, 0.9, 3, 3, 2, {0.0, 0.25}), true},
        {"stringer_bound", "a taint above 1", stringer(1, 40, 0.9, 3, 3, 1, {1.5}), true},
        {"stringer_bound", "a NaN taint", stringer(1, 40, 0.9, 3, 3, 1, {nan}), true},
        {"stringer_bound", "more taints than rows", stringer(1, 40, 0.9, 3, 1, 2, {-0.5, 0.25}), true},
        {"stringer_bound", "a count beyond the bytes", stringer(1, 40, 0.9, 3, kMax, std::uint64_t{1} << 60, {0.5}), true},
        {"stringer_bound", "n of 0", stringer(1, 0, 0.9, 3, 1, 0, {}), true},
        {"stringer_bound", "a confidence of 1", stringer(1, 40, 1.0, 3, 1, 0, {}), true},
        {"stringer_bound", "a NaN confidence", stringer(1, 40, nan, 3, 1, 0, {}), true},
        {"stringer_bound", "correction 4", stringer(1, 40, 0.9, 4, 1, 0, {}), true},
        {"stringer_bound", "rows without a sample", stringer(0, 0, 0.0, 0, 2, 0, {}), true},
        {"most_likely_error", "a whole record", likely(0.0, 3, 1, 1.5), false},
        {"most_likely_error", "a confidence", likely(0.9, 3, 0, 1.5), true},
        {"most_likely_error", "more taints below the range than rows", likely(0.0, 3, 4, 1.5), true},
        {"most_likely_error", "a sum above the rows", likely(0.0, 3, 0, 3.5), true},
    };
    for (const BodyCase& c : cases) {
        const FunctionEntry& entry = *catalogue::findFunction(c.function);
        Record target(entry);
        // Puts the header for entry.name in front of the body, so only the body decides whether
        // the state is accepted.
        const std::string state = stateWithHeader(entry.name, c.body);
        const auto error = catalogue::readState(entry, target.get(), spanOf(state));
        if (!c.refused) {
            EXPECT_FALSE(error) << c.function << ", " << c.what << ": " << error.value_or("");
            // An accepted body must round-trip exactly, so what was written is exactly what
            // writeState writes for the record that was read.
            EXPECT_EQ(target.bytes(), state) << c.function << ", " << c.what;
            continue;
        }
        // Every refused body gives this one message, whatever was wrong with it.
        EXPECT_EQ(error.value_or(""), prefixOf(entry) + "the state is damaged (its body is no record of the function)")
            << c.function << ", " << c.what;
    }
}

// Bodies of random bytes behind a valid header are refused or read into a
// record that reports without a crash (the sanitized build checks).
TEST(StateBytes, RandomBodiesNeverCrash) {
    // A fixed seed makes each run see the same damaged states.
    std::mt19937 random(2024);
    for (const FunctionEntry* entry : portableEntries()) {
        Record record(*entry);
        for (const auto& row : rowsFor(*entry, 40, 5)) record.add(row);
        const std::string bytes = record.bytes();
        // The same header length as in the damage test. Changes are placed only after it, so the
        // header stays valid.
        const std::size_t header = 4 + 1 + 1 + entry->name.size() + 4;
        for (int round = 0; round < 300; ++round) {
            std::string damaged = bytes;
            const int changes = 1 + static_cast<int>(random() % 4);
            for (int k = 0; k < changes; ++k) {
                // The position is drawn modulo the body's length, which relies on each state
                // having at least one body byte past the header.
                const std::size_t at = header + random() % (bytes.size() - header);
                // The cast keeps the low byte of the draw. A change may repeat a position or
                // rewrite the same value, so some rounds leave the state unchanged and valid.
                damaged[at] = static_cast<char>(random());
            }
            Record target(*entry);
            // A read that succeeds must also report. The outcome is thrown away, because the test
            // checks only that neither the read nor the report crashes.
            if (!catalogue::readState(*entry, target.get(), spanOf(damaged))) (void)target.result();
        }
    }
}

}  // namespace
}  // namespace ledgrix
