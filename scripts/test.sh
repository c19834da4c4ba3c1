#!/usr/bin/env bash
# Installs what is missing, builds, and runs the whole test suite; then the
# same suite under AddressSanitizer and UndefinedBehaviorSanitizer, each fuzz
# harness for a bounded time (LEDGRIX_FUZZ_SECONDS, default 60), and the
# tests of the threaded parts under ThreadSanitizer. Last, it checks that
# every Debian package the builds and tests used is one scripts/install-deps.sh
# names or pulls in (scripts/check-packages.py), and prints each phase's time
# as a table. Any failure shows in that table and makes the exit status 1;
# the phases after a failure still run where they do not depend on it.
#
# The test build has no link-time optimisation: it would cost minutes of
# linking and change no result (the benchmarks are measured on the LTO build
# of scripts/build.sh all). The sanitized build compiles while the first
# build's tests run, and the ThreadSanitizer build while the sanitized tests
# and the fuzzing run (the fuzzing is bounded by time, not by work), each at
# a lower priority than the tests beside it.
#
# The Qt tests see the project's own font set: FONTCONFIG_FILE is
# tests/fonts/fonts.conf, or LEDGRIX_FONTCONFIG when set.
set -uo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)
load_at_start=$(cut -d' ' -f1-3 /proc/loadavg 2>/dev/null || echo unknown)
fuzz_seconds=${LEDGRIX_FUZZ_SECONDS:-60}

phase_names=()
phase_seconds=()
phase_results=()
failed=0
note_phase() {  # name, seconds, result ("ok" or why not)
  phase_names+=("$1")
  phase_seconds+=("$2")
  phase_results+=("$3")
  [ "$3" = ok ] || failed=1
  echo "== $1: $3 after $2 s (${SECONDS} s since the start)" >&2
}
# A phase in the foreground: name, then the command; its status.
phase() {
  local name=$1 began=$SECONDS status=0
  shift
  echo "== $name" >&2
  "$@" || status=$?
  if [ "$status" = 0 ]; then note_phase "$name" $((SECONDS - began)) ok; else note_phase "$name" $((SECONDS - began)) FAILED; fi
  return "$status"
}
# A build in the background, at a lower priority: name, log file (NAME.log),
# then the command. Its status and seconds go to NAME.time.
background_build() {
  local name=$1 log=$2
  shift 2
  echo "== $name (in the background, output in $log)" >&2
  (
    began=$SECONDS
    status=0
    renice -n 10 -p "$BASHPID" >/dev/null 2>&1 || true
    "$@" >"$log" 2>&1 || status=$?
    echo "$status $((SECONDS - began))" >"${log%.log}.time"
  ) &
}
# Waits for a background build; true when it built.
wait_build() {  # name, log file, pid
  wait "$3"
  local status=1 seconds=0
  read -r status seconds <"${2%.log}.time" || true
  if [ "$status" = 0 ]; then
    note_phase "$1" "$seconds" ok
    return 0
  fi
  tail -n 60 "$2" >&2
  note_phase "$1" "$seconds" "FAILED (see $2)"
  return 1
}

phase "install" bash -c 'bash scripts/install-deps.sh && bash scripts/fetch-duckdb.sh' || true

export QT_QPA_PLATFORM=offscreen
fontconfig=${LEDGRIX_FONTCONFIG:-$PWD/tests/fonts/fonts.conf}
if [ -f "$fontconfig" ]; then
  export FONTCONFIG_FILE=$fontconfig
else
  echo "== no font configuration at $fontconfig: the Qt tests see the machine's fonts" >&2
fi

