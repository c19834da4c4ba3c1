#include "sqlfuncs/mantissa_tests.h"

#include <cmath>
#include <limits>
#include <string>

#include "core/digits/digit_reports.h"
#include "sqlfuncs/digit_analysis.h"

namespace ledgrix {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

template <typename Record, typename Tally>
void tallyArgument(sqlite3_context* context, sqlite3_value** argv, int sign, Tally tally) {
    auto* record = static_cast<Record*>(sqlite3_aggregate_context(context, sizeof(Record)));
    if (record == nullptr) {
        sqlite3_result_error_nomem(context);
        return;
    }
    if (const auto x = numericValueOf(argv[0])) tally(*record, *x, sign);
}

template <typename Record>
const Record* recordOf(sqlite3_context* context) {
    return static_cast<const Record*>(sqlite3_aggregate_context(context, 0));
}

}  // namespace

void mantissaArcStep(sqlite3_context* context, int, sqlite3_value** argv) {
    tallyArgument<MantissaRecord>(context, argv, +1, tallyMantissa);
}

void mantissaArcInverse(sqlite3_context* context, int, sqlite3_value** argv) {
    tallyArgument<MantissaRecord>(context, argv, -1, tallyMantissa);
}

void mantissaArcValue(sqlite3_context* context) {
    const auto* record = recordOf<MantissaRecord>(context);
    if (record == nullptr || record->n <= 0) {
        sqlite3_result_null(context);
        return;
    }
    const std::string json = mantissaSummaryJson(summarizeMantissas(*record));
    sqlite3_result_text(context, json.data(), static_cast<int>(json.size()), SQLITE_TRANSIENT);
}

void distortionFactorStep(sqlite3_context* context, int, sqlite3_value** argv) {
    tallyArgument<DistortionRecord>(context, argv, +1, tallyDistortion);
}

void distortionFactorInverse(sqlite3_context* context, int, sqlite3_value** argv) {
    tallyArgument<DistortionRecord>(context, argv, -1, tallyDistortion);
}

void distortionFactorValue(sqlite3_context* context) {
    const auto* record = recordOf<DistortionRecord>(context);
    const double factor = record == nullptr ? kNaN : distortionFactor(*record);
    if (std::isnan(factor)) {
        sqlite3_result_null(context);
    } else {
        sqlite3_result_double(context, factor);
    }
}

}  // namespace ledgrix
