#!/usr/bin/env bash
# Installs what is missing, builds, makes the sample ledger and runs the
# sample analysis on it, then shows the status and the report's first lines.
#
# The desktop window's Qt packages install while the runner builds (they
# are not needed for it); the window is built once they are in.
set -euo pipefail
cd "$(dirname "$0")/.."
lists_before=$(stat -c %Y /var/lib/apt/lists 2>/dev/null || echo 0)
bash scripts/install-deps.sh runner
lists_after=$(stat -c %Y /var/lib/apt/lists 2>/dev/null || echo 0)
mkdir -p out
fresh=0
[ "$lists_before" != "$lists_after" ] && fresh=1
LEDGRIX_APT_LISTS_FRESH=$fresh bash scripts/install-deps.sh window > out/install-window.log 2>&1 &
window_packages=$!
runner_status=0
bash scripts/build.sh runner || runner_status=$?
window_status=0
wait "$window_packages" || window_status=$?
if [ "$window_status" -ne 0 ]; then
  cat out/install-window.log >&2
  echo "demo: installing the desktop window's packages failed" >&2
  exit "$window_status"
fi
[ "$runner_status" -eq 0 ] || exit "$runner_status"
bash scripts/build.sh demo
build/ledgrix-make-sample examples/ledger.db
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
