#include "duckdb/vector_values.h"

#include <cmath>
#include <string_view>

namespace ledgrix::duckdb_adapter {

using catalogue::Outcome;
using catalogue::ResultType;
using catalogue::Value;
using catalogue::ValueKind;

duckdb_type duckdbTypeOf(ColumnType type) {
    switch (type) {
        case ColumnType::Integer: return DUCKDB_TYPE_BIGINT;
        case ColumnType::Real: return DUCKDB_TYPE_DOUBLE;
        case ColumnType::Text: return DUCKDB_TYPE_VARCHAR;
    }
    return DUCKDB_TYPE_INVALID;
}

duckdb_type duckdbTypeOf(ResultType type) {
    switch (type) {
        case ResultType::Integer: return DUCKDB_TYPE_BIGINT;
        case ResultType::Real: return DUCKDB_TYPE_DOUBLE;
        case ResultType::Text: return DUCKDB_TYPE_VARCHAR;
    }
    return DUCKDB_TYPE_INVALID;
}

ColumnReader::ColumnReader(duckdb_vector vector, ColumnType type)
    : type_(type), data_(duckdb_vector_get_data(vector)), validity_(duckdb_vector_get_validity(vector)) {}

Value ColumnReader::at(idx_t row) const {
    if (validity_ != nullptr && !duckdb_validity_row_is_valid(validity_, row)) return Value::null();
    switch (type_) {
        case ColumnType::Integer: return Value::ofInteger(static_cast<const std::int64_t*>(data_)[row]);
        case ColumnType::Real: return Value::ofReal(static_cast<const double*>(data_)[row]);
        case ColumnType::Text: {
            auto* text = &static_cast<duckdb_string_t*>(data_)[row];
            return Value::ofText({duckdb_string_t_data(text), duckdb_string_t_length(*text)});
        }
    }
    return Value::null();
}

ResultWriter::ResultWriter(duckdb_vector vector, ResultType type)
    : vector_(vector), type_(type), data_(duckdb_vector_get_data(vector)) {}

void ResultWriter::setNull(idx_t row) {
    duckdb_vector_ensure_validity_writable(vector_);
    duckdb_validity_set_row_invalid(duckdb_vector_get_validity(vector_), row);
}

catalogue::Status ResultWriter::write(idx_t row, const Outcome& outcome) {
    if (outcome.error) return outcome.error;
    if (outcome.kind == ValueKind::Null) {
        setNull(row);
        return catalogue::kAccepted;
    }
    switch (type_) {
        case ResultType::Integer:
            if (outcome.kind != ValueKind::Integer) break;
            static_cast<std::int64_t*>(data_)[row] = outcome.integer;
            return catalogue::kAccepted;
        case ResultType::Real: {
            if (outcome.kind == ValueKind::Text) break;
            const double v = outcome.kind == ValueKind::Integer ? static_cast<double>(outcome.integer) : outcome.real;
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
    return std::string("a result of the wrong type");
}

}  // namespace ledgrix::duckdb_adapter
