// The digit-analysis suite as engine-free routines for the catalogue:
// digit_group and benford_share as scalar routines, and the records behind
// benford_mad, benford_conformity, benford_chi2, benford_p, benford_ks,
// benford_test, benford_table, mantissa_arc and distortion_factor.
//
// The rules are those of sqlfuncs/digit_analysis.h and mantissa_tests.h;
// the arithmetic is digit_groups.h's, digit_statistics.h's and
// mantissa_records.h's. Here the engine's value has already become a
// catalogue Value: a number is an INTEGER or REAL Value, and any other
// Value is not counted (or, for a test or group argument, refused with the
// SQL form's message).
#pragma once

#include <array>
#include <optional>
#include <span>
#include <vector>

#include "catalogue/value.h"
#include "core/digits/mantissa_records.h"
#include "core/digits/digit_groups.h"

namespace ledgrix::digits {

using catalogue::Arguments;
using catalogue::Outcome;
using catalogue::Status;

// x as a number of digit_groups.h; empty for NULL and TEXT.
std::optional<NumericValue> numberOf(const catalogue::Value& x);

// digit_group(x, test) and benford_share(group, test).
Outcome digitGroupRoutine(Arguments row);
Outcome benfordShareRoutine(Arguments row);

// The record the benford_* aggregates share: the test of the group's first
// row and a tally per digit group. Rows are (x, test).
class DigitRecord {
public:
    Status add(Arguments row) { return tally(row, +1); }
    Status remove(Arguments row) { return tally(row, -1); }
    Status merge(const DigitRecord& other);

    // No row has set the test yet.
    bool empty() const { return !test_; }
    DigitTest test() const { return *test_; }
    std::span<const DigitTally> tallies() const;
    std::int64_t count() const;

private:
    Status tally(Arguments row, int sign);
    std::span<DigitTally> tallies();

    // The tallies of F1 and SD sit in the record itself, so an engine that
    // makes many records (window segments) allocates nothing for them; the
    // other tests keep theirs on the heap.
    static constexpr std::size_t kInlineGroups = 10;
    std::optional<DigitTest> test_;
    std::array<char, 2> name_{};  // the test's text in the row that set it
    std::array<DigitTally, kInlineGroups> inline_{};
    std::vector<DigitTally> heap_;

    // Portable bytes of the record (digit_record_bytes.h).
    friend struct DigitRecordBytes;
};

Outcome benfordMadReport(const DigitRecord& record);
Outcome benfordConformityReport(const DigitRecord& record);
Outcome benfordChi2Report(const DigitRecord& record);
Outcome benfordPReport(const DigitRecord& record);
Outcome benfordKsReport(const DigitRecord& record);
Outcome benfordTestReport(const DigitRecord& record);
Outcome benfordTableReport(const DigitRecord& record);

// mantissa_arc(x) and distortion_factor(x).
struct MantissaArcRecord {
    MantissaRecord record{};
    Status add(Arguments row);
    Status remove(Arguments row);
    Status merge(const MantissaArcRecord& other);
};
Outcome mantissaArcReport(const MantissaArcRecord& record);

struct DistortionFactorRecord {
    DistortionRecord record{};
    Status add(Arguments row);
    Status remove(Arguments row);
    Status merge(const DistortionFactorRecord& other);
};
Outcome distortionFactorReport(const DistortionFactorRecord& record);

}  // namespace ledgrix::digits
