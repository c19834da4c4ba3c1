// Rows of DuckDB vectors as catalogue values, and outcomes into a result
// vector.
//
//  1. The adapters register each catalogue argument as one of three DuckDB
//     types: N as BIGINT and as DOUBLE (DuckDB casts its other numeric types
//     to these: INTEGER to BIGINT, DECIMAL, REAL and HUGEINT to DOUBLE),
//     I as BIGINT, R as DOUBLE, T as VARCHAR. An invalid row (SQL NULL) is a
//     NULL value whatever its type.
//     An entry that reads whole numbers exactly (catalogue Numbers::Exact)
//     registers N as ANY and reads the column in its own type (Exact):
//     every integer type, HUGEINT, UBIGINT and DECIMAL give an INTEGER when
//     the value is a whole number within the INTEGER range, and otherwise
//     a DOUBLE the routine refuses: a fraction's nearest (NaN where that
//     nearest double would be whole), or for a whole number beyond the
//     range a double beyond it too; FLOAT and DOUBLE give a REAL, VARCHAR a TEXT,
//     BOOLEAN 0 or 1, and any other type an empty TEXT (not a number).
//  2. Results: catalogue Integer is BIGINT, Real is DOUBLE (NaN is NULL),
//     Text is VARCHAR. An INTEGER outcome of a Real function is widened.
//  3. A number stays a number: where the routine answers a number function
//     with a text (the message a SQLite form may give as its value), the
//     adapter does not turn it into a number or into NULL; the statement
//     fails with that text, prefixed by the function's name.
#pragma once

#include <cstdint>
#include <string>

#include "catalogue/catalogue.h"
#include "duckdb/duckdb_api.h"

namespace ledgrix::duckdb_adapter {

enum class ColumnType : std::uint8_t { Integer, Real, Text, Exact };

duckdb_type duckdbTypeOf(ColumnType type);
duckdb_type duckdbTypeOf(catalogue::ResultType type);

// One argument column of a data chunk (point 1).
class ColumnReader {
public:
    ColumnReader() = default;
    ColumnReader(duckdb_vector vector, ColumnType type);
    catalogue::Value at(idx_t row) const;

private:
    catalogue::Value exactAt(idx_t row) const;

    ColumnType type_ = ColumnType::Integer;
    void* data_ = nullptr;
    std::uint64_t* validity_ = nullptr;  // null: every row valid
    // Exact columns: the column's own type (a DECIMAL's storage type) and a
    // DECIMAL's scale.
    duckdb_type stored_ = DUCKDB_TYPE_INVALID;
    std::uint8_t scale_ = 0;
    bool decimal_ = false;
};

// The result vector of a function (point 2).
class ResultWriter {
public:
    ResultWriter(duckdb_vector vector, catalogue::ResultType type);
    // Writes row's outcome; the message to fail the statement with when the
    // outcome is an error or a text where a number belongs (point 3).
    catalogue::Status write(idx_t row, const catalogue::Outcome& outcome);

private:
    void setNull(idx_t row);

    duckdb_vector vector_;
    catalogue::ResultType type_;
    void* data_;
};

}  // namespace ledgrix::duckdb_adapter
