-- The sample ledger's audit programme, written as one working paper and one
-- workbook by audit_paper.sh. Each statement is one test; the paper shows
-- each with its rows, its digit chart where it is a digit table, and the
-- count of exceptions at the top.

-- 1. First-digit test per account: every account with at least 300 debits,
--    the least conforming first (MAD, Nigrini's conformity class).
SELECT j.account, a.name,
       benford_test(j.amount, 'F1') ->> 'n' AS n,
       round(benford_test(j.amount, 'F1') ->> 'mad', 5) AS mad,
       benford_test(j.amount, 'F1') ->> 'conformity' AS conformity,
       round(benford_test(j.amount, 'F1') ->> 'chi2', 2) AS chi2
FROM journal AS j JOIN accounts AS a USING (account)
WHERE j.amount >= 10
GROUP BY j.account
HAVING count(*) >= 300
ORDER BY benford_test(j.amount, 'F1') ->> 'mad' DESC, j.account;

-- 2. The travel account (6100) as a digit table of its first digits: the
--    paper draws it as the window's chart does, with the groups beyond the
--    z limits marked.
SELECT g.value ->> 'digits' AS digits,
       g.value ->> 'count' AS count,
       round(g.value ->> 'share', 6) AS share,
       round(g.value ->> 'expected', 6) AS expected,
       round(g.value ->> 'z', 3) AS z,
       t.test ->> 'n' AS n,
       round(t.test ->> 'mad', 6) AS mad,
       t.test ->> 'conformity' AS conformity
FROM (SELECT benford_table(amount, 'F1') AS digit_table, benford_test(amount, 'F1') AS test
      FROM journal
      WHERE account = '6100' AND amount >= 10) AS t,
     json_each(t.digit_table) AS g
ORDER BY g.key;

-- 3. Duplicate vendors: pairs of near-identical names, with the journal
--    lines booked to each spelling.
SELECT p.id1, a.name AS name1, p.id2, b.name AS name2, p.distance, p.similarity,
       (SELECT count(*) FROM journal WHERE vendor_id = p.id1) AS lines1,
       (SELECT count(*) FROM journal WHERE vendor_id = p.id2) AS lines2
FROM similar_pairs('SELECT vendor_id, normalize_name(name) FROM vendors', 6, 0.8) AS p
JOIN vendors AS a ON a.vendor_id = p.id1
JOIN vendors AS b ON b.vendor_id = p.id2
ORDER BY p.id1, p.id2;

-- 4. Invoice-number gaps and repeats per vendor and series.
SELECT v.name AS vendor, series, count(*) AS invoices,
       seq_missing(n) AS missing, seq_repeats(n) AS repeated, seq_gaps(n, 5) AS gaps
FROM (SELECT vendor_id, doc_prefix(invoice_no, which) AS series, doc_number(invoice_no, which) AS n
      FROM (SELECT vendor_id, invoice_no,
                   CASE WHEN invoice_no GLOB '[0-9]*J[0-9][0-9]' THEN 'first' ELSE 'last' END AS which
            FROM purchase_invoices))
JOIN vendors AS v USING (vendor_id)
GROUP BY vendor_id, series
HAVING seq_missing(n) > 0 OR seq_repeats(n) > 0
ORDER BY v.name, series;

-- 5. Round amounts: the accounts with the largest share of debits in whole
--    hundreds or more.
SELECT account, a.name, count(*) AS debits,
       round(100.0 * avg(round_level(amount) >= 2), 1) AS round_percent,
       sum(round_level(amount) >= 3) AS whole_thousands
FROM journal JOIN accounts AS a USING (account)
WHERE amount > 0
GROUP BY account
HAVING count(*) >= 5
ORDER BY avg(round_level(amount) >= 2) DESC, account
LIMIT 8;

-- 6. A monetary-unit sample of the payables: 60 units of value, a fixed
--    start, every line hit at least once listed with its hits.
WITH population AS (
       SELECT line_id, description, CAST(round(-amount * 100) AS INTEGER) AS cents
       FROM journal
       WHERE account = '2000' AND amount < 0 AND description NOT LIKE 'Opening balance%'),
     plan AS (SELECT sum(cents) * 1.0 / 60 AS interval FROM population)
SELECT line_id, description, round(cents / 100.0, 2) AS amount, hits
FROM (SELECT p.line_id, p.description, p.cents,
             mus_hits(sum(p.cents) OVER (ORDER BY p.line_id), p.cents, plan.interval, 0.5821 * plan.interval) AS hits
      FROM population AS p, plan)
WHERE hits > 0
ORDER BY line_id;
