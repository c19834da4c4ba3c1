// The benchmark's query lines. Each family adds its lines to kQueries in
// queries.cpp; a line names the SQL expression it measures, the whole query,
// and the baseline line it is compared with.
#pragma once

#include <span>

namespace ledgrix::bench {

struct Query {
    const char* name;      // the measured SQL expression, "g,sigma(r)" for the grouped form
    const char* sql;       // the whole query
    const char* baseline;  // name of the baseline line; null for a baseline itself
};

// Tables the benchmark builds:
//   t(r REAL, i INTEGER, s TEXT, g INTEGER)  --rows rows (default 2,000,000):
//       r log-normal amounts in cents, i the same amounts as whole numbers,
//       s the amounts as text, g a group key with 1,000 values
//   pairs(a TEXT, b TEXT)  200,000 pairs of 8-64-byte texts, b a variant of a
std::span<const Query> queries();

}  // namespace ledgrix::bench
