// A DuckDB logical type owned for the time of a registration.
#pragma once

#include "duckdb/duckdb_api.h"

namespace ledgrix::duckdb_adapter {

class LogicalType {
public:
    explicit LogicalType(duckdb_logical_type type) : type_(type) {}
    explicit LogicalType(duckdb_type type) : type_(duckdb_create_logical_type(type)) {}
    ~LogicalType() { duckdb_destroy_logical_type(&type_); }
    LogicalType(const LogicalType&) = delete;
    LogicalType& operator=(const LogicalType&) = delete;
    duckdb_logical_type get() const { return type_; }

private:
    duckdb_logical_type type_;
};

}  // namespace ledgrix::duckdb_adapter
