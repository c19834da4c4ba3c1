// ledgrix-run: runs a file of SQL statements against a database with the
// Ledgrix function library and writes the result rows to a report.
//
//   ledgrix-run [--log-stem STEM] [--engine sqlite|duckdb|postgres] [--threads N] [--trace]
//               [--manifest FILE] [--paper FILE.html [--paper-rows N]]
//               SQLFILE DATABASE REPORT
//   ledgrix-run --verify FILE
//
// On PostgreSQL, DATABASE is a libpq connection string or URI, shown
// without its password wherever the run names it.
//
// Exit status: 0 for "OK", 2 to 6 for the run statuses -2 to -6, 64 for a
// usage error (including an SQL file that cannot be read or holds a NUL
// byte), 130 and 143 for a run stopped by SIGINT and SIGTERM. --verify:
// 0 when every file is unchanged, 1 when one changed or is missing, 2 when
// the only differences are a log or error file rewritten by a later run
// whose text the manifest holds, 65 for a manifest that is no valid manifest
// (or larger than its limit), 66 for one that cannot be read (or is not a
// regular file).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "engine/sqlite_api.h"
#include "engine/trace.h"
#include "runner/file_collision.h"
#include "runner/manifest_run.h"
#include "runner/manifest_verify.h"
#include "runner/paper_html.h"
#include "runner/run_database.h"
#include "runner/run_manifest.h"
#include "runner/sqliteq.h"

#ifndef LEDGRIX_VERSION
#define LEDGRIX_VERSION "1.0.0.1"
#endif

namespace {

constexpr int kUsageError = 64;
constexpr int kManifestMalformed = 65;
constexpr int kManifestUnreadable = 66;
constexpr int kVerifyRewritten = 2;
constexpr int kMaxThreads = 1024;

const char* const kUsage =
    "usage: ledgrix-run [--log-stem STEM] [--engine sqlite|duckdb|postgres] [--threads N] [--trace]\n"
    "                   [--manifest FILE] [--paper FILE.html [--paper-rows N]] SQLFILE DATABASE REPORT\n"
    "       ledgrix-run --verify FILE\n";

const char* const kHelp =
    "Runs the SQL statements of SQLFILE ('-' reads standard input) against the\n"
    "database DATABASE (SQLite or DuckDB), with the Ledgrix function library\n"
    "registered, or on a PostgreSQL server that has the ledgrix extension, and\n"
    "writes every result row to REPORT as tab-separated text (a REPORT named\n"
    "*.xlsx is written as an Excel workbook, a sheet a statement).\n"
    "\n"
    "  --engine ENGINE  sqlite (the default) or duckdb: the engine for a new\n"
    "                   database file or :memory:; an existing database file is\n"
    "                   run by the engine its header names. postgres: DATABASE\n"
    "                   is a libpq connection string or URI\n"
    "                   ('host=db dbname=ledger user=auditor',\n"
    "                   'postgresql:///ledger?host=/run/postgresql'); give the\n"
    "                   password in PGPASSWORD or ~/.pgpass, not on the command line\n"
    "  --threads N      DuckDB's worker threads (default: every core); an SQLite\n"
    "                   run has one\n"
    "  --log-stem STEM  name of the log and error files: STEM with its extension\n"
    "                   of three characters replaced by .log and .err (default\n"
    "                   test.qvx, giving test.log and test.err)\n"
    "  --trace          write the run's trace lines to standard output (a reader\n"
    "                   that goes away ends the trace, not the run)\n"
    "  --manifest FILE  when the run ends, whatever its status, write FILE: a JSON\n"
    "                   record of the run (engine, times, status, statements) with\n"
    "                   the path, size and SHA-256 of the SQL file, the database,\n"
    "                   the report, the log and the error file\n"
    "  --paper FILE     when the run ends, whatever its status, write FILE: the run's\n"
    "                   working paper, one self-contained HTML page with the run's\n"
    "                   facts and hashes, each statement with its rows and digit\n"
    "                   charts, and a sign-off block\n"
    "  --paper-rows N   rows of each statement the paper shows (default 1000); the\n"
    "                   paper says how many more the report holds\n"
    "  --verify FILE    hash the files a manifest lists again and print for each\n"
    "                   unchanged, changed or missing\n"
    "  --help           show this text\n"
    "  --version        show the version\n"
    "\n"
    "Exit status: 0 OK, 2 ERR_FILE, 3 ERR_LOG, 4 ERR_DB, 5 ERR_OUT, 6 ERR_SQL,\n"
    "64 usage error, 130 stopped by SIGINT, 143 stopped by SIGTERM.\n"
    "--verify: 0 all files unchanged, 1 a file changed or missing, 2 only the log\n"
    "or error file rewritten by a later run (the manifest holds this run's text),\n"
    "65 not a valid manifest (or larger than 256 MiB), 66 the manifest cannot be\n"
    "read (or is not a regular file).\n";

// Reads the whole SQL text from fd; false with the system's reason when a
// read fails (a directory, a closed standard input) or a signal stops it.
// A regular file's size is reserved first, so that a large text is not moved
// again and again as the string grows (it is still read to its end, should
// the file have grown meanwhile).
bool readAll(int fd, std::string& text, std::string& why) {
    struct stat info {};
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0) {
        text.reserve(static_cast<std::size_t>(info.st_size));
    }
    char buffer[1 << 16];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got == 0) return true;
        if (got < 0) {
            why = std::strerror(errno);
            return false;
        }
        text.append(buffer, static_cast<std::size_t>(got));
    }
}

