// The audit sampling routines of the catalogue, without an engine: records
// merged from parts in any order report bit for bit what one record of all
// the rows reports, rows that leave a frame leave no trace, records of
// different samples refuse to merge, and the routines read catalogue values
// as the SQL forms read their arguments. The SQLite side of the same rules
// (a BLOB where a model's name belongs) closes the file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "bench/splitmix.h"
#include "catalogue/catalogue.h"
#include "core/sampling/sampling_routines.h"
#include "core/sampling/stringer_bound.h"
#include "tests/support/sql_fixture.h"

namespace ledgrix::sampling {
namespace {

using catalogue::AggregateRoutines;
using catalogue::Outcome;
using catalogue::Value;
using catalogue::ValueKind;

// A record made and ended through an entry's routines, as engines hold it.
class Record {
public:
    // Looks up the named catalogue entry's aggregate routines and allocates recordSize / 8 + 1
    // words of 8 bytes. That is at least recordSize bytes and 8-byte aligned; for a recordSize of
    // 40 it is 6 words, 48 bytes, and for 44 it is also 6 words.
    explicit Record(const char* name)
        : routines_(*catalogue::findFunction(name)->aggregate),
          memory_(new std::uint64_t[routines_.recordSize / 8 + 1]) {
        // init runs before any add, remove, merge or result, and the destructor's destroy is its
        // pair, so each Record holds one initialised record from construction to destruction.
        routines_.init(memory_.get());
    }
    ~Record() { routines_.destroy(memory_.get()); }
    // Copies are deleted, so one block of record memory is never initialised once and destroyed
    // twice by two Records.
    Record(const Record&) = delete;
    Record& operator=(const Record&) = delete;

