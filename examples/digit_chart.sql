-- The first-two-digits test of the travel account (6100) as a digit table:
-- one row per digit group 10..99 with its count, observed share, expected
-- (Benford) share and Nigrini's Z, and the test's n, MAD and conformity on
-- every row. The window's Chart view draws it: observed shares as bars,
-- the expected shares as a line, groups with z above 1.96 and 2.576 marked.
-- The planted anomaly, trips billed just under the 5,000 approval limit,
-- stands out as the spike at 49.
SELECT g.value ->> 'digits' AS digits,
       g.value ->> 'count' AS count,
       round(g.value ->> 'share', 6) AS share,
       round(g.value ->> 'expected', 6) AS expected,
       round(g.value ->> 'z', 3) AS z,
       t.test ->> 'n' AS n,
       round(t.test ->> 'mad', 6) AS mad,
       t.test ->> 'conformity' AS conformity
FROM (SELECT benford_table(amount, 'F2') AS digit_table, benford_test(amount, 'F2') AS test
      FROM journal
      WHERE account = '6100' AND amount >= 10) AS t,
     json_each(t.digit_table) AS g
ORDER BY g.key;
