// Scalar functions on DuckDB: each data chunk row by row through the
// catalogue's scalar routine. NULL arguments reach the routine (the
// functions are registered with special NULL handling), since some SQL
// forms answer NULL arguments with a message rather than NULL.
#include <exception>

#include "duckdb/function_binding.h"

namespace ledgrix::duckdb_adapter {

std::vector<ColumnReader> columnReaders(const FunctionBinding& binding, duckdb_data_chunk input) {
    std::vector<ColumnReader> columns;
    columns.reserve(binding.arguments.size());
    for (std::size_t k = 0; k < binding.arguments.size(); ++k) {
        columns.emplace_back(duckdb_data_chunk_get_vector(input, k), binding.arguments[k]);
    }
    return columns;
}

void runScalar(duckdb_function_info info, duckdb_data_chunk input, duckdb_vector output) {
    const auto& binding = *static_cast<const FunctionBinding*>(duckdb_scalar_function_get_extra_info(info));
    try {
        const std::vector<ColumnReader> columns = columnReaders(binding, input);
        std::vector<catalogue::Value> row(columns.size());
        ResultWriter result(output, binding.entry->result);
        const idx_t rows = duckdb_data_chunk_get_size(input);
        for (idx_t r = 0; r < rows; ++r) {
            for (std::size_t k = 0; k < columns.size(); ++k) row[k] = columns[k].at(r);
            if (const auto error = result.write(r, binding.entry->scalar(row))) {
                duckdb_scalar_function_set_error(info, binding.message(*error).c_str());
                return;
            }
        }
    } catch (const std::exception& e) {
        duckdb_scalar_function_set_error(info, binding.message(e.what()).c_str());
    }
}

}  // namespace ledgrix::duckdb_adapter
