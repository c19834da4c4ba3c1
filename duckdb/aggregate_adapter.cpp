// Aggregates on DuckDB, mapped onto a catalogue record's routines:
//
//   state_size  8 bytes for the routines' address, then the record
//   init        the routines' init (the empty record)
//   update      add, row by row, each row into its group's state
//   combine     merge: DuckDB's per-thread states, and the segments it
//               builds a window frame's state from
//   finalize    result (the record is left as it is)
//   destroy     destroy (once: a finalize that fails ends its states
//               itself, as DuckDB then does not)
//
// DuckDB computes window frames by combining states, never by removing
// rows, so the records' remove routine is not used here.
#include <cstdint>
#include <exception>

#include "duckdb/function_binding.h"

namespace ledgrix::duckdb_adapter {
namespace {

using catalogue::AggregateRoutines;

// The state: the routines, then the record (recordAlign <= 8, checked at
// registration).
struct StateHeader {
    const AggregateRoutines* routines;
};
static_assert(sizeof(StateHeader) == 8);

const FunctionBinding& bindingOf(duckdb_function_info info) {
    return *static_cast<const FunctionBinding*>(duckdb_aggregate_function_get_extra_info(info));
}

StateHeader* headerOf(duckdb_aggregate_state state) { return reinterpret_cast<StateHeader*>(state); }
void* recordOf(duckdb_aggregate_state state) { return headerOf(state) + 1; }

idx_t stateSize(duckdb_function_info info) {
    return sizeof(StateHeader) + bindingOf(info).entry->aggregate->recordSize;
}

void initState(duckdb_function_info info, duckdb_aggregate_state state) {
    const AggregateRoutines* routines = bindingOf(info).entry->aggregate;
    headerOf(state)->routines = routines;
    routines->init(recordOf(state));
}

// A state whose routines are null has been ended already (finalize).
void destroyStates(duckdb_aggregate_state* states, idx_t count) {
    for (idx_t k = 0; k < count; ++k) {
        StateHeader* header = headerOf(states[k]);
        if (header->routines == nullptr) continue;
        header->routines->destroy(recordOf(states[k]));
        header->routines = nullptr;
    }
}

void update(duckdb_function_info info, duckdb_data_chunk input, duckdb_aggregate_state* states) {
    const FunctionBinding& binding = bindingOf(info);
    try {
        ChunkRows rows(binding, input);
        const auto add = binding.entry->aggregate->add;
        for (idx_t r = 0; r < rows.size(); ++r) {
            if (const auto error = add(recordOf(states[r]), rows.row(r))) {
                duckdb_aggregate_function_set_error(info, binding.message(*error).c_str());
                return;
            }
        }
    } catch (const std::exception& e) {
        duckdb_aggregate_function_set_error(info, binding.message(e.what()).c_str());
    }
}

void combine(duckdb_function_info info, duckdb_aggregate_state* source, duckdb_aggregate_state* target,
             idx_t count) {
    const FunctionBinding& binding = bindingOf(info);
    try {
        const auto merge = binding.entry->aggregate->merge;
        for (idx_t k = 0; k < count; ++k) {
            if (const auto error = merge(recordOf(target[k]), recordOf(source[k]))) {
                duckdb_aggregate_function_set_error(info, binding.message(*error).c_str());
                return;
            }
        }
    } catch (const std::exception& e) {
        duckdb_aggregate_function_set_error(info, binding.message(e.what()).c_str());
    }
}

void finalize(duckdb_function_info info, duckdb_aggregate_state* source, duckdb_vector result, idx_t count,
              idx_t offset) {
    const FunctionBinding& binding = bindingOf(info);
    try {
        ResultWriter writer(result, binding.entry->result);
        const auto report = binding.entry->aggregate->result;
        for (idx_t k = 0; k < count; ++k) {
            if (const auto error = writer.write(offset + k, report(recordOf(source[k])))) {
                duckdb_aggregate_function_set_error(info, binding.message(*error).c_str());
                // DuckDB does not destroy the states of a finalize that
                // failed; the statement ends here, so they are ended now.
                destroyStates(source, count);
                return;
            }
        }
    } catch (const std::exception& e) {
        duckdb_aggregate_function_set_error(info, binding.message(e.what()).c_str());
        destroyStates(source, count);
    }
}

}  // namespace

void setAggregateRoutines(duckdb_aggregate_function function) {
    setAggregateRoutines(function, update, finalize);
}

void setAggregateRoutines(duckdb_aggregate_function function, duckdb_aggregate_update_t rows,
                          duckdb_aggregate_finalize_t report) {
    duckdb_aggregate_function_set_functions(function, stateSize, initState, rows != nullptr ? rows : update, combine,
                                            report);
    duckdb_aggregate_function_set_destructor(function, destroyStates);
}

void* aggregateRecordOf(duckdb_aggregate_state state) { return recordOf(state); }

void endAggregateStates(duckdb_aggregate_state* states, idx_t count) { destroyStates(states, count); }

}  // namespace ledgrix::duckdb_adapter
