#include "sqlfuncs/ld_within.h"

#include <string_view>

#include "engine/native_func.h"
#include "engine/sqlite_func.h"
#include "engine/sqlite_stop_check.h"
#include "core/similarity/bounded_levenshtein.h"
#include "core/similarity/levenshtein.h"
#include "core/similarity/similarity_routines.h"

namespace ledgrix {

void ld_within(sqlite3_context* context, int argc, sqlite3_value** argv) {
    if (argc != 3) return;  // registration gives exactly three
    for (int i = 0; i < 3; ++i) {
        if (sqlite3_value_type(argv[i]) == SQLITE_NULL) {
            sqlite3_result_null(context);
            return;
        }
    }
    const auto number = numericArgument(argv[2]);
    const auto bound = number ? similarity::editBound(*number) : std::nullopt;
    if (!bound) {
        sqlite3_result_error(context, similarity::kLdWithinBound, -1);
        return;
    }
    const int k = *bound;
    ArgText a, b;  // the texts ld sees (point 2)
    a.bind(argv[0]);
    b.bind(argv[1]);
    SqliteStopCheck check(context);
    StopPoll poll(&check);
    const int distance = levenshteinWithin(std::string_view(a.text()), std::string_view(b.text()), k, &poll);
    if (distance == kDistanceNoMemory) {
        sqlite3_result_error_nomem(context);
    } else if (distance == kDistanceStopped) {
        resultStopped(context);
    } else if (distance <= k) {
        sqlite3_result_int(context, distance);
    } else {
        sqlite3_result_null(context);
    }
}

}  // namespace ledgrix
