-- First-digit test per vendor of the sample ledger, over the debit
-- (positive) amounts of the journal lines that carry the vendor. A vendor
-- whose amounts cluster under a limit shows a low p-value and a large
-- benford sum; one with a single line shows "N/A 1", and one with few lines
-- a p-value that says little.
--   lines      debit lines of the vendor
--   counted    lines the digit test counts (dbg)
--   benford    sum of |observed - Benford| shares of the digits 1 to 9
--   benfordf1  p-value of the chi-square test of the first digits
--   fours      share of lines whose first digit is 4 (Benford: 9.7 %)
SELECT v.vendor_id,
       v.name,
       count(*) AS lines,
       dbg(j.amount) AS counted,
       round(benford(j.amount), 4) AS benford,
       benfordf1(j.amount) AS benfordf1,
       round(100.0 * sum(substr(ltrim(j.amount, '-0.'), 1, 1) = '4') / count(*), 1) AS fours
FROM journal AS j
JOIN vendors AS v ON v.vendor_id = j.vendor_id
WHERE j.amount > 0
GROUP BY v.vendor_id
ORDER BY benfordf1(j.amount), v.vendor_id;
