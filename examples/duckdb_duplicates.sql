-- Near-duplicate vendor master records of the sample ledger on DuckDB,
-- straight from CSV: the vendor master (examples/vendors.csv, written by
-- `build/ledgrix-make-sample --vendors-csv examples/vendors.csv`) and the
-- journal (examples/ledger.csv, `--csv`). Run it from the examples
-- directory, on an in-memory database:
--
--   cd examples && ../build/ledgrix-run --engine duckdb duckdb_duplicates.sql :memory: duckdb_duplicates.tab
--
-- The rows are those of duplicate_vendors.sql on ledger.db. DuckDB's
-- similar_pairs is an aggregate: it gives the pairs of normal forms at most
-- 6 edits apart as a list, which unnest turns into rows; the similarity
-- floor of 0.8 is a filter on sim after it.
CREATE TEMP TABLE vendors AS SELECT * FROM read_csv('vendors.csv', header = true);
CREATE TEMP TABLE journal AS
SELECT * FROM read_csv('ledger.csv', header = true, types = {'account': 'VARCHAR'});

SELECT p.id1,
       a.name AS name1,
       p.id2,
       b.name AS name2,
       p.distance,
       CAST(sim(p.text1, p.text2) AS DOUBLE) AS similarity,
       (SELECT count(*) FROM journal WHERE vendor_id = p.id1) AS lines1,
       (SELECT count(*) FROM journal WHERE vendor_id = p.id2) AS lines2
FROM (SELECT unnest(similar_pairs(vendor_id, normalize_name(name), 6), recursive := true) FROM vendors) AS p
JOIN vendors AS a ON a.vendor_id = p.id1
JOIN vendors AS b ON b.vendor_id = p.id2
WHERE CAST(sim(p.text1, p.text2) AS DOUBLE) >= 0.8
ORDER BY p.id1, p.id2;
