-- The digit-analysis suite on DuckDB, straight from the sample ledger's
-- journal as CSV (examples/ledger.csv, written by
-- `build/ledgrix-make-sample --csv examples/ledger.csv`). Run it from the
-- examples directory, on an in-memory database:
--
--   cd examples && ../build/ledgrix-run --engine duckdb duckdb_digits.sql :memory: duckdb_digits.tab
--
-- The statements are those of digit_analysis.sql in DuckDB's dialect: ->>
-- gives text, so numbers taken from a test's JSON are cast to DOUBLE before
-- they are rounded or ordered. Each statement tests the debits of at least
-- 10, as there. The report has one header, the first statement's.

-- The journal once, read from the CSV; account codes stay text ('1000').
CREATE TEMP TABLE journal AS
SELECT * FROM read_csv('ledger.csv', header = true, types = {'account': 'VARCHAR'});

-- 1. First-two-digits test per account, the most improbable fit first.
SELECT account,
       benford_test(amount, 'F2') ->> 'n' AS n,
       round(benford_mad(amount, 'F2'), 5) AS mad,
       benford_conformity(amount, 'F2') AS conformity,
       round(CAST(benford_test(amount, 'F2') ->> 'excess_mad' AS DOUBLE), 5) AS excess_mad,
       round(CAST(benford_test(amount, 'F2') ->> 'log_p' AS DOUBLE), 1) AS log_p
FROM journal
WHERE amount >= 10
GROUP BY account
HAVING count(*) >= 100
ORDER BY CAST(benford_test(amount, 'F2') ->> 'log_p' AS DOUBLE), account;

-- 2. The ten most suspicious first-two-digit groups of the whole ledger, by
--    Nigrini's Z statistic (above 1.96: significant at 5 %).
SELECT g.value ->> 'digits' AS digits,
       g.value ->> 'count' AS count,
       round(CAST(g.value ->> 'share' AS DOUBLE), 5) AS share,
       round(CAST(g.value ->> 'expected' AS DOUBLE), 5) AS expected,
       round(CAST(g.value ->> 'z' AS DOUBLE), 2) AS z
FROM (SELECT benford_table(amount, 'F2') AS t FROM journal WHERE amount >= 10) AS d,
     json_each(d.t) AS g
ORDER BY CAST(g.value ->> 'z' AS DOUBLE) DESC
LIMIT 10;

-- 3. The summation test: the first-two-digit groups holding most of the
--    total amount (each should hold about 1/90).
SELECT g.value ->> 'digits' AS digits,
       g.value ->> 'count' AS count,
       round(CAST(g.value ->> 'sum' AS DOUBLE), 2) AS sum,
       round(CAST(g.value ->> 'sum_share' AS DOUBLE), 4) AS sum_share
FROM (SELECT benford_table(amount, 'F2') AS t FROM journal WHERE amount >= 10) AS d,
     json_each(d.t) AS g
ORDER BY CAST(g.value ->> 'sum_share' AS DOUBLE) DESC
LIMIT 5;

-- 4. Last two digits of the whole amount and the cents: made-up figures
--    favour round endings (00, 50). Expected: each ending 1 %.
SELECT test,
       r ->> 'n' AS n,
       round(CAST(r ->> 'chi2' AS DOUBLE), 1) AS chi2,
       round(CAST(r ->> 'log_p' AS DOUBLE), 1) AS log_p
FROM (SELECT 'L2' AS test, benford_test(amount, 'L2') AS r FROM journal WHERE amount >= 10
      UNION ALL
      SELECT 'C2', benford_test(amount, 'C2') FROM journal WHERE amount >= 10)
ORDER BY test DESC;

-- 5. Number duplication: the amounts that occur most often.
SELECT amount, count(*) AS times
FROM journal
WHERE amount >= 10
GROUP BY amount
HAVING count(*) > 1
ORDER BY times DESC, amount
LIMIT 10;

-- 6. The second-order test on the differences between amounts in
--    ascending order.
SELECT benford_test(difference, 'F2') ->> 'n' AS n,
       round(benford_mad(difference, 'F2'), 5) AS mad,
       benford_conformity(difference, 'F2') AS conformity
FROM (SELECT amount - lag(amount) OVER (ORDER BY amount) AS difference
      FROM journal
      WHERE amount >= 10);

-- 7. The mantissa arc test and the distortion factor per account.
SELECT account,
       round(CAST(mantissa_arc(amount) ->> 'p' AS DOUBLE), 6) AS arc_p,
       round(distortion_factor(amount), 2) AS distortion_pct
FROM journal
WHERE amount >= 10
GROUP BY account
HAVING count(*) >= 100
ORDER BY distortion_pct DESC, account;
