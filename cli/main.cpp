// ledgrix-run: runs a file of SQL statements against a database with the
// Ledgrix function library and writes the result rows to a report.
//
//   ledgrix-run [--log-stem STEM] [--trace] SQLFILE DATABASE REPORT
//
// Exit status: 0 for "OK", 2 to 6 for the run statuses -2 to -6, 64 for a
// usage error (including an SQL file that cannot be read).
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "engine/trace.h"
#include "runner/sqliteq.h"

#ifndef LEDGRIX_VERSION
#define LEDGRIX_VERSION "1.0.0.1"
#endif

namespace {

constexpr int kUsageError = 64;

const char* const kUsage =
    "usage: ledgrix-run [--log-stem STEM] [--trace] SQLFILE DATABASE REPORT\n";

const char* const kHelp =
    "Runs the SQL statements of SQLFILE ('-' reads standard input) against the\n"
    "SQLite database DATABASE, with the Ledgrix function library registered,\n"
    "and writes every result row to REPORT as tab-separated text.\n"
    "\n"
    "  --log-stem STEM  name of the log and error files: STEM with its last four\n"
    "                   characters replaced by .log and .err (default test.qvx,\n"
    "                   giving test.log and test.err)\n"
    "  --trace          write the run's trace lines to standard output\n"
    "  --help           show this text\n"
    "  --version        show the version\n"
    "\n"
    "Exit status: 0 OK, 2 ERR_FILE, 3 ERR_LOG, 4 ERR_DB, 5 ERR_OUT, 6 ERR_SQL,\n"
    "64 usage error.\n";

bool readAll(std::istream& in, std::string& text) {
    std::ostringstream buffer;
    buffer << in.rdbuf();
    text = buffer.str();
    return !in.bad();
}

int usageError(const std::string& why) {
    std::cerr << "ledgrix-run: " << why << "\n" << kUsage;
    return kUsageError;
}

}  // namespace

int main(int argc, char** argv) {
    std::string stem = "test.qvx";
    bool trace = false;
    std::vector<std::string> operands;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            std::cout << kUsage << "\n" << kHelp;
            return 0;
        } else if (arg == "--version") {
            std::cout << "ledgrix-run " << LEDGRIX_VERSION << "\n";
            return 0;
        } else if (arg == "--trace") {
            trace = true;
        } else if (arg == "--log-stem") {
            if (i + 1 >= argc) return usageError("--log-stem needs a value");
            stem = argv[++i];
        } else if (arg.rfind("--log-stem=", 0) == 0) {
            stem = arg.substr(std::strlen("--log-stem="));
        } else if (arg == "--") {
            for (++i; i < argc; ++i) operands.emplace_back(argv[i]);
        } else if (arg.size() > 1 && arg[0] == '-') {
            return usageError("unknown option " + arg);
        } else {
            operands.push_back(arg);
        }
    }
    if (operands.size() != 3) return usageError("expected SQLFILE DATABASE REPORT");
    if (stem.empty()) return usageError("--log-stem must not be empty");

    std::string sql;
    if (operands[0] == "-") {
        if (!readAll(std::cin, sql)) return usageError("can't read the SQL text from standard input");
    } else {
        std::ifstream file(operands[0], std::ios::binary);
        if (!file || !readAll(file, sql)) {
            return usageError("can't read SQL file " + operands[0] + ": " + std::strerror(errno));
        }
    }

    if (trace) ledgrix::setTraceSink(stdout);
    ledgrix::RunSummary summary;
    const int status = ledgrix::SQLiteQ(stem, sql, operands[2], operands[1], 9999999, &summary);
    std::fflush(stdout);

    std::cerr << ledgrix::statusText(status) << "\n";
    if (status == ledgrix::kRunOk) {
        std::cerr << "ledgrix-run: " << summary.rowCount << (summary.rowCount == 1 ? " row" : " rows")
                  << " written to " << operands[2] << " (log " << summary.logPath << ", errors "
                  << summary.errorPath << ")\n";
    } else {
        std::cerr << "ledgrix-run: " << summary.message << " (" << summary.rowCount
                  << (summary.rowCount == 1 ? " row" : " rows") << " written; see "
                  << summary.errorPath << ")\n";
    }
    return status == ledgrix::kRunOk ? 0 : -status;
}
