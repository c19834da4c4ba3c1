// The report's text of a value in a DuckDB result chunk.
//
//  1. Integers of every width (HUGEINT and UHUGEINT included) in decimal;
//     FLOAT and DOUBLE as "%.15g" with ties rounded up, as the SQLite
//     report; BOOLEAN as 1 or 0, as SQLite reports a comparison; VARCHAR and
//     BLOB as their bytes up to the first NUL; SQL NULL as "(null)".
//  2. Every other scalar type (DECIMAL, DATE, TIME, TIME_NS, TIME WITH TIME
//     ZONE, the TIMESTAMP family with and without time zone, INTERVAL,
//     UUID, ENUM, BIT, BIGNUM) as DuckDB's own cast of it to VARCHAR, made
//     without a session: a TIMESTAMP WITH TIME ZONE in UTC
//     ("2024-01-31 12:00:00+00").
//  3. Nested types (LIST, ARRAY, STRUCT, MAP, UNION) have no report text,
//     nor has a type DuckDB's C API does not name (TIME_NS in DuckDB 1.4):
//     nestedColumnProblem() names the first such column of a result, and
//     its statement fails rather than write it wrong.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "duckdb/duckdb_api.h"

namespace ledgrix::duckdb_adapter {

// One column of a result chunk, read for its report text.
class ReportColumn {
public:
    ReportColumn(duckdb_vector vector, duckdb_logical_type type);
    ~ReportColumn();
    ReportColumn(ReportColumn&& other) noexcept;
    ReportColumn(const ReportColumn&) = delete;
    ReportColumn& operator=(const ReportColumn&) = delete;
    ReportColumn& operator=(ReportColumn&&) = delete;

    // Appends the value of row (points 1 and 2).
    void appendValue(idx_t row, std::string& out) const;
    // Whether the value of row is SQL NULL.
    bool isNull(idx_t row) const { return validity_ != nullptr && !duckdb_validity_row_is_valid(const_cast<std::uint64_t*>(validity_), row); }
    // The column's type.
    duckdb_type type() const { return id_; }

private:
    void appendCast(idx_t row, std::string& out) const;
    duckdb_logical_type type_;  // owned
    duckdb_type id_;
    const void* data_;
    const std::uint64_t* validity_;
};

// Point 3: the first column of the result that has no report text, as the
// statement's message; nullopt when every column has one.
std::optional<std::string> nestedColumnProblem(duckdb_result* result);

}  // namespace ledgrix::duckdb_adapter
