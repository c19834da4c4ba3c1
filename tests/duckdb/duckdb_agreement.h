// The check the family tests of the DuckDB forms share: DuckDB gives the
// SQLite build's result, or fails the same statement with SQLite's message
// inside DuckDB's own wording.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "tests/duckdb/engine_cases.h"

namespace ledgrix::testing {

inline void expectDuckDbAgrees(const std::string& sql, const QueryResult& sqlite, const QueryResult& duck) {
    if (sqlite.error) {
        ASSERT_TRUE(duck.error) << sql << "\nDuckDB gave\n" << describe(duck);
        EXPECT_NE(duck.error->find(*sqlite.error), std::string::npos) << sql << "\n" << *duck.error;
        return;
    }
    const auto unlike = sameResult(sqlite, duck);
    EXPECT_FALSE(unlike) << sql << "\n" << unlike.value_or("");
}

}  // namespace ledgrix::testing
