#include "sqlfuncs/regression.h"

namespace ledgrix {
namespace {

// The record of a final when it holds at least two pairs; null otherwise
// (no result: the group's value is NULL), and null with "out of memory" as
// the group's value when the engine cannot supply the record.
const StatsContext* fittedRecord(sqlite_func* context) {
    const auto* record =
        static_cast<const StatsContext*>(sqlite_aggregate_context(context, sizeof(StatsContext)));
    if (record == nullptr) {
        sqlite_set_result_nomem(context);
        return nullptr;
    }
    return record->count >= 2 ? record : nullptr;
}

}  // namespace

void regressionStep(sqlite_func* context, int argc, const ArgText* argv) {
    if (argc < 2 || argv[0] == nullptr || argv[1] == nullptr) return;
    auto* record =
        static_cast<StatsContext*>(sqlite_aggregate_context(context, sizeof(StatsContext)));
    if (record == nullptr) return;
    accumulatePair(*record, argv[0].number(), argv[1].number());
}

void slopeFinal(sqlite_func* context) {
    if (const StatsContext* record = fittedRecord(context)) {
        sqlite_set_result_double(context, regressionSlope(*record));
    }
}

void interceptFinal(sqlite_func* context) {
    if (const StatsContext* record = fittedRecord(context)) {
        sqlite_set_result_double(context, regressionIntercept(*record));
    }
}

void corrcoeffFinal(sqlite_func* context) {
    if (const StatsContext* record = fittedRecord(context)) {
        sqlite_set_result_double(context, correlationCoefficient(*record));
    }
}

}  // namespace ledgrix
