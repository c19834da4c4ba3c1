// Functions written against SQLite 3's own value API.
//
// The classic function families keep the text calling conventions of
// sqlite_func.h. Newer families (the digit-analysis suite, sampling, the
// fuzzy-duplicate join) take typed arguments the way SQLite 3's own
// functions do:
//
//  1. INTEGER and REAL arguments are numbers; a TEXT argument that SQLite
//     would read as a number (sqlite3_value_numeric_type) is that number;
//     numericArgument() below applies the rule.
//  2. A bad call (an unknown option, an argument of the wrong type) is an SQL
//     error whose message names the function and what it needs.
//  3. An aggregate whose entry carries value and inverse routines is also a
//     window function: step adds a row, inverse removes one, value reports
//     the current frame, final reports and ends the group.
//  4. A routine learns the SQL name it was called by from
//     nativeFunctionName(), for its error messages (point 2); routines that
//     serve several names are shared that way.
//  5. Every entry is registered SQLITE_INNOCUOUS: none has an effect
//     beyond its call, so a stored schema may call it (sqlite_func.h,
//     point 8).
//
// Routines have SQLite 3's own signatures; their entries sit in the same
// registration file as every other function of the library.
#pragma once

#include <optional>

#include "engine/sqlite_api.h"
#include "engine/sqlite_func.h"

namespace ledgrix {

using NativeRoutine = void (*)(sqlite3_context*, int, sqlite3_value**);
using NativeFinal = void (*)(sqlite3_context*);

struct NativeFunctionEntry {
    const char* name;       // null in the entry that ends a table
    int argumentCount;      // -1: any count (the routine checks it)
    Determinism determinism;
    NativeRoutine function; // a scalar function's routine; null for an aggregate
    NativeRoutine step;     // an aggregate's routines; null for a scalar
    NativeFinal finalize;
    NativeFinal value;      // value and inverse: also a window function (point 3)
    NativeRoutine inverse;
};

// Bind one entry to an open database; 0 on success, else the engine's code.
int createNativeFunction(sqlite3* database, const NativeFunctionEntry& entry);

// The SQL name of the entry a routine was called through (point 4).
inline const char* nativeFunctionName(sqlite3_context* context) {
    return static_cast<const char*>(sqlite3_user_data(context));
}

// The argument as a number by point 1; empty for NULL, BLOB and TEXT that
// does not read as a number.
inline std::optional<double> numericArgument(sqlite3_value* value) {
    switch (sqlite3_value_type(value)) {
        case SQLITE_INTEGER:
            return static_cast<double>(sqlite3_value_int64(value));
        case SQLITE_FLOAT:
            return sqlite3_value_double(value);
        case SQLITE_TEXT:
            switch (sqlite3_value_numeric_type(value)) {
                case SQLITE_INTEGER: return static_cast<double>(sqlite3_value_int64(value));
                case SQLITE_FLOAT: return sqlite3_value_double(value);
                default: return std::nullopt;
            }
        default:
            return std::nullopt;
    }
}

}  // namespace ledgrix
