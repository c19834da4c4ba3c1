// The PostgreSQL database of a run (run_database.h), reached through libpq:
//
//  1. The connection string is libpq's own (keyword=value or a
//     postgresql:// URI); a password comes from it or from libpq's usual
//     places (PGPASSWORD, ~/.pgpass). What the run shows of the connection
//     (log, error file, manifest, trace) is the string without its password
//     (postgresConninfoShown).
//  2. The database must hold the ledgrix extension; one without it fails at
//     open with a message that says how to install it.
//  3. The SQL text is cut into statements as psql cuts it
//     (postgres_statements.h) and each is sent alone, in autocommit, as
//     SQLite runs a text: a failed statement ends the run and leaves the
//     statements before it done. Each statement's rows come one by one
//     (single-row mode) and go to the report as they come, as PostgreSQL's
//     text of each value, NULL as "(null)".
//  4. A stop cancels the statement on the server: the interrupt (safe from
//     a signal handler) calls PQcancel with a cancel object made when the
//     connection opened. A cancel that reaches the server before it has
//     begun the statement is ignored there, so while a statement runs after
//     a stop, the run sends the cancel again every kCancelRepeatMs. Rows
//     that arrive after a stop are not written, and the run ends as stopped
//     even when the statement finished before the cancel reached it.
//  5. A connection lost mid-run fails the statement with libpq's reason;
//     the report keeps the whole rows written before.
#include <libpq-fe.h>
#include <poll.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "runner/postgres_statements.h"
#include "runner/run_database.h"
#include "runner/sqliteq.h"
#include "runner/statement_recorder.h"

namespace ledgrix {
namespace {

// How long a wait for the server lasts before the run looks at its stop
// flag again, and how often a cancel is sent again (point 4).
constexpr int kWaitStepMs = 50;
constexpr auto kCancelRepeat = std::chrono::milliseconds(250);

// PostgreSQL's type numbers (pg_type.oid) the report tells apart.
constexpr Oid kInt8 = 20, kInt2 = 21, kInt4 = 23, kFloat4 = 700, kFloat8 = 701;

struct ResultFree {
    void operator()(PGresult* result) const noexcept { PQclear(result); }
};
using Result = std::unique_ptr<PGresult, ResultFree>;

struct ConnectionFree {
    void operator()(PGconn* connection) const noexcept { PQfinish(connection); }
};
using Connection = std::unique_ptr<PGconn, ConnectionFree>;

struct CancelFree {
    void operator()(PGcancel* cancel) const noexcept { PQfreeCancel(cancel); }
};
using Cancel = std::unique_ptr<PGcancel, CancelFree>;

struct OptionsFree {
    void operator()(PQconninfoOption* options) const noexcept { PQconninfoFree(options); }
};
using Options = std::unique_ptr<PQconninfoOption, OptionsFree>;

// libpq's messages run over several lines ("server closed the connection
// unexpectedly\n\tThis probably means ..."): one line, without the end.
std::string oneLine(std::string_view text) {
    std::string out;
    bool space = false;
    for (const char c : text) {
        if (c == '\n' || c == '\r' || c == '\t' || c == ' ') {
            space = !out.empty();
        } else {
            if (space) out.push_back(' ');
            space = false;
            out.push_back(c);
        }
    }
    return out;
}

// A failed statement's message: the server's primary message, with its
// detail and hint when it gives them; libpq's own for a failure of the
// connection.
std::string resultMessage(const PGresult* result, PGconn* connection) {
    const char* primary = PQresultErrorField(result, PG_DIAG_MESSAGE_PRIMARY);
    if (primary == nullptr) {
        const char* own = PQresultErrorMessage(result);
        return oneLine(own != nullptr && *own != '\0' ? own : PQerrorMessage(connection));
    }
    std::string message = oneLine(primary);
    if (const char* detail = PQresultErrorField(result, PG_DIAG_MESSAGE_DETAIL)) {
        message += " (" + oneLine(detail) + ")";
    }
    if (const char* hint = PQresultErrorField(result, PG_DIAG_MESSAGE_HINT)) message += " Hint: " + oneLine(hint);
    return message;
}

// The statement as sent: without the white space around it (the server
// shows it so in pg_stat_activity and its log).
std::string trimmed(std::string_view text) {
    const auto first = text.find_first_not_of(" \t\r\n\f\v");
    const auto last = text.find_last_not_of(" \t\r\n\f\v");
    return first == std::string_view::npos ? std::string() : std::string(text.substr(first, last - first + 1));
}

// A value in keyword=value form, quoted when it must be.
std::string conninfoValue(std::string_view value) {
    bool plain = !value.empty();
    for (const char c : value) plain = plain && c != ' ' && c != '\'' && c != '\\' && c != '\t' && c != '\n';
    if (plain) return std::string(value);
    std::string out = "'";
    for (const char c : value) {
        if (c == '\'' || c == '\\') out.push_back('\\');
        out.push_back(c);
    }
    return out + "'";
}

// True when text may hold a password: it names one or is a URI (whose
// user part may carry one).
bool mayHoldPassword(std::string_view text) {
    std::string lower(text);
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return lower.find("password") != std::string::npos || lower.find("://") != std::string::npos;
}

// A result row seen as a ReportRow: the row of a single-row result.
class PostgresRow final : public ReportRow {
public:
    explicit PostgresRow(const PGresult* result) : result_(result) {}
    int columnCount() const override { return PQnfields(result_); }
    const char* columnName(int column) const override { return PQfname(result_, column); }
    void appendValue(int column, std::string& out) const override {
        if (PQgetisnull(result_, 0, column)) {
            out.append("(null)");
        } else {
            out.append(PQgetvalue(result_, 0, column), static_cast<std::size_t>(PQgetlength(result_, 0, column)));
        }
    }
    ValueKind valueKind(int column) const override {
        if (PQgetisnull(result_, 0, column)) return ValueKind::Null;
        switch (PQftype(result_, column)) {
            case kInt2:
            case kInt4:
            case kInt8:
                return ValueKind::Integer;
            case kFloat4:
            case kFloat8:
                return ValueKind::Real;
            default:
                return ValueKind::Text;
        }
    }

private:
    const PGresult* result_;
};

class PostgresRunDatabase : public RunDatabase {
public:
    PostgresRunDatabase(Connection connection, Cancel cancel)
        : connection_(std::move(connection)), cancel_(std::move(cancel)) {}

