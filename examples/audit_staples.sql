-- The audit staples on the sample ledger: gaps and repeats in the vendors'
-- invoice numbers, a stratification of the payables, the ageing of the
-- open items at the year end, and the share of round amounts per account.
--
--   ledgrix-run examples/audit_staples.sql examples/ledger.db report.tab
--
-- Every statement reports the same six columns, so the report reads as one
-- table: test, subject, items, amount, figure, detail.

-- 1. Invoice numbers per vendor and series (the text before the number:
--    'INV-', 'GPS-2024-'; '' for numbers alone). The number is the last
--    digit run, except in the style '0496J24' (number, letter, year), where
--    it is the first. Only series with a gap or a repeat are listed: a gap
--    may be an invoice that never reached the books, a repeat an invoice
--    booked twice.
SELECT 'numbers' AS test,
       v.name || coalesce(' ' || nullif(series, ''), '') AS subject,
       count(*) AS items,
       round(sum(amount), 2) AS amount,
       seq_missing(n) || ' missing, ' || seq_repeats(n) || ' repeated' AS figure,
       seq_gaps(n, 5) AS detail
FROM (SELECT vendor_id, amount,
             doc_prefix(invoice_no, which) AS series,
             doc_number(invoice_no, which) AS n
      FROM (SELECT vendor_id, amount, invoice_no,
                   CASE WHEN invoice_no GLOB '[0-9]*J[0-9][0-9]' THEN 'first' ELSE 'last' END AS which
            FROM purchase_invoices))
JOIN vendors v USING (vendor_id)
GROUP BY vendor_id, series
HAVING seq_missing(n) > 0 OR seq_repeats(n) > 0
ORDER BY v.name, series;

-- 2. The repeated numbers themselves, with the date and amount of each
--    booking.
SELECT 'repeat', v.name || ' ' || invoice_no, count(*), round(sum(amount), 2), NULL,
       group_concat(invoice_date || ' ' || printf('%.2f', amount), ', ')
FROM purchase_invoices JOIN vendors v USING (vendor_id)
GROUP BY vendor_id, invoice_no
HAVING count(*) > 1
ORDER BY v.name, invoice_no;

-- 3. The payables by size: every invoice in exactly one stratum (a bound
--    belongs to the stratum above it), with its share of the count and of
--    the value.
SELECT 'stratum', stratum_label(amount, '0,100,1000,5000,10000,50000'), count(*), round(sum(amount), 2),
       round(100.0 * sum(amount) / (SELECT sum(amount) FROM purchase_invoices), 1) || ' % of value',
       round(100.0 * count(*) / (SELECT count(*) FROM purchase_invoices), 1) || ' % of invoices'
FROM purchase_invoices
GROUP BY stratum(amount, '0,100,1000,5000,10000,50000')
ORDER BY stratum(amount, '0,100,1000,5000,10000,50000');

-- 4. The invoices still open at 31 December 2024, by days past their due
--    date ('future': not yet due).
SELECT 'ageing', age_bucket(due_date, '2024-12-31', '30,60,90'), count(*), round(sum(amount), 2),
       round(100.0 * sum(amount) / (SELECT sum(amount) FROM purchase_invoices WHERE paid_date IS NULL), 1)
           || ' % of open value',
       'due ' || min(due_date) || ' to ' || max(due_date)
FROM purchase_invoices
WHERE paid_date IS NULL
GROUP BY 2
ORDER BY min(due_date) DESC;

-- 5. Round amounts per account: the share of debits that are whole
--    hundreds (round level 2 or more), for the accounts with at least 5
--    debits, the roundest first. Fixed amounts (rent, loan repayments) are
--    round; free amounts rarely are, so a free account high on this list
--    deserves a look.
SELECT 'round', account || ' ' || a.name, count(*), round(sum(CASE WHEN round_level(amount) >= 2 THEN amount END), 2),
       round(100.0 * avg(round_level(amount) >= 2), 1) || ' % round',
       'whole thousands: ' || sum(round_level(amount) >= 3) || ', levels ' || min(round_level(amount)) || ' to '
           || max(round_level(amount))
FROM journal JOIN accounts a USING (account)
WHERE amount > 0
GROUP BY account
HAVING count(*) >= 5
ORDER BY avg(round_level(amount) >= 2) DESC, account
LIMIT 8;
