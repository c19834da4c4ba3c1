-- Dates in the sample ledger: weekend postings, the time from posting to
-- approval, and a random audit sample. The three queries share their
-- columns, so the report reads as one table:
--   finding   which of the three questions the row answers
--   item      the weekday, the days to approval, or the sampled entry
--   lines     journal lines in the row
--   amount    the debit total of those lines (each entry's debits equal its
--             credits, so half the sum of absolute amounts)
--   note      entries, approval times or the entry's description

-- 1. Postings on a Saturday or Sunday (UTC), by weekday. weekday style 2
--    numbers the days 1 (Monday) to 7 (Sunday); style 0 names them.
SELECT 'weekend posting' AS finding,
       weekday(posted_at, 0) AS item,
       count(*) AS lines,
       round(sum(abs(amount)) / 2, 2) AS amount,
       count(DISTINCT entry_id) || ' entries, last ' || format_gmtime(max(posted_at), '%Y-%m-%d %H:%M') AS note
FROM journal
WHERE weekday(posted_at, 2) IN ('6', '7')
GROUP BY weekday(posted_at, 2)
ORDER BY weekday(posted_at, 2);

-- 2. Whole days from posting to approval (difftime in seconds / 86400), and
--    the lines still waiting for approval with their oldest posting date.
--    difftime stops the statement on a NULL, so unapproved lines are kept
--    away from it.
SELECT 'days to approval' AS finding,
       CASE WHEN approved_at IS NULL THEN 'not approved'
            ELSE CAST(difftime(approved_at, posted_at) / 86400 AS INTEGER) || '-' ||
                 (CAST(difftime(approved_at, posted_at) / 86400 AS INTEGER) + 1) || ' days' END AS item,
       count(*) AS lines,
       round(sum(abs(amount)) / 2, 2) AS amount,
       CASE WHEN approved_at IS NULL
            THEN 'oldest posted ' || format_gmtime(min(posted_at), '%Y-%m-%d')
            ELSE 'mean ' || round(avg(CASE WHEN approved_at IS NOT NULL
                                           THEN difftime(approved_at, posted_at) END) / 3600, 1) || ' hours' END AS note
FROM journal
GROUP BY approved_at IS NULL,
         CASE WHEN approved_at IS NOT NULL THEN CAST(difftime(approved_at, posted_at) / 86400 AS INTEGER) END
ORDER BY approved_at IS NULL, min(CASE WHEN approved_at IS NOT NULL THEN difftime(approved_at, posted_at) END);

-- 3. A random audit sample of about one entry in 500. rand(500) is 0 for
--    one draw in 500; the generator starts afresh in every ledgrix-run, so
--    the same file on the same ledger draws the same sample each time.
SELECT 'audit sample' AS finding,
       'entry ' || entry_id || ', ' || format_gmtime(min(posted_at), '%Y-%m-%d %H:%M') || ' ' || weekday(min(posted_at), 1) AS item,
       count(*) AS lines,
       round(sum(abs(amount)) / 2, 2) AS amount,
       (SELECT description FROM journal AS first WHERE first.entry_id = journal.entry_id
        ORDER BY line_id LIMIT 1) AS note
FROM journal
WHERE entry_id IN (SELECT entry_id FROM (SELECT DISTINCT entry_id FROM journal) WHERE rand(500) = 0)
GROUP BY entry_id
ORDER BY entry_id;