    const char* engineName() const override { return "PostgreSQL"; }
    std::optional<std::string> openedFile() const override { return std::nullopt; }

    bool run(std::string_view sql, RunState& state, std::string& message) override {
        std::optional<StatementRecorder> recorder;
        if (state.record != nullptr) recorder.emplace(*state.record, state.rowCount);
        if (state.control != nullptr) state.control->attachInterrupt(&interrupt, cancel_.get());
        bool ran = true;
        for (const std::string_view statement : postgresStatements(sql)) {
            if (stopRequested(state)) {
                message = "interrupted";
                ran = false;
                break;
            }
            if (recorder) recorder->begin(statement);
            ran = runStatement(trimmed(statement), state, message);
            if (recorder) recorder->end();
            if (!ran) break;
        }
        if (state.control != nullptr) state.control->detach();
        return ran;
    }

private:
    static bool stopRequested(const RunState& state) {
        return state.control != nullptr && state.control->stopRequested();
    }

    // PQcancel is safe from a signal handler (point 4); its message, if it
    // fails, has nowhere to go.
    static void interrupt(void* cancel) noexcept {
        char reason[256];
        PQcancel(static_cast<PGcancel*>(cancel), reason, sizeof reason);
    }

    // Waits until a result can be read without blocking; false when the
    // connection failed. While stopped, sends the cancel again (point 4).
    bool awaitResult(const RunState& state, std::optional<std::chrono::steady_clock::time_point>& lastCancel) {
        PGconn* connection = connection_.get();
        while (PQisBusy(connection)) {
            if (stopRequested(state)) {
                const auto now = std::chrono::steady_clock::now();
                if (!lastCancel || now - *lastCancel >= kCancelRepeat) {
                    interrupt(cancel_.get());
                    lastCancel = now;
                }
            }
            pollfd socket{PQsocket(connection), POLLIN, 0};
            if (socket.fd < 0) return false;
            const int ready = ::poll(&socket, 1, kWaitStepMs);
            if (ready < 0 && errno != EINTR) return false;
            if (ready > 0 && !PQconsumeInput(connection)) return false;
        }
        return true;
    }

