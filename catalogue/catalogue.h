// The function catalogue: SQL functions of the library described once,
// without any engine, so that every engine's adapter registers from it and
// holds no arithmetic of its own. DuckDB registers every entry from it
// (duckdb/register_functions.cpp). On SQLite, registerFunctions
// (runner/function_tables.cpp) registers the families it names through the
// generic adapter (engine/catalogue_functions.h); the digit family keeps
// SQLite routines of its own there, which call the same core routines.
//
//  1. An entry names the SQL function, its kind, its overloads, its result
//     type, the core family that holds its routines and the routines
//     themselves: a scalar routine maps one row's arguments to an outcome;
//     an aggregate has a record with init/add/remove/merge/result routines.
//  2. Overloads are argument lists written one letter an argument:
//       N  a number: INTEGER or REAL. An engine with more numeric types
//          registers its integer and floating forms and passes the rest by
//          its own casts (DuckDB: BIGINT, DOUBLE; DECIMAL reads as DOUBLE).
//          A text that the engine itself reads as a number (SQLite's
//          numeric affinity) is converted by the adapter; any other TEXT
//          reaches the routine as TEXT.
//       I  an INTEGER;  R  a REAL;  T  a TEXT.
//     The routines check what they were given all the same: a row of the
//     wrong kind gets the routine's own message (value.h point 3).
//  3. Aggregate records. init constructs the empty record in memory of
//     recordSize bytes aligned to recordAlign; destroy ends it. add and
//     remove take one row's arguments (remove: a row leaves a window frame);
//     merge adds every value of another record (an engine's combine of
//     per-thread records, or of window segments); result reports without
//     changing the record, so it serves as a window's value routine too. A
//     record that saw no row reports as its SQL form does on an empty group.
//  4. Table functions (kind Table) have an engine form of their own, which
//     their family's adapter registers; the generic adapters skip them.
//  5. Effects: a Pure routine is a function of its arguments alone, which
//     an engine may fold, reuse and let a stored schema call. ReadsClock
//     (now, age) gives another value as time passes; SharedState (rand,
//     ranuni) moves state the whole process shares. Both are volatile, and
//     a SharedState function runs from a stored schema only when the host
//     trusts the schema (SQLite's trusted_schema).
//  6. Wording of messages. Prefixed (the newer families): an error reads
//     "name(): message" in every engine, and a TEXT outcome of a number
//     function is such an error. Classic (the families whose SQLite form
//     has always worded its own messages, "sigma requires at least 2
//     rows", "sample_size: n must be ..."): the message is used as the
//     routine words it, and a TEXT outcome of a number function is that
//     message as the value on SQLite, as it always was; on DuckDB, where a
//     number column cannot hold it, the statement fails with it.
//  7. Engines. DuckDB defines some of the library's names itself (now,
//     sqrt, age, weekday, variance, stddev) and lets no loaded library
//     replace such a function or add an overload to it. An entry of such a
//     name is
//     SqliteOnly: SQLite registers it, DuckDB's adapter leaves the name to
//     DuckDB's own function. Every other entry is registered by both.
//  8. Numbers. An entry whose numbers are document numbers (the sequence
//     tests) reads them Exact: an engine with integer and decimal types
//     wider than 64 bits, or unsigned, passes a whole number within the
//     INTEGER range as that INTEGER (never through a double), and any
//     other number as the REAL nearest it, which the routine refuses.
//     AsEngineCasts: point 2's rule.
//  9. Too few rows. Some classic aggregates give a message as the value of
//     a group or window frame that holds too few rows to compute it
//     ("sigma requires at least 2 rows", "N/A"). SQLite keeps that message
//     as the value. An engine whose convention for such a group is NULL
//     (DuckDB, as its own stddev_samp and regr_slope) asks
//     meansTooFewRows and writes NULL instead; any other message still
//     fails the statement there.
// 10. Vectors of numbers. An engine that hands over rows a vector at a time
//     (DuckDB) may call an aggregate's addNumbers, where it has one, instead
//     of add row by row, for a vector whose arguments are all INTEGER or
//     REAL columns (NumberColumn): one call per vector, the records left as
//     add row by row leaves them, bit for bit. `records` holds one record a
//     row (recordCount == rows), or one record for every row (recordCount
//     == 1, an ungrouped aggregate).
#pragma once

