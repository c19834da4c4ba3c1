#include "tests/support/sql_fixture.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "engine/database.h"
#include "core/common/value_text.h"
#include "runner/function_tables.h"

namespace ledgrix::testing {

SqlFixture::SqlFixture(Library library) {
    if (sqlite3_open(":memory:", &db_) != SQLITE_OK) ADD_FAILURE() << "cannot open :memory:";
    if (!hardenConnection(db_)) ADD_FAILURE() << "cannot harden the connection";
    if (library == Library::Linked) {
        registerFunctions(db_);
        return;
    }
    sqlite3_enable_load_extension(db_, 1);
    char* message = nullptr;
    if (sqlite3_load_extension(db_, LEDGRIX_EXTENSION_PATH, nullptr, &message) != SQLITE_OK) {
        ADD_FAILURE() << "cannot load " << LEDGRIX_EXTENSION_PATH << ": " << (message ? message : "?");
    }
    sqlite3_free(message);
}

std::string libraryName(Library library) {
    return library == Library::Linked ? "Linked" : "Extension";
}

namespace {
void writeFile(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
}
}  // namespace

CliRun runCli(const std::string& sql, const std::string& dbPath, const std::string& extraArgs) {
    CliRun run;
    run.dir = makeTempDir();
    writeFile(run.dir + "/query.sql", sql);
    const std::string command = "cd '" + run.dir + "' && '" + LEDGRIX_RUN + "' " + extraArgs +
                                " query.sql '" + dbPath + "' report.tab >stdout.txt 2>stderr.txt";
    const int status = std::system(command.c_str());
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.report = readFile(run.dir + "/report.tab");
    run.log = readFile(run.dir + "/test.log");
    run.errors = readFile(run.dir + "/test.err");
    run.stdoutText = readFile(run.dir + "/stdout.txt");
    run.stderrText = readFile(run.dir + "/stderr.txt");
    return run;
}

SqlFixture::~SqlFixture() { sqlite3_close(db_); }

void SqlFixture::exec(const std::string& sql) {
    char* message = nullptr;
    if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
        ADD_FAILURE() << "SQL failed: " << (message ? message : "?") << "\n  in: " << sql;
    }
    sqlite3_free(message);
}

std::vector<std::string> SqlFixture::rows(const std::string& sql) {
    std::vector<std::string> out;
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK) {
        out.push_back(std::string("ERROR: ") + sqlite3_errmsg(db_));
        return out;
    }
    const ResultRow row(statement);
    int rc;
    while ((rc = sqlite3_step(statement)) == SQLITE_ROW) {
        std::string line;
        for (int i = 0; i < row.columnCount(); ++i) {
            if (i > 0) line.push_back('\t');
            row.appendValue(i, line);
        }
        out.push_back(line);
    }
    if (rc != SQLITE_DONE) out.push_back(std::string("ERROR: ") + sqlite3_errmsg(db_));
    sqlite3_finalize(statement);
    return out;
}

std::string SqlFixture::value(const std::string& sql) {
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK) {
        return std::string("ERROR: ") + sqlite3_errmsg(db_);
    }
    std::string out;
    const int rc = sqlite3_step(statement);
    if (rc == SQLITE_ROW) {
        ResultRow(statement).appendValue(0, out);
    } else if (rc == SQLITE_DONE) {
        out = "NO ROW";
    } else {
        out = std::string("ERROR: ") + sqlite3_errmsg(db_);
    }
    sqlite3_finalize(statement);
    return out;
}

double SqlFixture::number(const std::string& sql) {
    const std::string text = value(sql);
    char* end = nullptr;
    const double v = std::strtod(text.c_str(), &end);
    if (text.empty() || *end != '\0') ADD_FAILURE() << "not a number: '" << text << "' from " << sql;
    return v;
}

std::string reportText(double value) {
    char text[kRealTextMax];
    return std::string(text, formatReal(value, text));
}

std::string extensionHost(const std::string& command) {
#ifdef LEDGRIX_SANITIZER_RUNTIME
    return "LD_PRELOAD='" LEDGRIX_SANITIZER_RUNTIME "' ASAN_OPTIONS=detect_leaks=0 " + command;
#else
    return command;
#endif
}

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream buffer;
    buffer << in.rdbuf();
    return buffer.str();
}

std::string makeTempDir() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/ledgrix-test-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) ADD_FAILURE() << "mkdtemp failed";
    return pattern;
}

std::vector<std::vector<std::string>> reportFields(const std::string& report) {
    std::vector<std::vector<std::string>> rows;
    std::istringstream lines(report);
    std::string line;
    while (std::getline(lines, line)) {
        std::vector<std::string> row;
        std::size_t at = 0;
        for (;;) {
            const std::size_t tab = line.find('\t', at);
            row.push_back(line.substr(at, tab == std::string::npos ? std::string::npos : tab - at));
            if (tab == std::string::npos) break;
            at = tab + 1;
        }
        rows.push_back(row);
    }
    return rows;
}

}  // namespace ledgrix::testing
