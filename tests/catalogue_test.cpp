// The engine-free catalogue: its entries, and the record routines every
// engine builds on (a record merged from parts reports what one record of
// all the rows reports; a removed row leaves no trace in the digit counts).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "bench/splitmix.h"
#include "catalogue/catalogue.h"

namespace ledgrix::catalogue {
namespace {

TEST(Catalogue, EveryEntryIsCompleteAndFoundByItsName) {
    std::set<std::string_view> names;
    for (const FunctionEntry& entry : functionCatalogue()) {
        EXPECT_TRUE(names.insert(entry.name).second) << entry.name << " is listed twice";
        EXPECT_EQ(findFunction(entry.name), &entry);
        EXPECT_FALSE(entry.overloads.empty()) << entry.name;
        for (const std::string_view overload : entry.overloads) {
            EXPECT_TRUE(std::ranges::all_of(overload, [](char c) { return std::string_view("NIRT").find(c) != std::string_view::npos; }))
                << entry.name << ": " << overload;
        }
        EXPECT_EQ(entry.scalar != nullptr, entry.kind == Kind::Scalar) << entry.name;
        EXPECT_EQ(entry.aggregate != nullptr, entry.kind == Kind::Aggregate) << entry.name;
        EXPECT_FALSE(entry.family.empty()) << entry.name;
    }
    EXPECT_EQ(findFunction("no_such_function"), nullptr);
}

// A record made and ended through the routines.
class Record {
public:
    explicit Record(const AggregateRoutines& routines) : routines_(routines), memory_(routines.recordSize + 16) {
        routines_.init(data());
    }
    ~Record() { routines_.destroy(data()); }
    Record(const Record&) = delete;
    Record& operator=(const Record&) = delete;
    void* data() {
        const auto address = reinterpret_cast<std::uintptr_t>(memory_.data());
        return reinterpret_cast<void*>((address + routines_.recordAlign - 1) / routines_.recordAlign * routines_.recordAlign);
    }

private:
    const AggregateRoutines& routines_;
    std::vector<unsigned char> memory_;
};

std::vector<Value> amounts(int count) {
    bench::SplitMix64 random{77};
    std::vector<Value> values;
    for (int k = 0; k < count; ++k) {
        const double v = std::exp(4.0 + 2.5 * random.normal());
        values.push_back(k % 11 == 0 ? Value::ofInteger(static_cast<std::int64_t>(v)) : Value::ofReal(v));
    }
    values.push_back(Value::null());
    values.push_back(Value::ofReal(0.0));
    return values;
}

std::string describe(const Outcome& outcome) {
    if (outcome.error) return "error " + *outcome.error;
    switch (outcome.kind) {
        case ValueKind::Null: return "NULL";
        case ValueKind::Integer: return std::to_string(outcome.integer);
        case ValueKind::Real: {
            char text[32];
            std::snprintf(text, sizeof text, "%.17g", outcome.real);
            return text;
        }
        case ValueKind::Text: return outcome.text;
    }
    return "";
}

// A sample's rows (taint, n, confidence) for the sampling aggregates: the
// amounts scaled to taints from -0.2 up (above 1 counts as 1), INTEGER
// amounts to -1, 0 or 1, in a sample of twice as many items as rows; the
// first `count` of them (most_likely_error takes taint and n).
std::vector<Value> sampleRow(const Value& x, std::size_t rows, std::size_t count) {
    Value taint = x;
    if (x.kind == ValueKind::Real) taint = Value::ofReal(x.real / 200.0 - 0.2);
    if (x.kind == ValueKind::Integer) taint = Value::ofInteger(x.integer % 3 - 1);
    std::vector<Value> row = {taint, Value::ofInteger(static_cast<std::int64_t>(2 * rows)), Value::ofReal(0.95)};
    row.resize(count);
    return row;
}

// Rows (x) or (x, test) for an aggregate's first overload. The sequence
// tests count integers: they get each amount rounded to one.
std::vector<std::vector<Value>> rowsFor(const FunctionEntry& entry, const std::vector<Value>& xs) {
    std::vector<std::vector<Value>> rows;
    for (Value x : xs) {
        if (entry.family == "sampling") {
            rows.push_back(sampleRow(x, xs.size(), entry.overloads.front().size()));
            continue;
        }
        if (entry.family == "sequences" && x.kind == ValueKind::Real) x = Value::ofInteger(std::llround(x.real));
        rows.push_back(entry.overloads.front().size() == 2 ? std::vector<Value>{x, Value::ofText("F2")}
                                                           : std::vector<Value>{x});
    }
    return rows;
}

// What an aggregate reports for a group without rows, as its SQL form does:
// the classic descriptive and digit-test functions word a message as the
// group's value; every other aggregate gives NULL.
std::string emptyGroupValue(std::string_view name) {
    static const std::map<std::string_view, std::string> kMessages = {
        {"sigma", "sigma requires at least 2 rows"},
        {"variance", "variance requires at least 2 rows"},
        {"dispersion", "dispersion requires at least 1 row"},
        {"rsmax", "N/A"},
        {"rsmin", "N/A"},
        {"benfordf1", "N/A 0"},
        {"dbg", "N/A 0"},
    };
    const auto found = kMessages.find(name);
    return found == kMessages.end() ? "NULL" : found->second;
}

TEST(Catalogue, RecordsMergedFromPartsReportWhatOneRecordOfAllRowsReports) {
    const std::vector<Value> xs = amounts(5000);
    for (const FunctionEntry& entry : functionCatalogue()) {
        if (entry.kind != Kind::Aggregate) continue;
        const AggregateRoutines& routines = *entry.aggregate;
        const auto rows = rowsFor(entry, xs);
        Record whole(routines);
        for (const auto& row : rows) ASSERT_FALSE(routines.add(whole.data(), row)) << entry.name;
        const std::string expected = describe(routines.result(whole.data()));
        ASSERT_NE(expected, "NULL") << entry.name;

        for (const std::size_t parts : {2u, 3u, 7u}) {
            Record merged(routines);
            for (std::size_t p = 0; p < parts; ++p) {
                Record part(routines);
                for (std::size_t k = p; k < rows.size(); k += parts) ASSERT_FALSE(routines.add(part.data(), rows[k]));
                ASSERT_FALSE(routines.merge(merged.data(), part.data())) << entry.name;
            }
            EXPECT_EQ(describe(routines.result(merged.data())), expected) << entry.name << " in " << parts << " parts";
        }
        Record empty(routines);
        EXPECT_EQ(describe(routines.result(empty.data())), emptyGroupValue(entry.name)) << entry.name;
        ASSERT_FALSE(routines.merge(whole.data(), empty.data()));
        EXPECT_EQ(describe(routines.result(whole.data())), expected) << entry.name << " after merging an empty record";
    }
}

// The texts an engine may write as NULL (too few rows) are exactly the
// values of groups of no row or one row that are texts, never the value of
// a group with rows enough (but rsmin's N/A for a smallest value of 0: no
// ratio to compute either), never another function's text, never an error.
TEST(Catalogue, TooFewRowsMarksTheTextsOfTooSmallGroupsOnly) {
    const std::vector<Value> xs = amounts(5000);
    std::set<std::string_view> marked;
    for (const FunctionEntry& entry : functionCatalogue()) {
        if (entry.kind != Kind::Aggregate) continue;
        const AggregateRoutines& routines = *entry.aggregate;
        const auto rows = rowsFor(entry, xs);
        Record none(routines);
        Record one(routines);
        ASSERT_FALSE(routines.add(one.data(), rows.front())) << entry.name;
        for (Record* small : {&none, &one}) {
            const Outcome value = routines.result(small->data());
            if (value.kind != ValueKind::Text || value.error) continue;
            if (entry.result != ResultType::Text) {
                EXPECT_TRUE(meansTooFewRows(entry, value.text)) << entry.name << ": " << value.text;
                marked.insert(entry.name);
            }
        }
        Record whole(routines);
        for (const auto& row : rows) ASSERT_FALSE(routines.add(whole.data(), row)) << entry.name;
        const Outcome value = routines.result(whole.data());
        if (value.kind == ValueKind::Text) {
            EXPECT_EQ(meansTooFewRows(entry, value.text), entry.name == "rsmin") << entry.name << ": " << value.text;
        }
        EXPECT_FALSE(meansTooFewRows(entry, "")) << entry.name;
    }
    EXPECT_EQ(marked, (std::set<std::string_view>{"sigma", "variance", "dispersion", "rsmax", "rsmin", "benfordf1",
                                                  "dbg"}));
    EXPECT_FALSE(meansTooFewRows(*findFunction("rsmax"), "sigma requires at least 2 rows"));
    EXPECT_FALSE(meansTooFewRows(*findFunction("sigma"), "N/A"));
    EXPECT_FALSE(meansTooFewRows(*findFunction("benfordf1"), "N/A 2"));
    EXPECT_FALSE(meansTooFewRows(*findFunction("stringer_bound"), "correction must be 'none', 'meikle', 'lta' or 'pvz'"));
    EXPECT_FALSE(meansTooFewRows(*findFunction("digit_group"), "N/A"));
}

TEST(Catalogue, DigitRecordsForgetRemovedRowsExactly) {
    const std::vector<Value> xs = amounts(3000);
    for (const char* name : {"benford_mad", "benford_test", "benford_table", "benford_chi2"}) {
        const FunctionEntry& entry = *findFunction(name);
        const AggregateRoutines& routines = *entry.aggregate;
        const auto rows = rowsFor(entry, xs);
        Record kept(routines), churned(routines);
        for (std::size_t k = 0; k < rows.size(); ++k) {
            if (k % 3 != 0) {
                ASSERT_FALSE(routines.add(kept.data(), rows[k]));
            }
            ASSERT_FALSE(routines.add(churned.data(), rows[k]));
        }
        for (std::size_t k = 0; k < rows.size(); k += 3) ASSERT_FALSE(routines.remove(churned.data(), rows[k]));
        EXPECT_EQ(describe(routines.result(churned.data())), describe(routines.result(kept.data()))) << name;
    }
}

TEST(Catalogue, ARecordRefusesRowsOfAnotherTestAndRecordsOfAnotherTest) {
    const AggregateRoutines& routines = *findFunction("benford_mad")->aggregate;
    Record f1(routines), f2(routines);
    const std::vector<Value> f1Row = {Value::ofReal(12.5), Value::ofText("f1")};
    const std::vector<Value> f2Row = {Value::ofReal(12.5), Value::ofText("F2")};
    const std::vector<Value> badRow = {Value::ofReal(12.5), Value::ofInteger(1)};
    ASSERT_FALSE(routines.add(f1.data(), f1Row));
    ASSERT_FALSE(routines.add(f2.data(), f2Row));
    EXPECT_EQ(routines.add(f1.data(), f2Row), Status("the test must be the same in every row"));
    EXPECT_EQ(routines.merge(f1.data(), f2.data()), Status("the test must be the same in every row"));
    EXPECT_EQ(routines.add(f1.data(), badRow), Status("the test must be one of 'F1', 'SD', 'F2', 'F3', 'L2', 'C2'"));
}

}  // namespace
}  // namespace ledgrix::catalogue