#include <cstddef>
#include <new>
#include <span>
#include <string>
#include <string_view>

#include "catalogue/value.h"

namespace ledgrix::catalogue {

enum class Kind : std::uint8_t { Scalar, Aggregate, Table };
enum class ResultType : std::uint8_t { Integer, Real, Text };
enum class Effects : std::uint8_t { Pure, ReadsClock, SharedState };  // point 5
enum class Wording : std::uint8_t { Prefixed, Classic };               // point 6
enum class Engines : std::uint8_t { All, SqliteOnly };                 // point 7
enum class Numbers : std::uint8_t { AsEngineCasts, Exact };            // point 8

using ScalarRoutine = Outcome (*)(Arguments row);

using NumberRowsRoutine = Status (*)(void* const* records, std::size_t recordCount, const NumberColumn* columns,
                                     std::size_t rows);

struct AggregateRoutines {
    std::size_t recordSize;
    std::size_t recordAlign;
    void (*init)(void* record);
    void (*destroy)(void* record);
    Status (*add)(void* record, Arguments row);
    Status (*remove)(void* record, Arguments row);
    Status (*merge)(void* into, const void* from);
    Outcome (*result)(const void* record);
    NumberRowsRoutine addNumbers = nullptr;  // point 10; null: add serves
};

// routines with addNumbers (point 10).
constexpr AggregateRoutines withNumberRows(AggregateRoutines routines, NumberRowsRoutine addNumbers) {
    routines.addNumbers = addNumbers;
    return routines;
}

// The routines of a record type with members add(row), remove(row) and
// merge(other) returning Status, reported by Report(const Record&).
template <typename Record, Outcome (*Report)(const Record&)>
constexpr AggregateRoutines aggregateRoutinesOf() {
    return {
        sizeof(Record),
        alignof(Record),
        [](void* record) { new (record) Record(); },
        [](void* record) { static_cast<Record*>(record)->~Record(); },
        [](void* record, Arguments row) { return static_cast<Record*>(record)->add(row); },
        [](void* record, Arguments row) { return static_cast<Record*>(record)->remove(row); },
        [](void* into, const void* from) {
            return static_cast<Record*>(into)->merge(*static_cast<const Record*>(from));
        },
        [](const void* record) { return Report(*static_cast<const Record*>(record)); },
    };
}

struct FunctionEntry {
    std::string_view name;
    Kind kind;
    std::span<const std::string_view> overloads;  // point 2
    ResultType result;
    std::string_view family;                      // the folder under core/
    ScalarRoutine scalar;                         // Scalar only
    const AggregateRoutines* aggregate;           // Aggregate only
    Wording wording = Wording::Prefixed;          // point 6
    Effects effects = Effects::Pure;              // point 5
    Engines engines = Engines::All;               // point 7
    Numbers numbers = Numbers::AsEngineCasts;     // point 8

    // The whole text of a message a routine gave (point 6).
    std::string message(std::string_view what) const {
        if (wording == Wording::Classic) return std::string(what);
        return std::string(name) + "(): " + std::string(what);
    }
};

// Every function, in a fixed order; names are unique.
std::span<const FunctionEntry> functionCatalogue();

// The entry of an SQL name (as written in the catalogue); null if none.
const FunctionEntry* findFunction(std::string_view name);

// Whether text, a TEXT outcome of the entry's result routine, says that the
// group or frame held too few rows to compute the value (point 9).
bool meansTooFewRows(const FunctionEntry& entry, std::string_view text);

}  // namespace ledgrix::catalogue