// The SQL text of SQLFILE ('-': standard input). An SQL file is read whole
// before anything else happens; one that cannot be read, or that holds a
// NUL byte (which would end the text there and silently drop the rest), is
// a usage error.
bool readSqlText(const std::string& path, std::string& text, std::string& why) {
    const bool standardInput = path == "-";
    const std::string name = standardInput ? "the SQL text from standard input" : "SQL file " + path;
    const int fd = standardInput ? STDIN_FILENO : ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    std::string reason;
    const bool read = fd >= 0 && readAll(fd, text, reason);
    if (fd < 0) reason = std::strerror(errno);
    if (fd >= 0 && !standardInput) ::close(fd);
    if (!read) {
        why = "can't read " + name + ": " + reason;
        return false;
    }
    if (const void* nul = std::memchr(text.data(), '\0', text.size())) {
        why = name + " holds a NUL byte at offset " +
              std::to_string(static_cast<const char*>(nul) - text.data());
        return false;
    }
    return true;
}

// SIGINT and SIGTERM stop the batch through the run control: the statement
// running fails with the engine's "interrupted" and the run closes every
// file whole. A second signal of either kind ends the process at once
// (run_control.h).
ledgrix::RunControl runControl;

// The value of an option given as "--name VALUE" or "--name=VALUE"; false
// when it is missing.
bool optionValue(const std::string& arg, const char* name, int argc, char** argv, int& i, std::string& value) {
    if (arg.size() > std::strlen(name)) {
        value = arg.substr(std::strlen(name) + 1);
        return true;
    }
    if (i + 1 >= argc) return false;
    value = argv[++i];
    return true;
}

int usageError(const std::string& why) {
    std::cerr << "ledgrix-run: " << why << "\n" << kUsage;
    return kUsageError;
}

