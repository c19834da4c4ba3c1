// An SQLite argument read by the engine's own text-to-number rule
// (core/descriptive/engine_atof.h), the one stddev reads its values by.
#pragma once

#include "core/descriptive/engine_atof.h"
#include "engine/sqlite_func.h"

namespace ledgrix {

// An argument read by the engine's rule, taking INTEGER and REAL values
// directly (engine_atof.h point 3), without a second look at the type: the
// stddev step calls this once a row. SQL NULL reads as 0.0.
inline double engineNumber(const ArgText& argument) {
    if (argument.isReal()) return argument.realValue();
    if (argument.isInteger()) return static_cast<double>(argument.integerValue());
    if (argument.isNull()) return 0.0;
    return engineAtofRule(argument.text());
}

}  // namespace ledgrix
