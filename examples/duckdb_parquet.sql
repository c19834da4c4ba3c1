-- The sample journal as Parquet: DuckDB reads examples/ledger.csv (written
-- by `build/ledgrix-make-sample --csv examples/ledger.csv`) and writes
-- ledger.parquet beside it, account codes kept as text. Run it from the
-- examples directory:
--
--   cd examples && ../build/ledgrix-run --engine duckdb duckdb_parquet.sql :memory: parquet.tab
--
-- Any statement of duckdb_digits.sql then reads the Parquet file in place of
-- the CSV with read_parquet('ledger.parquet'), for the same rows.
COPY (SELECT * FROM read_csv('ledger.csv', header = true, types = {'account': 'VARCHAR'}) ORDER BY line_id)
TO 'ledger.parquet' (FORMAT parquet);

-- What the file holds, read back.
SELECT count(*) AS lines, count(DISTINCT account) AS accounts, round(sum(amount), 2) AS total
FROM read_parquet('ledger.parquet');
