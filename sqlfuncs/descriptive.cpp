#include "sqlfuncs/descriptive.h"

#include <cmath>

#include "sqlfuncs/engine_atof.h"

namespace ledgrix {
namespace {

StatsContext* statsRecord(sqlite_func* context) {
    return static_cast<StatsContext*>(sqlite_aggregate_context(context, sizeof(StatsContext)));
}

// The record for a final; null (with "out of memory" as the group's value)
// when the engine cannot supply it.
StatsContext* statsRecordForFinal(sqlite_func* context) {
    StatsContext* record = statsRecord(context);
    if (record == nullptr) sqlite_set_result_nomem(context);
    return record;
}

}  // namespace

void statsStep(sqlite_func* context, int argc, const ArgText* argv) {
    if (argc < 1 || argv[0] == nullptr) return;
    StatsContext* record = statsRecord(context);
    if (record == nullptr) return;
    accumulateValue(*record, argv[0].number());
}

void sigmaFinal(sqlite_func* context) {
    const StatsContext* record = statsRecordForFinal(context);
    if (record == nullptr) return;
    if (record->count >= 2) {
        // Not clamped: a radicand that rounding leaves below zero gives NaN,
        // which the group shows as NULL.
        sqlite_set_result_double(context, std::sqrt(sampleVariance(*record)));
    } else {
        sqlite_set_result_error(context, "sigma requires at least 2 rows", -1);
    }
}

void varianceFinal(sqlite_func* context) {
    const StatsContext* record = statsRecordForFinal(context);
    if (record == nullptr) return;
    if (record->count >= 2) {
        sqlite_set_result_double(context, sampleVariance(*record));
    } else {
        sqlite_set_result_error(context, "variance requires at least 2 rows", -1);
    }
}

void dispersionFinal(sqlite_func* context) {
    const StatsContext* record = statsRecordForFinal(context);
    if (record == nullptr) return;
    if (record->count >= 1) {
        sqlite_set_result_double(context, ySpread(*record));
    } else {
        sqlite_set_result_error(context, "dispersion requires at least 1 row", -1);
    }
}

void rsmaxFinal(sqlite_func* context) {
    const StatsContext* record = statsRecordForFinal(context);
    if (record == nullptr) return;
    if (record->count >= 1 && record->secondLargest != 0.0) {
        sqlite_set_result_double(context, record->largest / record->secondLargest);
    } else {
        sqlite_set_result_error(context, "N/A", -1);
    }
}

void rsminFinal(sqlite_func* context) {
    const StatsContext* record = statsRecordForFinal(context);
    if (record == nullptr) return;
    // Two values fill the smallest pair, whatever their size.
    if (record->count >= 2 && record->smallest != 0.0) {
        sqlite_set_result_double(context, record->secondSmallest / record->smallest);
    } else {
        sqlite_set_result_error(context, "N/A", -1);
    }
}

void stddevStep(sqlite_func* context, int argc, const ArgText* argv) {
    if (argc < 1) return;
    auto* record =
        static_cast<StdDevContext*>(sqlite_aggregate_context(context, sizeof(StdDevContext)));
    if (record == nullptr || argv[0] == nullptr) return;
    accumulateValue(*record, engineNumber(argv[0]));
}

void stddevFinal(sqlite_func* context) {
    auto* record =
        static_cast<StdDevContext*>(sqlite_aggregate_context(context, sizeof(StdDevContext)));
    if (record == nullptr) {
        sqlite_set_result_nomem(context);
        return;
    }
    if (record->count > 1) sqlite_set_result_double(context, stddevValue(*record));
}

}  // namespace ledgrix
