// A small DuckDB database file for the runner's DuckDB tests.
#pragma once

#include <duckdb.h>
#include <gtest/gtest.h>

#include <string>

namespace ledgrix::testing {

// A DuckDB database file at path holding t(x) with 1, 2, 3.
inline void makeDuckDbLedger(const std::string& path) {
    duckdb_database database = nullptr;
    duckdb_connection connection = nullptr;
    ASSERT_EQ(duckdb_open(path.c_str(), &database), DuckDBSuccess);
    ASSERT_EQ(duckdb_connect(database, &connection), DuckDBSuccess);
    ASSERT_EQ(duckdb_query(connection, "CREATE TABLE t(x INTEGER); INSERT INTO t VALUES (1), (2), (3);", nullptr),
              DuckDBSuccess);
    duckdb_disconnect(&connection);
    duckdb_close(&database);
}

}  // namespace ledgrix::testing