// --verify: one line a file, "STATE<TAB>ROLE<TAB>PATH", then a summary.
int verifyManifest(const std::string& path) {
    std::vector<ledgrix::ListedFile> files;
    std::string why;
    const ledgrix::ManifestRead read = ledgrix::readManifest(path, files, why);
    if (read != ledgrix::ManifestRead::Ok) {
        std::cerr << "ledgrix-run: " << why << "\n";
        return read == ledgrix::ManifestRead::Unreadable ? kManifestUnreadable : kManifestMalformed;
    }
    int changed = 0;
    int rewritten = 0;
    int checked = 0;
    for (const ledgrix::ListedFile& file : files) {
        const ledgrix::FileState state = ledgrix::verifyFile(file);
        if (state != ledgrix::FileState::NotChecked) ++checked;
        if (state == ledgrix::FileState::Changed || state == ledgrix::FileState::Missing) ++changed;
        if (state == ledgrix::FileState::Rewritten) ++rewritten;
        std::cout << ledgrix::fileStateText(state) << "\t" << file.role << "\t" << file.path << "\n";
    }
    if (changed > 0) {
        std::cout << changed << " of " << checked << " files changed or missing\n";
    } else if (rewritten > 0) {
        std::cout << checked - rewritten << " of " << checked << " files unchanged, " << rewritten
                  << " rewritten by a later run (the manifest holds this run's text)\n";
    } else {
        std::cout << "all " << checked << " files unchanged\n";
    }
    std::cout.flush();
    return changed > 0 ? 1 : rewritten > 0 ? kVerifyRewritten : 0;
}

const char* signalName(int signal) {
    if (signal == SIGINT) return "SIGINT";
    if (signal == SIGTERM) return "SIGTERM";
    return "";
}

}  // namespace

