#include "sqlfuncs/regression.h"

#include "sqlfuncs/classic_outcome.h"

namespace ledgrix {
namespace {

StatsContext* pairRecord(sqlite_func* context) {
    return static_cast<StatsContext*>(sqlite_aggregate_context(context, sizeof(StatsContext)));
}

// A final's value from the record's outcome; "out of memory" as the group's
// value when the engine cannot supply the record.
template <catalogue::Outcome (*Report)(const StatsContext&)>
void reportFit(sqlite_func* context) {
    const StatsContext* record = pairRecord(context);
    if (record == nullptr) {
        sqlite_set_result_nomem(context);
        return;
    }
    setClassicOutcome(context, Report(*record));
}

}  // namespace

void regressionStep(sqlite_func* context, int argc, const ArgText* argv) {
    if (argc < 2 || argv[0] == nullptr || argv[1] == nullptr) return;
    StatsContext* record = pairRecord(context);
    if (record == nullptr) return;
    accumulatePair(*record, rowValue(argv[0]), rowValue(argv[1]));
}

void regressionInverse(sqlite_func* context, int argc, const ArgText* argv) {
    if (argc < 2 || argv[0] == nullptr || argv[1] == nullptr) return;
    StatsContext* record = pairRecord(context);
    if (record == nullptr) return;
    removePair(*record, rowValue(argv[0]), rowValue(argv[1]));
}

void slopeFinal(sqlite_func* context) { reportFit<slopeOutcome>(context); }
void interceptFinal(sqlite_func* context) { reportFit<interceptOutcome>(context); }
void corrcoeffFinal(sqlite_func* context) { reportFit<corrcoeffOutcome>(context); }

}  // namespace ledgrix
