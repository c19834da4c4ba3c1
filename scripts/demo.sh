#!/usr/bin/env bash
# Installs what is missing, builds, makes the sample ledger and runs the
# sample analysis on it, then shows the status and the report's first lines.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/build.sh
build/ledgrix-make-sample examples/ledger.db
mkdir -p out
cd out
status=0
../build/ledgrix-run ../examples/sample.sql ../examples/ledger.db report.tab || status=$?
echo "--- out/report.tab (first 25 lines) ---"
head -n 25 report.tab
exit $status
