#include "bench/queries.h"

namespace ledgrix::bench {
namespace {

// clang-format off
constexpr Query kQueries[] = {
    // Baselines.
    {"sum(r)",                    "SELECT sum(r) FROM t",                          nullptr},
    {"sum(i)",                    "SELECT sum(i) FROM t",                          nullptr},
    {"sum(s)",                    "SELECT sum(s) FROM t",                          nullptr},
    {"g,sum(r)",                  "SELECT g, sum(r) FROM t GROUP BY g",            nullptr},
    {"sum(length(a)+length(b))",  "SELECT sum(length(a)+length(b)) FROM pairs",    nullptr},
};
// clang-format on

}  // namespace

std::span<const Query> queries() { return kQueries; }

}  // namespace ledgrix::bench
