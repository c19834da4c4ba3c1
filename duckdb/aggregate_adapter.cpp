// Aggregates on DuckDB, mapped onto a catalogue record's routines:
//
//   state_size  8 bytes for the routines' address, then the record
//   init        the routines' init (the empty record)
//   update      addNumbers, a vector at a time, where the record has it and
//               every argument is a BIGINT or DOUBLE column (catalogue.h
//               point 8); else add, row by row, each row into its group's
//               state
//   combine     merge: DuckDB's per-thread states, and the segments it
//               builds a window frame's state from
//   finalize    result (the record is left as it is)
//   destroy     destroy (once: a finalize that fails ends its states
//               itself, as DuckDB then does not)
//
// DuckDB computes window frames by combining states, never by removing
// rows, so the records' remove routine is not used here.
#include <algorithm>
#include <array>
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

// The vector of rows as number columns; false when an argument is TEXT.
bool numberColumns(const FunctionBinding& binding, duckdb_data_chunk input,
                   std::array<catalogue::NumberColumn, kMaxArguments>& columns) {
    for (std::size_t k = 0; k < binding.arguments.size(); ++k) {
        duckdb_vector vector = duckdb_data_chunk_get_vector(input, k);
        catalogue::NumberColumn& column = columns[k];
        column.validity = duckdb_vector_get_validity(vector);
        switch (binding.arguments[k]) {
            case ColumnType::Integer: column.integers = static_cast<const std::int64_t*>(duckdb_vector_get_data(vector)); break;
            case ColumnType::Real: column.reals = static_cast<const double*>(duckdb_vector_get_data(vector)); break;
            case ColumnType::Text: return false;
        }
    }
    return true;
}

// Point 8 of catalogue.h: the vector's rows in one call, into one record
// when every row goes to the same state (an ungrouped aggregate), else in
// blocks of a record a row.
catalogue::Status addVector(const FunctionBinding& binding, const std::array<catalogue::NumberColumn, kMaxArguments>& columns,
                            idx_t rows, duckdb_aggregate_state* states) {
    const auto addNumbers = binding.entry->aggregate->addNumbers;
    if (rows == 0) return catalogue::kAccepted;
    const bool single = std::all_of(states, states + rows, [&](duckdb_aggregate_state s) { return s == states[0]; });
    if (single) {
        void* record = recordOf(states[0]);
        return addNumbers(&record, 1, columns.data(), rows);
    }
    constexpr idx_t kBlock = 2048;
    std::array<void*, kBlock> records;
    std::array<catalogue::NumberColumn, kMaxArguments> block;
    for (idx_t first = 0; first < rows; first += kBlock) {
        const idx_t count = std::min(kBlock, rows - first);
        for (idx_t r = 0; r < count; ++r) records[r] = recordOf(states[first + r]);
        for (std::size_t k = 0; k < binding.arguments.size(); ++k) {
            // A block past the first starts on a whole validity word (kBlock
            // is a multiple of 64).
            block[k] = columns[k];
            if (block[k].reals != nullptr) block[k].reals += first;
            if (block[k].integers != nullptr) block[k].integers += first;
            if (block[k].validity != nullptr) block[k].validity += first / 64;
        }
        if (auto error = addNumbers(records.data(), count, block.data(), count)) return error;
    }
    return catalogue::kAccepted;
}

void update(duckdb_function_info info, duckdb_data_chunk input, duckdb_aggregate_state* states) {
    const FunctionBinding& binding = bindingOf(info);
    try {
        std::array<catalogue::NumberColumn, kMaxArguments> columns{};
        if (binding.entry->aggregate->addNumbers != nullptr && numberColumns(binding, input, columns)) {
            if (const auto error = addVector(binding, columns, duckdb_data_chunk_get_size(input), states)) {
                duckdb_aggregate_function_set_error(info, binding.message(*error).c_str());
            }
            return;
        }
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
    duckdb_aggregate_function_set_functions(function, stateSize, initState, update, combine, finalize);
    duckdb_aggregate_function_set_destructor(function, destroyStates);
}

}  // namespace ledgrix::duckdb_adapter
