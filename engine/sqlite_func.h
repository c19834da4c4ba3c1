// The calling conventions of the function library, on SQLite 3.
//
// Every SQL function of the library is a free routine written against these
// conventions, whatever engine runs underneath:
//
//  1. A scalar function and an aggregate step receive (sqlite_func* context,
//     int argc, const ArgText* argv); an aggregate final receives the context
//     alone. argc is the registered argument count.
//  2. argv[i] is the i-th argument as text: it converts to a NUL-terminated
//     `const char*` that is valid during the call, or to a null pointer for
//     SQL NULL (`argv[i] == nullptr` tests that without rendering anything).
//     Stored TEXT arrives as stored, INTEGER in decimal, REAL as "%.15g"
//     with ties rounded up (value_text.h), BLOB as its bytes.
//  3. A routine that only wants a number by the atof rule may ask
//     argv[i].number() instead: INTEGER and REAL values are taken as the
//     numbers they are, without a round trip through text. Integer readers
//     (atoi/atol rules) and digit scanners use the text.
//  4. A result is set with exactly one of sqlite_set_result_string, _int,
//     _double or _error; none gives SQL NULL. A NaN floating result is SQL
//     NULL. An error set by a scalar function or an aggregate step fails the
//     statement with its message; an error set by an aggregate final does not:
//     its text becomes the group's value.
//  5. sqlite_aggregate_context(context, size) returns the group's record,
//     zero-filled on first request (also for a group that had no step), the
//     same record for every later call of the group, freed after the final.
//     A routine that hangs memory of its own on the record frees it in its
//     final, which the engine calls for every record it made, also when a
//     statement stops early.
//  6. An aggregate whose entry also names a value and an inverse routine is
//     a window function too. The inverse has the step's signature and
//     removes a row the step added (with the same arguments); the value has
//     the final's signature and reports the current frame exactly as the
//     final would report a group of the frame's rows, messages included
//     (point 4), but leaves the record as it is. A frame that is empty, or
//     becomes so, is reported like a group without rows. Most finals leave
//     their record untouched and serve as the value routine themselves.
//  7. A routine whose time grows faster than its input makes an
//     EngineStopCheck of its context and hands its kernel a StopPoll on it
//     (core/common/stop_check.h); when the kernel gives up, the routine sets
//     sqlite_set_result_stopped, which fails the statement as the engine's
//     own stop does ("interrupted"), so no row is written with the answer.
//  8. Which functions a view, trigger, CHECK constraint, index or default
//     stored in a database may call: every entry is registered
//     SQLITE_INNOCUOUS (a pure function of its arguments, or a read of the
//     clock, without side effects), so such a schema works also in a host
//     that runs with PRAGMA trusted_schema=OFF, unless the entry says
//     TrustedSchemaOnly (a catalogue entry with SharedState effects): a
//     function with an effect beyond its call (rand and ranuni move the
//     generator the whole process shares). Those a schema
//     may call only when the host trusts it (trusted_schema=ON, SQLite's
//     default). The fuzzy-duplicate join, which runs SQL text of its own,
//     is refused to every schema (similar_pairs.h, point 8).
//
// The thunks below adapt SQLite 3's (sqlite3_context*, int, sqlite3_value**)
// to these conventions; they are templates on the routine so that the call
// is direct and the per-row cost stays that of the routine itself.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>

#include "engine/sqlite_api.h"
#include "engine/sqlite_stop_check.h"
#include "core/common/value_text.h"

namespace ledgrix {

// The function-context handle every routine receives (point 1).
struct sqlite_func {
    sqlite3_context* engine;
    bool inFinal;  // set while an aggregate's final routine runs (point 4)
};

// One argument of a call (points 2 and 3).
class ArgText {
public:
    // Left unset until bound: the adapter binds exactly the call's arguments
    // on every row, and a routine reads only argv[0..argc-1].
    ArgText() = default;

    void bind(sqlite3_value* value) {
        value_ = value;
        type_ = sqlite3_value_type(value);
    }

    bool isNull() const { return type_ == SQLITE_NULL; }
    friend bool operator==(const ArgText& a, std::nullptr_t) { return a.isNull(); }

    // The argument's text; a null pointer for SQL NULL.
    const char* text() const {
        switch (type_) {
            case SQLITE_NULL:
                return nullptr;
            case SQLITE_FLOAT:
                *formatReal(sqlite3_value_double(value_), realText_) = '\0';
                return realText_;
            default:
                return reinterpret_cast<const char*>(sqlite3_value_text(value_));
        }
    }
    operator const char*() const { return text(); }

    // The argument as a number by the atof rule (0.0 for SQL NULL).
    double number() const {
        switch (type_) {
            case SQLITE_FLOAT:
                return sqlite3_value_double(value_);
            case SQLITE_INTEGER:
                return static_cast<double>(sqlite3_value_int64(value_));
            case SQLITE_NULL:
                return 0.0;
            default:
                return atofRule(reinterpret_cast<const char*>(sqlite3_value_text(value_)));
        }
    }