# The sanitized builds (clang, -O1) leave out the benchmark; the first one
# leaves out the Qt window too, which the run of the first build covers.
sanitized_build() {
  CC=clang-14 CXX=clang++-14 cmake -S . -B build-san -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1 -g" -DLEDGRIX_BUILD_APP=OFF -DLEDGRIX_BUILD_BENCH=OFF \
    -DLEDGRIX_FUZZ=ON -DLEDGRIX_FUZZ_SECONDS="$fuzz_seconds" >/dev/null &&
    cmake --build build-san -j"$jobs"
}
# ThreadSanitizer (clang, -O1): the library, the runner, and the tests of the
# threaded parts (tests/CMakeLists.txt) with the window's worker
# (app_workflow_test, no toolkit), and the library's aggregates, fuzzy join
# and stops inside DuckDB on two threads, window frames among them
# (duckdb_database_test).
tsan_build() {
  CC=clang-14 CXX=clang++-14 cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1 -g" -DLEDGRIX_TSAN=ON -DLEDGRIX_BUILD_BENCH=OFF >/dev/null &&
    cmake --build build-tsan -j"$jobs" --target ledgrix-run ledgrix app_workflow_test \
      fuzzy_duplicates_test numeric_random_test run_control_test runner_test run_files_test hardening_test cli_test \
      duckdb_database_test
}

built=0
phase "build" bash scripts/build.sh tests && built=1

background_build "sanitized build" build-san.log sanitized_build
san_pid=$!
if [ "$built" = 1 ]; then
  phase "tests" ctest --test-dir build --output-on-failure -j"$jobs" || true
else
  note_phase "tests" 0 "not run (the build failed)"
fi

san_built=0
wait_build "sanitized build" build-san.log "$san_pid" && san_built=1
background_build "ThreadSanitizer build" build-tsan.log tsan_build
tsan_pid=$!
# Any sanitizer report ends the program that made it, and fails its test.
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
if [ "$san_built" = 1 ]; then
  phase "sanitized tests" ctest --test-dir build-san --output-on-failure -j"$jobs" -LE fuzz || true
  phase "fuzzing (${fuzz_seconds} s a harness)" ctest --test-dir build-san --output-on-failure -j"$jobs" -L fuzz || true
else
  note_phase "sanitized tests" 0 "not run (the build failed)"
  note_phase "fuzzing" 0 "not run (the build failed)"
fi

# Left out under ThreadSanitizer: the Qt dialog test, since Qt's own
# libraries are not instrumented and their locks are invisible to the
# sanitizer, and the one test that loads the extension into the sqlite3
# shell, which carries no sanitizer runtime, nor does the node host of
# duckdb_host_extension (the TSan build makes neither extension for outside
# hosts); app_grid_chart_test is a Qt test like the dialog's; and the test
# that counts the process's threads, since the sanitizer's runtime starts a
# thread of its own. Any report fails its test.
if wait_build "ThreadSanitizer build" build-tsan.log "$tsan_pid"; then
  export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$PWD/tests/tsan.supp"
  phase "ThreadSanitizer tests" ctest --test-dir build-tsan --output-on-failure -j"$jobs" \
    -E 'NOT_BUILT|app_dialog_test|app_grid_chart_test|duckdb_host_extension|FreshProcess\.ExtensionInTheShell|AFuzzyJoinUsesNoMoreThreadsThanTheDatabase' || true
else
  note_phase "ThreadSanitizer tests" 0 "not run (the build failed)"
fi

phase "packages named in install-deps.sh" python3 scripts/check-packages.py build build-san build-tsan || true

echo
printf '%-40s %8s  %s\n' "phase" "seconds" "result"
for i in "${!phase_names[@]}"; do
  printf '%-40s %8s  %s\n' "${phase_names[$i]}" "${phase_seconds[$i]}" "${phase_results[$i]}"
done
printf '%-40s %8s  %s\n' "whole command" "$SECONDS" "$([ "$failed" = 0 ] && echo ok || echo FAILED)"
echo "$jobs cores; load average at the start $load_at_start, at the end $(cut -d' ' -f1-3 /proc/loadavg 2>/dev/null || echo unknown)"
exit "$failed"
