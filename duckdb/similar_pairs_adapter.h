// similar_pairs on DuckDB: the fuzzy-duplicate join as an aggregate, since a
// DuckDB table function cannot run a query given as text.
//
//   SELECT p.* FROM (SELECT unnest(similar_pairs(id, name, max_distance)) AS p FROM names);
//   SELECT block, unnest(similar_pairs(id, name, 2), recursive := true) FROM names GROUP BY block;
//
//  1. similar_pairs(id, name, max_distance) takes an id (BIGINT or VARCHAR),
//     a name (VARCHAR) and max_distance (BIGINT) per row, and gives for its
//     group a LIST of STRUCT(id1, text1, id2, text2, distance): the pairs
//     SQLite's similar_pairs gives for a query of the same rows, in its
//     order. id1 and id2 have the id's type, distance is BIGINT; a group
//     is what SQLite's block key makes a block (GROUP BY the key).
//  2. Rows whose id or name is NULL take no part. The text compared is the
//     name up to its first NUL byte, as ld reads it; text1 and text2 give
//     the names as they were.
//  3. Pairs come ordered by (id1, id2): ids by their order (BIGINT by value,
//     VARCHAR by bytes, as SQLite orders them), rows of equal ids are never
//     paired, and such rows stand in order of their names' bytes (SQLite
//     keeps its query's row order there, which DuckDB's threads do not
//     have).
//  4. max_distance is the same non-negative integer on every row; NULL,
//     a negative number or two values in one group fail the statement.
//  5. The states collect the rows; DuckDB's per-thread and window states
//     merge by concatenation; the result runs the join of
//     core/similarity/ranked_pairs.h on the group's rows sorted by (id,
//     name), so neither the thread count nor the rows' order changes it.
//     A group may give at most 10,000,000 pairs, as on SQLite.
//  6. A running join reads its database's controls (database_controls.h):
//     a stop ends it within a poll interval (stop_check.h) and fails the
//     statement with "similar_pairs: Interrupted!", never a part of the
//     pairs; it shares its work among at most the database's thread count
//     (every core, at most 8, when that count is DuckDB's default or there
//     are no controls). Without controls (the extension in a host) a
//     running join cannot be stopped: DuckDB's C API lets no function read
//     the host's interrupt.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "catalogue/catalogue.h"
#include "duckdb/database_controls.h"
#include "duckdb/duckdb_api.h"

namespace ledgrix::duckdb_adapter {

// Registers the aggregate of point 1 for the catalogue's similar_pairs
// entry (its overloads name the id's types); empty on success.
std::optional<std::string> registerSimilarPairs(duckdb_connection connection, const catalogue::FunctionEntry& entry,
                                                std::shared_ptr<const DatabaseControls> controls);

}  // namespace ledgrix::duckdb_adapter
