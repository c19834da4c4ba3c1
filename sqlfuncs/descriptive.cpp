#include "sqlfuncs/descriptive.h"

#include <new>

#include "sqlfuncs/classic_outcome.h"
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

StdDevContext* stddevRecord(sqlite_func* context) {
    return static_cast<StdDevContext*>(sqlite_aggregate_context(context, sizeof(StdDevContext)));
}

// A final's value from the record's outcome.
template <catalogue::Outcome (*Report)(const StatsContext&)>
void reportStats(sqlite_func* context) {
    const StatsContext* record = statsRecordForFinal(context);
    if (record == nullptr) return;
    try {
        setClassicOutcome(context, Report(*record));
    } catch (const std::bad_alloc&) {  // settling rsmax's or rsmin's new rows
        sqlite_set_result_nomem(context);
    }
}

template <bool Largest>
void rankStep(sqlite_func* context, int argc, const ArgText* argv) {
    if (argc < 1 || argv[0] == nullptr) return;
    StatsContext* record = statsRecord(context);
    if (record == nullptr) return;
    try {
        addRankedRow<Largest>(*record, argv[0].number());
    } catch (const std::bad_alloc&) {
        sqlite_set_result_nomem(context);
    }
}

template <bool Largest>
void rankInverse(sqlite_func* context, int argc, const ArgText* argv) {
    if (argc < 1 || argv[0] == nullptr) return;
    StatsContext* record = statsRecord(context);
    if (record == nullptr) return;
    try {
        removeRankedRow<Largest>(*record, argv[0].number());
    } catch (const std::bad_alloc&) {
        sqlite_set_result_nomem(context);
    }
}

// Frees the values of rsmax and rsmin after their final: the engine frees
// only the record itself.
void releaseRanked(sqlite_func* context) {
    auto* record = static_cast<StatsContext*>(sqlite_aggregate_context(context, 0));
    if (record == nullptr) return;
    delete record->ranked;
    record->ranked = nullptr;
}

}  // namespace

void statsStep(sqlite_func* context, int argc, const ArgText* argv) {
    if (argc < 1 || argv[0] == nullptr) return;
    StatsContext* record = statsRecord(context);
    if (record == nullptr) return;
    accumulateSums(*record, rowValue(argv[0]));
}

void statsInverse(sqlite_func* context, int argc, const ArgText* argv) {
    if (argc < 1 || argv[0] == nullptr) return;
    StatsContext* record = statsRecord(context);
    if (record == nullptr) return;
    removeValue(*record, rowValue(argv[0]));
}

void sigmaFinal(sqlite_func* context) { reportStats<sigmaOutcome>(context); }
void varianceFinal(sqlite_func* context) { reportStats<varianceOutcome>(context); }
void dispersionFinal(sqlite_func* context) { reportStats<dispersionOutcome>(context); }

void rsmaxStep(sqlite_func* context, int argc, const ArgText* argv) { rankStep<true>(context, argc, argv); }
void rsminStep(sqlite_func* context, int argc, const ArgText* argv) { rankStep<false>(context, argc, argv); }
void rsmaxInverse(sqlite_func* context, int argc, const ArgText* argv) { rankInverse<true>(context, argc, argv); }
void rsminInverse(sqlite_func* context, int argc, const ArgText* argv) { rankInverse<false>(context, argc, argv); }

void rsmaxValue(sqlite_func* context) { reportStats<rsmaxOutcome>(context); }
void rsminValue(sqlite_func* context) { reportStats<rsminOutcome>(context); }

void rsmaxFinal(sqlite_func* context) {
    rsmaxValue(context);
    releaseRanked(context);
}

void rsminFinal(sqlite_func* context) {
    rsminValue(context);
    releaseRanked(context);
}

void stddevStep(sqlite_func* context, int argc, const ArgText* argv) {
    if (argc < 1) return;
    StdDevContext* record = stddevRecord(context);
    if (record == nullptr || argv[0] == nullptr) return;
    accumulateValue(*record, rowValue(argv[0], engineNumber));
}

void stddevInverse(sqlite_func* context, int argc, const ArgText* argv) {
    if (argc < 1) return;
    StdDevContext* record = stddevRecord(context);
    if (record == nullptr || argv[0] == nullptr) return;
    removeValue(*record, rowValue(argv[0], engineNumber));
}

void stddevFinal(sqlite_func* context) {
    const StdDevContext* record = stddevRecord(context);
    if (record == nullptr) {
        sqlite_set_result_nomem(context);
        return;
    }
    setClassicOutcome(context, stddevOutcome(*record));
}

}  // namespace ledgrix
