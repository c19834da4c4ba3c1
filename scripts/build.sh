#!/usr/bin/env bash
# Configures and builds Ledgrix into build/.
#
#   bash scripts/build.sh runner the runner and the sample ledger's generator
#                                only, on SQLite (no Qt needed)
#   bash scripts/build.sh demo   the same and the desktop window
#   bash scripts/build.sh        everything: also the extension, the tests
#                                and the benchmark, with DuckDB
#                                (scripts/fetch-duckdb.sh first)
#
# runner and demo build without link-time optimisation, which takes most of
# their link time and gives the aggregates a few percent per row; the full
# build keeps it.
set -euo pipefail
cd "$(dirname "$0")/.."
quick=(-DCMAKE_BUILD_TYPE=Release -DLEDGRIX_LTO=OFF -DLEDGRIX_BUILD_TESTS=OFF -DLEDGRIX_BUILD_BENCH=OFF
       -DLEDGRIX_DUCKDB=OFF)
case "${1:-all}" in
  runner)
    cmake -S . -B build "${quick[@]}" -DLEDGRIX_BUILD_APP=OFF >/dev/null
    cmake --build build -j"$(nproc)" --target ledgrix-run ledgrix-make-sample
    ;;
  demo)
    cmake -S . -B build "${quick[@]}" -DLEDGRIX_BUILD_APP=ON >/dev/null
    cmake --build build -j"$(nproc)" --target ledgrix-run ledgrix-make-sample ledgrix-window
    ;;
  all)
    cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DLEDGRIX_LTO=ON -DLEDGRIX_BUILD_TESTS=ON \
      -DLEDGRIX_BUILD_BENCH=ON -DLEDGRIX_DUCKDB=ON -DLEDGRIX_BUILD_APP=ON >/dev/null
    cmake --build build -j"$(nproc)"
    ;;
  *) echo "usage: build.sh [runner|demo|all]" >&2; exit 64 ;;
esac