    // Runs one statement; its rows go to the report (point 3).
    bool runStatement(const std::string& statement, RunState& state, std::string& message) {
        PGconn* connection = connection_.get();
        if (!PQsendQuery(connection, statement.c_str())) {
            message = oneLine(PQerrorMessage(connection));
            return false;
        }
        PQsetSingleRowMode(connection);
        std::optional<std::string> failure;
        std::optional<std::chrono::steady_clock::time_point> lastCancel;
        bool stopped = false;
        for (;;) {
            if (!awaitResult(state, lastCancel)) {
                if (!failure) failure = oneLine(PQerrorMessage(connection));
                break;
            }
            const Result result(PQgetResult(connection));
            if (result == nullptr) break;
            switch (PQresultStatus(result.get())) {
                case PGRES_SINGLE_TUPLE:
                    stopped = stopped || stopRequested(state);
                    if (!stopped && !failure) writeResultRow(state, PostgresRow(result.get()));
                    break;
                case PGRES_TUPLES_OK:
                case PGRES_COMMAND_OK:
                case PGRES_EMPTY_QUERY:
                    break;
                case PGRES_COPY_IN:
                    // The run has no data to send: the server ends the COPY
                    // with this reason as its error.
                    PQputCopyEnd(connection, "ledgrix-run sends no COPY FROM STDIN data");
                    break;
                case PGRES_COPY_OUT: {
                    char* buffer = nullptr;
                    while (PQgetCopyData(connection, &buffer, 0) > 0) PQfreemem(buffer);
                    if (!failure) failure = "COPY TO STDOUT gives no result rows: use a SELECT";
                    break;
                }
                default:
                    if (!failure) failure = resultMessage(result.get(), connection);
                    break;
            }
            if (PQstatus(connection) == CONNECTION_BAD) {
                if (!failure) failure = oneLine(PQerrorMessage(connection));
                break;
            }
        }
        if (failure) {
            message = *failure;
            return false;
        }
        if (stopped) {
            message = "interrupted";
            return false;
        }
        return true;
    }

