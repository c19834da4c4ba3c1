/*
 * Registers three functions around an aggregate entry of the catalogue: f_state runs f's own
 * routines and reports each group's record as BLOB bytes, f_merge reads such BLOBs and merges them
 * into one record reported as bytes again, and f_final turns a BLOB back into f's result. The
 * bytes go through catalogue::writeState and readState, so a BLOB written by f_state or f_merge
 * can feed f_merge or f_final. Each function carries a FunctionBinding as extra info pointing at
 * the catalogue entry that every callback reads; DuckDB frees it through deleteBinding.
 */
#include "duckdb/state_functions_adapter.h"

#include <cstdint>
#include <exception>
#include <memory>
#include <span>
#include <string_view>

#include "catalogue/state_bytes.h"
#include "duckdb/function_binding.h"
#include "duckdb/logical_type.h"
#include "duckdb/register_functions.h"
#include "catalogue/scoped_record.h"

namespace ledgrix::duckdb_adapter {
namespace {

using catalogue::AggregateRoutines;
using catalogue::FunctionEntry;

// The FunctionBinding set by stateAggregate; its entry pointer must outlive the function.
const FunctionBinding& aggregateBinding(duckdb_function_info info) {
    return *static_cast<const FunctionBinding*>(duckdb_aggregate_function_get_extra_info(info));
}

void deleteBinding(void* binding) { delete static_cast<FunctionBinding*>(binding); }

// A view of the blob's bytes without a copy; the length comes from the string, so embedded NUL
// bytes stay.
std::span<const std::uint8_t> bytesOf(duckdb_string_t* blob) {
    return {reinterpret_cast<const std::uint8_t*>(duckdb_string_t_data(blob)), duckdb_string_t_length(*blob)};
}

using catalogue::ScopedRecord;

// f_state and f_merge: each group's record as its bytes.
void finalizeState(duckdb_function_info info, duckdb_aggregate_state* source, duckdb_vector result, idx_t count,
                   idx_t offset) {
    const FunctionEntry& entry = *aggregateBinding(info).entry;
    try {
        for (idx_t k = 0; k < count; ++k) {
            // Each group's record becomes its bytes; offset + k places the group's row in the
            // result vector.
            const std::string bytes = catalogue::writeState(entry, aggregateRecordOf(source[k]));
            duckdb_vector_assign_string_element_len(result, offset + k, bytes.data(), bytes.size());
        }
    } catch (const std::exception& e) {
        duckdb_aggregate_function_set_error(info, entry.message(e.what()).c_str());
        // On error the states are ended here, as the aggregate adapter of f does.
        endAggregateStates(source, count);
    }
}

// f_merge: each row's state merged into its group's record.
void mergeRows(duckdb_function_info info, duckdb_data_chunk input, duckdb_aggregate_state* states) {
    const FunctionEntry& entry = *aggregateBinding(info).entry;
    const AggregateRoutines& routines = *entry.aggregate;
    try {
        duckdb_vector column = duckdb_data_chunk_get_vector(input, 0);
        auto* blobs = static_cast<duckdb_string_t*>(duckdb_vector_get_data(column));
        std::uint64_t* validity = duckdb_vector_get_validity(column);
        const idx_t rows = duckdb_data_chunk_get_size(input);
        for (idx_t r = 0; r < rows; ++r) {
            // A NULL BLOB row is skipped and leaves its group's record as it is.
            if (validity != nullptr && !duckdb_validity_row_is_valid(validity, r)) continue;
            // A fresh record per row, released at the end of the iteration, on return and on throw
            // too.
            const ScopedRecord state(routines);
            // readState's message is passed as it is, while merge's error is wrapped by
            // entry.message.
            if (const auto error = catalogue::readState(entry, state.get(), bytesOf(&blobs[r]))) {
                duckdb_aggregate_function_set_error(info, error->c_str());
                return;
            }
            // Merges the decoded record into the record of row r's group.
            if (const auto error = routines.merge(aggregateRecordOf(states[r]), state.get())) {
                duckdb_aggregate_function_set_error(info, entry.message(*error).c_str());
                return;
            }
        }
    } catch (const std::exception& e) {
        duckdb_aggregate_function_set_error(info, entry.message(e.what()).c_str());
    }
}

// f_final: what f gives over the rows behind each state.
void stateResult(duckdb_function_info info, duckdb_data_chunk input, duckdb_vector output) {
    const auto& binding = *static_cast<const FunctionBinding*>(duckdb_scalar_function_get_extra_info(info));
    const FunctionEntry& entry = *binding.entry;
    try {
        duckdb_vector column = duckdb_data_chunk_get_vector(input, 0);
        auto* blobs = static_cast<duckdb_string_t*>(duckdb_vector_get_data(column));
        std::uint64_t* validity = duckdb_vector_get_validity(column);
        ResultWriter writer(output, entry.result);
        const idx_t rows = duckdb_data_chunk_get_size(input);
        for (idx_t r = 0; r < rows; ++r) {
            // A NULL BLOB gives a NULL result rather than an error; special handling lets it reach
            // here.
            if (validity != nullptr && !duckdb_validity_row_is_valid(validity, r)) {
                writer.write(r, catalogue::Outcome::null());
                continue;
            }
            // The record exists only while this row is read and its result written.
            const ScopedRecord state(*entry.aggregate);
            if (const auto error = catalogue::readState(entry, state.get(), bytesOf(&blobs[r]))) {
                duckdb_scalar_function_set_error(info, error->c_str());
                return;
            }
            if (const auto error = writer.write(r, entry.aggregate->result(state.get()))) {
                duckdb_scalar_function_set_error(info, entry.message(*error).c_str());
                return;
            }
        }
    } catch (const std::exception& e) {
        duckdb_scalar_function_set_error(info, entry.message(e.what()).c_str());
    }
}

// f_state (f's arguments, f's rows routine; rows null) or f_merge (a BLOB,
// rows mergeRows).
duckdb_aggregate_function stateAggregate(const std::string& name, const FunctionEntry& entry,
                                         std::vector<ColumnType> arguments, duckdb_aggregate_update_t rows,
                                         const std::shared_ptr<const DatabaseControls>& controls) {
    duckdb_aggregate_function function = duckdb_create_aggregate_function();
    duckdb_aggregate_function_set_name(function, name.c_str());
    // f_state takes f's parameters; for f_merge the list is empty.
    for (const ColumnType type : arguments) {
        const LogicalType argument(duckdbTypeOf(type));
        duckdb_aggregate_function_add_parameter(function, argument.get());
    }
    // A non-null rows routine marks f_merge, whose single parameter is the BLOB.
    if (rows != nullptr) {  // f_merge: a BLOB
        const LogicalType blob(DUCKDB_TYPE_BLOB);
        duckdb_aggregate_function_add_parameter(function, blob.get());
    }
    const LogicalType blob(DUCKDB_TYPE_BLOB);
    duckdb_aggregate_function_set_return_type(function, blob.get());
    // NULL rows reach the update routine instead of being dropped by DuckDB; mergeRows skips them
    // itself.
    duckdb_aggregate_function_set_special_handling(function);
    // Both functions report their records through finalizeState, as bytes.
    setAggregateRoutines(function, rows, finalizeState);
    // The binding takes the argument list by move and is owned by DuckDB until deleteBinding.
    duckdb_aggregate_function_set_extra_info(function, new FunctionBinding{&entry, std::move(arguments), controls},
                                             deleteBinding);
    return function;
}

}  // namespace

std::optional<std::string> registerStateFunctions(duckdb_connection connection, const FunctionEntry& entry,
                                                  const std::shared_ptr<const DatabaseControls>& controls) {
    const std::string name(entry.name);
    // f_state: f's own routines, reported as bytes.
    duckdb_aggregate_function_set states = duckdb_create_aggregate_function_set((name + "_state").c_str());
    for (const std::string_view overload : entry.overloads) {
        // One overload may expand to several argument lists, each a member of its own in the
        // _state set.
        for (auto& arguments : expandOverload(entry, overload)) {
            duckdb_aggregate_function function = stateAggregate(name + "_state", entry, std::move(arguments), nullptr, controls);
            duckdb_add_aggregate_function_to_set(states, function);
            duckdb_destroy_aggregate_function(&function);
        }
    }
    const duckdb_state registeredStates = duckdb_register_aggregate_function_set(connection, states);
    duckdb_destroy_aggregate_function_set(&states);
    // When f_state fails, f_merge and f_final are not registered.
    if (registeredStates == DuckDBError) return "cannot register " + name + "_state";

    // f_merge is one function, not a set, with a single BLOB parameter.
    duckdb_aggregate_function merge = stateAggregate(name + "_merge", entry, {}, mergeRows, controls);
    const duckdb_state registeredMerge = duckdb_register_aggregate_function(connection, merge);
    duckdb_destroy_aggregate_function(&merge);
    if (registeredMerge == DuckDBError) return "cannot register " + name + "_merge";

    duckdb_scalar_function result = duckdb_create_scalar_function();
    duckdb_scalar_function_set_name(result, (name + "_final").c_str());
    const LogicalType blob(DUCKDB_TYPE_BLOB);
    duckdb_scalar_function_add_parameter(result, blob.get());
    const LogicalType resultType(duckdbTypeOf(entry.result));
    duckdb_scalar_function_set_return_type(result, resultType.get());
    // NULL BLOBs reach stateResult, which writes NULL for them.
    duckdb_scalar_function_set_special_handling(result);
    duckdb_scalar_function_set_function(result, stateResult);
    // The binding has one Text argument and no controls; stateResult reads the BLOB column
    // directly.
    duckdb_scalar_function_set_extra_info(result, new FunctionBinding{&entry, {ColumnType::Text}}, deleteBinding);
    const duckdb_state registeredResult = duckdb_register_scalar_function(connection, result);
    duckdb_destroy_scalar_function(&result);
    if (registeredResult == DuckDBError) return "cannot register " + name + "_final";
    return std::nullopt;
}

}  // namespace ledgrix::duckdb_adapter
