// Partial states on PostgreSQL, in the portable bytes every engine reads
// (catalogue/state_bytes.h):
//
//   combine      COMBINEFUNC: merges two states (parallel workers' states,
//                and on a distributed cluster the shards')
//   serialize    SERIALFUNC: a state as its portable bytes (bytea)
//   deserialize  DESERIALFUNC: the bytes back into a state
//   state_final  FINALFUNC of f_state and f_merge: the state as bytea
//   merge_step   SFUNC of f_merge: merges one row's state bytes
//   <name>_final what f gives over the rows behind a state (bytea)
//
// A state that is not a whole state of the function fails the statement
// with a message naming the function; NULL states (a group without rows)
// merge as empty ones.
#include <cstring>
#include <exception>

#include "catalogue/state_bytes.h"
#include "postgres/aggregate_state.h"
#include "postgres/datum_values.h"

namespace ledgrix::postgres_adapter {
namespace {

std::span<const std::uint8_t> bytesOf(bytea* value) {
    return {reinterpret_cast<const std::uint8_t*>(VARDATA_ANY(value)), static_cast<std::size_t>(VARSIZE_ANY_EXHDR(value))};
}

// Merges from into into; a failure message or null.
char* mergeRecords(AggregateState* into, const void* from) {
    try {
        if (const auto error = into->entry->aggregate->merge(into->record, from)) {
            return pstrdup(into->entry->message(*error).c_str());
        }
        return nullptr;
    } catch (const std::exception& e) {
        return pstrdup(into->entry->message(e.what()).c_str());
    }
}

// Reads state bytes into the (empty) record of state; a failure message or
// null.
char* readInto(AggregateState* state, std::span<const std::uint8_t> bytes) {
    try {
        if (const auto error = catalogue::readState(*state->entry, state->record, bytes)) return pstrdup(error->c_str());
        return nullptr;
    } catch (const std::exception& e) {
        return pstrdup(state->entry->message(e.what()).c_str());
    }
}

// The bytes of a record as a bytea in the current memory context.
bytea* writeBytea(const catalogue::FunctionEntry& entry, const void* record, char** failure) {
    try {
        const std::string bytes = catalogue::writeState(entry, record);
        auto* out = static_cast<bytea*>(palloc(VARHDRSZ + bytes.size()));
        SET_VARSIZE(out, VARHDRSZ + bytes.size());
        std::memcpy(VARDATA(out), bytes.data(), bytes.size());
        return out;
    } catch (const std::exception& e) {
        *failure = pstrdup(entry.message(e.what()).c_str());
        return nullptr;
    }
}

const catalogue::FunctionEntry& portableEntry(const FunctionBinding& binding) {
    if (catalogue::stateBytesOf(*binding.entry) == nullptr) {
        elog(ERROR, "ledgrix: %s has no portable state", std::string(binding.entry->name).c_str());
    }
    return *binding.entry;
}

// A state in context read from bytes, or an error raised.
AggregateState* stateFromBytes(MemoryContext context, const catalogue::FunctionEntry& entry, bytea* bytes) {
    AggregateState* state = newState(context, &entry);
    char* failure = readInto(state, bytesOf(bytes));
    if (failure != nullptr) raiseFailure(failure);
    return state;
}

Datum stateAsBytea(FunctionCallInfo fcinfo, const catalogue::FunctionEntry& entry, int k) {
    AggregateState* state = stateArgument(fcinfo, k, &entry);
    char* failure = nullptr;
    bytea* out = writeBytea(entry, state->record, &failure);
    if (failure != nullptr) raiseFailure(failure);
    PG_RETURN_BYTEA_P(out);
}

}  // namespace
}  // namespace ledgrix::postgres_adapter

extern "C" {
PG_FUNCTION_INFO_V1(ledgrix_aggregate_combine);
PG_FUNCTION_INFO_V1(ledgrix_aggregate_serialize);
PG_FUNCTION_INFO_V1(ledgrix_aggregate_deserialize);
PG_FUNCTION_INFO_V1(ledgrix_aggregate_state_final);
PG_FUNCTION_INFO_V1(ledgrix_aggregate_merge_step);
PG_FUNCTION_INFO_V1(ledgrix_state_result);
}