    Connection connection_;
    Cancel cancel_;
};

// Opens the connection without blocking past a stop: libpq's own connect
// would wait out an unreachable host whatever the run's control says.
Connection connect(const std::string& conninfo, RunControl* control, std::string& message) {
    // libpq's reason for a string it cannot read quotes pieces of it, which
    // may be a password's.
    char* why = nullptr;
    const Options options(PQconninfoParse(conninfo.c_str(), &why));
    if (options == nullptr) {
        message = "the connection string cannot be read";
        if (why != nullptr && !mayHoldPassword(conninfo)) message += std::string(": ") + oneLine(why);
        if (why != nullptr) PQfreemem(why);
        return nullptr;
    }
    // Before the connection string, so that what it says wins (point 1).
    const char* const keywords[] = {"fallback_application_name", "client_encoding", "dbname", nullptr};
    const char* const values[] = {"ledgrix-run", "UTF8", conninfo.c_str(), nullptr};
    Connection connection(PQconnectStartParams(keywords, values, 1));
    if (connection == nullptr) {
        message = "out of memory for a PostgreSQL connection";
        return nullptr;
    }
    PostgresPollingStatusType polling = PGRES_POLLING_WRITING;
    while (PQstatus(connection.get()) != CONNECTION_BAD && polling != PGRES_POLLING_OK &&
           polling != PGRES_POLLING_FAILED) {
        if (control != nullptr && control->stopRequested()) {
            message = "interrupted";
            return nullptr;
        }
        pollfd socket{PQsocket(connection.get()), static_cast<short>(polling == PGRES_POLLING_READING ? POLLIN : POLLOUT), 0};
        if (socket.fd < 0) break;
        const int ready = ::poll(&socket, 1, kWaitStepMs);
        if (ready < 0 && errno != EINTR) break;
        if (ready > 0) polling = PQconnectPoll(connection.get());
    }
    if (PQstatus(connection.get()) != CONNECTION_OK) {
        message = oneLine(PQerrorMessage(connection.get()));
        if (message.empty()) message = "cannot connect to the PostgreSQL server";
        return nullptr;
    }
    return connection;
}

// The server's facts as the connection has them.
ServerRecord serverOf(PGconn* connection) {
    const auto text = [](const char* value) { return std::string(value != nullptr ? value : ""); };
    return {text(PQhost(connection)), text(PQport(connection)), text(PQdb(connection)), text(PQuser(connection))};
}

}  // namespace

std::unique_ptr<RunDatabase> openPostgresRunDatabase(const std::string& conninfo, std::string& message,
                                                     RunControl* control, RunRecord* record) {
    if (const auto shown = postgresServerOf(conninfo); record != nullptr && shown) record->server = *shown;
    Connection connection = connect(conninfo, control, message);
    if (connection == nullptr) return nullptr;
    const ServerRecord server = serverOf(connection.get());
    if (record != nullptr) {
        record->server = server;
        if (const char* version = PQparameterStatus(connection.get(), "server_version")) {
            record->engineVersion = version;
        }
    }
    // Point 2.
    const Result installed(PQexec(connection.get(), "SELECT 1 FROM pg_extension WHERE extname = 'ledgrix'"));
    if (PQresultStatus(installed.get()) != PGRES_TUPLES_OK) {
        message = resultMessage(installed.get(), connection.get());
        return nullptr;
    }
    if (PQntuples(installed.get()) == 0) {
        message = "the database " + server.database +
                  " has no Ledgrix extension: install the extension's files on the server "
                  "(cmake --install build --component postgres) and run CREATE EXTENSION ledgrix; in the database";
        return nullptr;
    }
    Cancel cancel(PQgetCancel(connection.get()));
    if (cancel == nullptr) {
        message = "libpq gave no cancel object for the connection";
        return nullptr;
    }
    return std::make_unique<PostgresRunDatabase>(std::move(connection), std::move(cancel));
}

std::string postgresConninfoShown(const std::string& conninfo) {
    char* why = nullptr;
    const Options options(PQconninfoParse(conninfo.c_str(), &why));
    if (why != nullptr) PQfreemem(why);
    // What libpq cannot read may hold a password anywhere in it.
    if (options == nullptr) return mayHoldPassword(conninfo) ? "(a connection string libpq cannot read)" : conninfo;
    bool password = false;
    std::string shown;
    for (const PQconninfoOption* option = options.get(); option->keyword != nullptr; ++option) {
        if (option->val == nullptr) continue;
        if (std::string_view(option->keyword) == "password") {
            password = true;
            continue;
        }
        if (!shown.empty()) shown.push_back(' ');
        shown += std::string(option->keyword) + "=" + conninfoValue(option->val);
    }
    return password ? shown : conninfo;
}

std::optional<ServerRecord> postgresServerOf(const std::string& conninfo) {
    char* why = nullptr;
    const Options options(PQconninfoParse(conninfo.c_str(), &why));
    if (why != nullptr) PQfreemem(why);
    if (options == nullptr) return std::nullopt;
    ServerRecord server;
    for (const PQconninfoOption* option = options.get(); option->keyword != nullptr; ++option) {
        if (option->val == nullptr) continue;
        const std::string_view keyword = option->keyword;
        if (keyword == "host") server.host = option->val;
        if (keyword == "port") server.port = option->val;
        if (keyword == "dbname") server.database = option->val;
        if (keyword == "user") server.user = option->val;
    }
    return server;
}

bool postgresAvailable() { return true; }

std::string postgresClientVersion() {
    const int version = PQlibVersion();
    return "libpq " + std::to_string(version / 10000) + "." + std::to_string(version % 10000);
}

}  // namespace ledgrix
