-- The sample analysis (sample.sql) on DuckDB, straight from the sample
-- ledger's journal as CSV (examples/ledger.csv, written by
-- `build/ledgrix-make-sample --csv examples/ledger.csv`). Run it from the
-- examples directory, on an in-memory database:
--
--   cd examples && ../build/ledgrix-run --engine duckdb duckdb_sample.sql :memory: duckdb_sample.tab
--
-- The columns are those of sample.sql but the account's name, which lives in
-- the ledger's accounts table and not in the journal's CSV; the rows come in
-- the same order (the worst fit first, ties by account code). Accounts of a
-- single line are left out before the tests run: their tests have no
-- figure, which SQLite's report shows as "N/A 1" and which DuckDB does not
-- take as a group's value.
WITH journal AS (
  SELECT * FROM read_csv('ledger.csv', header = true, types = {'account': 'VARCHAR'})
)
SELECT account,
       count(*) AS lines,
       dbg(amount) AS counted,
       round(benford(amount), 4) AS benford,
       benfordf1(amount) AS benfordf1
FROM journal
WHERE account IN (SELECT account FROM journal GROUP BY account HAVING count(*) >= 2)
GROUP BY account
ORDER BY benfordf1(amount), account;
