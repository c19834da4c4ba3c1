#!/usr/bin/env bash
# One bounded fuzzing run:
#   run_fuzzer.sh HARNESS SECONDS SEED_CORPUS DICTIONARY WORK_DIR [SLOWEST]
# New inputs go to WORK_DIR/corpus (the committed seeds stay as they are);
# a crashing, leaking or slow input is saved under WORK_DIR/artifacts and
# the run fails. Any input slower than SLOWEST seconds (default 1) counts as
# a finding.
set -euo pipefail
harness=$1 seconds=$2 seeds=$3 dictionary=$4 work=$5 slowest=${6:-1}
mkdir -p "$work/corpus" "$work/artifacts"
exec "$harness" -max_total_time="$seconds" -timeout="$slowest" -rss_limit_mb=2048 -max_len=4096 \
  -dict="$dictionary" -print_final_stats=1 -artifact_prefix="$work/artifacts/" \
  "$work/corpus" "$seeds"
