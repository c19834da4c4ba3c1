// ledgrix-bench-postgres: the library inside PostgreSQL 15 against
// PostgreSQL's own aggregates, on a server of its own (the tests' private
// server: a temporary folder, a Unix socket, no TCP port).
//
// A table of --rows rows (default 20,000,000) made inside the server:
// i, acct (0-99), month (0-11), x (a spread of amounts over six decades,
// from i by integer hashing, the same on every machine) and k (an INTEGER).
// Lines, each the median of --repeats runs (default 3):
//
//   ungrouped / grouped (GROUP BY acct)
//     sigma(x) against stddev_samp(x); benford_test(x, 'F2') against
//     stddev_samp(x); slope(k, x) against regr_slope(k, x) — with no
//     parallel worker and with 2, and the ratio of the two
//   moving  sigma(x) OVER 100 rows against stddev_samp(x) OVER the same
//           frame, on the first --window-rows rows (default 1,000,000)
//   states  12 monthly sigma and benford_mad states merged: whether
//           f_final(f_merge(f_state)) has the one pass's bits, and the time
//           of the merge of the 12 states
//
// The machine's load average is printed first. Usage:
//   ledgrix-bench-postgres [--rows N] [--window-rows N] [--repeats K]
#include <libpq-fe.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/postgres/postgres_server.h"

namespace {

using ledgrix::testing::PostgresServer;
using ledgrix::testing::PostgresSession;
using ledgrix::testing::QueryResult;

double seconds(PostgresSession& session, const std::string& sql) {
    const auto start = std::chrono::steady_clock::now();
    const QueryResult result = session.query(sql);
    const std::chrono::duration<double> spent = std::chrono::steady_clock::now() - start;
    if (result.error) throw std::runtime_error(sql + ": " + *result.error);
    return spent.count();
}

double median(PostgresSession& session, const std::string& sql, int repeats) {
    std::vector<double> times;
    for (int k = 0; k < repeats; ++k) times.push_back(seconds(session, sql));
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

void set(PostgresSession& session, int workers) {
    for (const std::string setting :
         {"SET max_parallel_workers_per_gather = " + std::to_string(workers), std::string("SET parallel_setup_cost = 0"),
          std::string("SET parallel_tuple_cost = 0"), std::string("SET min_parallel_table_scan_size = 0")}) {
        if (const auto error = session.query(setting).error) throw std::runtime_error(*error);
    }
}

std::string loadAverage() {
    std::ifstream in("/proc/loadavg");
    std::string line;
    std::getline(in, line);
    return line;
}

}  // namespace

int main(int argc, char** argv) {
    long rows = 20'000'000;
    long windowRows = 1'000'000;
    int repeats = 3;
    for (int k = 1; k + 1 < argc; k += 2) {
        const std::string option = argv[k];
        if (option == "--rows") rows = std::atol(argv[k + 1]);
        else if (option == "--window-rows") windowRows = std::atol(argv[k + 1]);
        else if (option == "--repeats") repeats = std::atoi(argv[k + 1]);
        else {
            std::fprintf(stderr, "usage: ledgrix-bench-postgres [--rows N] [--window-rows N] [--repeats K]\n");
            return 64;
        }
    }
    try {
        std::printf("load average: %s\n", loadAverage().c_str());
        PostgresServer server(LEDGRIX_PG_MODULE, LEDGRIX_PG_CONTROL, LEDGRIX_PG_SCRIPT);
        server.createDatabase("bench", true);
        PostgresSession session(server.conninfo("bench"));
        std::printf("loading %ld rows\n", rows);
        seconds(session, "CREATE TABLE ledger AS SELECT g AS i, g % 100 AS acct, g % 12 AS month, "
                         "((g * 2654435761) % 1000003 + 1) * power(10::float8, (g * 40503) % 6 - 2) AS x, "
                         "(g * 104729) % 1000003 AS k FROM generate_series(1::int8, " + std::to_string(rows) + ") g");
        seconds(session, "VACUUM ANALYZE ledger");

        struct Pair {
            const char* label;
            const char* ours;
            const char* theirs;
        };
        const Pair pairs[] = {
            {"sigma / stddev_samp", "sigma(x)", "stddev_samp(x)"},
            {"benford_test F2 / stddev_samp", "benford_test(x, 'F2')", "stddev_samp(x)"},
            {"slope / regr_slope", "slope(k, x)", "regr_slope(k, x)"},
        };
        for (const std::string grouping : {"", " GROUP BY acct"}) {
            for (const Pair& pair : pairs) {
                double ours[2], theirs[2];
                for (const int workers : {0, 2}) {
                    set(session, workers);
                    ours[workers / 2] = median(session, std::string("SELECT ") + pair.ours + " FROM ledger" + grouping, repeats);
                    theirs[workers / 2] =
                        median(session, std::string("SELECT ") + pair.theirs + " FROM ledger" + grouping, repeats);
                }
                std::printf("%-9s %-32s 0 workers %.3f s / %.3f s = %.2fx | 2 workers %.3f s / %.3f s = %.2fx | "
                            "speed-up with 2 workers %.2fx\n",
                            grouping.empty() ? "ungrouped" : "grouped", pair.label, ours[0], theirs[0],
                            ours[0] / theirs[0], ours[1], theirs[1], ours[1] / theirs[1], ours[0] / ours[1]);
            }
        }

        set(session, 0);
        const std::string frame = " OVER (ORDER BY i ROWS BETWEEN 99 PRECEDING AND CURRENT ROW) AS v FROM ledger WHERE i <= " +
                                  std::to_string(windowRows) + ") w";
        const double movingOurs = median(session, "SELECT count(v) FROM (SELECT sigma(x)" + frame, repeats);
        const double movingTheirs = median(session, "SELECT count(v) FROM (SELECT stddev_samp(x)" + frame, repeats);
        std::printf("moving    sigma OVER 100 rows / stddev_samp OVER     %ld rows: %.3f s / %.3f s = %.2fx\n",
                    windowRows, movingOurs, movingTheirs, movingOurs / movingTheirs);

        for (const char* call : {"sigma(x)", "benford_mad(x, 'F2')"}) {
            const std::string name = std::string(call).substr(0, std::string(call).find('('));
            const std::string arguments = std::string(call).substr(name.size());
            seconds(session, "DROP TABLE IF EXISTS states");
            seconds(session, "CREATE TABLE states AS SELECT month, " + name + "_state" + arguments +
                                 " AS s FROM ledger GROUP BY month");
            const QueryResult merged = session.query("SELECT " + name + "_final(" + name + "_merge(s)) FROM states");
            const QueryResult onePass = session.query(std::string("SELECT ") + call + " FROM ledger");
            const bool same = !merged.error && !onePass.error && merged.rows == onePass.rows;
            const double merge = median(session, "SELECT " + name + "_merge(s) FROM states", std::max(repeats, 5));
            std::printf("states    %-20s 12 monthly states merged: %s one pass; merge %.3f ms (round trip with the client)\n",
                        name.c_str(), same ? "the same bits as" : "NOT the bits of", merge * 1e3);
        }
        std::printf("load average: %s\n", loadAverage().c_str());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "ledgrix-bench-postgres: %s\n", e.what());
        return 1;
    }
    return 0;
}
