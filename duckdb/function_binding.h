// What a registered DuckDB function knows about itself: its catalogue entry
// and the DuckDB type of each argument of its overload. DuckDB owns it as
// the function's extra info and deletes it with the function.
#pragma once

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "catalogue/catalogue.h"
#include "duckdb/database_controls.h"
#include "duckdb/vector_values.h"

namespace ledgrix::duckdb_adapter {

struct FunctionBinding {
    const catalogue::FunctionEntry* entry;
    std::vector<ColumnType> arguments;
    // The database's controls, read by the aggregates' loops (null when the
    // database has none: a host that loaded the extension).
    std::shared_ptr<const DatabaseControls> controls = nullptr;

    // Whether the program asked the running statement to stop.
    bool stopRequested() const { return controls != nullptr && controls->stopRequested(); }

    // The message a routine's error fails the statement with.
    std::string message(const std::string& what) const { return entry->message(what); }
};

// The most arguments a catalogue function takes here (registration checks).
inline constexpr std::size_t kMaxArguments = 8;

// A chunk's rows as catalogue arguments, read without allocating: DuckDB
// calls the adapters once per chunk, and once per window segment of a few
// rows, so a heap allocation per call would weigh on windows.
class ChunkRows {
public:
    ChunkRows(const FunctionBinding& binding, duckdb_data_chunk input);
    idx_t size() const { return rows_; }
    // Row r's arguments, valid until the next call.
    catalogue::Arguments row(idx_t r) {
        for (std::size_t k = 0; k < count_; ++k) values_[k] = columns_[k].at(r);
        return {values_.data(), count_};
    }

private:
    std::array<ColumnReader, kMaxArguments> columns_;
    std::array<catalogue::Value, kMaxArguments> values_;
    std::size_t count_;
    idx_t rows_;
};

// The scalar adapter's routine, and the aggregate adapter's routines
// (aggregate_adapter.cpp).
void runScalar(duckdb_function_info info, duckdb_data_chunk input, duckdb_vector output);
void setAggregateRoutines(duckdb_aggregate_function function);
// The same state and combine with another report routine, and another rows
// routine unless null (the portable-state forms,
// state_functions_adapter.cpp); the record inside a state; the ending of
// states a failed report leaves.
void setAggregateRoutines(duckdb_aggregate_function function, duckdb_aggregate_update_t rows,
                          duckdb_aggregate_finalize_t report);
void* aggregateRecordOf(duckdb_aggregate_state state);
void endAggregateStates(duckdb_aggregate_state* states, idx_t count);

}  // namespace ledgrix::duckdb_adapter