    // A Status that tests false means the row was taken; otherwise it holds the message, which the
    // tests read through value_or.
    catalogue::Status add(const std::vector<Value>& row) { return routines_.add(memory_.get(), row); }
    catalogue::Status remove(const std::vector<Value>& row) { return routines_.remove(memory_.get(), row); }
    // The routines fold other's record into this one; every test here builds both records from the
    // same name, so they come from the same entry.
    catalogue::Status merge(const Record& other) { return routines_.merge(memory_.get(), other.memory_.get()); }
    // result is const, and the tests call it and then keep adding, removing or merging, so reading
    // a result must not end the record.
    Outcome result() const { return routines_.result(memory_.get()); }

private:
    // A reference into the catalogue entry, so the entry must outlive the Record.
    const AggregateRoutines& routines_;
    std::unique_ptr<std::uint64_t[]> memory_;
};

// The outcome bit for bit: a REAL by its bits, an error by its text.
std::string exactly(const Outcome& outcome) {
    // An error is compared by its text alone, whatever kind the outcome also carries.
    if (outcome.error) return "error " + *outcome.error;
    switch (outcome.kind) {
        case ValueKind::Null: return "NULL";
        case ValueKind::Integer: return "integer " + std::to_string(outcome.integer);
        case ValueKind::Real: {
            char text[64];
            // %a prints the double in hexadecimal with every mantissa bit, so two reals that
            // differ only in their last bit give different strings; 0.375 prints as 0x1.8p-2.
            std::snprintf(text, sizeof text, "real %a", outcome.real);
            return text;
        }
        case ValueKind::Text: return "text " + outcome.text;
    }
    // Reached only for a kind outside the four cases, which then compares as the empty string.
    return "";
}

// Taints of very different sizes (a plain running sum of them depends on
// the order they come in), NULLs, texts, zeros and values above 1.
std::vector<Value> taints(int count, std::uint64_t seed) {
    // A fixed seed gives the same values on every call, so two Records fed taints(n, seed) see the
    // same rows.
    bench::SplitMix64 random{seed};
    std::vector<Value> values;
    for (int k = 0; k < count; ++k) {
        // u is drawn before the case is picked, and case 3 draws once more, so this order of draws
        // fixes every later value of the sequence.
        const double u = random.uniform();
        // Nine cases, of which 6, 7 and 8 fall to the default, so about a third of the values are
        // mixed reals and about a ninth each are NULLs, texts, zeros, small integers, tiny reals
        // and values above 1.
        switch (random.next() % 9) {
            case 0: values.push_back(Value::null()); break;
            case 1: values.push_back(Value::ofText("not a number")); break;
            case 2: values.push_back(Value::ofInteger(0)); break;
            // next() % 5 gives 0 to 4, so the integer is one of -2, -1, 0, 1 and 2.
            case 3: values.push_back(Value::ofInteger(static_cast<std::int64_t>(random.next() % 5) - 2)); break;
            case 4: values.push_back(Value::ofReal(u * 1e-9)); break;
            case 5: values.push_back(Value::ofReal(1.0 + u)); break;
            // u - 0.3 lies in [-0.3, 0.7); the u * u * 1e-13 term fills the low mantissa bits, so
            // summing these together with the 1e-9 values rounds differently in different orders.
            default: values.push_back(Value::ofReal(u - 0.3 + u * u * 1e-13)); break;
        }
    }
    return values;
}

// The rows of one sample: (taint, n, confidence[, correction]) or (taint, n).
std::vector<std::vector<Value>> sampleRows(const std::vector<Value>& ts, std::vector<Value> parameters) {
    std::vector<std::vector<Value>> rows;
    for (const Value& t : ts) {
        std::vector<Value> row{t};
        row.insert(row.end(), parameters.begin(), parameters.end());
        rows.push_back(row);
    }
    return rows;
}

struct Call {
    const char* name;
    std::vector<Value> parameters;  // after the taint
};

// The stringer_bound calls cover no correction and three named ones; the third passes n as the
// real 4000.0 and the correction in upper case, and add must accept both.
const Call kCalls[] = {
    {"stringer_bound", {Value::ofInteger(4000), Value::ofReal(0.95)}},
    {"stringer_bound", {Value::ofInteger(4000), Value::ofReal(0.9), Value::ofText("meikle")}},
    {"stringer_bound", {Value::ofReal(4000.0), Value::ofReal(0.95), Value::ofText("LTA")}},
    {"stringer_bound", {Value::ofInteger(4000), Value::ofReal(0.95), Value::ofText("pvz")}},
    {"most_likely_error", {Value::ofInteger(4000)}},
};

TEST(SamplingRecords, MergedPartsReportBitForBitWhatOneRecordOfAllRowsReports) {
    // A seed of its own for dealing rows and choosing merge order, apart from the taints' seed, so
    // the rows stay the same for every call while the partitions vary.
    bench::SplitMix64 random{11};
    for (const Call& call : kCalls) {
        const auto rows = sampleRows(taints(3000, 7), call.parameters);
        Record whole(call.name);
        for (const auto& row : rows) ASSERT_FALSE(whole.add(row)) << call.name;
        const std::string expected = exactly(whole.result());
        // The whole record must report a real, so the comparisons below test bits and not two
        // equal errors or NULLs.
        ASSERT_EQ(expected.rfind("real ", 0), 0u) << call.name << ": " << expected;

        for (int round = 0; round < 12; ++round) {
            // Rows dealt to parts at random, the parts merged in a random
            // order, some of them into each other first (a merge tree, as
            // DuckDB's window segments are built).
            const std::size_t partCount = 2 + random.next() % 6;
            std::vector<std::unique_ptr<Record>> parts;
            for (std::size_t p = 0; p < partCount; ++p) parts.push_back(std::make_unique<Record>(call.name));
            for (const auto& row : rows) ASSERT_FALSE(parts[random.next() % partCount]->add(row));
            while (parts.size() > 1) {
                const std::size_t from = random.next() % parts.size();
                // into is drawn from size - 1 values and moved past from, so it is never from:
                // with 4 parts and from 2, a draw of 2 becomes 3 and a draw of 1 stays 1.
                std::size_t into = random.next() % (parts.size() - 1);
                if (into >= from) ++into;
                ASSERT_FALSE(parts[into]->merge(*parts[from])) << call.name;
                // Erasing destroys the merged-from Record, so its destroy runs right after its
                // merge, and the loop ends with one part holding every row.
                parts.erase(parts.begin() + static_cast<std::ptrdiff_t>(from));
            }
            EXPECT_EQ(exactly(parts.front()->result()), expected) << call.name << " in " << partCount << " parts";
        }
    }
}

TEST(SamplingRecords, RowsThatLeaveAFrameLeaveNoTrace) {
    for (const Call& call : kCalls) {
        const auto rows = sampleRows(taints(2000, 3), call.parameters);
        // kept takes only the rows with k % 3 != 1; churned takes all and later removes those, 667
        // of the 2000 rows.
        Record kept(call.name), churned(call.name);
        for (std::size_t k = 0; k < rows.size(); ++k) {
            if (k % 3 != 1) {
                ASSERT_FALSE(kept.add(rows[k]));
            }
            ASSERT_FALSE(churned.add(rows[k]));
        }
        // Removals come after all adds, so each must undo a row buried among later ones, and the
        // result must match kept bit for bit, not just closely.
        for (std::size_t k = 1; k < rows.size(); k += 3) ASSERT_FALSE(churned.remove(rows[k]));
        EXPECT_EQ(exactly(churned.result()), exactly(kept.result())) << call.name;
        // Every row gone: the frame reports as an empty group.
        for (std::size_t k = 0; k < rows.size(); ++k) {
            if (k % 3 != 1) {
                ASSERT_FALSE(churned.remove(rows[k]));
            }
        }
        // With all rows removed the record must report NULL, as a fresh record with no rows does.
        EXPECT_EQ(exactly(churned.result()), "NULL") << call.name;
    }
}

TEST(SamplingRecords, EmptyRecordsMergeWithoutChangingTheSample) {
    for (const Call& call : kCalls) {
        const auto rows = sampleRows(taints(50, 5), call.parameters);
        Record filled(call.name), empty(call.name), into(call.name);
        for (const auto& row : rows) ASSERT_FALSE(filled.add(row));
        const std::string expected = exactly(filled.result());
        // A record with no rows reports NULL.
        EXPECT_EQ(exactly(empty.result()), "NULL") << call.name;
        // Merging an empty record must leave the result unchanged bit for bit.
        ASSERT_FALSE(filled.merge(empty));
        EXPECT_EQ(exactly(filled.result()), expected) << call.name;
        // Merging into a fresh record must carry over the rows and the sample's parameters alike.
        ASSERT_FALSE(into.merge(filled));
        EXPECT_EQ(exactly(into.result()), expected) << call.name;
        // The merged record took the sample: a row of another n is refused.
        std::vector<Value> other = rows.front();
        // Index 1 is n in every call's rows; 17 differs from the 4000 the merged record took, so
        // add must return a message.
        other[1] = Value::ofInteger(17);
        EXPECT_TRUE(into.add(other)) << call.name;
    }
}

TEST(SamplingRecords, RecordsOfDifferentSamplesRefuseToMerge) {
    // Each case pairs two rows that differ in the parameters under test; the first case differs in
    // both n and confidence and expects the message about n, while the most_likely_error case
    // compares n 60 with the whole real 61.0.
    const struct {
        const char* name;
        std::vector<Value> first;
        std::vector<Value> second;
        const char* message;
    } cases[] = {
        {"stringer_bound", {Value::ofReal(0.5), Value::ofInteger(60), Value::ofReal(0.95)},
         {Value::ofReal(0.5), Value::ofInteger(61), Value::ofReal(0.9)},
         "stringer_bound: n must be the same on every row of a group"},
        {"stringer_bound", {Value::ofReal(0.5), Value::ofInteger(60), Value::ofReal(0.95)},
         {Value::ofReal(0.5), Value::ofInteger(60), Value::ofReal(0.9)},
         "stringer_bound: confidence must be the same on every row of a group"},
        {"stringer_bound", {Value::ofReal(0.5), Value::ofInteger(60), Value::ofReal(0.95), Value::ofText("lta")},
         {Value::ofReal(0.5), Value::ofInteger(60), Value::ofReal(0.95), Value::ofText("pvz")},
         "stringer_bound: correction must be the same on every row of a group"},
        {"most_likely_error", {Value::ofReal(0.5), Value::ofInteger(60)}, {Value::ofReal(0.5), Value::ofReal(61.0)},
         "most_likely_error: n must be the same on every row of a group"},
    };
    for (const auto& c : cases) {
        Record a(c.name), b(c.name), rows(c.name);
        ASSERT_FALSE(a.add(c.first));
        ASSERT_FALSE(b.add(c.second));
        // merge must fail with the same message that adding the second row to a record holding the
        // first gives.
        EXPECT_EQ(a.merge(b).value_or("accepted"), c.message);
        // The same message as the row itself meets in one record.
        ASSERT_FALSE(rows.add(c.first));
        EXPECT_EQ(rows.add(c.second).value_or("accepted"), c.message);
    }
}

TEST(SamplingRecords, TaintsThatAreNoNumbersCountAsRowsWithoutMisstatement) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    for (const Call& call : kCalls) {
        // odd gets a NaN, a NULL and the text "0.7" as its middle taints, plain gets integer zeros
        // in those places, and the results must agree bit for bit. Outside SQL the text is not
        // read as a number, so it too must count as zero.
        Record odd(call.name), plain(call.name);
        for (const Value& t : {Value::ofReal(0.4), Value::ofReal(nan), Value::null(), Value::ofText("0.7"),
                               Value::ofReal(-0.2)}) {
            ASSERT_FALSE(odd.add(sampleRows({t}, call.parameters).front()));
        }
        for (const Value& t : {Value::ofReal(0.4), Value::ofInteger(0), Value::ofInteger(0), Value::ofInteger(0),
                               Value::ofReal(-0.2)}) {
            ASSERT_FALSE(plain.add(sampleRows({t}, call.parameters).front()));
        }
        EXPECT_EQ(exactly(odd.result()), exactly(plain.result())) << call.name;
        // A NaN leaves a frame as it came: without a trace.
        ASSERT_FALSE(odd.remove(sampleRows({Value::ofReal(nan)}, call.parameters).front()));
        ASSERT_FALSE(plain.remove(sampleRows({Value::ofInteger(0)}, call.parameters).front()));
        EXPECT_EQ(exactly(odd.result()), exactly(plain.result())) << call.name;
    }
}

TEST(SamplingRecords, TaintsBeyondTheDoubleRangeAndAboveOne) {
    const double inf = std::numeric_limits<double>::infinity();
    // mle holds all three rows in one record; part and parts split them, so the merge must carry
    // the -inf over as well.
    Record mle("most_likely_error"), parts("most_likely_error"), part("most_likely_error");
    const std::vector<Value> rows[] = {{Value::ofReal(-inf), Value::ofInteger(4)},
                                       {Value::ofReal(inf), Value::ofInteger(4)},
                                       {Value::ofReal(0.5), Value::ofInteger(4)}};
    for (const auto& row : rows) ASSERT_FALSE(mle.add(row));
    // With -inf among the taints the result is -inf, whether the rows come in one record or
    // through a merge.
    EXPECT_EQ(exactly(mle.result()), exactly(Outcome::ofReal(-inf)));
    ASSERT_FALSE(part.add(rows[0]));
    ASSERT_FALSE(parts.add(rows[1]));
    ASSERT_FALSE(parts.add(rows[2]));
    ASSERT_FALSE(parts.merge(part));
    EXPECT_EQ(exactly(parts.result()), exactly(Outcome::ofReal(-inf)));
    // Once the -inf leaves, +inf counts as 1: (1 + 0.5) / 4.
    ASSERT_FALSE(mle.remove(rows[0]));
    // (1 + 0.5) / 4 = 0.375, exact in binary, so the bit comparison holds.
    EXPECT_EQ(exactly(mle.result()), exactly(Outcome::ofReal(0.375)));
}

// ---- the scalar routines ----------------------------------------------------

Outcome call(catalogue::ScalarRoutine routine, std::vector<Value> row) { return routine(row); }

// Model names are accepted in any case, as Poisson shows; whole numbers given as reals (2.0,
// 1000.0, 7.0) must give the same answers as integers.
TEST(SamplingRoutines, NumbersAreIntegersAndRealsAndWholeNumbersMayBeReals) {
    const Value poisson = Value::ofText("Poisson");
    EXPECT_EQ(exactly(call(sampleSizeRoutine, {Value::ofReal(0.01), Value::ofReal(0.95), Value::ofInteger(0), poisson})),
              "integer 300");
    EXPECT_EQ(exactly(call(sampleSizeRoutine, {Value::ofReal(0.05), Value::ofReal(0.95), Value::ofReal(2.0),
                                               Value::ofText("hypergeometric"), Value::ofReal(1000.0)})),
              "integer 119");
    // The bound with n and errors given as reals must equal, bit for bit, the bound with the same
    // values given as integers.
    EXPECT_EQ(exactly(call(upperBoundRoutine, {Value::ofReal(60.0), Value::ofReal(0.0), Value::ofReal(0.95), poisson})),
              exactly(call(upperBoundRoutine, {Value::ofInteger(60), Value::ofInteger(0), Value::ofReal(0.95), poisson})));
    // Seed 7.0 is a whole real and must read as seed 7; cum 1000, value 1000 and interval 10 give
    // 100 hits.
    EXPECT_EQ(exactly(call(musCellHitsRoutine, {Value::ofInteger(1000), Value::ofInteger(1000), Value::ofInteger(10),
                                                Value::ofReal(7.0)})),
              "integer 100");
}

TEST(SamplingRoutines, MessagesNameTheFunctionAndWhatItNeeds) {
    const Value poisson = Value::ofText("poisson");
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Each case has one bad argument, and the message must name the function and that argument.
    // NaN passes the number check and fails the range check after it; the integer 1, or seven
    // letters followed by a NUL byte (eight bytes), is no model name; 1e19 and 0x1.0p63, that is
    // 2^63, lie beyond the 64-bit integer range and are not whole numbers; -HUGE_VAL is negative
    // infinity.
    const struct {
        catalogue::ScalarRoutine routine;
        std::vector<Value> row;
        const char* message;
    } cases[] = {
        // A text is no number here: the engine reads numeric texts first.
        {sampleSizeRoutine, {Value::ofText("0.05"), Value::ofReal(0.95), Value::ofInteger(0), poisson},
         "sample_size: materiality must be a number"},
        {sampleSizeRoutine, {Value::ofReal(0.05), Value::null(), Value::ofInteger(0), poisson},
         "sample_size: confidence must be a number"},
        {sampleSizeRoutine, {Value::ofReal(nan), Value::ofReal(0.95), Value::ofInteger(0), poisson},
         "sample_size: materiality must be a rate in (0, 1)"},
        {sampleSizeRoutine, {Value::ofReal(0.05), Value::ofReal(0.95), Value::ofInteger(0), Value::ofInteger(1)},
         "sample_size: model must be 'poisson', 'binomial' or 'hypergeometric'"},
        {sampleSizeRoutine,
         {Value::ofReal(0.05), Value::ofReal(0.95), Value::ofInteger(0), Value::ofText(std::string_view("poisson\0", 8))},
         "sample_size: model must be 'poisson', 'binomial' or 'hypergeometric'"},
        {sampleSizeRoutine,
         {Value::ofReal(0.05), Value::ofReal(0.95), Value::ofInteger(0), Value::ofText("binomial"), Value::ofReal(1e19)},
         "sample_size: population must be a whole number"},
        {upperBoundRoutine, {Value::ofInteger(60), Value::ofReal(nan), Value::ofReal(0.95), poisson},
         "upper_bound: errors must be a whole number"},
        {upperBoundRoutine, {Value::ofInteger(60), Value::ofInteger(0), Value::ofReal(nan), poisson},
         "upper_bound: confidence must be in (0, 1)"},
        {musHitsRoutine, {Value::ofText("14"), Value::ofInteger(4), Value::ofInteger(9), Value::ofInteger(2)},
         "mus_hits: cum must be a number"},
        {musHitsRoutine, {Value::ofInteger(14), Value::ofReal(-HUGE_VAL), Value::ofInteger(9), Value::ofInteger(2)},
         "mus_hits: value must be a finite number"},
        {musHitsRoutine, {Value::ofInteger(14), Value::ofInteger(4), Value::ofReal(nan), Value::ofInteger(2)},
         "mus_hits: interval must be a finite number"},
        {musHitsRoutine, {Value::ofInteger(14), Value::ofInteger(4), Value::ofInteger(9), Value::ofReal(nan)},
         "mus_hits: start must be in (0, interval]"},
        {musCellHitsRoutine, {Value::ofInteger(14), Value::ofInteger(4), Value::ofInteger(9), Value::ofReal(0x1.0p63)},
         "mus_cell_hits: seed must be a whole number"},
    };
    for (const auto& c : cases) {
        const Outcome outcome = c.routine(c.row);
        // value_or turns an outcome without an error into "no error: " plus its value, so a
        // failing case prints what came back.
        EXPECT_EQ(outcome.error.value_or("no error: " + exactly(outcome)), c.message);
    }
}

TEST(SamplingRoutines, SelectionGivesNullForARowWithoutAnAmountBeforeAnyCheck) {
    // Both selection routines must give NULL when cum or value is NULL, even alongside a NULL
    // start, a zero interval or a text interval that would otherwise fail a check.
    for (const auto routine : {musHitsRoutine, musCellHitsRoutine}) {
        EXPECT_EQ(exactly(call(routine, {Value::null(), Value::ofInteger(5), Value::ofInteger(0), Value::null()})), "NULL");
        EXPECT_EQ(exactly(call(routine, {Value::ofInteger(5), Value::null(), Value::ofText("x"), Value::null()})), "NULL");
    }
}

TEST(SamplingRoutines, ARowWithSeveralBadParametersNamesTheLast) {
    // The record takes none of the rows, so each add is checked alone: the first row has n 0,
    // confidence 2.0 and an unknown correction and names the correction; the second has n 0 and a
    // text confidence and names confidence; the third has only n 0.5 wrong.
    Record record("stringer_bound");
    EXPECT_EQ(record.add({Value::ofReal(0.1), Value::ofInteger(0), Value::ofReal(2.0), Value::ofText("bickel")})
                  .value_or("accepted"),
              "stringer_bound: correction must be 'none', 'meikle', 'lta' or 'pvz'");
    EXPECT_EQ(record.add({Value::ofReal(0.1), Value::ofInteger(0), Value::ofText("high")}).value_or("accepted"),
              "stringer_bound: confidence must be a number");
    EXPECT_EQ(record.add({Value::ofReal(0.1), Value::ofReal(0.5), Value::ofReal(0.95)}).value_or("accepted"),
              "stringer_bound: n must be a whole number");
}

// ---- on SQLite ------------------------------------------------------------------

class SamplingOnSqlite : public testing::LibraryTest {};

// Runs every SamplingOnSqlite test once per entry of kBothLibraries, each named by libraryName.
INSTANTIATE_TEST_SUITE_P(BothLibraries, SamplingOnSqlite, ::testing::ValuesIn(testing::kBothLibraries),
                         [](const auto& info) { return testing::libraryName(info.param); });

// A BLOB is never a number. As a model or correction, the functions
// registered from the catalogue read it as the text of its bytes, as SQLite's
// own text functions do; sample_size, with an SQLite form of its own, refuses
// it as it always has.
TEST_P(SamplingOnSqlite, BlobsAreNoNumbersAndModelsAreReadAsTexts) {
    // A BLOB as n, value or materiality must be refused as no number; as a taint it counts as no
    // misstatement, so most_likely_error of one BLOB row with n 2 is 0; as a model or correction
    // it must match its text, except in sample_size. A trailing char(0) makes a model text no
    // name.
    expectAll({
        {"SELECT upper_bound(x'3630', 0, 0.95, 'poisson')", "ERROR: upper_bound: n must be a whole number"},
        {"SELECT mus_hits(14, x'34', 9, 2)", "ERROR: mus_hits: value must be a number"},
        {"SELECT most_likely_error(x'31', 2) = 0", "1"},
        {"SELECT upper_bound(60, 0, 0.95, x'706f6973736f6e') = upper_bound(60, 0, 0.95, 'poisson')", "1"},
        {"SELECT stringer_bound(0.1, 60, 0.95, x'6c7461') = stringer_bound(0.1, 60, 0.95, 'lta')", "1"},
        {"SELECT sample_size(0.05, 0.95, 0, x'706f6973736f6e')",
         "ERROR: sample_size: model must be 'poisson', 'binomial' or 'hypergeometric'"},
        {"SELECT sample_size(x'3035', 0.95, 0, 'poisson')", "ERROR: sample_size: materiality must be a number"},
        {"SELECT upper_bound(60, 0, 0.95, 'poisson' || char(0))",
         "ERROR: upper_bound: model must be 'poisson', 'binomial' or 'hypergeometric'"},
    });
}

// The parameters of a row are read from the last to the first.
TEST_P(SamplingOnSqlite, ARowWithSeveralBadParametersNamesTheLast) {
    // The first two queries match the catalogue-level test; in the upper_bound query n, errors,
    // confidence and model are all bad, and the message names n.
    expectAll({
        {"SELECT stringer_bound(0.5, 0, 'high', 'bad')",
         "ERROR: stringer_bound: correction must be 'none', 'meikle', 'lta' or 'pvz'"},
        {"SELECT stringer_bound(0.5, 0, 'high')", "ERROR: stringer_bound: confidence must be a number"},
        {"SELECT upper_bound(0, 0.5, 2, 'x')", "ERROR: upper_bound: n must be a whole number of at least 1"},
    });
}

}  // namespace
}  // namespace ledgrix::sampling
