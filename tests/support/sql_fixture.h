// Test helpers: an in-memory database with the function library registered,
// and queries whose values come back as the report would show them.
#pragma once

#include <string>
#include <vector>

struct sqlite3;

namespace ledgrix::testing {

class SqlFixture {
public:
    SqlFixture();  // in-memory database, library registered
    ~SqlFixture();
    SqlFixture(const SqlFixture&) = delete;
    SqlFixture& operator=(const SqlFixture&) = delete;

    sqlite3* db() const { return db_; }

    // Runs statements that return no rows; fails the test on an error.
    void exec(const std::string& sql);

    // The first column of the first row, rendered as in the report
    // ("(null)" for NULL, REAL as "%.15g"); "ERROR: <message>" when the
    // statement fails; "NO ROW" when it returns none.
    std::string value(const std::string& sql);

    // Every row, each as its report line without the line feed.
    std::vector<std::string> rows(const std::string& sql);

    // The first column of the first row as a double (a test failure if the
    // value is not a number).
    double number(const std::string& sql);

private:
    sqlite3* db_ = nullptr;
};

// Reads a whole file; "" when it does not exist.
std::string readFile(const std::string& path);

// A fresh empty directory under the system's temporary directory.
std::string makeTempDir();

}  // namespace ledgrix::testing
