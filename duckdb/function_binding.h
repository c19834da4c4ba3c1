// What a registered DuckDB function knows about itself: its catalogue entry
// and the DuckDB type of each argument of its overload. DuckDB owns it as
// the function's extra info and deletes it with the function.
#pragma once

#include <string>
#include <vector>

#include "catalogue/catalogue.h"
#include "duckdb/vector_values.h"

namespace ledgrix::duckdb_adapter {

struct FunctionBinding {
    const catalogue::FunctionEntry* entry;
    std::vector<ColumnType> arguments;

    // The message a routine's error fails the statement with.
    std::string message(const std::string& what) const { return std::string(entry->name) + "(): " + what; }
};

// Readers of every argument column of a chunk.
std::vector<ColumnReader> columnReaders(const FunctionBinding& binding, duckdb_data_chunk input);

// The scalar adapter's routine, and the aggregate adapter's routines
// (aggregate_adapter.cpp).
void runScalar(duckdb_function_info info, duckdb_data_chunk input, duckdb_vector output);
void setAggregateRoutines(duckdb_aggregate_function function);

}  // namespace ledgrix::duckdb_adapter
