#!/usr/bin/env bash
# The cost of --manifest on a large database: ledgrix-run with and without a
# manifest, beside the time one read of the database takes from the page
# cache (cat) and from the disk (dd with O_DIRECT, which leaves the cache
# alone), and one read with SHA-256 by the same libcrypto (openssl dgst);
# each the median of several runs, the file in the page cache.
#
#   bench/manifest/hash_cost.sh [LEDGRIX_RUN] [SIZE_MB] [WORK_DIR]
#
# LEDGRIX_RUN defaults to build-rel/ledgrix-run (a Release build), SIZE_MB to
# 1024, WORK_DIR to a new directory under /tmp (removed at the end). Needs
# the sqlite3 shell to make the database.
set -euo pipefail

here=$(cd "$(dirname "$0")/../.." && pwd)
run=${1:-$here/build-rel/ledgrix-run}
size_mb=${2:-1024}
work=${3:-$(mktemp -d /tmp/ledgrix-manifest-bench.XXXXXX)}
repeats=3
[ -x "$run" ] || { echo "no ledgrix-run at $run" >&2; exit 64; }
mkdir -p "$work"
trap 'rm -rf "$work"' EXIT
cd "$work"

# Rows of 4000 random bytes, 64 KiB pages: SIZE_MB of data.
rows=$(( size_mb * 1024 * 1024 / 4100 ))
sqlite3 big.db "PRAGMA page_size = 65536; CREATE TABLE t(id INTEGER PRIMARY KEY, b BLOB);
  WITH RECURSIVE c(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM c WHERE n < $rows)
  INSERT INTO t SELECT n, randomblob(4000) FROM c;"
# Written long ago, as a ledger is: the end digest is then taken over from
# the first when the run did not write.
touch -d '1 hour ago' big.db
bytes=$(stat -c %s big.db)

seconds() {  # the median wall time of a command, in seconds
  local times=()
  for _ in $(seq "$repeats"); do
    local start end
    start=$(date +%s.%N)
    "$@" >/dev/null 2>&1 || true
    end=$(date +%s.%N)
    times+=("$(echo "$end - $start" | bc -l)")
  done
  printf '%s\n' "${times[@]}" | sort -g | sed -n "$(( (repeats + 1) / 2 ))p"
}

printf 'SELECT count(*) FROM t WHERE id < 100;\n' > point.sql   # reads a few pages
printf 'SELECT count(*), sum(length(b)) FROM t;\n' > scan.sql    # reads every page
cat big.db > /dev/null  # into the page cache

echo "database: $bytes bytes; ledgrix-run: $run"
echo "load: $(uptime | sed 's/.*load average: //')"
printf '%-44s %8s\n' "what" "seconds"
printf '%-44s %8.3f\n' "cat (one read, page cache)" "$(seconds cat big.db)"
printf '%-44s %8.3f\n' "dd iflag=direct (one read, disk)" "$(seconds dd if=big.db of=/dev/null bs=1M iflag=direct)"
printf '%-44s %8.3f\n' "openssl dgst -sha256 (one read and SHA-256)" "$(seconds openssl dgst -sha256 big.db)"
for query in point scan; do
  printf '%-44s %8.3f\n' "$query query, no manifest" "$(seconds "$run" "$query.sql" big.db out.tab)"
  printf '%-44s %8.3f\n' "$query query, --manifest" "$(seconds "$run" --manifest m.json "$query.sql" big.db out.tab)"
done
# A run that writes: the database is hashed before and again after.
cp big.db write.db
touch -d '1 hour ago' write.db
printf 'INSERT INTO t(b) VALUES (x'"'"'00'"'"');\n' > write.sql
printf '%-44s %8.3f\n' "writing run, no manifest" "$(seconds "$run" write.sql write.db out.tab)"
printf '%-44s %8.3f\n' "writing run, --manifest (hashed twice)" "$(seconds "$run" --manifest m.json write.sql write.db out.tab)"
echo "load: $(uptime | sed 's/.*load average: //')"
