#!/usr/bin/env bash
# Installs the Debian 12 packages Ledgrix needs, one list per purpose. Run as
# root; installs only what is missing.
#
#   bash scripts/install-deps.sh demo   the runner, the desktop window and the
#                                       sample job (scripts/demo.sh)
#   bash scripts/install-deps.sh runner the runner and the sample job alone
#   bash scripts/install-deps.sh window what the desktop window adds
#   bash scripts/install-deps.sh        everything: also the tests, the
#                                       benchmark, the sanitized build and
#                                       fuzzing (scripts/test.sh)
#   bash scripts/install-deps.sh --list [PURPOSE]
#                                       prints the packages of a purpose
#                                       (default: everything) and installs
#                                       nothing (scripts/check-packages.py)
set -euo pipefail
list_only=0
if [ "${1:-}" = --list ]; then
  list_only=1
  shift
fi

# Building the library, the runner (libpq: its PostgreSQL engine), the
# window and the sample ledger.
build_packages=(
  g++ cmake make pkg-config
  libsqlite3-dev
  libssl-dev
  libboost-dev
  libxlsxwriter-dev
  libpq-dev
)
# The desktop window.
# The chart view's module needs Qt6OpenGL's CMake files, which Debian's
# qt6-charts-dev does not pull in; qt6-svg-dev brings the SVG export. The
# window's fonts: Liberation (Arial's metrics, the SQL text's fixed pitch),
# DejaVu beside it; the Qt tests see only these two (tests/fonts/fonts.conf).
window_packages=(
  qt6-base-dev qt6-charts-dev qt6-svg-dev libqt6opengl6-dev fonts-liberation fonts-dejavu-core
)
# The tests and the benchmark (the sqlite3 shell and Python host the
# extension in some of them; openpyxl reads the workbook reports back,
# headless Chromium opens and prints the working paper, poppler-utils
# reads the printed pages; a PostgreSQL 15 server of the tests' own hosts
# the PostgreSQL extension, built against the server headers; psql is the
# benchmark's reference).
test_packages=(
  libgtest-dev libqt6test6
  sqlite3 python3
  python3-openpyxl chromium poppler-utils
  postgresql-15 postgresql-server-dev-15
)
# The sanitized build, libFuzzer, readable sanitizer stacks.
sanitizer_packages=(
  clang-14 libclang-rt-14-dev llvm-14
)

case "${1:-all}" in
  demo) packages=("${build_packages[@]}" "${window_packages[@]}") ;;
  runner) packages=("${build_packages[@]}") ;;
  window) packages=("${window_packages[@]}") ;;
  all) packages=("${build_packages[@]}" "${window_packages[@]}" "${test_packages[@]}" "${sanitizer_packages[@]}") ;;
  *) echo "usage: install-deps.sh [demo|runner|window|all]" >&2; exit 64 ;;
esac

# The DuckDB build (the tests' and the demo's): npm fetches DuckDB's header
# and library (scripts/fetch-duckdb.sh); a machine whose Node.js already
# brings npm keeps it.
needs_npm=0
case "${1:-all}" in all|demo) needs_npm=1 ;; esac
if [ "$list_only" = 1 ]; then
  printf '%s\n' "${packages[@]}"
  [ "$needs_npm" = 0 ] || echo npm
  exit 0
fi
missing=()
if [ "$needs_npm" = 1 ]; then
  command -v npm >/dev/null || missing+=(npm)
fi
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  # A caller that has just read the package lists says so (scripts/demo.sh).
  [ "${LEDGRIX_APT_LISTS_FRESH:-0}" = 1 ] || apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
