#!/usr/bin/env bash
# Configures and builds Ledgrix into build/.
#
#   bash scripts/build.sh runner the runner and the sample ledger's generator
#                                only, on SQLite (no Qt needed)
#   bash scripts/build.sh library
#                                the function library and the sample
#                                ledger's generator, which need neither Qt
#                                nor DuckDB (the demo builds them while those
#                                install)
#   bash scripts/build.sh demo   the runner on SQLite and DuckDB, the sample
#                                ledger's generator and the desktop window
#                                (scripts/fetch-duckdb.sh first)
#   bash scripts/build.sh tests  everything: also the extensions, the tests
#                                and the benchmarks, with DuckDB, without
#                                link-time optimisation (scripts/test.sh)
#   bash scripts/build.sh all    everything with link-time optimisation: the
#                                release build, and the one the benchmarks
#                                are measured on (scripts/fetch-duckdb.sh
#                                first)
#
# runner, demo and tests build without link-time optimisation, which takes
# most of their link time (for the tests, once for every test program) and
# gives the aggregates a few percent per row; no result depends on it. The
# full build keeps it.
set -euo pipefail
cd "$(dirname "$0")/.."
quick=(-DCMAKE_BUILD_TYPE=Release -DLEDGRIX_LTO=OFF -DLEDGRIX_BUILD_TESTS=OFF -DLEDGRIX_BUILD_BENCH=OFF
       -DLEDGRIX_DUCKDB=OFF)
case "${1:-all}" in
  runner)
    cmake -S . -B build "${quick[@]}" -DLEDGRIX_BUILD_APP=OFF >/dev/null
    cmake --build build -j"$(nproc)" --target ledgrix-run ledgrix-make-sample
    ;;
  library)
    cmake -S . -B build "${quick[@]}" -DLEDGRIX_BUILD_APP=OFF >/dev/null
    cmake --build build -j"$(nproc)" --target ledgrix_functions ledgrix-make-sample
    ;;
  demo)
    cmake -S . -B build "${quick[@]}" -DLEDGRIX_DUCKDB=ON -DLEDGRIX_BUILD_APP=ON >/dev/null
    cmake --build build -j"$(nproc)" --target ledgrix-run ledgrix-make-sample ledgrix-window
    ;;
  tests)
    cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DLEDGRIX_LTO=OFF -DLEDGRIX_BUILD_TESTS=ON \
      -DLEDGRIX_BUILD_BENCH=ON -DLEDGRIX_DUCKDB=ON -DLEDGRIX_BUILD_APP=ON >/dev/null
    cmake --build build -j"$(nproc)"
    ;;
  all)
    cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DLEDGRIX_LTO=ON -DLEDGRIX_BUILD_TESTS=ON \
      -DLEDGRIX_BUILD_BENCH=ON -DLEDGRIX_DUCKDB=ON -DLEDGRIX_BUILD_APP=ON >/dev/null
    cmake --build build -j"$(nproc)"
    ;;
  *) echo "usage: build.sh [runner|library|demo|tests|all]" >&2; exit 64 ;;
esac
