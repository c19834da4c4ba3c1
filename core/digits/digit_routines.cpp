/*
 * Implements the SQL-facing digit routines on top of digit_groups and digit_statistics. Scalar
 * routines convert arguments through numberOf and answer per row. DigitRecord fixes its test from
 * the first row naming one, tallies rows into inline or heap groups, merges with other records and
 * feeds the report functions. The mantissa and distortion records forward added, removed and
 * merged rows to their own tallies, and reports turn an empty record or a NaN figure into NULL.
 */
#include "core/digits/digit_routines.h"

#include <cmath>

#include "core/digits/digit_reports.h"
#include "core/digits/chi_squared_tail.h"
#include "core/digits/digit_statistics.h"
#include "core/common/row_count.h"

namespace ledgrix::digits {
namespace {

using catalogue::Value;
using catalogue::ValueKind;

constexpr const char* kUnknownTest = "the test must be one of 'F1', 'SD', 'F2', 'F3', 'L2', 'C2'";
constexpr const char* kMixedTests = "the test must be the same in every row";

// Only TEXT can name a test; an INTEGER or NULL test argument is rejected like an unknown name.
std::optional<DigitTest> testOf(const Value& test) {
    if (test.kind != ValueKind::Text) return std::nullopt;
    return digitTestNamed(test.text);
}

// A REAL outcome, NULL for NaN.
Outcome numberOutcome(double v) { return std::isnan(v) ? Outcome::null() : Outcome::ofReal(v); }

template <typename Figure>
Outcome reportFigure(const DigitRecord& record, Figure figure) {
    // A record that never saw a test has no tallies, so it reports NULL before figure runs.
    if (record.empty()) return Outcome::null();
    return numberOutcome(figure(record.test(), record.tallies()));
}

}  // namespace

std::optional<NumericValue> numberOf(const Value& x) {
    // TEXT, BLOB and NULL are not numbers; callers treat them as not counted.
    switch (x.kind) {
        case ValueKind::Integer: return NumericValue::ofInteger(x.integer);
        case ValueKind::Real: return NumericValue::ofReal(x.real);
        default: return std::nullopt;
    }
}

Outcome digitGroupRoutine(Arguments row) {
    const auto test = testOf(row[1]);
    // The test is checked first, so an unknown test fails even on a row whose number is NULL.
    if (!test) return Outcome::failure(kUnknownTest);
    const auto x = numberOf(row[0]);
    const int digits = x ? digitGroup(*test, *x) : -1;
    return digits < 0 ? Outcome::null() : Outcome::ofInteger(digits);
}

Outcome benfordShareRoutine(Arguments row) {
    const auto test = testOf(row[1]);
    if (!test) return Outcome::failure(kUnknownTest);
    if (row[0].isNull()) return Outcome::null();
    const auto group = numberOf(row[0]);
    if (!group) return Outcome::failure("the digit group must be a number");
    // A group is a whole number among the test's groups; anything else has
    // no share.
    const double digits = group->isInteger ? static_cast<double>(group->integer) : group->real;
    const int first = firstGroupDigits(*test);
    // The check runs on the double before the int cast, so the cast is always in range: under F1,
    // 3.0 gives a share, while 3.5 and 10 give NULL.
    if (digits != std::floor(digits) || digits < first || digits >= first + groupCount(*test)) {
        return Outcome::null();
    }
    return Outcome::ofReal(benfordShare(*test, static_cast<int>(digits)));
}

Status DigitRecord::tally(Arguments row, int sign) {
    const Value& testValue = row[1];
    // Most rows name the test with the very text of the first row: two bytes
    // compared; any other text is checked in full.
    const bool sameText = test_ && testValue.kind == ValueKind::Text && testValue.text.size() == 2 &&
                          testValue.text[0] == name_[0] && testValue.text[1] == name_[1];
    if (!sameText) {
        const auto test = testOf(testValue);
        if (!test) return kUnknownTest;
        if (!test_) {
            test_ = *test;
            // testOf accepted the text, which has exactly two characters, so both indexes exist.
            name_ = {testValue.text[0], testValue.text[1]};
            const auto groups = static_cast<std::size_t>(groupCount(*test));
            // The test is fixed even when this row's number is NULL, so every later row must name
            // the same test.
            if (groups > kInlineGroups) heap_.assign(groups, DigitTally{});
        } else if (*test_ != *test) {
            return kMixedTests;
        }
    }
    // Values with no group, such as zero, NaN, infinities or L2 values below 10, are passed over,
    // and the row is still accepted.
    if (const auto x = numberOf(row[0])) tallyValue(*test_, tallies().data(), *x, sign);
    return catalogue::kAccepted;
}

std::span<DigitTally> DigitRecord::tallies() {
    const auto groups = static_cast<std::size_t>(groupCount(*test_));
    // test_ must be set, since groupCount reads it; the span covers exactly that many groups, from
    // heap_ or from the front of inline_.
    return groups > kInlineGroups ? std::span<DigitTally>(heap_) : std::span<DigitTally>(inline_.data(), groups);
}

std::span<const DigitTally> DigitRecord::tallies() const {
    const auto groups = static_cast<std::size_t>(groupCount(*test_));
    return groups > kInlineGroups ? std::span<const DigitTally>(heap_)
                                  : std::span<const DigitTally>(inline_.data(), groups);
}

Status DigitRecord::merge(const DigitRecord& other) {
    if (other.empty()) return catalogue::kAccepted;
    if (empty()) {
        *this = other;
        return catalogue::kAccepted;
    }
    if (*test_ != other.test()) return kMixedTests;
    mergeTallies(tallies(), other.tallies());
    return catalogue::kAccepted;
}

std::int64_t DigitRecord::count() const {
    std::int64_t n = 0;
    for (const DigitTally& tally : tallies()) addRowCount(n, tally.count);
    return n;
}

Outcome benfordMadReport(const DigitRecord& record) { return reportFigure(record, digitMad); }
Outcome benfordChi2Report(const DigitRecord& record) { return reportFigure(record, digitChiSquared); }
Outcome benfordKsReport(const DigitRecord& record) { return reportFigure(record, digitKs); }

Outcome benfordPReport(const DigitRecord& record) {
    return reportFigure(record, [](DigitTest test, std::span<const DigitTally> tallies) {
        // The p-value is the upper tail with groups - 1 degrees of freedom, 8 for F1.
        return chiSquaredUpperTail(digitChiSquared(test, tallies), degreesOfFreedom(test));
    });
}

Outcome benfordConformityReport(const DigitRecord& record) {
    if (record.empty()) return Outcome::null();
    const auto limits = conformityLimits(record.test());
    const double mad = digitMad(record.test(), record.tallies());
    // L2 and C2 have no limits and report NULL, as does a MAD that comes out NaN.
    if (!limits || std::isnan(mad)) return Outcome::null();
    return Outcome::ofText(conformityClass(*limits, mad));
}

Outcome benfordTestReport(const DigitRecord& record) {
    // A record whose test is set but whose rows all had no group counts 0 and reports NULL.
    if (record.empty() || record.count() == 0) return Outcome::null();
    return Outcome::ofText(digitSummaryJson(summarizeDigits(record.test(), record.tallies())));
}

Outcome benfordTableReport(const DigitRecord& record) {
    if (record.empty() || record.count() == 0) return Outcome::null();
    return Outcome::ofText(digitTableJson(record.test(), record.tallies()));
}

Status MantissaArcRecord::add(Arguments row) {
    if (const auto x = numberOf(row[0])) tallyMantissa(record, *x, +1);
    return catalogue::kAccepted;
}

Status MantissaArcRecord::remove(Arguments row) {
    if (const auto x = numberOf(row[0])) tallyMantissa(record, *x, -1);
    return catalogue::kAccepted;
}

Status MantissaArcRecord::merge(const MantissaArcRecord& other) {
    mergeMantissas(record, other.record);
    return catalogue::kAccepted;
}

Outcome mantissaArcReport(const MantissaArcRecord& record) {
    // n of 0 or less reports NULL instead of a summary.
    if (record.record.n <= 0) return Outcome::null();
    return Outcome::ofText(mantissaSummaryJson(summarizeMantissas(record.record)));
}

Status DistortionFactorRecord::add(Arguments row) {
    if (const auto x = numberOf(row[0])) tallyDistortion(record, *x, +1);
    return catalogue::kAccepted;
}

Status DistortionFactorRecord::remove(Arguments row) {
    if (const auto x = numberOf(row[0])) tallyDistortion(record, *x, -1);
    return catalogue::kAccepted;
}

Status DistortionFactorRecord::merge(const DistortionFactorRecord& other) {
    mergeDistortions(record, other.record);
    return catalogue::kAccepted;
}

Outcome distortionFactorReport(const DistortionFactorRecord& record) {
    // NaN from distortionFactor becomes NULL; any other value is reported as a REAL.
    return numberOutcome(distortionFactor(record.record));
}

}  // namespace ledgrix::digits
