#!/usr/bin/env bash
# Installs what is missing, builds, makes the sample ledger and runs the
# sample analysis on it, then shows the status and the report's first lines.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh demo
bash scripts/build.sh demo
build/ledgrix-make-sample examples/ledger.db
mkdir -p out
cd out
# A run that fails before it opens its files must not show the last run's.
rm -f report.tab test.log test.err
status=0
../build/ledgrix-run ../examples/sample.sql ../examples/ledger.db report.tab || status=$?
if [ "$status" -ne 0 ] && [ -s test.err ]; then
  echo "--- out/test.err ---"
  cat test.err
fi
echo "--- out/report.tab (first 25 lines) ---"
if [ -e report.tab ]; then head -n 25 report.tab; fi
exit $status
