-- Spread and trend of each vendor's purchases in the sample ledger: the
-- expense and inventory lines a supplier's invoices debit.
--   sigma, rsmax, rsmin   how widely the amounts spread, and how far the
--                         largest stands above the second largest (a single
--                         outsized invoice) and the second smallest above
--                         the smallest
--   slope, intercept      the least-squares trend of the amount over time,
--                         in currency per day, starting from its level on
--                         1 January 2023 (day 0 = 1672531200)
--   corrcoeff             how closely the amounts follow that trend
-- sigma, rsmax and rsmin stay unrounded: a vendor with too few lines shows
-- the function's message ("sigma requires at least 2 rows", "N/A") there.
SELECT v.vendor_id,
       v.name,
       count(*) AS lines,
       round(avg(j.amount), 2) AS mean,
       sigma(j.amount) AS sigma,
       rsmax(j.amount) AS rsmax,
       rsmin(j.amount) AS rsmin,
       round(slope((j.posted_at - 1672531200) / 86400.0, j.amount), 4) AS per_day,
       round(intercept((j.posted_at - 1672531200) / 86400.0, j.amount), 2) AS level_2023,
       round(corrcoeff((j.posted_at - 1672531200) / 86400.0, j.amount), 3) AS corr
FROM journal AS j
JOIN accounts AS a ON a.account = j.account
JOIN vendors AS v ON v.vendor_id = j.vendor_id
WHERE j.amount > 0 AND (a.kind = 'expense' OR a.account = '1200')
GROUP BY v.vendor_id
ORDER BY sigma(j.amount) DESC;
