// Scalar functions on DuckDB: each data chunk row by row through the
// catalogue's scalar routine. NULL arguments reach the routine (the
// functions are registered with special NULL handling), since some SQL
// forms answer NULL arguments with a message rather than NULL.
#include <exception>

#include "duckdb/function_binding.h"

namespace ledgrix::duckdb_adapter {

ChunkRows::ChunkRows(const FunctionBinding& binding, duckdb_data_chunk input)
    : count_(binding.arguments.size()), rows_(duckdb_data_chunk_get_size(input)) {
    for (std::size_t k = 0; k < count_; ++k) {
        columns_[k] = ColumnReader(duckdb_data_chunk_get_vector(input, k), binding.arguments[k]);
    }
}

void runScalar(duckdb_function_info info, duckdb_data_chunk input, duckdb_vector output) {
    const auto& binding = *static_cast<const FunctionBinding*>(duckdb_scalar_function_get_extra_info(info));
    try {
        ChunkRows rows(binding, input);
        ResultWriter result(output, binding.entry->result);
        for (idx_t r = 0; r < rows.size(); ++r) {
            if (const auto error = result.write(r, binding.entry->scalar(rows.row(r)))) {
                duckdb_scalar_function_set_error(info, binding.message(*error).c_str());
                return;
            }
        }
    } catch (const std::exception& e) {
        duckdb_scalar_function_set_error(info, binding.message(e.what()).c_str());
    }
}

}  // namespace ledgrix::duckdb_adapter
