// The sampling functions in SQL, through the linked library, the loadable
// extension and ledgrix-run: the reference figures, the selection query,
// the aggregates as window functions, the per-sample arguments, NULLs and
// the error messages.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/sql_fixture.h"

namespace ledgrix {
namespace {

// A LibraryTest fixture with nothing of its own; the tests reach sql and expectAll through it.
class SamplingSql : public testing::LibraryTest {};

// Every SamplingSql test runs once per entry of kBothLibraries, each named by libraryName.
INSTANTIATE_TEST_SUITE_P(BothLibraries, SamplingSql, ::testing::ValuesIn(testing::kBothLibraries),
                         [](const auto& info) { return testing::libraryName(info.param); });

// The reference figures, as queries and the report's text; the floating
// figures rounded to the digits they are published with.
const testing::SqlCase kReferenceFigures[] = {
    {"SELECT sample_size(0.01, 0.95, 0, 'poisson')", "300"},
    {"SELECT sample_size(0.05, 0.95, 0.025, 'poisson')", "231"},
    {"SELECT sample_size(0.05, 0.95, 0.025, 'binomial')", "234"},
    {"SELECT sample_size(0.05, 0.95, 2, 'binomial')", "124"},
    {"SELECT sample_size(0.05, 0.95, 2, 'poisson')", "126"},
    {"SELECT sample_size(0.05, 0.95, 2, 'hypergeometric', 1000)", "119"},
    {"SELECT sample_size(0.01, 0.95, 0, 'hypergeometric', 1000)", "258"},
    {"SELECT sample_size(0.05, 0.95, 0, 'hypergeometric', 1000)", "57"},
    {"SELECT sample_size(0.05, 0.95, 0, 'binomial')", "59"},
    {"SELECT sample_size(0.05, 0.95, 0.01, 'binomial')", "93"},
    {"SELECT sample_size(0.05, 0.95, 0.02, 'binomial')", "181"},
    {"SELECT round(upper_bound(60, 0, 0.95, 'poisson'), 8)", "0.04992887"},
    {"SELECT round(stringer_bound(t, 60, 0.95, 'meikle'), 7) FROM taints", "0.0338254"},
    {"SELECT round(stringer_bound(t, 60, 0.95, 'lta'), 8) FROM taints", "0.06899349"},
    {"SELECT round(stringer_bound(t, 60, 0.95, 'pvz'), 8) FROM taints", "0.07590801"},
    {"SELECT group_concat(id, ', ') FROM (SELECT id, mus_hits(sum(x) OVER (ORDER BY id), x, 9, 2) AS hits "
     "FROM items WHERE x > 0) WHERE hits > 0",
     "A, C, D, G, I"},
};

// taints holds three taints of 0.6 and three of -0.5 for the stringer figures. In items, E with x
// 0 is dropped by x > 0; the running sums of the rest are 7, 10, 14, 23, 24, 32, 34, 40 and 45, so
// points 2, 11, 20, 29 and 38 of interval 9 from start 2 fall in A, C, D, G and I, and none falls
// in B, F, H or J.
const char* const kReferenceTables =
    "CREATE TABLE taints(t); INSERT INTO taints VALUES (0.6), (0.6), (0.6), (-0.5), (-0.5), (-0.5);"
    "CREATE TABLE items(id, x); INSERT INTO items VALUES ('A', 7), ('B', 3), ('C', 4), ('D', 9), ('E', 0),"
    " ('F', 1), ('G', 8), ('H', 2), ('I', 6), ('J', 5);";

TEST_P(SamplingSql, ReferenceFigures) {
    // The tables come first, as three figures read taints and the selection reads items.
    sql.exec(kReferenceTables);
    // Each figure is compared as text with the digits it is published with; round trims the
    // floating figures to those digits, so a change in the last places of the numerics does not
    // fail the test.
    for (const auto& c : kReferenceFigures) EXPECT_EQ(sql.value(c.sql), c.expected) << c.sql;
}

// The same figures through ledgrix-run: one batch creates the tables and then selects each figure
// as a scalar subquery named figure.
TEST(SamplingCli, ReferenceFiguresThroughLedgrixRun) {
    std::string batch = kReferenceTables;
    std::string expected = "figure\n";
    for (const auto& c : kReferenceFigures) {
        const std::string query = c.sql;
        // Wrapping each query in SELECT (...) AS figure gives every result the same column name,
        // and each query, the aggregates included, must yield a single value for the subquery.
        batch += "SELECT (" + query + ") AS figure;\n";
        // The expected report is the header figure once, then one figure per line in the order of
        // kReferenceFigures.
        expected += std::string(c.expected) + "\n";
    }
    const auto run = testing::runCli(batch);
    // run.errors is printed only if the exit code is not 0.
    EXPECT_EQ(run.exitCode, 0) << run.errors;
    EXPECT_EQ(run.report, expected);
}

TEST_P(SamplingSql, TypedArguments) {
    // Numeric texts count as numbers in SQL, and model names ignore case. mus_hits('14', '4', '9',
    // '2') gives 1: the item spans (10, 14] of the running sum, and point 11 of interval 9 from
    // start 2 lies in it. A NULL cum or value gives NULL.
    expectAll({
        {"SELECT sample_size('0.01', '0.95', '0', 'Poisson')", "300"},  // numeric text is a number
        {"SELECT sample_size(0.05, 0.95, 2.0, 'HYPERGEOMETRIC', 1000.0)", "119"},
        {"SELECT upper_bound('60', 0, 0.95, 'poisson') = upper_bound(60, 0.0, 0.95, 'poisson')", "1"},
        {"SELECT typeof(sample_size(0.01, 0.95, 0, 'poisson')), typeof(upper_bound(60, 0, 0.95, 'binomial'))",
         "integer"},
        {"SELECT mus_hits(NULL, 5, 9, 2)", "(null)"},
        {"SELECT mus_hits(14, NULL, 9, 2)", "(null)"},
        {"SELECT mus_cell_hits(NULL, 5, 9, 2)", "(null)"},
        {"SELECT mus_hits(14, -4, 9, 2), mus_hits(14, 0, 9, 2), mus_hits('14', '4', '9', '2')", "0"},
        {"SELECT mus_hits('14', '4', '9', '2')", "1"},
        {"SELECT mus_cell_hits(1000, 1000, 10, 7)", "100"},
        {"SELECT mus_cell_hits(1000, 1000, 10, '7') = mus_cell_hits(1000, 1000, 10, 7.0)", "1"},
    });
}

TEST_P(SamplingSql, ErrorMessagesNameTheFunctionAndWhatItNeeds) {
    // The sample_size search stops at 10000000 items, or at the population when one is given, as
    // the two no-sample messages show. Three nonzero taints with n 2 give the misstatement-count
    // message, and a call with three arguments gets the engine's own message about the argument
    // count.
    expectAll({
        {"SELECT sample_size('x', 0.95, 0, 'poisson')", "ERROR: sample_size: materiality must be a number"},
        {"SELECT sample_size(NULL, 0.95, 0, 'poisson')", "ERROR: sample_size: materiality must be a number"},
        {"SELECT sample_size(1.5, 0.95, 0, 'poisson')", "ERROR: sample_size: materiality must be a rate in (0, 1)"},
        {"SELECT sample_size(0.05, 95, 0, 'poisson')", "ERROR: sample_size: confidence must be in (0, 1)"},
        {"SELECT sample_size(0.05, 0.95, x'00', 'poisson')", "ERROR: sample_size: expected must be a number"},
        {"SELECT sample_size(0.05, 0.95, 0, 'normal')",
         "ERROR: sample_size: model must be 'poisson', 'binomial' or 'hypergeometric'"},
        {"SELECT sample_size(0.05, 0.95, 0, 7)",
         "ERROR: sample_size: model must be 'poisson', 'binomial' or 'hypergeometric'"},
        {"SELECT sample_size(0.05, 0.95, 0, 'hypergeometric')",
         "ERROR: sample_size: the hypergeometric model needs the population"},
        {"SELECT sample_size(0.05, 0.95, 0, 'hypergeometric', 0)",
         "ERROR: sample_size: population must be a whole number of at least 1"},
        {"SELECT sample_size(0.05, 0.95, 0, 'hypergeometric', 10.5)",
         "ERROR: sample_size: population must be a whole number"},
        {"SELECT sample_size(0.05, 0.95, 0.05, 'poisson')",
         "ERROR: sample_size: no sample of up to 10000000 items has its bound below materiality 0.05 at "
         "confidence 0.95 with expected 0.05"},
        {"SELECT sample_size(0.05, 0.95, 0, 'binomial', 40)",
         "ERROR: sample_size: no sample of up to 40 items has its bound below materiality 0.05 at confidence 0.95 "
         "with expected 0"},
        {"SELECT sample_size(0.05, 0.95, 0)", "ERROR: wrong number of arguments to function sample_size()"},
        {"SELECT upper_bound(60, 1.5, 0.95, 'poisson')", "ERROR: upper_bound: errors must be a whole number"},
        {"SELECT upper_bound(60, 61, 0.95, 'poisson')", "ERROR: upper_bound: errors must be a whole number from 0 to n"},
        {"SELECT upper_bound(0, 0, 0.95, 'poisson')", "ERROR: upper_bound: n must be a whole number of at least 1"},
        {"SELECT upper_bound(60, 0, 1, 'binomial')", "ERROR: upper_bound: confidence must be in (0, 1)"},
        {"SELECT upper_bound(60, 0, 0.95, 'hypergeometric', 59)", "ERROR: upper_bound: population must be at least n"},
        {"SELECT mus_hits(14, 4, 0, 2)", "ERROR: mus_hits: interval must be above 0"},
        {"SELECT mus_hits(14, 4, 9, 0)", "ERROR: mus_hits: start must be in (0, interval]"},
        {"SELECT mus_hits(14, 4, 9, 9.5)", "ERROR: mus_hits: start must be in (0, interval]"},
        {"SELECT mus_hits('abc', 4, 9, 2)", "ERROR: mus_hits: cum must be a number"},
        {"SELECT mus_hits(1e400, 4, 9, 2)", "ERROR: mus_hits: cum must be a finite number"},
        {"SELECT mus_cell_hits(14, 4, 9, 'seed')", "ERROR: mus_cell_hits: seed must be a whole number"},
        {"SELECT mus_cell_hits(14, 4, 9, 1.5)", "ERROR: mus_cell_hits: seed must be a whole number"},
        {"SELECT mus_cell_hits(14, 4, -9, 1)", "ERROR: mus_cell_hits: interval must be above 0"},
        {"SELECT stringer_bound(0.5, 60, 0.95, 'bickel')",
         "ERROR: stringer_bound: correction must be 'none', 'meikle', 'lta' or 'pvz'"},
        {"SELECT stringer_bound(0.5, 0, 0.95)", "ERROR: stringer_bound: n must be a whole number of at least 1"},
        {"SELECT stringer_bound(0.5, 60, 'high')", "ERROR: stringer_bound: confidence must be a number"},
        {"SELECT stringer_bound(column1, 2, 0.95) FROM (VALUES (0.1), (0.2), (-0.3))",
         "ERROR: stringer_bound: more misstatements (3) than sample items (2)"},
        {"SELECT stringer_bound(column1, column2, 0.95) FROM (VALUES (0.1, 60), (0.2, 61))",
         "ERROR: stringer_bound: n must be the same on every row of a group"},
        {"SELECT stringer_bound(column1, 60, column2) FROM (VALUES (0.1, 0.95), (0.2, 0.9))",
         "ERROR: stringer_bound: confidence must be the same on every row of a group"},
        {"SELECT stringer_bound(column1, 60, 0.95, column2) FROM (VALUES (0.1, 'lta'), (0.2, 'pvz'))",
         "ERROR: stringer_bound: correction must be the same on every row of a group"},
        {"SELECT most_likely_error(column1, column2) FROM (VALUES (0.1, 60), (0.2, 61))",
         "ERROR: most_likely_error: n must be the same on every row of a group"},
        {"SELECT most_likely_error(0.1, 2.5)", "ERROR: most_likely_error: n must be a whole number"},
    });
}

// plan holds J, the positive total divided by 93, so the interval selection over the positive
// items should give 93 hits; credits and zeros are left out by cents > 0.
TEST_P(SamplingSql, SelectionSumsToNAndIsReproducible) {
    // 2,000 items of whole cents, some credits and zeros among them.
    sql.exec(
        "CREATE TABLE p(id INTEGER PRIMARY KEY, cents INTEGER);"
        "WITH RECURSIVE c(i, s) AS (SELECT 1, 12345 UNION ALL SELECT i + 1, (s * 1103515245 + 12345) % 2147483648"
        " FROM c WHERE i < 2000)"
        " INSERT INTO p SELECT i, CASE WHEN s % 23 = 0 THEN -(s % 5000) WHEN s % 29 = 0 THEN 0"
        " ELSE 1 + (s % 100) * (s % 100) * (s % 37) END FROM c;"
        "CREATE TABLE plan AS SELECT (SELECT sum(cents) FROM p WHERE cents > 0) * 1.0 / 93 AS J;");
    // With a fixed start of 0.37 J the points are 0.37 J, 1.37 J and on up to 92.37 J, all within
    // the positive total of 93 J, so the hits sum to 93.
    const std::string fixed =
        "SELECT id, mus_hits(sum(cents) OVER (ORDER BY id), cents, (SELECT J FROM plan), 0.37 * (SELECT J FROM plan))"
        " AS hits FROM p WHERE cents > 0";
    // SEED is a placeholder that withSeed replaces before the query runs.
    const std::string cells =
        "SELECT id, mus_cell_hits(sum(cents) OVER (ORDER BY id), cents, (SELECT J FROM plan), SEED) AS hits"
        " FROM p WHERE cents > 0";
    const auto withSeed = [&](const char* seed) {
        // Copies cells, so every call starts again from the query with SEED in place.
        std::string query = cells;
        // Replaces the first SEED, four characters long, with the given seed text.
        return query.replace(query.find("SEED"), 4, seed);
    };
    EXPECT_EQ(sql.value("SELECT sum(hits) FROM (" + fixed + ")"), "93");
    // Every item of at least J spans a whole interval of the running sum, so it must hold a point;
    // no such item may have 0 hits.
    EXPECT_EQ(sql.value("SELECT count(*) FROM (" + fixed + ") JOIN p USING (id)"
                        " WHERE p.cents >= (SELECT J FROM plan) AND hits = 0"),
              "0");
    // With a seed the hits must still sum to 93.
    EXPECT_EQ(sql.value("SELECT sum(hits) FROM (" + withSeed("20240131") + ")"), "93");
    // The same seed twice must give the same rows, and seeds one apart must give different rows.
    EXPECT_EQ(sql.rows(withSeed("20240131") + " ORDER BY id"), sql.rows(withSeed("20240131") + " ORDER BY id"));
    EXPECT_NE(sql.rows(withSeed("20240131") + " ORDER BY id"), sql.rows(withSeed("20240132") + " ORDER BY id"));
}

TEST_P(SamplingSql, EvaluationOfAGroupWithoutMisstatements) {
    // Items 1 and 3 have NULL taints and item 2 a zero, so the group holds no misstatement.
    sql.exec("CREATE TABLE s(item, taint); INSERT INTO s VALUES (1, NULL), (2, 0), (3, NULL);");
    expectAll({
        // Clean items only: the zero-error bound, 1 - (1 - c)^(1/n).
        {"SELECT abs(stringer_bound(taint, 60, 0.95) - upper_bound(60, 0, 0.95, 'binomial')) < 1e-15 FROM s", "1"},
        {"SELECT abs(stringer_bound(taint, 60, 0.95, 'meikle') - upper_bound(60, 0, 0.95, 'binomial')) < 1e-15"
         " FROM s",
         "1"},
        {"SELECT most_likely_error(taint, 60) FROM s", "0"},
        // No rows: NULL.
        {"SELECT stringer_bound(taint, 60, 0.95) FROM s WHERE item > 5", "(null)"},
        {"SELECT most_likely_error(taint, 60) FROM s WHERE item > 5", "(null)"},
        // Taints that are no numbers are not counted; above 1 counts as 1.
        {"SELECT stringer_bound(t, 60, 0.95) = (SELECT stringer_bound(t, 60, 0.95) FROM (SELECT 1 AS t))"
         " FROM (SELECT 'abc' AS t UNION ALL SELECT x'01' UNION ALL SELECT 4)",
         "1"},
        {"SELECT most_likely_error(t, 4) FROM (SELECT 0.5 AS t UNION ALL SELECT 3 UNION ALL SELECT -0.5"
         " UNION ALL SELECT 'x')",
         "0.25"},
    });
}

TEST_P(SamplingSql, AggregatesAsWindowFunctions) {
    // Ten rows that mix a NULL, a zero, credits and a taint of 1.4 above 1, so the frames meet
    // every kind of taint.
    sql.exec(
        "CREATE TABLE f(id INTEGER PRIMARY KEY, t);"
        "INSERT INTO f VALUES (1, 0.6), (2, -0.5), (3, 0.6), (4, NULL), (5, 0.25), (6, 0.6), (7, -0.1), (8, 1.4),"
        " (9, 0), (10, 0.6);");
    // Each frame's value against the aggregate over the same rows.
    const char* const functions[] = {"stringer_bound(t, 30, 0.9, 'meikle')", "stringer_bound(t, 30, 0.9)",
                                     "stringer_bound(t, 30, 0.9, 'pvz')", "most_likely_error(t, 30)"};
    for (const char* function : functions) {
        const std::string f = function;
        // A frame from two rows before to one row after, so rows both enter and leave the frame as
        // it slides.
        const std::string windowed = "SELECT id, " + f +
                                     " OVER (ORDER BY id ROWS BETWEEN 2 PRECEDING AND 1 FOLLOWING) AS w FROM f";
        // Each window value is compared with the plain aggregate over ids id - 2 to id + 1, the
        // same rows; at ids 1, 2 and 10 both ranges are cut short by the table's ends alike.
        const std::string query = "SELECT count(*), sum(abs(w - (SELECT " + f +
                                  " FROM f AS g WHERE g.id BETWEEN x.id - 2 AND x.id + 1)) < 1e-15) FROM (" +
                                  windowed + ") AS x";
        // Ten rows, all ten within 1e-15 of the plain aggregate.
        EXPECT_EQ(sql.rows(query), std::vector<std::string>{"10\t10"}) << f;
        // A running frame only adds; its last value is the whole group's.
        EXPECT_EQ(sql.value("SELECT abs((SELECT " + f + " OVER (ORDER BY id) FROM f ORDER BY id DESC LIMIT 1) - (SELECT " +
                            f + " FROM f)) < 1e-15"),
                  "1")
            << f;
    }
}

// Plans at the edges of what the search and its numerics reach: each ends
// with an answer or a message in the plan's terms, promptly, through
// ledgrix-run (exit 6 and the message for an error, the figure otherwise).
TEST(SamplingCli, PlansAtTheEdgesAnswerOrSayWhyPromptly) {
    // Exit code 6 marks an error, whose message is the first line of the error output; 0 marks a
    // figure in the report.
    const struct {
        const char* call;
        int exitCode;
        const char* result;  // the report's figure, or the error file's first line
    } cases[] = {
        // Beyond the 64-bit range: no sample, never a wrapped number.
        {"sample_size(1e-19, 0.95, 0, 'poisson', 9223372036854775807)", 6,
         "Error: sample_size: no sample of up to 9223372036854775807 items has its bound below materiality 1e-19 "
         "at confidence 0.95 with expected 0"},
        {"sample_size(1e-300, 0.95, 0, 'binomial', 9223372036854775807)", 6,
         "Error: sample_size: no sample of up to 9223372036854775807 items has its bound below materiality 1e-300 "
         "at confidence 0.95 with expected 0"},
        // More expected errors than items a sample can hold.
        {"sample_size(0.05, 0.95, 1e15, 'binomial')", 6,
         "Error: sample_size: expected must be fewer errors than the largest sample (10000000 items)"},
        // Beyond the numerical library's range: said in the plan's terms.
        {"sample_size(0.05, 0.95, 1e13, 'poisson', 9223372036854775807)", 6,
         "Error: sample_size: the poisson model cannot be evaluated for materiality 0.05 at confidence 0.95 with "
         "expected 10000000000000: expected or materiality is beyond the range its numerics answer"},
        // The search crawls when expected lies close to materiality: bounded.
        {"sample_size(0.999999, 0.999999, 0.999998, 'binomial')", 6,
         "Error: sample_size: the search for the sample size gave up: expected 0.999998 lies too close to "
         "materiality 0.999999 for the binomial model to settle among plans of up to 10000000 items"},
        // Large populations: exact answers in milliseconds (K = 1: the sample
        // must leave at most 5% of the population unseen).
        {"sample_size(1e-12, 0.95, 0, 'hypergeometric', 2000000000)", 0, "1900000000"},
        {"sample_size(0.05, 0.95, 0.01, 'hypergeometric', 1000000000)", 0, "93"},
    };
    for (const auto& c : cases) {
        // Each plan runs alone as SELECT ... AS n, so a successful report is the header n followed
        // by the figure.
        const auto run = testing::runCli(std::string("SELECT ") + c.call + " AS n;");
        // stderrText is printed only if the exit code differs.
        EXPECT_EQ(run.exitCode, c.exitCode) << c.call << ": " << run.stderrText;
        if (c.exitCode == 0) {
            EXPECT_EQ(run.report, std::string("n\n") + c.result + "\n") << c.call;
        } else {
            // Only the first line of run.errors is compared; an error without a newline is
            // compared whole, since find returns npos.
            EXPECT_EQ(run.errors.substr(0, run.errors.find('\n')), c.result) << c.call;
        }
    }
}

}  // namespace
}  // namespace ledgrix
