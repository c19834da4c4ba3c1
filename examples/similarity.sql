-- Near-duplicate vendor names in the sample ledger: pairs of master records
-- that are a few edits apart or share most of their letters in order, the
-- usual trace of one supplier entered twice. Both functions count case, so
-- the names are compared in lower case.
--   distance    edits that turn one name into the other (ld)
--   similarity  longest common subsequence over half the summed lengths (sim)
--   lines1/2    journal lines booked to each of the two records
SELECT a.vendor_id AS id1,
       a.name AS name1,
       b.vendor_id AS id2,
       b.name AS name2,
       ld(lower(a.name), lower(b.name)) AS distance,
       sim(lower(a.name), lower(b.name)) AS similarity,
       (SELECT count(*) FROM journal WHERE vendor_id = a.vendor_id) AS lines1,
       (SELECT count(*) FROM journal WHERE vendor_id = b.vendor_id) AS lines2
FROM vendors AS a
JOIN vendors AS b ON a.vendor_id < b.vendor_id
WHERE ld(lower(a.name), lower(b.name)) <= 5
   OR CAST(sim(lower(a.name), lower(b.name)) AS REAL) >= 0.8
ORDER BY distance, similarity DESC, id1;
