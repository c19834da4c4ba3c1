// Registers every function of the catalogue on a DuckDB connection (the
// functions then belong to its database): one function set per SQL name,
// with an overload for each combination of DuckDB argument types that the
// catalogue's overloads expand to (vector_values.h point 1). Entries that
// are SqliteOnly (catalogue.h point 7) leave their names to DuckDB.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "catalogue/catalogue.h"
#include "duckdb/database_controls.h"
#include "duckdb/duckdb_api.h"
#include "duckdb/vector_values.h"

namespace ledgrix::duckdb_adapter {

// Empty on success, else what failed. controls, when given, reach the
// functions that read them (database_controls.h).
std::optional<std::string> registerLedgrixFunctions(duckdb_connection connection,
                                                    std::shared_ptr<const DatabaseControls> controls = nullptr);

// Every list of DuckDB types an overload's letters expand to; an entry that
// reads numbers exactly takes N in the column's own type (ANY).
std::vector<std::vector<ColumnType>> expandOverload(const catalogue::FunctionEntry& entry, std::string_view letters);

}  // namespace ledgrix::duckdb_adapter
