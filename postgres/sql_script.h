// The SQL script of the PostgreSQL extension, written from the catalogue
// (catalogue/catalogue.h), so that no function of the library can be missing
// from it or declared with other arguments than the adapters read.
//
//  1. Types. An overload's letters expand to PostgreSQL types: N to int8,
//     float8 and numeric; I to int8; R to float8; T to text. Where a
//     function reads a point in time (timeArgumentPositions), an N position
//     also takes date and timestamp. Results: INTEGER int8, REAL float8,
//     TEXT text.
//  2. Scalars are C functions called on NULL input (the routines answer
//     NULL arguments themselves), IMMUTABLE PARALLEL SAFE when Pure, and
//     VOLATILE PARALLEL RESTRICTED when they read the clock or move the
//     generator's state (a parallel worker has a generator of its own).
//  3. Aggregates keep their record in an internal state. Support functions
//     are named ledgrix_<name>_<role>: step and inverse per overload, final
//     once per name. Every aggregate has the moving form (MSFUNC/MINVFUNC)
//     beside the plain one and is PARALLEL SAFE.
//  4. An aggregate f with a portable state (catalogue/state_bytes.h) has
//     COMBINEFUNC, SERIALFUNC and DESERIALFUNC on its portable bytes, so
//     PostgreSQL runs it in parallel workers, and the state functions:
//     f_state(f's arguments) and f_merge(bytea) aggregates giving a state
//     as bytea, and f_final(bytea) giving what f gives over its rows.
//  5. Names PostgreSQL defines itself (namesPostgresDefines) are left to
//     PostgreSQL's own functions.
//  6. similar_pairs, the one table function, is a set-returning function
//     that runs the query it is given (postgres/similar_pairs_adapter.cpp):
//     similar_pairs(query text, max_distance int8, min_similarity float8
//     DEFAULT NULL), VOLATILE PARALLEL UNSAFE, as it runs SQL of the
//     caller's.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "catalogue/catalogue.h"

namespace ledgrix::postgres_adapter {

// Point 5: the catalogue names that pg_catalog holds too.
std::span<const std::string_view> namesPostgresDefines();
bool postgresDefines(std::string_view name);

// Point 1: the argument positions of a function that read a point in time.
std::vector<std::size_t> timeArgumentPositions(std::string_view name);

// Every list of PostgreSQL type names one overload expands to (point 1).
std::vector<std::vector<std::string>> postgresArgumentLists(const catalogue::FunctionEntry& entry,
                                                            std::string_view overload);

std::string postgresResultType(catalogue::ResultType type);

// The whole script of the extension at the given version.
std::string extensionScript(std::string_view version);

}  // namespace ledgrix::postgres_adapter
