#!/usr/bin/env bash
# Where the time of a workbook report goes: the instructions (valgrind's
# callgrind, steady whatever else the machine runs) of a run writing the
# report as TSV and as .xlsx, and the .xlsx run's split among
#
#   zlib         deflate, as libxlsxwriter packs the sheets into the zip
#   xml          libxlsxwriter writing the sheets' XML as rows end
#                (lxw_worksheet_write_single_row, printf of every number)
#   cells        libxlsxwriter taking the cells (worksheet_write_number and
#                _string, less the XML writing above)
#   ledgrix      the workbook writer's own work (XlsxReport::row, less the
#                two above) and the values' report texts (appendValue)
#   engine       SQLite running the statement
#
# on the same statement as paper_cost.sh (five columns: integers, reals,
# texts).
#
#   bench/paper/xlsx_profile.sh [LEDGRIX_RUN] [ROWS]
#
# LEDGRIX_RUN defaults to build/ledgrix-run, ROWS to 100000 (callgrind runs
# about 50 times slower than the program).
set -euo pipefail

here=$(cd "$(dirname "$0")/../.." && pwd)
run=$(realpath "${1:-$here/build/ledgrix-run}")
rows=${2:-100000}
work=$(mktemp -d /tmp/ledgrix-xlsx-profile.XXXXXX)
trap 'rm -rf "$work"' EXIT
cd "$work"
printf "WITH RECURSIVE c(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM c WHERE n < %d)
SELECT n AS id, n * 0.37 AS amount, 'vendor ' || (n %% 997) AS vendor, n %% 13 AS account,
       printf('INV-%%06d', n) AS invoice FROM c;\n" "$rows" > q.sql

total() { grep -m1 '^summary:' "$1" | awk '{print $2}'; }
inclusive() {  # the inclusive instructions of the first function whose name matches, 0 if none
  local found
  found=$(grep -m1 -E "$2" "$1.txt" || true)
  if [ -z "$found" ]; then echo 0; else echo "$found" | awk '{gsub(",", "", $1); print $1}'; fi
}

valgrind --tool=callgrind --callgrind-out-file=tsv.out "$run" q.sql :memory: out.tab >/dev/null 2>&1
valgrind --tool=callgrind --callgrind-out-file=xlsx.out "$run" q.sql :memory: out.xlsx >/dev/null 2>&1
tsv=$(total tsv.out)
xlsx=$(total xlsx.out)
callgrind_annotate --inclusive=yes --threshold=100 xlsx.out > xlsx.out.txt 2>/dev/null
deflate=$(inclusive xlsx.out '[?]+:deflate ')
rowxml=$(inclusive xlsx.out 'lxw_worksheet_write_single_row')
number=$(inclusive xlsx.out 'worksheet_write_number ')
string=$(inclusive xlsx.out 'worksheet_write_string ')
writer=$(inclusive xlsx.out 'ledgrix::XlsxReport::row')
append=$(inclusive xlsx.out 'ledgrix::ResultRow::appendValue')
engine=$(inclusive xlsx.out 'sqlite3_step')
cells=$(( number + string - rowxml ))
ours=$(( writer - number - string ))
echo "rows: $rows; load: $(uptime | sed 's/.*load average: //')"
printf '%-34s %15s %8s\n' "part" "instructions" "share"
line() { printf '%-34s %15d %7.1f%%\n' "$1" "$2" "$(echo "$2 * 100 / $xlsx" | bc -l)"; }
line "TSV run, whole" "$tsv"
line ".xlsx run, whole" "$xlsx"
line "  zlib (deflate)" "$deflate"
line "  libxlsxwriter XML of rows" "$rowxml"
line "  libxlsxwriter cells" "$cells"
line "  ledgrix writer (less appendValue)" "$(( ours - append ))"
line "  report texts (appendValue)" "$append"
line "  engine (sqlite3_step)" "$engine"
printf '%-34s %15.2f\n' ".xlsx over TSV" "$(echo "$xlsx / $tsv" | bc -l)"
printf '%-34s %15.2f\n' "zlib and libxlsxwriter over TSV" "$(echo "($deflate + $rowxml + $cells) / $tsv" | bc -l)"
