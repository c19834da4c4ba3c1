// Portable partial states without an engine (catalogue/state_bytes.h): a
// record written and read back reports and merges as the original; equal
// records give equal bytes whatever order their rows came in; and every
// truncation, every changed header byte, padding, another function's state,
// a newer version and random bodies are errors naming the function, never
// a crash.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "catalogue/catalogue.h"
#include "catalogue/state_bytes.h"

namespace ledgrix {
namespace {

using catalogue::FunctionEntry;
using catalogue::Outcome;
using catalogue::Value;

// A record of an entry, ended with the object.
class Record {
public:
    explicit Record(const FunctionEntry& entry)
        : entry_(entry), memory_(new std::uint64_t[entry.aggregate->recordSize / 8 + 2]) {
        entry_.aggregate->init(memory_.get());
    }
    ~Record() { entry_.aggregate->destroy(memory_.get()); }
    void* get() { return memory_.get(); }
    void add(std::vector<Value> row) { ASSERT_FALSE(entry_.aggregate->add(get(), row)); }
    Outcome result() { return entry_.aggregate->result(get()); }
    std::string bytes() { return catalogue::writeState(entry_, get()); }

private:
    const FunctionEntry& entry_;
    std::unique_ptr<std::uint64_t[]> memory_;
};

std::span<const std::uint8_t> spanOf(const std::string& bytes) {
    return {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()};
}

bool sameOutcome(const Outcome& a, const Outcome& b) {
    return a.kind == b.kind && a.integer == b.integer && std::memcmp(&a.real, &b.real, sizeof a.real) == 0 &&
           a.text == b.text && a.error == b.error;
}

// Rows of (x) or (x, test) or (y, x) for an entry, from one generator.
std::vector<std::vector<Value>> rowsFor(const FunctionEntry& entry, int count, std::uint32_t seed) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> amount(-5e6, 5e6);
    std::vector<std::vector<Value>> rows;
    for (int k = 0; k < count; ++k) {
        const double x = k % 17 == 0 ? static_cast<double>(k) : amount(random);
        const Value value = k % 5 == 0 ? Value::ofInteger(static_cast<std::int64_t>(x)) : Value::ofReal(x);
        const std::string_view family = entry.family;
        if (family == "digits") {
            rows.push_back({value, Value::ofText("F2")});
        } else if (family == "regression") {
            rows.push_back({Value::ofReal(amount(random)), value});
        } else {
            rows.push_back({value});
        }
    }
    return rows;
}

std::vector<const FunctionEntry*> portableEntries() {
    std::vector<const FunctionEntry*> entries;
    for (const FunctionEntry& entry : catalogue::functionCatalogue()) {
        if (entry.kind == catalogue::Kind::Aggregate && catalogue::stateBytesOf(entry) != nullptr) entries.push_back(&entry);
    }
    return entries;
}

TEST(StateBytes, TheDigitSpreadAndRegressionAggregatesHavePortableStates) {
    std::vector<std::string_view> names;
    for (const FunctionEntry* entry : portableEntries()) names.push_back(entry->name);
    EXPECT_EQ(names, (std::vector<std::string_view>{"benford_mad", "benford_conformity", "benford_chi2", "benford_p",
                                                    "benford_ks", "benford_test", "benford_table", "sigma",
                                                    "variance", "dispersion", "slope", "intercept", "corrcoeff"}));
}

// Read back, a state reports as its record; states of two halves merge into
// the record of all rows; and the bytes do not depend on the order of rows.
TEST(StateBytes, StatesReadBackReportAndMergeAsTheirRecords) {
    for (const FunctionEntry* entry : portableEntries()) {
        const auto rows = rowsFor(*entry, 3000, 7);
        Record whole(*entry), first(*entry), second(*entry), backwards(*entry);
        for (std::size_t k = 0; k < rows.size(); ++k) {
            whole.add(rows[k]);
            (k < 1000 ? first : second).add(rows[k]);
            backwards.add(rows[rows.size() - 1 - k]);
        }
        Record readBack(*entry);
        const std::string bytes = whole.bytes();
        ASSERT_FALSE(catalogue::readState(*entry, readBack.get(), spanOf(bytes))) << entry->name;
        EXPECT_TRUE(sameOutcome(readBack.result(), whole.result())) << entry->name;
        EXPECT_EQ(readBack.bytes(), bytes) << entry->name;

        Record merged(*entry), secondRead(*entry);
        ASSERT_FALSE(catalogue::readState(*entry, merged.get(), spanOf(first.bytes())));
        ASSERT_FALSE(catalogue::readState(*entry, secondRead.get(), spanOf(second.bytes())));
        ASSERT_FALSE(entry->aggregate->merge(merged.get(), secondRead.get()));
        if (entry->family != "digits") {
            // Exact sums: any order of rows and merges gives the same bytes.
            EXPECT_EQ(merged.bytes(), bytes) << entry->name;
            EXPECT_EQ(backwards.bytes(), bytes) << entry->name;
        }
        EXPECT_TRUE(sameOutcome(merged.result(), whole.result())) << entry->name;
    }
}

TEST(StateBytes, AnEmptyRecordIsAStateThatMergesAsNothing) {
    for (const FunctionEntry* entry : portableEntries()) {
        Record empty(*entry), some(*entry), read(*entry);
        for (const auto& row : rowsFor(*entry, 50, 3)) some.add(row);
        ASSERT_FALSE(catalogue::readState(*entry, read.get(), spanOf(empty.bytes())));
        ASSERT_FALSE(entry->aggregate->merge(read.get(), some.get()));
        EXPECT_EQ(read.bytes(), some.bytes()) << entry->name;
    }
}

TEST(StateBytes, DamagedStatesAreErrorsNamingTheFunction) {
    const FunctionEntry& sigma = *catalogue::findFunction("sigma");
    const FunctionEntry& mad = *catalogue::findFunction("benford_mad");
    for (const FunctionEntry* entry : {&sigma, &mad}) {
        Record record(*entry);
        for (const auto& row : rowsFor(*entry, 200, 11)) record.add(row);
        const std::string bytes = record.bytes();
        const std::string prefix = entry == &sigma ? "sigma: " : "benford_mad(): ";
        auto errorOf = [&](const std::string& state) {
            Record target(*entry);
            return catalogue::readState(*entry, target.get(), spanOf(state));
        };
        for (std::size_t length = 0; length < bytes.size(); ++length) {
            const auto error = errorOf(bytes.substr(0, length));
            ASSERT_TRUE(error) << entry->name << " cut to " << length;
            EXPECT_TRUE(error->starts_with(prefix)) << *error;
        }
        const std::size_t header = 4 + 1 + 1 + entry->name.size() + 4;
        for (std::size_t at = 0; at < header; ++at) {
            for (const int flip : {0x01, 0x80}) {
                std::string damaged = bytes;
                damaged[at] = static_cast<char>(damaged[at] ^ flip);
                const auto error = errorOf(damaged);
                ASSERT_TRUE(error) << entry->name << " byte " << at << " ^ " << flip;
                EXPECT_TRUE(error->starts_with(prefix)) << *error;
            }
        }
        EXPECT_TRUE(errorOf(bytes + std::string(1, '\0')));
        std::string newer = bytes;
        newer[4] = 2;
        EXPECT_NE(errorOf(newer).value_or("").find("format version 2, newer"), std::string::npos);
    }
    Record spread(sigma);
    const auto foreign = catalogue::readState(mad, spread.get(), spanOf(spread.bytes()));
    EXPECT_EQ(foreign.value_or(""), "benford_mad(): the state is one of sigma, not of benford_mad");
}

// Bodies of random bytes behind a valid header are refused or read into a
// record that reports without a crash (the sanitized build checks).
TEST(StateBytes, RandomBodiesNeverCrash) {
    std::mt19937 random(2024);
    for (const FunctionEntry* entry : portableEntries()) {
        Record record(*entry);
        for (const auto& row : rowsFor(*entry, 40, 5)) record.add(row);
        const std::string bytes = record.bytes();
        const std::size_t header = 4 + 1 + 1 + entry->name.size() + 4;
        for (int round = 0; round < 300; ++round) {
            std::string damaged = bytes;
            const int changes = 1 + static_cast<int>(random() % 4);
            for (int k = 0; k < changes; ++k) {
                const std::size_t at = header + random() % (bytes.size() - header);
                damaged[at] = static_cast<char>(random());
            }
            Record target(*entry);
            if (!catalogue::readState(*entry, target.get(), spanOf(damaged))) (void)target.result();
        }
    }
}

}  // namespace
}  // namespace ledgrix
