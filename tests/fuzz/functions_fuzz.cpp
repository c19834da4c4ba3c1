// libFuzzer harness: every registered SQL function, called with
// fuzzer-chosen arguments of every storage class.
//
//  1. The functions come from the registration tables themselves
//     (scalarFunctionTable, aggregateFunctionTable, stddevFunction,
//     nativeFunctionTable, tableFunctionTable, and the catalogue's entries
//     of the families SQLite registers through the catalogue adapter), so a
//     function added to a table is fuzzed without a change here. An entry of any argument count
//     (-1) is called with 0 to 4 arguments, a table-valued function with 0
//     to 4 arguments too.
//  2. Arguments: NULL; integers (the 64-bit and 32-bit extremes and any
//     other); reals (NaN, +-inf, subnormals, -0, the extremes and any bit
//     pattern); texts (empty, short, long, non-UTF-8 with NUL bytes, numbers
//     in odd spellings, strftime directives); blobs and zero blobs.
//  3. A scalar is called on bound values and over the rows of a table; an
//     aggregate over the whole table (empty included), per group, and as a
//     window function over sliding and partitioned frames. The engine's
//     refusals (a classic aggregate used as a window function, a wrong
//     argument count) are expected answers; only a crash, a leak, undefined
//     behaviour or a slow call is a finding.
//  4. Scenarios, chosen instead of a single call now and then: statements
//     around the surfaces where calls meet the engine's machinery, with
//     fuzzer-chosen values bound to their parameters and the table filled:
//     the table-valued function inside joins that re-filter it per row of
//     another table (arguments from that table, texts kept across filters),
//     views and triggers (temporary ones that read themselves, stored ones
//     the library must refuse), aggregates as window functions over frames
//     that hold extreme values (near the square root of the largest double,
//     the largest double itself), and sample-size plans from numbers where
//     the search is slowest or leaves its numerics' range. Every object a
//     scenario creates is dropped after it.
//  5. Every input has kInputTime to run its statements; past it a progress
//     handler stops the statement, as a user's Stop does. Calls that are
//     slow by design (the sample-size search near its limits may take most
//     of a second in an optimised build) then end through their stop path,
//     and the fuzzer's timeout finds only what a stop does not end. The
//     cleanup after an input runs without that limit.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

#include "catalogue/catalogue.h"
#include "engine/database.h"
#include "engine/sqlite_api.h"
#include "runner/function_tables.h"

