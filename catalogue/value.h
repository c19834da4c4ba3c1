// Values as the engine-free routines see them, whichever engine calls.
//
//  1. An argument is SQL NULL, a 64-bit INTEGER, a REAL or a TEXT; an engine
//     adapter converts its own values into these before a routine runs and
//     never keeps a routine's pointers past the call. TEXT is a view of the
//     engine's bytes, valid for the call.
//  2. A routine's outcome is NULL, an INTEGER, a REAL, a TEXT it owns, or an
//     error message. A REAL that is NaN reports as NULL in every engine.
//  3. An error message names no function: the adapter prefixes the SQL name
//     the routine was called by ("benford_mad(): the test must be ..."), so
//     one routine serves several names and both engines word errors alike.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

namespace ledgrix::catalogue {

enum class ValueKind : std::uint8_t { Null, Integer, Real, Text };

struct Value {
    ValueKind kind = ValueKind::Null;
    std::int64_t integer = 0;
    double real = 0.0;
    std::string_view text;

    static Value null() { return {}; }
    static Value ofInteger(std::int64_t v) { return {ValueKind::Integer, v, 0.0, {}}; }
    static Value ofReal(double v) { return {ValueKind::Real, 0, v, {}}; }
    static Value ofText(std::string_view v) { return {ValueKind::Text, 0, 0.0, v}; }
    bool isNull() const { return kind == ValueKind::Null; }
};

using Arguments = std::span<const Value>;

// One argument column of a vector of rows (catalogue.h point 10): the
// values, and which rows are SQL NULL.
struct NumberColumn {
    const double* reals = nullptr;            // a REAL column, or
    const std::int64_t* integers = nullptr;   // an INTEGER column
    const std::uint64_t* validity = nullptr;  // bit r % 64 of word r / 64 clear: row r is NULL; null: none is
    bool isNull(std::size_t r) const { return validity != nullptr && ((validity[r >> 6] >> (r & 63)) & 1) == 0; }
};

// What a row did to a record, or what went wrong (point 3).
using Status = std::optional<std::string>;
inline const Status kAccepted = std::nullopt;

// A routine's outcome (point 2).
struct Outcome {
    ValueKind kind = ValueKind::Null;
    std::int64_t integer = 0;
    double real = 0.0;
    std::string text;
    Status error;

    static Outcome null() { return {}; }
    static Outcome ofInteger(std::int64_t v) { return {ValueKind::Integer, v, 0.0, {}, {}}; }
    static Outcome ofReal(double v) { return {ValueKind::Real, 0, v, {}, {}}; }
    static Outcome ofText(std::string v) { return {ValueKind::Text, 0, 0.0, std::move(v), {}}; }
    static Outcome failure(std::string message) { return {ValueKind::Null, 0, 0.0, {}, std::move(message)}; }
};

}  // namespace ledgrix::catalogue
