// Test helpers: an in-memory database with the function library registered,
// and queries whose values come back as the report would show them.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>

#include <string>
#include <vector>

struct sqlite3;

namespace ledgrix::testing {

// How the fixture's database gets the function library.
enum class Library {
    Linked,     // registerFunctions, as the runner does
    Extension,  // the built ledgrix.so, loaded through sqlite3_load_extension
};

class SqlFixture {
public:
    // An in-memory database with the library registered or loaded.
    explicit SqlFixture(Library library = Library::Linked);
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

// Both ways a host gets the library, for tests that run the same cases
// through each (INSTANTIATE_TEST_SUITE_P(..., ::testing::ValuesIn(kBothLibraries))).
inline constexpr Library kBothLibraries[] = {Library::Linked, Library::Extension};
std::string libraryName(Library library);

// A double as the report shows it ("%.15g", ties rounded up).
std::string reportText(double value);

// One query and the first value it must give, as the report shows it.
struct SqlCase {
    const char* sql;
    const char* expected;
};

// A suite that runs once per library: derive from it and instantiate it
// over kBothLibraries.
class LibraryTest : public ::testing::TestWithParam<Library> {
protected:
    SqlFixture sql{GetParam()};

    void expectAll(std::initializer_list<SqlCase> cases) {
        for (const auto& c : cases) EXPECT_EQ(sql.value(c.sql), c.expected) << c.sql;
    }
};

// Result of one ledgrix-run invocation in a fresh temporary directory.
struct CliRun {
    int exitCode = -1;
    std::string report;     // the report file's bytes
    std::string log;        // test.log
    std::string errors;     // test.err
    std::string stdoutText;
    std::string stderrText;
    std::string dir;        // the directory it ran in
};

// Runs the built ledgrix-run on sql (written to query.sql) against the
// database file dbPath (relative paths are taken in the run's directory),
// writing report.tab; extraArgs go before the operands.
CliRun runCli(const std::string& sql, const std::string& dbPath = "test.db",
              const std::string& extraArgs = "");

// A shell command that starts an outside host of the extension (the sqlite3
// shell, python3). In a sanitized build the extension needs the sanitizer's
// runtime, which such a host does not carry: the command then preloads it
// (LD_PRELOAD), with leak reports off, since the host's own allocations are
// not ours to judge.
std::string extensionHost(const std::string& command);

// Reads a whole file; "" when it does not exist.
std::string readFile(const std::string& path);

// The lines of a report, each cut into its tab-separated fields.
std::vector<std::vector<std::string>> reportFields(const std::string& report);

// A fresh empty directory under the system's temporary directory.
std::string makeTempDir();

}  // namespace ledgrix::testing
