#include "sqlfuncs/digit_analysis.h"

#include <cmath>
#include <span>
#include <string>

#include "core/digits/digit_reports.h"
#include "core/digits/chi_squared_tail.h"
#include "core/digits/digit_statistics.h"
#include "core/digits/leading_digits.h"

namespace ledgrix {
namespace {

// The aggregate context: this header, then groupCount(test) tallies.
struct DigitRecordHeader {
    DigitTest test;  // 0 until the first row
    char name[4];    // the test argument's text in the first row
};
static_assert(sizeof(DigitRecordHeader) % alignof(DigitTally) == 0);

DigitTally* talliesOf(DigitRecordHeader* header) { return reinterpret_cast<DigitTally*>(header + 1); }

std::span<DigitTally> tallySpan(DigitRecordHeader* header) {
    return {talliesOf(header), static_cast<std::size_t>(groupCount(header->test))};
}

void reportError(sqlite3_context* context, const std::string& what) {
    const std::string message = std::string(nativeFunctionName(context)) + "(): " + what;
    sqlite3_result_error(context, message.c_str(), -1);
}

// The test argument by point 2; empty after reporting the error.
std::optional<DigitTest> testArgument(sqlite3_context* context, sqlite3_value* value) {
    if (sqlite3_value_type(value) == SQLITE_TEXT) {
        const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(value));
        const auto test = digitTestNamed({text, static_cast<std::size_t>(sqlite3_value_bytes(value))});
        if (test) return test;
    }
    reportError(context, "the test must be one of 'F1', 'SD', 'F2', 'F3', 'L2', 'C2'");
    return std::nullopt;
}

// The record for a row whose test argument is not the text the record was
// set up with (or the first row): checks the test by point 2, sets the
// record up on the first row; null after reporting an error.
DigitRecordHeader* recordForTest(sqlite3_context* context, sqlite3_value* testValue, DigitRecordHeader* header) {
    const auto test = testArgument(context, testValue);
    if (!test) return nullptr;
    if (header == nullptr) {
        const std::size_t bytes = sizeof(DigitRecordHeader) + groupCount(*test) * sizeof(DigitTally);
        header = static_cast<DigitRecordHeader*>(sqlite3_aggregate_context(context, static_cast<int>(bytes)));
        if (header == nullptr) {
            sqlite3_result_error_nomem(context);
            return nullptr;
        }
    }
    if (static_cast<int>(header->test) == 0) {
        header->test = *test;
        const auto* text = sqlite3_value_text(testValue);
        header->name[0] = static_cast<char>(text[0]);
        header->name[1] = static_cast<char>(text[1]);
    } else if (header->test != *test) {
        reportError(context, "the test must be the same in every row");
        return nullptr;
    }
    return header;
}

// groupIndex of a REAL under a test known at compile time: the common case,
// without the dispatch on the test and the value's type per row.
template <DigitTest Test>
int realGroupIndex(double v) {
    if constexpr (Test == DigitTest::L2 || Test == DigitTest::C2) {
        return groupIndex(Test, NumericValue::ofReal(v));
    } else {
        if constexpr (Test == DigitTest::F3) {
            const int digits = firstThreeDigitsOfReal(v);
            return digits < 0 ? -1 : digits - 100;
        } else {
            const int digits = firstTwoDigitsOfReal(v);
            if (digits < 0) return -1;
            if constexpr (Test == DigitTest::F1) return digits / 10 - 1;
            if constexpr (Test == DigitTest::SD) return digits % 10;
            if constexpr (Test == DigitTest::F2) return digits - 10;
        }
    }
}

int realGroupIndex(DigitTest test, double v) {
    switch (test) {
        case DigitTest::F1: return realGroupIndex<DigitTest::F1>(v);
        case DigitTest::SD: return realGroupIndex<DigitTest::SD>(v);
        case DigitTest::F2: return realGroupIndex<DigitTest::F2>(v);
        case DigitTest::F3: return realGroupIndex<DigitTest::F3>(v);
        case DigitTest::L2: return realGroupIndex<DigitTest::L2>(v);
        case DigitTest::C2: return realGroupIndex<DigitTest::C2>(v);
    }
    return -1;
}

// tallyValue for a REAL.
template <int Sign, DigitTest Test>
void tallyReal(DigitTally* tallies, double v) {
    const int index = realGroupIndex<Test>(v);
    if (index < 0) return;
    DigitTally& tally = tallies[index];
    tally.count += Sign;
    tally.magnitudes.add(Sign * std::fabs(v));
    if (Sign < 0 && tally.count == 0) tally.magnitudes = CompensatedSum{};
}

template <int Sign>
void tallyReal(DigitTest test, DigitTally* tallies, double v) {
    switch (test) {
        case DigitTest::F1: return tallyReal<Sign, DigitTest::F1>(tallies, v);
        case DigitTest::SD: return tallyReal<Sign, DigitTest::SD>(tallies, v);
        case DigitTest::F2: return tallyReal<Sign, DigitTest::F2>(tallies, v);
        case DigitTest::F3: return tallyReal<Sign, DigitTest::F3>(tallies, v);
        case DigitTest::L2: return tallyReal<Sign, DigitTest::L2>(tallies, v);
        case DigitTest::C2: return tallyReal<Sign, DigitTest::C2>(tallies, v);
    }
}

// Every test, for the scalar functions' cache of a constant test argument.
constexpr DigitTest kDigitTests[] = {DigitTest::F1, DigitTest::SD, DigitTest::F2,
                                     DigitTest::F3, DigitTest::L2, DigitTest::C2};

// testArgument for a scalar function, read once while the argument is a
// constant of the statement (SQLite keeps the auxiliary data that long).
std::optional<DigitTest> constantTestArgument(sqlite3_context* context, sqlite3_value* value) {
    if (const auto* cached = static_cast<const DigitTest*>(sqlite3_get_auxdata(context, 1))) return *cached;
    const auto test = testArgument(context, value);
    if (test) {
        const DigitTest* constant = &kDigitTests[static_cast<int>(*test) - static_cast<int>(DigitTest::F1)];
        sqlite3_set_auxdata(context, 1, const_cast<DigitTest*>(constant), nullptr);
    }
    return test;
}

// Adds (Sign +1) or removes (Sign -1) a row. The test argument is checked
// in full on the first row; later rows need only give the same text (a
// different text that names the same test is checked in full).
template <int Sign>
void tallyRow(sqlite3_context* context, sqlite3_value** argv) {
    auto* header = static_cast<DigitRecordHeader*>(sqlite3_aggregate_context(context, 0));
    if (header == nullptr) {
        // The first row: checked before sqlite3_value_text, which would give
        // a BLOB the type TEXT.
        header = recordForTest(context, argv[1], header);
        if (header == nullptr) return;
    } else if (const auto* name = sqlite3_value_text(argv[1]);
               name == nullptr || name[0] != header->name[0] || name[1] != header->name[1] || name[2] != '\0') {
        header = recordForTest(context, argv[1], header);
        if (header == nullptr) return;
    }
    sqlite3_value* value = argv[0];
    switch (sqlite3_value_type(value)) {
        case SQLITE_FLOAT:
            tallyReal<Sign>(header->test, talliesOf(header), sqlite3_value_double(value));
            break;
        case SQLITE_INTEGER:
            tallyValue(header->test, talliesOf(header), NumericValue::ofInteger(sqlite3_value_int64(value)), Sign);
            break;
        case SQLITE_TEXT:
            if (const auto x = numericValueOf(value)) tallyValue(header->test, talliesOf(header), *x, Sign);
            break;
        default:
            break;
    }
}

// The record of the current group or frame; null when it has no row yet.
DigitRecordHeader* recordOf(sqlite3_context* context) {
    auto* header = static_cast<DigitRecordHeader*>(sqlite3_aggregate_context(context, 0));
    return header != nullptr && static_cast<int>(header->test) != 0 ? header : nullptr;
}

void resultNumber(sqlite3_context* context, double v) {
    if (std::isnan(v)) {
        sqlite3_result_null(context);
    } else {
        sqlite3_result_double(context, v);
    }
}

void resultJson(sqlite3_context* context, const std::string& json) {
    sqlite3_result_text(context, json.data(), static_cast<int>(json.size()), SQLITE_TRANSIENT);
}

// Reports figure(test, tallies) as a REAL, NULL for NaN (point 4).
template <typename Figure>
void reportFigure(sqlite3_context* context, Figure figure) {
    DigitRecordHeader* header = recordOf(context);
    if (header == nullptr) {
        sqlite3_result_null(context);
        return;
    }
    resultNumber(context, figure(header->test, std::span<const DigitTally>(tallySpan(header))));
}

std::int64_t countOf(std::span<const DigitTally> tallies) {
    std::int64_t n = 0;
    for (const DigitTally& tally : tallies) n += tally.count;
    return n;
}

}  // namespace

