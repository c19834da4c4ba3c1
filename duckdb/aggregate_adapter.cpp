// Aggregates on DuckDB, mapped onto a catalogue record's routines:
//
//   state_size  16 bytes of header (the routines' address, a failure),
//               then the record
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
//
// Errors of add and merge do not fail the statement where they happen: the
// state keeps the message (its record is ended at once, so a failed state
// holds no memory of its rows), a merge passes it on, and the finalize of
// any group or frame that holds the state fails the statement with it.
// DuckDB builds a window's segment tree on several threads, each waiting
// for the others to finish a level; an error raised while building would
// leave the other threads waiting for ever. The finalize is past that
// point, so an error there ends the statement at once.
//
// A result routine's text that means "too few rows to compute"
// (catalogue::meansTooFewRows) is NULL here, as DuckDB's own aggregates
// give for such a group or frame.
#include <cstdint>
#include <exception>
#include <new>
#include <string>

#include "duckdb/function_binding.h"

namespace ledgrix::duckdb_adapter {
namespace {

using catalogue::AggregateRoutines;
using catalogue::Status;

// The state: the routines, the message of a failed add or merge, then the
// record (recordAlign <= 8, checked at registration). A state is
//   live     routines set, failure null: the record holds the rows;
//   failed   routines set, failure set: the record is ended already;
//   ended    routines null (destroyed, or ended by a failed finalize).
struct StateHeader {
    const AggregateRoutines* routines;
    std::string* failure;
};
static_assert(sizeof(StateHeader) == 16);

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
    headerOf(state)->failure = nullptr;
    routines->init(recordOf(state));
}

// The message of an exception a routine threw; an allocation that failed
// reads as such rather than as the library's class name.
std::string whatOf(const std::exception& e) {
    if (dynamic_cast<const std::bad_alloc*>(&e) != nullptr) return "out of memory";
    return e.what();
}

// Ends a live state's record and keeps message in its place.
void failState(duckdb_aggregate_state state, const std::string& message) {
    StateHeader* header = headerOf(state);
    if (header->failure != nullptr) return;  // the first failure stands
    header->failure = new std::string(message);
    header->routines->destroy(recordOf(state));
}

// Ends every state not ended yet.
void destroyStates(duckdb_aggregate_state* states, idx_t count) {
    for (idx_t k = 0; k < count; ++k) {
        StateHeader* header = headerOf(states[k]);
        if (header->routines == nullptr) continue;
        if (header->failure != nullptr) {
            delete header->failure;
            header->failure = nullptr;
        } else {
            header->routines->destroy(recordOf(states[k]));
        }
        header->routines = nullptr;
    }
}

void update(duckdb_function_info info, duckdb_data_chunk input, duckdb_aggregate_state* states) {
    const FunctionBinding& binding = bindingOf(info);
    try {
        ChunkRows rows(binding, input);
        const auto add = binding.entry->aggregate->add;
        for (idx_t r = 0; r < rows.size(); ++r) {
            if (headerOf(states[r])->failure != nullptr) continue;
            try {
                if (const auto error = add(recordOf(states[r]), rows.row(r))) {
                    failState(states[r], binding.message(*error));
                }
            } catch (const std::exception& e) {
                failState(states[r], binding.message(whatOf(e)));
            }
        }
    } catch (const std::exception& e) {
        duckdb_aggregate_function_set_error(info, binding.message(whatOf(e)).c_str());
    }
}

void combine(duckdb_function_info info, duckdb_aggregate_state* source, duckdb_aggregate_state* target,
             idx_t count) {
    const FunctionBinding& binding = bindingOf(info);
    try {
        const auto merge = binding.entry->aggregate->merge;
        for (idx_t k = 0; k < count; ++k) {
            if (headerOf(target[k])->failure != nullptr) continue;
            try {
                if (const std::string* failure = headerOf(source[k])->failure) {
                    failState(target[k], *failure);
                } else if (const auto error = merge(recordOf(target[k]), recordOf(source[k]))) {
                    failState(target[k], binding.message(*error));
                }
            } catch (const std::exception& e) {
                failState(target[k], binding.message(whatOf(e)));
            }
        }
    } catch (const std::exception& e) {
        duckdb_aggregate_function_set_error(info, binding.message(whatOf(e)).c_str());
    }
}

void finalize(duckdb_function_info info, duckdb_aggregate_state* source, duckdb_vector result, idx_t count,
              idx_t offset) {
    const FunctionBinding& binding = bindingOf(info);
    try {
        ResultWriter writer(result, binding.entry->result);
        const catalogue::FunctionEntry& entry = *binding.entry;
        for (idx_t k = 0; k < count; ++k) {
            Status error;
            if (const std::string* failure = headerOf(source[k])->failure) {
                error = *failure;
            } else {
                catalogue::Outcome outcome = entry.aggregate->result(recordOf(source[k]));
                if (outcome.kind == catalogue::ValueKind::Text && entry.result != catalogue::ResultType::Text &&
                    catalogue::meansTooFewRows(entry, outcome.text)) {
                    outcome = catalogue::Outcome::null();
                }
                error = writer.write(offset + k, outcome);
                if (error) *error = binding.message(*error);
            }
            if (error) {
                duckdb_aggregate_function_set_error(info, error->c_str());
                // DuckDB does not destroy the states of a finalize that
                // failed; the statement ends here, so they are ended now.
                destroyStates(source, count);
                return;
            }
        }
    } catch (const std::exception& e) {
        duckdb_aggregate_function_set_error(info, binding.message(whatOf(e)).c_str());
        destroyStates(source, count);
    }
}

}  // namespace

void setAggregateRoutines(duckdb_aggregate_function function) {
    duckdb_aggregate_function_set_functions(function, stateSize, initState, update, combine, finalize);
    duckdb_aggregate_function_set_destructor(function, destroyStates);
}

}  // namespace ledgrix::duckdb_adapter
