-- First-digit test per account of the sample ledger.
--   lines      journal lines of the account
--   counted    lines with a significant digit, the values the test counts
--              (dbg; "N/A 1" for an account with a single line)
--   benford    sum over the digits 1 to 9 of |observed share - Benford
--              share|: 0 is a perfect fit, the larger the further off
--   benfordf1  p-value of the chi-square test of the first digits: near 1
--              the digits fit Benford's law, near 0 they do not ("N/A 1"
--              for a single line)
-- Accounts of fixed amounts (rent, payroll, depreciation) fail the test by
-- nature; an account of varied amounts that fails it deserves a look.
-- Sorted by p-value, the worst fit first; the N/A rows come last.
SELECT j.account,
       a.name,
       count(*) AS lines,
       dbg(j.amount) AS counted,
       round(benford(j.amount), 4) AS benford,
       benfordf1(j.amount) AS benfordf1
FROM journal AS j
JOIN accounts AS a ON a.account = j.account
GROUP BY j.account
ORDER BY benfordf1(j.amount), j.account;