    // SQLITE_INTEGER, SQLITE_FLOAT, SQLITE_TEXT, SQLITE_BLOB or SQLITE_NULL,
    // for routines that take a faster road to the same result per kind.
    int type() const { return type_; }
    bool isInteger() const { return type_ == SQLITE_INTEGER; }
    bool isReal() const { return type_ == SQLITE_FLOAT; }
    std::int64_t integerValue() const { return sqlite3_value_int64(value_); }
    double realValue() const { return sqlite3_value_double(value_); }
    // Byte count of the stored text (TEXT or BLOB); the text may hold a NUL
    // before that count, where the C string of text() ends.
    int storedBytes() const { return sqlite3_value_bytes(value_); }

private:
    sqlite3_value* value_;
    int type_;
    mutable char realText_[kRealTextMax + 1];
};

inline constexpr int kMaxArguments = 4;

using ScalarFunction = void (*)(sqlite_func* context, int argc, const ArgText* argv);
using AggregateStep = ScalarFunction;
using AggregateFinal = void (*)(sqlite_func* context);

// Result setters (point 4). A length of -1 means the whole NUL-terminated text.
inline void sqlite_set_result_string(sqlite_func* context, const char* text, int length) {
    sqlite3_result_text(context->engine, text, length, SQLITE_TRANSIENT);
}
inline void sqlite_set_result_int(sqlite_func* context, std::int64_t value) {
    sqlite3_result_int64(context->engine, value);
}
inline void sqlite_set_result_double(sqlite_func* context, double value) {
    if (std::isnan(value)) {
        sqlite3_result_null(context->engine);
    } else {
        sqlite3_result_double(context->engine, value);
    }
}
inline void sqlite_set_result_error(sqlite_func* context, const char* message, int length) {
    if (context->inFinal) {
        sqlite3_result_text(context->engine, message, length, SQLITE_TRANSIENT);
    } else {
        sqlite3_result_error(context->engine, message, length);
    }
}
// An allocation failure in a routine: fails the statement with the engine's
// "out of memory" (or, in a final, gives the group that text).
inline void sqlite_set_result_nomem(sqlite_func* context) {
    if (context->inFinal) {
        sqlite3_result_text(context->engine, "out of memory", -1, SQLITE_STATIC);
    } else {
        sqlite3_result_error_nomem(context->engine);
    }
}

// The stop check of the engine running a call (point 7).
class EngineStopCheck final : public StopCheck {
public:
    explicit EngineStopCheck(sqlite_func* context) noexcept : check_(context->engine) {}
    bool stopRequested() override { return check_.stopRequested(); }

private:
    SqliteStopCheck check_;
};

// A routine that gave up because of a stop (point 7).
inline void sqlite_set_result_stopped(sqlite_func* context) {
    if (context->inFinal) {
        sqlite3_result_text(context->engine, "interrupted", -1, SQLITE_STATIC);
    } else {
        resultStopped(context->engine);
    }
}

// The group's record (point 5); null only when the engine is out of memory.
inline void* sqlite_aggregate_context(sqlite_func* context, int size) {
    return sqlite3_aggregate_context(context->engine, size);
}

// ---- adapters from SQLite 3 to the conventions ----------------------------

using EngineScalar = void (*)(sqlite3_context*, int, sqlite3_value**);
using EngineFinal = void (*)(sqlite3_context*);

template <ScalarFunction F>
void scalarThunk(sqlite3_context* engine, int argc, sqlite3_value** values) {
    static_assert(kMaxArguments == 4, "bind every argument below");
    sqlite_func context{engine, false};
    ArgText argv[kMaxArguments];
    switch (argc) {  // registration never gives more than kMaxArguments
        case 4: argv[3].bind(values[3]); [[fallthrough]];
        case 3: argv[2].bind(values[2]); [[fallthrough]];
        case 2: argv[1].bind(values[1]); [[fallthrough]];
        case 1: argv[0].bind(values[0]); [[fallthrough]];
        default: break;
    }
    F(&context, argc < kMaxArguments ? argc : kMaxArguments, argv);
}

template <AggregateFinal F>
void finalThunk(sqlite3_context* engine) {
    sqlite_func context{engine, true};
    F(&context);
}

// Table-entry shorthands: scalar<routine>, step<routine>, finalize<routine>,
// and for window functions value<routine>, inverse<routine> (point 6). A
// value routine runs as a final does (its messages become the frame's value).
template <ScalarFunction F>
inline constexpr EngineScalar scalar = &scalarThunk<F>;
template <AggregateStep F>
inline constexpr EngineScalar step = &scalarThunk<F>;
template <AggregateFinal F>
inline constexpr EngineFinal finalize = &finalThunk<F>;
template <AggregateFinal F>
inline constexpr EngineFinal value = &finalThunk<F>;
template <AggregateStep F>
inline constexpr EngineScalar inverse = &scalarThunk<F>;

// Whether the engine may fold or reuse a call with the same arguments.
enum class Determinism { Deterministic, Volatile };
inline constexpr Determinism Deterministic = Determinism::Deterministic;
inline constexpr Determinism Volatile = Determinism::Volatile;

// Whether a stored schema may call a function (point 8).
enum class SchemaUse { Innocuous, TrustedSchemaOnly };
inline constexpr SchemaUse TrustedSchemaOnly = SchemaUse::TrustedSchemaOnly;

struct ScalarFunctionEntry {
    const char* name;  // null in the entry that ends a table
    int argumentCount;
    Determinism determinism;
    EngineScalar function;
    SchemaUse schemaUse = SchemaUse::Innocuous;
};

struct AggregateFunctionEntry {
    const char* name;  // null in the entry that ends a table
    int argumentCount;
    EngineScalar step;
    EngineFinal finalize;
    EngineFinal value = nullptr;  // value and inverse: also a window function (point 6)
    EngineScalar inverse = nullptr;
};

// Bind one entry to an open database; 0 on success, else the engine's code.
int createFunction(sqlite3* database, const ScalarFunctionEntry& entry);
int createAggregate(sqlite3* database, const AggregateFunctionEntry& entry);

}  // namespace ledgrix