std::optional<NumericValue> numericValueOf(sqlite3_value* value) {
    int type = sqlite3_value_type(value);
    if (type == SQLITE_TEXT) type = sqlite3_value_numeric_type(value);
    switch (type) {
        case SQLITE_INTEGER: return NumericValue::ofInteger(sqlite3_value_int64(value));
        case SQLITE_FLOAT: return NumericValue::ofReal(sqlite3_value_double(value));
        default: return std::nullopt;
    }
}

void digitGroupFunction(sqlite3_context* context, int, sqlite3_value** argv) {
    const auto test = constantTestArgument(context, argv[1]);
    if (!test) return;
    int index = -1;
    if (sqlite3_value_type(argv[0]) == SQLITE_FLOAT) {
        index = realGroupIndex(*test, sqlite3_value_double(argv[0]));
    } else if (const auto x = numericValueOf(argv[0])) {
        index = groupIndex(*test, *x);
    }
    if (index < 0) {
        sqlite3_result_null(context);
    } else {
        sqlite3_result_int(context, index + firstGroupDigits(*test));
    }
}

void benfordShareFunction(sqlite3_context* context, int, sqlite3_value** argv) {
    const auto test = constantTestArgument(context, argv[1]);
    if (!test) return;
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL) {
        sqlite3_result_null(context);
        return;
    }
    const auto group = numericValueOf(argv[0]);
    if (!group) {
        reportError(context, "the digit group must be a number");
        return;
    }
    // A group is a whole number among the test's groups; anything else has
    // no share.
    const double digits = group->isInteger ? static_cast<double>(group->integer) : group->real;
    const int first = firstGroupDigits(*test);
    if (digits != std::floor(digits) || digits < first || digits >= first + groupCount(*test)) {
        sqlite3_result_null(context);
        return;
    }
    sqlite3_result_double(context, benfordShare(*test, static_cast<int>(digits)));
}

