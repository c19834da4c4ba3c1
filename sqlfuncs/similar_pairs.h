// similar_pairs: the pairs of near-duplicate texts among a query's rows, as
// an eponymous table-valued function (a virtual table, like SQLite's own
// generate_series):
//
//   SELECT * FROM similar_pairs(query, max_distance [, min_similarity])
//
//  1. query is the text of one SELECT, run on the same connection, whose
//     columns are an id, a text and optionally a block key. It must be a
//     single read-only statement that begins with SELECT, WITH or VALUES and
//     returns 2 or 3 columns; anything else is an error that says what was
//     expected. Rows whose id or text is NULL take no part, and with a block
//     key, rows whose key is NULL neither; only rows of equal keys (SQLite's
//     = on the values) are compared.
//  2. The text compared is the text ld sees (sqlite_func.h, point 2):
//     stored text up to its first NUL, INTEGER in decimal, REAL as "%.15g".
//     text1 and text2 give the column's values as they were.
//  3. One row per pair of rows whose ids compare strictly less (SQLite's
//     ordering of values: NULL, numbers, text by bytes, BLOB) and whose
//     texts are at most max_distance edits apart, and, when min_similarity
//     is given, whose similarity is at least that: the rows of
//         SELECT a.id, a.text, b.id, b.text, ld(a.text, b.text),
//                CAST(sim(a.text, b.text) AS REAL), a.block
//         FROM q a JOIN q b ON a.block = b.block AND a.id < b.id
//         WHERE ld(a.text, b.text) <= max_distance ...
//     ordered by (block, id1, id2), rows of equal ids in the order of their
//     texts' positions. distance is computed by ld's own kernel and
//     similarity is the number sim prints, as REAL; without a block key
//     every row is in one block and block is NULL.
//  4. max_distance is a non-negative integer; min_similarity a number.
//     Without query and max_distance the planner refuses the statement. The
//     arguments may come from another table of the join (a correlated call,
//     run again for each of its rows); the planner then visits that table
//     first. The hidden columns give the arguments as they were.
//  5. The pairs are found by the filter-and-verify join of pass_join.h, one
//     block at a time: memory holds the query's rows and one block's pairs.
//     Every phase (sorting the rows, the join, ordering and measuring the
//     pairs, a similarity asked for) polls the statement's stop
//     (engine/sqlite_stop_check.h), and a stop ends the statement with
//     "interrupted" within about StopPoll::kPollInterval; no pair of the
//     block in hand is given.
//  6. A block may give at most kMaxBlockPairs (10,000,000) pairs: the join
//     holds them in memory, some 50 bytes each at its peak. More is the
//     error "similar_pairs: more than 10000000 pairs within max_distance K
//     in one block of N rows; give the query a block key as a third column
//     (only rows of equal keys are compared), leave out empty or repeated
//     texts, or lower max_distance". N rows
//     of equal texts give N(N-1)/2 pairs: 4,473 of them give 10 million.
//  7. A query that reaches similar_pairs again with its own text (a view
//     that reads itself through similar_pairs) is the error "similar_pairs:
//     the query refers to itself ..."; calls nested more than 8 deep are an
//     error too. Texts are copied out to the engine, never lent.
//  8. Views and triggers stored in a database cannot call similar_pairs
//     (SQLITE_VTAB_DIRECTONLY): "unsafe use of virtual table similar_pairs".
//     A database from elsewhere cannot run queries of its choosing through
//     it when a view is merely selected from.
//
// The join of each block is core/similarity/ranked_pairs.h, which DuckDB's
// form (an aggregate, duckdb/similar_pairs_adapter.h) runs as well.
#pragma once

#include "engine/sqlite_api.h"

namespace ledgrix {

// The virtual-table module registered under the name similar_pairs.
extern const sqlite3_module similarPairsModule;

}  // namespace ledgrix
