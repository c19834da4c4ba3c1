// Aggregates fed a vector of number rows in one call (addNumbers) against
// the same rows added one by one (add): for every catalogue aggregate that
// has the vector form, with REAL and INTEGER columns, NULL rows, one record
// for all rows and a record per group, the same results bit for bit.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "catalogue/catalogue.h"

namespace ledgrix::catalogue {
namespace {

// A record of an entry's routines in memory of its own.
class Record {
public:
    explicit Record(const AggregateRoutines& routines)
        : routines_(routines), memory_(new std::max_align_t[routines.recordSize / sizeof(std::max_align_t) + 1]) {
        routines_.init(memory_.get());
    }
    ~Record() { routines_.destroy(memory_.get()); }
    Record(const Record&) = delete;
    Record& operator=(const Record&) = delete;
    void* get() { return memory_.get(); }
    std::string result() const {
        const Outcome outcome = routines_.result(memory_.get());
        if (outcome.error) return "error " + *outcome.error;
        switch (outcome.kind) {
            case ValueKind::Null: return "NULL";
            case ValueKind::Integer: return std::to_string(outcome.integer);
            case ValueKind::Real: return "real " + std::to_string(std::bit_cast<std::uint64_t>(outcome.real));
            case ValueKind::Text: return "text " + outcome.text;
        }
        return "?";
    }

private:
    const AggregateRoutines& routines_;
    std::unique_ptr<std::max_align_t[]> memory_;
};

// One column of a vector: values of one kind, some rows NULL.
struct Column {
    std::vector<double> reals;
    std::vector<std::int64_t> integers;
    std::vector<std::uint64_t> validity;
    bool real;
    NumberColumn view() const {
        NumberColumn column;
        if (real) {
            column.reals = reals.data();
        } else {
            column.integers = integers.data();
        }
        column.validity = validity.empty() ? nullptr : validity.data();
        return column;
    }
    Value at(std::size_t r) const {
        if (!validity.empty() && ((validity[r / 64] >> (r % 64)) & 1) == 0) return Value::null();
        return real ? Value::ofReal(reals[r]) : Value::ofInteger(integers[r]);
    }
};

// Amounts, small and large integers, far magnitudes now and then, and a
// value beyond the sums' range.
Column makeColumn(std::mt19937_64& random, std::size_t rows, bool real, bool withNulls) {
    Column column;
    column.real = real;
    for (std::size_t r = 0; r < rows; ++r) {
        const std::uint64_t draw = random();
        if (real) {
            double v = std::round(std::exp(5.0 + 2.0 * std::normal_distribution<double>()(random)) * 100.0) / 100.0;
            if (draw % 97 == 0) v = std::ldexp(1.0 + static_cast<double>(draw % 1000), -900);
            if (draw % 211 == 0) v = 1e300;
            if (draw % 5 == 0) v = -v;
            column.reals.push_back(v);
        } else {
            std::int64_t k = static_cast<std::int64_t>(draw % 2000001) - 1000000;
            if (draw % 89 == 0) k = static_cast<std::int64_t>(draw >> 3);
            column.integers.push_back(k);
        }
    }
    if (withNulls) {
        column.validity.assign((rows + 63) / 64, ~std::uint64_t{0});
        for (std::size_t r = 0; r < rows; ++r) {
            if (random() % 9 == 0) column.validity[r / 64] &= ~(std::uint64_t{1} << (r % 64));
        }
    }
    return column;
}

TEST(NumberRows, EveryVectorFormGivesTheRowByRowResults) {
    int covered = 0;
    for (const FunctionEntry& entry : functionCatalogue()) {
        if (entry.kind != Kind::Aggregate || entry.aggregate->addNumbers == nullptr) continue;
        ++covered;
        const AggregateRoutines& routines = *entry.aggregate;
        for (const std::string_view overload : entry.overloads) {
            if (overload.find('T') != std::string_view::npos) continue;  // the vector form takes numbers only
            std::mt19937_64 random(17);
            for (int trial = 0; trial < 8; ++trial) {
                const std::size_t rows = 1 + random() % 3000;
                const bool withNulls = trial % 2 == 1;
                std::vector<Column> columns;
                for (const char letter : overload) {
                    const bool real = letter == 'R' || (letter == 'N' && random() % 2 == 0);
                    columns.push_back(makeColumn(random, rows, real, withNulls));
                }
                std::vector<NumberColumn> views;
                for (const Column& column : columns) views.push_back(column.view());
                SCOPED_TRACE(std::string(entry.name) + "(" + std::string(overload) + ") trial " +
                             std::to_string(trial));

                // One record for every row, and a record per group of rows.
                constexpr std::size_t kGroups = 7;
                Record whole(routines), wholeByRow(routines);
                std::vector<std::unique_ptr<Record>> groups, groupsByRow;
                for (std::size_t g = 0; g < kGroups; ++g) {
                    groups.push_back(std::make_unique<Record>(routines));
                    groupsByRow.push_back(std::make_unique<Record>(routines));
                }
                std::vector<void*> rowRecords;
                std::vector<Value> row(overload.size());
                for (std::size_t r = 0; r < rows; ++r) {
                    const std::size_t g = random() % kGroups;
                    rowRecords.push_back(groups[g]->get());
                    for (std::size_t k = 0; k < overload.size(); ++k) row[k] = columns[k].at(r);
                    ASSERT_FALSE(routines.add(wholeByRow.get(), row));
                    ASSERT_FALSE(routines.add(groupsByRow[g]->get(), row));
                }
                void* one = whole.get();
                ASSERT_FALSE(routines.addNumbers(&one, 1, views.data(), rows));
                ASSERT_FALSE(routines.addNumbers(rowRecords.data(), rows, views.data(), rows));
                EXPECT_EQ(whole.result(), wholeByRow.result());
                for (std::size_t g = 0; g < kGroups; ++g) EXPECT_EQ(groups[g]->result(), groupsByRow[g]->result()) << g;
            }
        }
    }
    EXPECT_GT(covered, 0);
}

}  // namespace
}  // namespace ledgrix::catalogue