using namespace ledgrix::postgres_adapter;

extern "C" PGDLLEXPORT Datum ledgrix_aggregate_combine(PG_FUNCTION_ARGS) {
    aggregateContext(fcinfo);
    const auto& entry = portableEntry(bindingOf(fcinfo, "ledgrix_", "_combine"));
    if (PG_ARGISNULL(1)) {
        if (PG_ARGISNULL(0)) PG_RETURN_NULL();
        PG_RETURN_POINTER(PG_GETARG_POINTER(0));
    }
    AggregateState* into = stateArgument(fcinfo, 0, &entry);
    const auto* from = reinterpret_cast<const AggregateState*>(PG_GETARG_POINTER(1));
    char* failure = mergeRecords(into, from->record);
    if (failure != nullptr) raiseFailure(failure);
    PG_RETURN_POINTER(into);
}

extern "C" PGDLLEXPORT Datum ledgrix_aggregate_serialize(PG_FUNCTION_ARGS) {
    aggregateContext(fcinfo);
    return stateAsBytea(fcinfo, portableEntry(bindingOf(fcinfo, "ledgrix_", "_serialize")), 0);
}

extern "C" PGDLLEXPORT Datum ledgrix_aggregate_deserialize(PG_FUNCTION_ARGS) {
    aggregateContext(fcinfo);
    const auto& entry = portableEntry(bindingOf(fcinfo, "ledgrix_", "_deserialize"));
    // The state lives as long as the call's memory: the combine that
    // follows merges it at once.
    PG_RETURN_POINTER(stateFromBytes(CurrentMemoryContext, entry, PG_GETARG_BYTEA_PP(0)));
}

extern "C" PGDLLEXPORT Datum ledgrix_aggregate_state_final(PG_FUNCTION_ARGS) {
    aggregateContext(fcinfo);
    return stateAsBytea(fcinfo, portableEntry(bindingOf(fcinfo, "ledgrix_", "_state_final")), 0);
}

extern "C" PGDLLEXPORT Datum ledgrix_aggregate_merge_step(PG_FUNCTION_ARGS) {
    MemoryContext context = aggregateContext(fcinfo);
    const auto& entry = portableEntry(bindingOf(fcinfo, "ledgrix_", "_merge_step"));
    AggregateState* into = stateArgument(fcinfo, 0, &entry);
    if (PG_ARGISNULL(1)) PG_RETURN_POINTER(into);
    CHECK_FOR_INTERRUPTS();
    // The row's state is read in a child context, dropped once merged.
    MemoryContext scratch = AllocSetContextCreate(context, "ledgrix state", ALLOCSET_SMALL_SIZES);
    AggregateState* from = stateFromBytes(scratch, entry, PG_GETARG_BYTEA_PP(1));
    char* failure = mergeRecords(into, from->record);
    MemoryContextDelete(scratch);
    if (failure != nullptr) raiseFailure(failure);
    PG_RETURN_POINTER(into);
}

extern "C" PGDLLEXPORT Datum ledgrix_state_result(PG_FUNCTION_ARGS) {
    const auto& entry = portableEntry(bindingOf(fcinfo, "", "_final"));
    MemoryContext scratch = AllocSetContextCreate(CurrentMemoryContext, "ledgrix state", ALLOCSET_SMALL_SIZES);
    AggregateState* state = stateFromBytes(scratch, entry, PG_GETARG_BYTEA_PP(0));
    Delivered result;
    try {
        result = deliver(entry, entry.aggregate->result(state->record), true);
    } catch (const std::exception& e) {
        result.failure = pstrdup(entry.message(e.what()).c_str());
    }
    MemoryContextDelete(scratch);
    if (result.failure != nullptr) raiseFailure(result.failure);
    if (result.isNull) PG_RETURN_NULL();
    return result.datum;
}
