// A core routine's outcome as the value of a classic SQLite aggregate: a
// number as the value, NULL as NULL, and a TEXT outcome (the routine's
// message, as "sigma requires at least 2 rows") as the group's value in a
// final, as these functions have always reported too small a group.
#pragma once

#include "catalogue/value.h"
#include "engine/sqlite_func.h"

namespace ledgrix {

inline void setClassicOutcome(sqlite_func* context, const catalogue::Outcome& outcome) {
    switch (outcome.kind) {
        case catalogue::ValueKind::Real:
            sqlite_set_result_double(context, outcome.real);
            return;
        case catalogue::ValueKind::Integer:
            sqlite_set_result_double(context, static_cast<double>(outcome.integer));
            return;
        case catalogue::ValueKind::Text:
            sqlite_set_result_error(context, outcome.text.c_str(), static_cast<int>(outcome.text.size()));
            return;
        case catalogue::ValueKind::Null:
            return;
    }
}

}  // namespace ledgrix
