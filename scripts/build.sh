#!/usr/bin/env bash
# Configures and builds Ledgrix into build/.
#
#   bash scripts/build.sh demo   the runner, the desktop window and the
#                                sample ledger's generator only, on SQLite
#   bash scripts/build.sh        everything: also the extension, the tests
#                                and the benchmark, with DuckDB
#                                (scripts/fetch-duckdb.sh first)
set -euo pipefail
cd "$(dirname "$0")/.."
case "${1:-all}" in
  demo)
    cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DLEDGRIX_BUILD_TESTS=OFF -DLEDGRIX_BUILD_BENCH=OFF \
      -DLEDGRIX_DUCKDB=OFF >/dev/null
    cmake --build build -j"$(nproc)" --target ledgrix-run ledgrix-make-sample ledgrix-window
    ;;
  all)
    cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DLEDGRIX_BUILD_TESTS=ON -DLEDGRIX_BUILD_BENCH=ON \
      -DLEDGRIX_DUCKDB=ON >/dev/null
    cmake --build build -j"$(nproc)"
    ;;
  *) echo "usage: build.sh [demo|all]" >&2; exit 64 ;;
esac
