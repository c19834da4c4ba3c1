#!/usr/bin/env bash
# Installs what is missing, builds, and runs the whole test suite; then the
# same suite under AddressSanitizer and UndefinedBehaviorSanitizer, each fuzz
# harness for a bounded time (LEDGRIX_FUZZ_SECONDS, default 60), and the
# tests of the threaded parts under ThreadSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."
# Each phase's end with the seconds since the start, on standard error.
phase() { echo "== $1 done at ${SECONDS}s" >&2; }
bash scripts/install-deps.sh
bash scripts/fetch-duckdb.sh
bash scripts/build.sh
export QT_QPA_PLATFORM=offscreen
ctest --test-dir build --output-on-failure -j"$(nproc)"
phase "build and test"

# The sanitized build (clang, -O1) leaves out the Qt window and the
# benchmark, which the run above covers, to keep the whole command short.
# Any sanitizer report ends the program that made it, and fails its test.
CC=clang-14 CXX=clang++-14 cmake -S . -B build-san -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1 -g" -DLEDGRIX_BUILD_APP=OFF -DLEDGRIX_BUILD_BENCH=OFF \
  -DLEDGRIX_FUZZ=ON -DLEDGRIX_FUZZ_SECONDS="${LEDGRIX_FUZZ_SECONDS:-60}" >/dev/null
cmake --build build-san -j"$(nproc)"
phase "sanitized build"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
ctest --test-dir build-san --output-on-failure -j"$(nproc)" -LE fuzz
phase "sanitized tests"
ctest --test-dir build-san --output-on-failure -j"$(nproc)" -L fuzz
phase "fuzzing"

# ThreadSanitizer (clang, -O1): the library, the runner, and the tests of the
# threaded parts (tests/CMakeLists.txt) with the window's worker
# (app_workflow_test, no toolkit). Left out: the Qt dialog test, since Qt's
# own libraries are not instrumented and their locks are invisible to the
# sanitizer, and the one test that loads the extension into the sqlite3
# shell, which carries no sanitizer runtime, nor does the node host of
# duckdb_host_extension (the TSan build makes neither extension for outside
# hosts); app_grid_chart_test is a Qt test like the dialog's. Any report
# fails its test.
CC=clang-14 CXX=clang++-14 cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1 -g" -DLEDGRIX_TSAN=ON -DLEDGRIX_BUILD_BENCH=OFF >/dev/null
cmake --build build-tsan -j"$(nproc)" --target ledgrix-run ledgrix app_workflow_test \
  fuzzy_duplicates_test numeric_random_test run_control_test runner_test run_files_test hardening_test cli_test
phase "ThreadSanitizer build"
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$PWD/tests/tsan.supp"
ctest --test-dir build-tsan --output-on-failure -j"$(nproc)" \
  -E 'NOT_BUILT|app_dialog_test|app_grid_chart_test|duckdb_host_extension|FreshProcess\.ExtensionInTheShell'
phase "ThreadSanitizer tests"