void digitTallyStep(sqlite3_context* context, int, sqlite3_value** argv) { tallyRow<+1>(context, argv); }

void digitTallyInverse(sqlite3_context* context, int, sqlite3_value** argv) { tallyRow<-1>(context, argv); }

void benfordMadValue(sqlite3_context* context) { reportFigure(context, digitMad); }
void benfordChi2Value(sqlite3_context* context) { reportFigure(context, digitChiSquared); }
void benfordKsValue(sqlite3_context* context) { reportFigure(context, digitKs); }

void benfordPValue(sqlite3_context* context) {
    reportFigure(context, [](DigitTest test, std::span<const DigitTally> tallies) {
        return chiSquaredUpperTail(digitChiSquared(test, tallies), degreesOfFreedom(test));
    });
}

void benfordConformityValue(sqlite3_context* context) {
    DigitRecordHeader* header = recordOf(context);
    const char* conformity = nullptr;
    if (header != nullptr) {
        const auto limits = conformityLimits(header->test);
        const double mad = digitMad(header->test, tallySpan(header));
        if (limits && !std::isnan(mad)) conformity = conformityClass(*limits, mad);
    }
    if (conformity == nullptr) {
        sqlite3_result_null(context);
    } else {
        sqlite3_result_text(context, conformity, -1, SQLITE_STATIC);
    }
}

void benfordTestValue(sqlite3_context* context) {
    DigitRecordHeader* header = recordOf(context);
    if (header == nullptr || countOf(tallySpan(header)) == 0) {
        sqlite3_result_null(context);
        return;
    }
    resultJson(context, digitSummaryJson(summarizeDigits(header->test, tallySpan(header))));
}

void benfordTableValue(sqlite3_context* context) {
    DigitRecordHeader* header = recordOf(context);
    if (header == nullptr || countOf(tallySpan(header)) == 0) {
        sqlite3_result_null(context);
        return;
    }
    resultJson(context, digitTableJson(header->test, tallySpan(header)));
}

}  // namespace ledgrix