int main(int argc, char** argv) {
    const auto started = std::chrono::system_clock::now();
    std::string stem = "test.qvx";
    bool trace = false;
    std::optional<std::string> manifestPath;
    std::optional<std::string> verifyPath;
    std::optional<std::string> paperPath;
    long paperRows = ledgrix::kDefaultPaperRows;
    ledgrix::EngineChoice engine;
    std::vector<std::string> operands;
    int databaseArgument = 0;  // where DATABASE is in argv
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
        } else if (arg == "--engine" || arg.rfind("--engine=", 0) == 0) {
            std::string value;
            if (!optionValue(arg, "--engine", argc, argv, i, value)) return usageError("--engine needs a value");
            if (value == "sqlite") {
                engine.engine = ledgrix::RunEngine::Sqlite;
            } else if (value == "duckdb") {
                if (!ledgrix::duckDbAvailable()) return usageError("this ledgrix-run was built without DuckDB");
                engine.engine = ledgrix::RunEngine::DuckDb;
            } else if (value == "postgres" || value == "postgresql") {
                if (!ledgrix::postgresAvailable()) return usageError("this ledgrix-run was built without libpq");
                engine.engine = ledgrix::RunEngine::Postgres;
            } else {
                return usageError("--engine must be sqlite, duckdb or postgres, not " + value);
            }
        } else if (arg == "--threads" || arg.rfind("--threads=", 0) == 0) {
            std::string value;
            if (!optionValue(arg, "--threads", argc, argv, i, value)) return usageError("--threads needs a value");
            int threads = 0;
            const auto parsed = std::from_chars(value.data(), value.data() + value.size(), threads);
            if (parsed.ec != std::errc() || parsed.ptr != value.data() + value.size() || threads < 1 ||
                threads > kMaxThreads) {
                return usageError("--threads must be a whole number from 1 to " + std::to_string(kMaxThreads) +
                                  ", not " + value);
            }
            engine.threads = threads;
        } else if (arg == "--manifest" || arg.rfind("--manifest=", 0) == 0) {
            std::string value;
            if (!optionValue(arg, "--manifest", argc, argv, i, value)) return usageError("--manifest needs a value");
            if (value.empty()) return usageError("--manifest needs a file name");
            manifestPath = value;
        } else if (arg == "--paper" || arg.rfind("--paper=", 0) == 0) {
            std::string value;
            if (!optionValue(arg, "--paper", argc, argv, i, value)) return usageError("--paper needs a value");
            if (value.empty()) return usageError("--paper needs a file name");
            paperPath = value;
        } else if (arg == "--paper-rows" || arg.rfind("--paper-rows=", 0) == 0) {
            std::string value;
            if (!optionValue(arg, "--paper-rows", argc, argv, i, value)) return usageError("--paper-rows needs a value");
            long rows = 0;
            const auto parsed = std::from_chars(value.data(), value.data() + value.size(), rows);
            if (parsed.ec != std::errc() || parsed.ptr != value.data() + value.size() || rows < 0) {
                return usageError("--paper-rows must be a whole number from 0, not " + value);
            }
            paperRows = rows;
        } else if (arg == "--verify" || arg.rfind("--verify=", 0) == 0) {
            std::string value;
            if (!optionValue(arg, "--verify", argc, argv, i, value)) return usageError("--verify needs a value");
            verifyPath = value;
        } else if (arg == "--") {
            for (++i; i < argc; ++i) {
                if (operands.size() == 1) databaseArgument = i;
                operands.emplace_back(argv[i]);
            }
        } else if (arg.size() > 1 && arg[0] == '-') {
            return usageError("unknown option " + arg);
        } else {
            if (operands.size() == 1) databaseArgument = i;
            operands.push_back(arg);
        }
    }
    if (verifyPath) {
        const bool alone = (argc == 3 && std::string(argv[1]) == "--verify") ||
                           (argc == 2 && std::string(argv[1]).rfind("--verify=", 0) == 0);
        if (!alone) {
            return usageError("--verify FILE takes no other option or operand");
        }
        return verifyManifest(*verifyPath);
    }
    if (operands.size() != 3) return usageError("expected SQLFILE DATABASE REPORT");
    if (const auto problem = ledgrix::logStemProblem(stem)) return usageError(*problem);

    ledgrix::stopOnSignals(runControl);
    const std::string sqlPath = operands[0] == "-" ? "" : operands[0];
    ledgrix::RunRecord record;
    if (manifestPath) record.manifestPath = *manifestPath;
    if (paperPath) {
        record.paperPath = *paperPath;
        record.keepRows = paperRows;
    }
    ledgrix::ManifestedRun manifested;
    manifested.toolVersion = LEDGRIX_VERSION;
    manifested.commandLine.assign(argv, argv + argc);
    manifested.started = started;
    manifested.sqlPath = sqlPath;
    manifested.database = operands[1];
    const bool onServer = engine.engine == ledgrix::RunEngine::Postgres;
    if (onServer) {
        // The connection string as the run shows it, never its password.
        manifested.database = ledgrix::postgresConninfoShown(operands[1]);
        manifested.commandLine[static_cast<std::size_t>(databaseArgument)] = manifested.database;
    }
    manifested.report = operands[2];
    manifested.logFile = ledgrix::derivedFileName(stem, ".log");
    manifested.errorFile = ledgrix::derivedFileName(stem, ".err");

    // The manifest, when asked for, as the run ends (the run has checked
    // that it may go where asked). A manifest that cannot be written fails
    // a run that was otherwise OK.
    // The working paper likewise, after the manifest, whose digest it gives.
    // signal: the one that stopped the run, 0 for none.
    std::string sql;
    const auto endRun = [&](int status, const std::string& message, int exitStatus, int signal) {
        if (!manifestPath && !paperPath) return exitStatus;
        ledgrix::RunOutcome outcome{status, message, exitStatus, signalName(signal)};
        const ledgrix::Manifest manifest = ledgrix::gatherManifest(manifested, record, outcome);
        bool manifestWritten = false;
        if (manifestPath) {
            if (const auto problem = ledgrix::writeManifest(manifest, record)) {
                std::cerr << "ledgrix-run: no manifest written: " << *problem << "\n";
                if (exitStatus == 0) exitStatus = -ledgrix::kRunReport;
            } else {
                std::cerr << "ledgrix-run: manifest written to " << *manifestPath << "\n";
                manifestWritten = true;
            }
        }
        if (paperPath) {
            const ledgrix::Paper paper = ledgrix::paperOfRun(manifest, record, operands[2], sql,
                                                             manifestWritten ? *manifestPath : "", LEDGRIX_VERSION);
            if (const auto problem = ledgrix::writePaper(paper, record)) {
                std::cerr << "ledgrix-run: no working paper written: " << *problem << "\n";
                if (exitStatus == 0) exitStatus = -ledgrix::kRunReport;
            } else {
                std::cerr << "ledgrix-run: working paper written to " << *paperPath << "\n";
            }
        }
        return exitStatus;
    };

    std::string why;
    manifested.sqlText = &sql;
    const bool sqlRead = readSqlText(operands[0], sql, why);
    const int stopSignal = ledgrix::stopSignalReceived();
    if (!sqlRead && stopSignal == 0) return usageError(why);
    if (stopSignal != 0) {
        // A stop that cut the reading short: the SQL file is listed as it
        // is, the part read beside it.
        if (!sqlRead) manifested.sqlTextEdited = true;
        // Stopped before the run began: nothing but the manifest is written,
        // and only where it overwrites no input or output.
        if (manifestPath || paperPath) {
            const bool duckDb = engine.engine == ledgrix::RunEngine::DuckDb;
            record.engine = onServer ? "PostgreSQL" : duckDb ? "DuckDB" : "SQLite";
            record.engineVersion = onServer ? ledgrix::postgresClientVersion()
                                   : duckDb ? ledgrix::duckDbVersion()
                                            : sqlite3_libversion();
            const ledgrix::RunFileCheck files({sqlPath, onServer ? std::string() : operands[1], operands[2],
                                               manifested.logFile,
                                               manifested.errorFile, {}, duckDb, record.manifestPath,
                                               record.paperPath, {}});
            if (manifestPath) record.manifestProblem = files.outputProblem(ledgrix::Output::Manifest);
            if (paperPath) record.paperProblem = files.outputProblem(ledgrix::Output::Paper);
        }
        return endRun(ledgrix::kRunStatement, "interrupted", 128 + stopSignal, stopSignal);
    }

    // A closed standard output makes writes fail (EPIPE) instead of ending
    // the process: the trace stops, and a report written to the pipe fails
    // the run with every other file complete.
    std::signal(SIGPIPE, SIG_IGN);
    if (trace) ledgrix::setTraceSink(stdout);
    ledgrix::RunSummary summary;
    const int status = ledgrix::SQLiteQ(stem, sql, operands[2], operands[1], 9999999, &summary,
                                        &runControl, sqlPath, engine,
                                        manifestPath || paperPath ? &record : nullptr);
    std::fflush(stdout);

    const auto rows = [&] {
        return std::to_string(summary.rowCount) + (summary.rowCount == 1 ? " row" : " rows");
    };
    std::cerr << ledgrix::statusText(status) << "\n";
    for (const std::string& note : summary.notes) std::cerr << "ledgrix-run: " << note << "\n";
    if (status == ledgrix::kRunOk) {
        std::cerr << "ledgrix-run: " << rows() << " written to " << operands[2] << " (log "
                  << summary.logPath << ", errors " << summary.errorPath << ")\n";
    } else if (summary.untouched) {
        // The runner has said why on standard error; no file was changed.
        std::cerr << "ledgrix-run: nothing run, no file changed\n";
    } else {
        // Rows the engine produced are not said to be written when the
        // report could not take them.
        std::cerr << "ledgrix-run: " << summary.message << " (" << rows()
                  << (summary.reportIncomplete ? " produced" : " written") << "; see " << summary.errorPath << ")\n";
    }
    // A run is stopped when a signal ended it; one that came after every
    // statement had run and every file was closed changed nothing, and the
    // run is reported as the success it was, everywhere alike.
    const int signal = ledgrix::stopSignalReceived();
    const bool stopped = signal != 0 && status != ledgrix::kRunOk;
    const int exitStatus = stopped ? 128 + signal : status == ledgrix::kRunOk ? 0 : -status;
    return endRun(status, summary.message, exitStatus, stopped ? signal : 0);
}
