/*
 * Turns rows of DuckDB argument vectors into catalogue values, and catalogue outcomes into rows of
 * a result vector. ColumnReader takes a vector's data and validity pointers once, at construction,
 * so each per-row at() only indexes them. For an Exact column it also resolves the column's stored
 * type, and for a DECIMAL its scale and storage integer type; exactAt then switches on these.
 * ResultWriter keeps the result vector's data pointer and writes each row by the function's result
 * type. It marks the row invalid for a NULL outcome or a NaN real, and it returns a message
 * instead of writing when the outcome is an error or of a kind that does not fit.
 */
#include "duckdb/vector_values.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <string_view>

#include "duckdb/logical_type.h"

namespace ledgrix::duckdb_adapter {

using catalogue::Outcome;
using catalogue::ResultType;
using catalogue::Value;
using catalogue::ValueKind;

// Exact registers as ANY, so the column arrives in its own type and the reader resolves that type
// at construction. The INVALID return is reached only by a value outside the enumerators.
duckdb_type duckdbTypeOf(ColumnType type) {
    switch (type) {
        case ColumnType::Integer: return DUCKDB_TYPE_BIGINT;
        case ColumnType::Real: return DUCKDB_TYPE_DOUBLE;
        case ColumnType::Text: return DUCKDB_TYPE_VARCHAR;
        case ColumnType::Exact: return DUCKDB_TYPE_ANY;
    }
    return DUCKDB_TYPE_INVALID;
}

// The same mapping for results. Results have no Exact form.
duckdb_type duckdbTypeOf(ResultType type) {
    switch (type) {
        case ResultType::Integer: return DUCKDB_TYPE_BIGINT;
        case ResultType::Real: return DUCKDB_TYPE_DOUBLE;
        case ResultType::Text: return DUCKDB_TYPE_VARCHAR;
    }
    return DUCKDB_TYPE_INVALID;
}

// A plain column needs only the data and validity pointers. An Exact column asks for its logical
// type once. A DECIMAL is read through its storage integer, so stored_ becomes that integer type
// and the scale is kept for decimalValue.
ColumnReader::ColumnReader(duckdb_vector vector, ColumnType type)
    : type_(type), data_(duckdb_vector_get_data(vector)), validity_(duckdb_vector_get_validity(vector)) {
    if (type != ColumnType::Exact) return;
    const LogicalType column(duckdb_vector_get_column_type(vector));
    stored_ = duckdb_get_type_id(column.get());
    if (stored_ == DUCKDB_TYPE_DECIMAL) {
        scale_ = duckdb_decimal_scale(column.get());
        stored_ = duckdb_decimal_internal_type(column.get());
        decimal_ = true;
    }
}

namespace {

using Int128 = __int128;

// The INTEGER range widened to 128 bits, so a 128-bit value compares against it without overflow.
constexpr Int128 kInt64Min = std::numeric_limits<std::int64_t>::min();
constexpr Int128 kInt64Max = std::numeric_limits<std::int64_t>::max();

// A whole number: an INTEGER within the range, a DOUBLE beyond it: the
// nearest one, or the next one outward where the nearest is -2^63, which
// lies within the range.
Value wholeValue(Int128 v) {
    if (v >= kInt64Min && v <= kInt64Max) return Value::ofInteger(static_cast<std::int64_t>(v));
    const double nearest = static_cast<double>(v);
    // Casting rounds to the nearest double, so -2^63 - 1 becomes exactly -2^63, which would pass
    // as in range. nextafter steps one double further down to keep the value outside the range.
    if (v < kInt64Min && nearest >= -9223372036854775808.0) {
        return Value::ofReal(std::nextafter(nearest, -std::numeric_limits<double>::infinity()));
    }
    // Above the range the nearest double is at least 2^63, which already lies beyond INT64 max, so
    // no step is needed there.
    return Value::ofReal(nearest);
}

// The unsigned form serves UHUGEINT, whose values may exceed the signed 128-bit range. Anything
// above INT64 max becomes its nearest double, which is at least 2^63.
Value wholeValue(unsigned __int128 v) {
    if (v <= static_cast<unsigned __int128>(kInt64Max)) return Value::ofInteger(static_cast<std::int64_t>(v));
    return Value::ofReal(static_cast<double>(v));
}

// A DECIMAL's value from its unscaled integer: whole numbers as wholeValue,
// a fraction as the DOUBLE nearest it.
Value decimalValue(Int128 unscaled, std::uint8_t scale) {
    Int128 power = 1;
    // 10^scale. Even at DuckDB's largest decimal scale of 38 this still fits a signed 128-bit
    // integer.
    for (std::uint8_t k = 0; k < scale; ++k) power *= 10;
    // Example: unscaled 12500 at scale 2 is 125.00, a whole number, so it reads as INTEGER 125.
    // Unscaled 12345 at scale 2 goes on to become the double nearest 123.45.
    if (unscaled % power == 0) return wholeValue(unscaled / power);
    // A fraction whose nearest double is whole (beyond 2^52) must not pass
    // for that whole number: it reads as NaN, no number at all.
    const double nearest = static_cast<double>(static_cast<long double>(unscaled) / static_cast<long double>(power));
    if (nearest == std::floor(nearest)) return Value::ofReal(std::numeric_limits<double>::quiet_NaN());
    return Value::ofReal(nearest);
}

// memcpy reads the row's value without assuming that the buffer is aligned for T.
template <typename T>
T cell(const void* data, idx_t row) {
    T v;
    std::memcpy(&v, static_cast<const char*>(data) + row * sizeof(T), sizeof(T));
    return v;
}

}  // namespace

// Integers of every width are gathered into one 128-bit value, which goes through decimalValue or
// wholeValue once at the end. Booleans, UHUGEINT, floating types and text return directly.
Value ColumnReader::exactAt(idx_t row) const {
    Int128 integer = 0;
    switch (stored_) {
        case DUCKDB_TYPE_BOOLEAN: return Value::ofInteger(cell<bool>(data_, row) ? 1 : 0);
        case DUCKDB_TYPE_TINYINT: integer = cell<std::int8_t>(data_, row); break;
        case DUCKDB_TYPE_SMALLINT: integer = cell<std::int16_t>(data_, row); break;
        case DUCKDB_TYPE_INTEGER: integer = cell<std::int32_t>(data_, row); break;
        case DUCKDB_TYPE_BIGINT: integer = cell<std::int64_t>(data_, row); break;
        case DUCKDB_TYPE_UTINYINT: integer = cell<std::uint8_t>(data_, row); break;
        case DUCKDB_TYPE_USMALLINT: integer = cell<std::uint16_t>(data_, row); break;
        case DUCKDB_TYPE_UINTEGER: integer = cell<std::uint32_t>(data_, row); break;
        case DUCKDB_TYPE_UBIGINT: integer = cell<std::uint64_t>(data_, row); break;
        case DUCKDB_TYPE_HUGEINT: {
            const auto h = cell<duckdb_hugeint>(data_, row);
            // The upper half is signed. Taking its 64 bits as unsigned before the shift builds the
            // two's-complement pattern: upper -1 with lower 0 gives -2^64.
            integer = static_cast<Int128>(static_cast<unsigned __int128>(static_cast<std::uint64_t>(h.upper)) << 64 |
                                          h.lower);
            break;
        }
        case DUCKDB_TYPE_UHUGEINT: {
            const auto h = cell<duckdb_uhugeint>(data_, row);
            // UHUGEINT may exceed the signed range, so it skips the signed path and goes straight
            // to the unsigned wholeValue.
            return wholeValue(static_cast<unsigned __int128>(h.upper) << 64 | h.lower);
        }
        case DUCKDB_TYPE_FLOAT: return Value::ofReal(cell<float>(data_, row));
        case DUCKDB_TYPE_DOUBLE: return Value::ofReal(cell<double>(data_, row));
        case DUCKDB_TYPE_VARCHAR: {
            auto* text = &static_cast<duckdb_string_t*>(data_)[row];
            return Value::ofText({duckdb_string_t_data(text), duckdb_string_t_length(*text)});
        }
        // Any other stored type gives an empty text without reading the cell.
        default: return Value::ofText({});
    }
    return decimal_ ? decimalValue(integer, scale_) : wholeValue(integer);
}

Value ColumnReader::at(idx_t row) const {
    // Validity is checked before any type is read, so a NULL row never touches data_.
    if (validity_ != nullptr && !duckdb_validity_row_is_valid(validity_, row)) return Value::null();
    switch (type_) {
        // Integer and Real columns are registered as BIGINT and DOUBLE, so their data is a plain
        // array of those types.
        case ColumnType::Integer: return Value::ofInteger(static_cast<const std::int64_t*>(data_)[row]);
        case ColumnType::Real: return Value::ofReal(static_cast<const double*>(data_)[row]);
        case ColumnType::Text: {
            auto* text = &static_cast<duckdb_string_t*>(data_)[row];
            return Value::ofText({duckdb_string_t_data(text), duckdb_string_t_length(*text)});
        }
        case ColumnType::Exact: return exactAt(row);
    }
    return Value::null();
}

ResultWriter::ResultWriter(duckdb_vector vector, ResultType type)
    : vector_(vector), type_(type), data_(duckdb_vector_get_data(vector)) {}

void ResultWriter::setNull(idx_t row) {
    // This makes sure the vector has a writable validity mask, so it must run before the validity
    // pointer is fetched.
    duckdb_vector_ensure_validity_writable(vector_);
    duckdb_validity_set_row_invalid(duckdb_vector_get_validity(vector_), row);
}

catalogue::Status ResultWriter::write(idx_t row, const Outcome& outcome) {
    if (outcome.error) return outcome.error;
    if (outcome.kind == ValueKind::Null) {
        setNull(row);
        return catalogue::kAccepted;
    }
    // Each kind that fits writes its value and returns kAccepted. A kind that does not fit the
    // result type breaks out of the switch to the messages at the end.
    switch (type_) {
        case ResultType::Integer:
            if (outcome.kind != ValueKind::Integer) break;
            static_cast<std::int64_t*>(data_)[row] = outcome.integer;
            return catalogue::kAccepted;
        case ResultType::Real: {
            if (outcome.kind == ValueKind::Text) break;
            const double v = outcome.kind == ValueKind::Integer ? static_cast<double>(outcome.integer) : outcome.real;
            // An INTEGER is widened first and so is never NaN. Only a Real outcome can become NULL
            // here.
            if (std::isnan(v)) {
                setNull(row);
            } else {
                static_cast<double*>(data_)[row] = v;
            }
            return catalogue::kAccepted;
        }
        case ResultType::Text:
            if (outcome.kind != ValueKind::Text) break;
            duckdb_vector_assign_string_element_len(vector_, row, outcome.text.data(), outcome.text.size());
            return catalogue::kAccepted;
    }
    // Point 3: a text where a number belongs is the message it carries.
    if (outcome.kind == ValueKind::Text) return outcome.text;
    // Any other mismatch fails with a fixed message, for example a Real outcome of an Integer
    // function.
    return std::string("a result of the wrong type");
}

}  // namespace ledgrix::duckdb_adapter
