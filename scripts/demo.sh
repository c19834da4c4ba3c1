#!/usr/bin/env bash
# Installs what is missing, builds, makes the sample ledger and runs the
# sample analysis on it, then shows the status and the report's first lines;
# then runs the same analysis a second time on DuckDB, straight from the
# sample journal's CSV file (examples/duckdb_sample.sql), and shows that
# report's first lines.
#
# What the runner's library needs installs first. The desktop window's Qt
# packages and npm install while the library and the sample's generator
# build (they are not needed for those), and npm then fetches DuckDB
# (scripts/fetch-duckdb.sh); the runner with DuckDB and the window are
# built once they are in.
set -euo pipefail
cd "$(dirname "$0")/.."
lists_before=$(stat -c %Y /var/lib/apt/lists 2>/dev/null || echo 0)
bash scripts/install-deps.sh runner
lists_after=$(stat -c %Y /var/lib/apt/lists 2>/dev/null || echo 0)
mkdir -p out
fresh=0
[ "$lists_before" != "$lists_after" ] && fresh=1
(LEDGRIX_APT_LISTS_FRESH=$fresh bash scripts/install-deps.sh demo && bash scripts/fetch-duckdb.sh) \
  > out/install-demo.log 2>&1 &
demo_packages=$!
library_status=0
bash scripts/build.sh library || library_status=$?
demo_status=0
wait "$demo_packages" || demo_status=$?
if [ "$demo_status" -ne 0 ]; then
  cat out/install-demo.log >&2
  echo "demo: installing the window's packages or fetching DuckDB failed" >&2
  exit "$demo_status"
fi
[ "$library_status" -eq 0 ] || exit "$library_status"
bash scripts/build.sh demo
build/ledgrix-make-sample examples/ledger.db
build/ledgrix-make-sample --csv examples/ledger.csv
cd out
# A run that fails before it opens its files must not show the last run's.
rm -f report.tab test.log test.err duckdb_report.tab duckdb.log duckdb.err
status=0
../build/ledgrix-run ../examples/sample.sql ../examples/ledger.db report.tab || status=$?
if [ "$status" -ne 0 ] && [ -s test.err ]; then
  echo "--- out/test.err ---"
  cat test.err
fi
echo "--- out/report.tab (first 25 lines) ---"
if [ -e report.tab ]; then head -n 25 report.tab; fi

# The same analysis on DuckDB from the CSV file: the job reads ledger.csv
# beside itself, so it runs in examples/ with its outputs here.
duckdb_status=0
(cd ../examples && ../build/ledgrix-run --engine duckdb --log-stem ../out/duckdb.qvx duckdb_sample.sql :memory: \
   ../out/duckdb_report.tab) || duckdb_status=$?
if [ "$duckdb_status" -ne 0 ] && [ -s duckdb.err ]; then
  echo "--- out/duckdb.err ---"
  cat duckdb.err
fi
echo "--- out/duckdb_report.tab: the same analysis on DuckDB from examples/ledger.csv (first 25 lines) ---"
if [ -e duckdb_report.tab ]; then head -n 25 duckdb_report.tab; fi
[ "$status" -ne 0 ] && exit "$status"
exit "$duckdb_status"
