// Portable partial states on DuckDB (catalogue/state_bytes.h): for an
// aggregate f with a portable record,
//
//   f_state(f's arguments)  an aggregate giving the group's record as a BLOB
//                           of its portable bytes (the bytes SQLite and
//                           PostgreSQL give)
//   f_merge(BLOB)           an aggregate merging states into one; NULL
//                           merges as nothing
//   f_final(BLOB)           what f gives over the rows behind a state
//
// A BLOB that is no whole state of f fails the statement with a message
// naming f. The states are those of f's own DuckDB form (aggregate_adapter),
// so DuckDB's threads combine them as they combine f's, and they read the
// database's stop (controls, null when none) as f's do.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "catalogue/catalogue.h"
#include "duckdb/database_controls.h"
#include "duckdb/duckdb_api.h"

namespace ledgrix::duckdb_adapter {

std::optional<std::string> registerStateFunctions(duckdb_connection connection, const catalogue::FunctionEntry& entry,
                                                  const std::shared_ptr<const DatabaseControls>& controls);

}  // namespace ledgrix::duckdb_adapter
