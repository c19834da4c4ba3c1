// Aggregates on PostgreSQL, mapped onto a catalogue record's routines:
//
//   step      (SFUNC and MSFUNC) add: the first row makes the state in the
//             aggregate's memory context
//   inverse   (MINVFUNC) remove: a row leaves a moving window frame
//   final     (FINALFUNC and MFINALFUNC) result, the record left as it is,
//             so a window may ask again after more rows came or went
//
// The state is a record of the entry's routines in memory PostgreSQL owns
// (the aggregate's context); a reset callback on that context ends the
// record, so the C++ memory behind it (vectors of the records) goes with
// the group. Errors of the routines are raised after their frames ended
// (pg_headers.h).
#include <cstdint>
#include <exception>
#include <new>

#include "postgres/aggregate_state.h"
#include "postgres/datum_values.h"

namespace ledgrix::postgres_adapter {
namespace {

void endRecord(void* argument) {
    auto* state = static_cast<AggregateState*>(argument);
    if (state->record == nullptr) return;
    state->entry->aggregate->destroy(state->record);
    state->record = nullptr;
}

// A row into or out of the record; a failure message or null.
char* changeRow(AggregateState* state, const catalogue::Value* values, std::size_t count, bool adding) {
    const catalogue::AggregateRoutines& routines = *state->entry->aggregate;
    try {
        const catalogue::Arguments row(values, count);
        const catalogue::Status status = adding ? routines.add(state->record, row) : routines.remove(state->record, row);
        if (status) return pstrdup(state->entry->message(*status).c_str());
        return nullptr;
    } catch (const std::exception& e) {
        return pstrdup(state->entry->message(e.what()).c_str());
    }
}

Datum stepOrInverse(FunctionCallInfo fcinfo, std::string_view role, bool adding) {
    aggregateContext(fcinfo);
    const FunctionBinding& binding = bindingOf(fcinfo, "ledgrix_", role);
    AggregateState* state = stateArgument(fcinfo, 0, binding.entry);
    catalogue::Value values[kMaxArguments];
    readArguments(binding, fcinfo, 1, values);
    char* failure = changeRow(state, values, static_cast<std::size_t>(binding.argumentCount - 1), adding);
    if (failure != nullptr) raiseFailure(failure);
    PG_RETURN_POINTER(state);
}

Delivered report(const catalogue::FunctionEntry& entry, const void* record) {
    try {
        return deliver(entry, entry.aggregate->result(record), true);
    } catch (const std::exception& e) {
        return {0, true, pstrdup(entry.message(e.what()).c_str())};
    }
}

// The result of a record that saw no row: that of a fresh record, made and
// ended in a frame of its own.
Delivered reportEmpty(const catalogue::FunctionEntry& entry) {
    const catalogue::AggregateRoutines& routines = *entry.aggregate;
    void* memory = palloc0(routines.recordSize + routines.recordAlign);
    auto place = reinterpret_cast<std::uintptr_t>(memory);
    place = (place + routines.recordAlign - 1) / routines.recordAlign * routines.recordAlign;
    void* record = reinterpret_cast<void*>(place);
    routines.init(record);
    const Delivered delivered = report(entry, record);
    routines.destroy(record);
    pfree(memory);
    return delivered;
}

}  // namespace

MemoryContext aggregateContext(FunctionCallInfo fcinfo) {
    MemoryContext context = nullptr;
    if (!AggCheckCallContext(fcinfo, &context)) elog(ERROR, "ledgrix: aggregate routine called outside an aggregate");
    return context;
}

AggregateState* newState(MemoryContext context, const catalogue::FunctionEntry* entry) {
    const catalogue::AggregateRoutines& routines = *entry->aggregate;
    auto* state = static_cast<AggregateState*>(
        MemoryContextAllocZero(context, sizeof(AggregateState) + routines.recordSize + routines.recordAlign));
    auto place = reinterpret_cast<std::uintptr_t>(state + 1);
    place = (place + routines.recordAlign - 1) / routines.recordAlign * routines.recordAlign;
    state->entry = entry;
    routines.init(reinterpret_cast<void*>(place));
    state->record = reinterpret_cast<void*>(place);
    state->ending.func = endRecord;
    state->ending.arg = state;
    MemoryContextRegisterResetCallback(context, &state->ending);
    return state;
}

AggregateState* stateArgument(FunctionCallInfo fcinfo, int k, const catalogue::FunctionEntry* entry) {
    if (PG_ARGISNULL(k)) return newState(aggregateContext(fcinfo), entry);
    return reinterpret_cast<AggregateState*>(PG_GETARG_POINTER(k));
}

}  // namespace ledgrix::postgres_adapter

extern "C" {
PG_FUNCTION_INFO_V1(ledgrix_aggregate_step);
PG_FUNCTION_INFO_V1(ledgrix_aggregate_inverse);
PG_FUNCTION_INFO_V1(ledgrix_aggregate_final);
}

extern "C" PGDLLEXPORT Datum ledgrix_aggregate_step(PG_FUNCTION_ARGS) {
    return ledgrix::postgres_adapter::stepOrInverse(fcinfo, "_step", true);
}

extern "C" PGDLLEXPORT Datum ledgrix_aggregate_inverse(PG_FUNCTION_ARGS) {
    return ledgrix::postgres_adapter::stepOrInverse(fcinfo, "_inverse", false);
}

extern "C" PGDLLEXPORT Datum ledgrix_aggregate_final(PG_FUNCTION_ARGS) {
    using namespace ledgrix::postgres_adapter;
    aggregateContext(fcinfo);
    const FunctionBinding& binding = bindingOf(fcinfo, "ledgrix_", "_final");
    const Delivered result = PG_ARGISNULL(0)
                                 ? reportEmpty(*binding.entry)
                                 : report(*binding.entry,
                                          reinterpret_cast<const AggregateState*>(PG_GETARG_POINTER(0))->record);
    if (result.failure != nullptr) raiseFailure(result.failure);
    if (result.isNull) PG_RETURN_NULL();
    return result.datum;
}
