#!/usr/bin/env bash
# The cost of the working paper and of a workbook report on a report of
# 1,000,000 rows (five columns: integers, reals, texts):
#
#  - ledgrix-run without and with --paper (default row limit), the paper's
#    size, and the time headless Chromium takes to open it (dump-dom of the
#    paper less dump-dom of an empty page);
#  - the report as TSV and as .xlsx, each with its peak memory (GNU time's
#    maximum resident set), and the .xlsx on a tenth of the rows, to show
#    that memory stays flat as rows grow.
#
# Each time is the median of several runs, in seconds.
#
#   bench/paper/paper_cost.sh [LEDGRIX_RUN] [ROWS] [WORK_DIR]
#
# LEDGRIX_RUN defaults to build/ledgrix-run (a Release build), ROWS to
# 1000000, WORK_DIR to a new directory under /tmp (removed at the end).
# Needs /usr/bin/time and bc; chromium for the opening time.
set -euo pipefail

here=$(cd "$(dirname "$0")/../.." && pwd)
run=${1:-$here/build/ledgrix-run}
rows=${2:-1000000}
work=${3:-$(mktemp -d /tmp/ledgrix-paper-bench.XXXXXX)}
repeats=3
[ -x "$run" ] || { echo "no ledgrix-run at $run" >&2; exit 64; }
run=$(realpath "$run")
mkdir -p "$work"
trap 'rm -rf "$work"' EXIT
cd "$work"

query() {  # the report's statement, over n rows
  printf "WITH RECURSIVE c(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM c WHERE n < %d)
SELECT n AS id, n * 0.37 AS amount, 'vendor ' || (n %% 997) AS vendor, n %% 13 AS account,
       printf('INV-%%06d', n) AS invoice FROM c;\n" "$1"
}
query "$rows" > big.sql
query $(( rows / 10 )) > tenth.sql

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

peak_kb() {  # the peak resident memory of one run, in KiB
  /usr/bin/time -f %M "$@" 2>&1 >/dev/null | tail -n 1
}

cpu() {  # the median processor time (user + system) of a command, in seconds;
         # steadier than wall time on a machine that other work shares
  local times=()
  for _ in $(seq "$repeats"); do
    /usr/bin/time -o "$work/cpu.txt" -f '%U %S' "$@" >/dev/null 2>&1 || true
    times+=("$(awk '{print $1 + $2}' "$work/cpu.txt")")
  done
  printf '%s\n' "${times[@]}" | sort -g | sed -n "$(( (repeats + 1) / 2 ))p"
}

echo "rows: $rows; ledgrix-run: $run"
echo "load: $(uptime | sed 's/.*load average: //')"
plain=$(seconds "$run" big.sql :memory: out.tab)
paper=$(seconds "$run" --paper paper.html big.sql :memory: out.tab)
printf '%-46s %10.3f\n' "TSV report, no paper (s)" "$plain"
printf '%-46s %10.3f\n' "TSV report, --paper (s)" "$paper"
printf '%-46s %10.1f\n' "paper's cost (%, wall)" "$(echo "($paper - $plain) * 100 / $plain" | bc -l)"
plain_cpu=$(cpu "$run" big.sql :memory: out.tab)
paper_cpu=$(cpu "$run" --paper paper.html big.sql :memory: out.tab)
printf '%-46s %10.3f\n' "TSV report, no paper (s, processor)" "$plain_cpu"
printf '%-46s %10.3f\n' "TSV report, --paper (s, processor)" "$paper_cpu"
printf '%-46s %10.1f\n' "paper's cost (%, processor)" "$(echo "($paper_cpu - $plain_cpu) * 100 / $plain_cpu" | bc -l)"
printf '%-46s %10d\n' "paper's size (bytes)" "$(stat -c %s paper.html)"
printf '%-46s %10d\n' "TSV report's size (bytes)" "$(stat -c %s out.tab)"

if command -v chromium >/dev/null; then
  printf '<!DOCTYPE html><title>empty</title>' > empty.html
  # Chromium's own services go to a closed local port: nothing leaves the machine.
  open_page() {
    chromium --headless --no-sandbox --disable-gpu --blink-settings=scriptEnabled=false \
      --disable-background-networking --disable-component-update --no-first-run \
      --host-resolver-rules='MAP * ~NOTFOUND' --proxy-server=127.0.0.1:9 --user-data-dir="$work/profile" \
      --dump-dom "file://$work/$1"
  }
  empty=$(seconds open_page empty.html)
  opened=$(seconds open_page paper.html)
  printf '%-46s %10.3f\n' "Chromium opens the paper (s, less an empty page)" "$(echo "$opened - $empty" | bc -l)"
fi

tsv=$(seconds "$run" big.sql :memory: out.tab)
xlsx=$(seconds "$run" big.sql :memory: out.xlsx)
printf '%-46s %10.3f\n' "TSV report (s)" "$tsv"
printf '%-46s %10.3f\n' ".xlsx report (s)" "$xlsx"
printf '%-46s %10.2f\n' ".xlsx over TSV (times, wall)" "$(echo "$xlsx / $tsv" | bc -l)"
tsv_cpu=$(cpu "$run" big.sql :memory: out.tab)
xlsx_cpu=$(cpu "$run" big.sql :memory: out.xlsx)
printf '%-46s %10.2f\n' ".xlsx over TSV (times, processor)" "$(echo "$xlsx_cpu / $tsv_cpu" | bc -l)"
printf '%-46s %10d\n' ".xlsx report's size (bytes)" "$(stat -c %s out.xlsx)"
printf '%-46s %10s\n' "peak memory, TSV report (KiB)" "$(peak_kb "$run" big.sql :memory: out.tab)"
printf '%-46s %10s\n' "peak memory, .xlsx, a tenth of the rows (KiB)" "$(peak_kb "$run" tenth.sql :memory: out.xlsx)"
printf '%-46s %10s\n' "peak memory, .xlsx, all rows (KiB)" "$(peak_kb "$run" big.sql :memory: out.xlsx)"
