#!/usr/bin/env bash
# The worked example of a working paper: runs the sample ledger's audit
# programme (audit_paper.sql) and writes OUT/paper.html, the working paper,
# and OUT/report.xlsx, the rows as a workbook (a sheet a test), beside the
# run's log and error file.
#
#   examples/audit_paper.sh [OUT]      (default OUT: out/audit-paper)
#
# Needs a built ledgrix-run and ledgrix-make-sample (scripts/build.sh runner);
# makes the ledger when it is missing. LEDGRIX_RUN, LEDGRIX_MAKE_SAMPLE and
# LEDGER name other programs or another ledger.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
out="${1:-$root/out/audit-paper}"
run="${LEDGRIX_RUN:-$root/build/ledgrix-run}"
make_sample="${LEDGRIX_MAKE_SAMPLE:-$root/build/ledgrix-make-sample}"
ledger="${LEDGER:-$root/examples/ledger.db}"
mkdir -p "$out"
[ -e "$ledger" ] || "$make_sample" "$ledger"
ledger="$(cd "$(dirname "$ledger")" && pwd)/$(basename "$ledger")"
cd "$out"
status=0
"$run" --log-stem audit.qvx --paper paper.html "$root/examples/audit_paper.sql" "$ledger" report.xlsx || status=$?
echo "audit-paper: $out/paper.html and $out/report.xlsx"
exit $status