namespace {

using ledgrix::aggregateFunctionTable;
using ledgrix::nativeFunctionTable;
using ledgrix::scalarFunctionTable;

struct Callable {
    std::string name;
    int minArguments;
    int maxArguments;
    bool aggregate;
    bool tableValued = false;
};

// Every entry of every table (point 1).
std::vector<Callable> registeredFunctions() {
    std::vector<Callable> out;
    for (auto* e = scalarFunctionTable; e->name != nullptr; ++e) {
        out.push_back({e->name, e->argumentCount, e->argumentCount, false});
    }
    for (auto* e = aggregateFunctionTable; e->name != nullptr; ++e) {
        out.push_back({e->name, e->argumentCount, e->argumentCount, true});
    }
    out.push_back({ledgrix::stddevFunction.name, ledgrix::stddevFunction.argumentCount,
                   ledgrix::stddevFunction.argumentCount, true});
    for (auto* e = nativeFunctionTable; e->name != nullptr; ++e) {
        const bool any = e->argumentCount < 0;
        out.push_back({e->name, any ? 0 : e->argumentCount, any ? 4 : e->argumentCount, e->step != nullptr});
    }
    for (auto* e = ledgrix::tableFunctionTable; e->name != nullptr; ++e) out.push_back({e->name, 0, 4, false, true});
    // The catalogue's entries that SQLite registers through the catalogue
    // adapter, with the argument counts of their overloads.
    for (const auto* entry : ledgrix::catalogueAdaptedEntries()) {
        const auto& e = *entry;
        int fewest = 4, most = 0;
        for (const std::string_view overload : e.overloads) {
            fewest = std::min(fewest, static_cast<int>(overload.size()));
            most = std::max(most, static_cast<int>(overload.size()));
        }
        out.push_back({std::string(e.name), fewest, most, e.kind == ledgrix::catalogue::Kind::Aggregate});
    }
    return out;
}

constexpr int kMaxRows = 40;
constexpr std::size_t kLongText = 4000;

const std::int64_t kIntegers[] = {
    std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::max(),
    std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max(),
    0, 1, -1, 2, 9, 10, 4294967296LL, 4294967297LL, 2147483648LL, 1000000000000000000LL,
    9999999, -9999999, 86400, 253402300799LL, -62135596800LL, 67767976233532799LL};

const double kReals[] = {
    std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
    -std::numeric_limits<double>::infinity(), std::numeric_limits<double>::denorm_min(),
    -std::numeric_limits<double>::denorm_min(), std::numeric_limits<double>::min(),
    std::numeric_limits<double>::max(), -std::numeric_limits<double>::max(), -0.0, 0.0, 0.5,
    0.1, 1e15, 999999999999999.5, 9.2233720368547758e18, -9.2233720368547758e18, 1e-300, 2.5e-7};

const char* const kTexts[] = {
    "", " ", "0", "-0", "1e5", "1e999", "-1e999", "nan", "inf", " 12abc", "0x1F", "12.7",
    "$4,100.00", "-0.0452", "9223372036854775808", "-9223372036854775809", "4294967297",
    "abc", "%Y", "%c%c%c%c", "%0999999999Y", "%2147483647Y", "%-2147483648d", "%E", "%",
    "%%%", "\xff\xfe", "\xc3\x28", "a\tb\nc", "N/A", "(null)", "1,2,3", "[1,2]", "{\"a\":1}",
    // queries for the table-valued functions that take one
    "SELECT id, a FROM t", "SELECT id, a, g FROM t", "SELECT a, b, c FROM t", "VALUES (1, 'ab'), (2, 'ac')",
    "SELECT 1", "SELECT * FROM t", "DELETE FROM t", "SELECT id, a FROM t; SELECT 2",
    "poisson", "binomial", "hypergeometric", "POISSON"};

// Values of the scenarios' extreme frames and sampling plans (point 4).
const double kExtremes[] = {1e154, 1.2e150, 1.16e150, 1.3e154, 1e308, -1e308, 3.0, 1e-154, 0.0, 2.0};
const double kPlanNumbers[] = {1e-19, 1e-300, 1e-12, 0.05, 0.5, 0.49, 0.95, 0.999999, 0.999998,
                               1e15, 1e13, 0.0, 2.0, 0.025, 1.0, -0.5};
const char* const kModels[] = {"poisson", "binomial", "hypergeometric", "Binomial", "beta"};
const std::int64_t kPopulations[] = {0, 1, 1000, 100001, 2000000000, 2000000001, 9223372036854775807LL};

// Statements of the scenarios (point 4), each a batch run statement by
// statement; ?1..?4 take fuzzer-chosen values (bindValue), ?5..?9 the
// scenario's own (bindScenarioValue), FRAME a fuzzer-chosen frame size.
const char* const kScenarios[] = {
    // the join re-filtered per row of another table
    "SELECT max(p.text1), count(*) FROM (SELECT DISTINCT g AS d FROM t) q, similar_pairs('SELECT id, a FROM t', q.d) p",
    "SELECT q.id, p.id2, p.text2 FROM t q, similar_pairs('SELECT id, b, g FROM t', q.g + 1, q.c) p"
    " WHERE p.id1 = q.id ORDER BY 1, 2",
    // (two outer rows re-filter the join as well as forty would: every filter
    // is a whole join, so forty of them over long texts only make the input
    // slow without reaching new code)
    "SELECT group_concat(p.text1 || q.a, ',') FROM (SELECT * FROM t LIMIT 2) q JOIN similar_pairs('SELECT id, a"
    " FROM t UNION ALL SELECT -id, b FROM t', ?1) p ON p.block IS NULL",
    "SELECT count(*) FROM t q, similar_pairs(?1, ?2, q.a) p",
    "SELECT max_distance, min_similarity, query FROM t q, similar_pairs('VALUES (1, ''ab''), (2, ''ac'')', q.g, ?1)",
    // views and triggers
    "CREATE TEMP VIEW v AS SELECT id1 AS id, text1 AS a FROM similar_pairs('SELECT id, a FROM v UNION ALL"
    " SELECT id, a FROM main.t', 1);"
    "SELECT count(*) FROM v",
    "CREATE VIEW sv AS SELECT max(p.text1) FROM (SELECT 1 AS d UNION ALL SELECT 2) q,"
    " similar_pairs('SELECT id, a FROM t', q.d) p;"
    "SELECT * FROM sv",
    "CREATE TEMP TRIGGER tr AFTER INSERT ON t BEGIN"
    " SELECT digit_group(new.a, 'C2'), ld(new.a, new.b), sim(new.b, new.c), ld_within(new.a, new.c, new.g),"
    " normalize_name(new.d), (SELECT count(*) FROM similar_pairs('SELECT id, a FROM t', 1)); END;"
    "INSERT INTO t(g, a, b, c, d) VALUES (1, ?1, ?2, ?3, ?4)",
    "CREATE VIEW pv AS SELECT digit_group(a, 'C2') AS c, ld(a, b) AS d, sigma(a) OVER (ORDER BY id) AS s FROM t;"
    "PRAGMA trusted_schema = OFF; SELECT * FROM pv; PRAGMA trusted_schema = ON",
    // aggregates in windows over extreme values
    "SELECT sigma(v) OVER w, variance(v) OVER w, dispersion(v) OVER w, stddev(v) OVER w,"
    " benford_test(v, 'F1') OVER w ->> 'summation_mad', benford_mad(v, 'C2') OVER w, mantissa_arc(v) OVER w,"
    " most_likely_error(v, 10) OVER w, stringer_bound(v, 10, 0.95) OVER w"
    " FROM (SELECT id, a AS v FROM t UNION ALL SELECT 1000 + id, ?5 FROM t UNION ALL VALUES (2000, ?6))"
    " WINDOW w AS (ORDER BY id ROWS FRAME PRECEDING)",
    "SELECT slope(v, u) OVER w, intercept(v, u) OVER w, corrcoeff(v, u) OVER w, rsmax(v) OVER w"
    " FROM (SELECT id, ?5 AS v, a AS u FROM t UNION ALL SELECT -id, b, ?6 FROM t)"
    " WINDOW w AS (ORDER BY id ROWS BETWEEN FRAME PRECEDING AND 1 FOLLOWING)",
    // sample-size plans at the edges
    "SELECT sample_size(?5, ?6, ?7, ?8, ?9), upper_bound(100, 2, ?6, ?8, ?9)",
    "SELECT sample_size(?5, ?6, ?7, ?8)",
};
const char* const kScenarioCleanup =
    "DROP VIEW IF EXISTS temp.v; DROP VIEW IF EXISTS main.sv; DROP VIEW IF EXISTS main.pv;"
    " DROP TRIGGER IF EXISTS temp.tr; PRAGMA trusted_schema = ON;";

// One value of any storage class (point 2), bound to parameter index.
void bindValue(FuzzedDataProvider& in, sqlite3_stmt* statement, int index) {
    switch (in.ConsumeIntegralInRange<int>(0, 11)) {
        case 0: sqlite3_bind_null(statement, index); break;
        case 1: sqlite3_bind_int64(statement, index, in.PickValueInArray(kIntegers)); break;
        case 2: sqlite3_bind_int64(statement, index, in.ConsumeIntegral<std::int64_t>()); break;
        case 3: sqlite3_bind_double(statement, index, in.PickValueInArray(kReals)); break;
        case 4: {
            const std::uint64_t bits = in.ConsumeIntegral<std::uint64_t>();
            double value;
            static_assert(sizeof value == sizeof bits);
            __builtin_memcpy(&value, &bits, sizeof value);
            sqlite3_bind_double(statement, index, value);
            break;
        }
        case 5: {
            const std::string text = in.ConsumeRandomLengthString(64);
            sqlite3_bind_text(statement, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
            break;
        }
        case 6: {
            const char* text = in.PickValueInArray(kTexts);
            sqlite3_bind_text(statement, index, text, -1, SQLITE_STATIC);
            break;
        }
        case 7: {  // a long text: a fuzzer-chosen piece repeated
            std::string piece = in.ConsumeRandomLengthString(16);
            if (piece.empty()) piece = "9";
            const std::size_t length = in.ConsumeIntegralInRange<std::size_t>(0, kLongText);
            std::string text;
            while (text.size() < length) text += piece;
            sqlite3_bind_text(statement, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
            break;
        }
        case 8: {  // any bytes as text: not UTF-8, NUL bytes inside
            const std::vector<std::uint8_t> bytes = in.ConsumeBytes<std::uint8_t>(in.ConsumeIntegralInRange(0, 48));
            sqlite3_bind_text(statement, index, reinterpret_cast<const char*>(bytes.data()),
                              static_cast<int>(bytes.size()), SQLITE_TRANSIENT);
            break;
        }
        case 9: {
            const std::vector<std::uint8_t> bytes = in.ConsumeBytes<std::uint8_t>(in.ConsumeIntegralInRange(0, 48));
            sqlite3_bind_blob(statement, index, bytes.data(), static_cast<int>(bytes.size()), SQLITE_TRANSIENT);
            break;
        }
        case 10: sqlite3_bind_zeroblob(statement, index, in.ConsumeIntegralInRange(0, 64)); break;
        default: sqlite3_bind_int64(statement, index, in.ConsumeIntegralInRange<std::int64_t>(-3, 12)); break;
    }
}

// Runs a statement to its end; errors are answers, not findings.
void runToEnd(sqlite3_stmt* statement) {
    while (sqlite3_step(statement) == SQLITE_ROW) {
        // Read every column as text, as the report writer does.
        for (int i = 0; i < sqlite3_column_count(statement); ++i) sqlite3_column_text(statement, i);
    }
    sqlite3_finalize(statement);
}

sqlite3_stmt* prepare(sqlite3* db, const std::string& sql) {
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK) {
        sqlite3_finalize(statement);
        return nullptr;
    }
    return statement;
}

struct Harness {
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::milliseconds kInputTime{250};  // point 5

    sqlite3* db = nullptr;
    std::vector<Callable> functions = registeredFunctions();
    Clock::time_point deadline = Clock::time_point::max();

    Harness() {
        sqlite3_open(":memory:", &db);
        ledgrix::hardenConnection(db);
        ledgrix::registerFunctions(db, nullptr);
        sqlite3_exec(db, "CREATE TABLE t(id INTEGER PRIMARY KEY, g, a, b, c, d)", nullptr, nullptr, nullptr);
        sqlite3_progress_handler(
            db, 1000, [](void* self) { return Clock::now() > static_cast<Harness*>(self)->deadline ? 1 : 0; },
            this);
    }

    // Runs an input's cleanup, which its time limit must not cut short.
    void cleanUp(const char* sql) {
        deadline = Clock::time_point::max();
        sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
    }
    ~Harness() { sqlite3_close(db); }

    void fillTable(FuzzedDataProvider& in) {
        const int rows = in.ConsumeIntegralInRange(0, kMaxRows);
        sqlite3_stmt* insert = prepare(db, "INSERT INTO t(g, a, b, c, d) VALUES (?1, ?2, ?3, ?4, ?5)");
        for (int r = 0; r < rows && in.remaining_bytes() > 0; ++r) {
            sqlite3_bind_int(insert, 1, in.ConsumeIntegralInRange(0, 3));
            for (int column = 2; column <= 5; ++column) bindValue(in, insert, column);
            sqlite3_step(insert);
            sqlite3_reset(insert);
            sqlite3_clear_bindings(insert);
        }
        sqlite3_finalize(insert);
    }

    // ?5..?9 of a scenario (point 4): extreme values for the windows,
    // plan numbers, a model and a population for the sampling scenarios.
    void bindScenarioValue(FuzzedDataProvider& in, sqlite3_stmt* statement, int index, bool sampling) {
        if (!sampling) {
            sqlite3_bind_double(statement, index, in.PickValueInArray(kExtremes));
        } else if (index == 8) {
            sqlite3_bind_text(statement, index, in.PickValueInArray(kModels), -1, SQLITE_STATIC);
        } else if (index == 9) {
            sqlite3_bind_int64(statement, index, in.PickValueInArray(kPopulations));
        } else {
            sqlite3_bind_double(statement, index, in.PickValueInArray(kPlanNumbers));
        }
    }

    void scenario(FuzzedDataProvider& in) {
        const std::size_t which = in.ConsumeIntegralInRange<std::size_t>(0, std::size(kScenarios) - 1);
        std::string batch = kScenarios[which];
        const std::string frame = std::to_string(in.ConsumeIntegralInRange(0, 6));
        for (std::size_t at; (at = batch.find("FRAME")) != std::string::npos;) batch.replace(at, 5, frame);
        const bool sampling = batch.find("sample_size") != std::string::npos;
        fillTable(in);
        const char* rest = batch.c_str();
        while (*rest != '\0') {
            sqlite3_stmt* statement = nullptr;
            if (sqlite3_prepare_v2(db, rest, -1, &statement, &rest) != SQLITE_OK || statement == nullptr) {
                sqlite3_finalize(statement);
                break;
            }
            const int parameters = sqlite3_bind_parameter_count(statement);
            for (int i = 1; i <= parameters; ++i) {
                if (i <= 4) {
                    bindValue(in, statement, i);
                } else {
                    bindScenarioValue(in, statement, i, sampling);
                }
            }
            runToEnd(statement);
        }
        cleanUp(kScenarioCleanup);
        cleanUp("DELETE FROM t");
    }

    void run(FuzzedDataProvider& in) {
        deadline = Clock::now() + kInputTime;
        // One input in eight is a scenario.
        if (in.ConsumeIntegralInRange(0, 7) == 0) {
            scenario(in);
        } else {
            call(in);
        }
    }

    void call(FuzzedDataProvider& in) {
        const Callable& f = functions[in.ConsumeIntegralInRange<std::size_t>(0, functions.size() - 1)];
        const int argc = in.ConsumeIntegralInRange(f.minArguments, f.maxArguments);
        static const char* const kColumns[] = {"a", "b", "c", "d"};
        std::string columns, parameters;
        for (int i = 0; i < argc; ++i) {
            if (i > 0) columns += ", ", parameters += ", ";
            columns += kColumns[i % 4];
            parameters += "?" + std::to_string(i + 1);
        }
        const std::string callOnColumns = f.name + "(" + columns + ")";
        std::string sql;
        bool bound = false;
        switch (f.tableValued ? 6 : in.ConsumeIntegralInRange(0, f.aggregate ? 5 : 1)) {
            case 6: sql = "SELECT * FROM " + f.name + "(" + parameters + ")"; bound = true; break;
            case 0: sql = "SELECT " + f.name + "(" + parameters + ")"; bound = true; break;
            case 1: sql = "SELECT " + callOnColumns + " FROM t"; break;
            case 2: sql = "SELECT g, " + callOnColumns + " FROM t GROUP BY g"; break;
            case 3:
                sql = "SELECT " + callOnColumns + " OVER (ORDER BY id ROWS BETWEEN " +
                      std::to_string(in.ConsumeIntegralInRange(0, 5)) + " PRECEDING AND " +
                      std::to_string(in.ConsumeIntegralInRange(0, 2)) + " FOLLOWING) FROM t";
                break;
            case 4: sql = "SELECT " + callOnColumns + " OVER (PARTITION BY g ORDER BY a) FROM t"; break;
            default:
                sql = "SELECT " + callOnColumns + " OVER (ORDER BY id ROWS BETWEEN UNBOUNDED PRECEDING"
                      " AND UNBOUNDED FOLLOWING EXCLUDE CURRENT ROW) FROM t";
                break;
        }
        if (!bound || f.tableValued) fillTable(in);
        if (sqlite3_stmt* statement = prepare(db, sql)) {
            if (bound) {
                for (int i = 1; i <= argc; ++i) bindValue(in, statement, i);
            }
            runToEnd(statement);
        }
        cleanUp("DELETE FROM t");
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static Harness harness;
    FuzzedDataProvider in(data, size);
    harness.run(in);
    return 0;
}
