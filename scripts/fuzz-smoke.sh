#!/usr/bin/env bash
# Builds the fuzz preset and runs every libFuzzer target for a fixed number
# of inputs over its seed folder: a smoke run that shows each target still
# starts, reads its seeds and survives a first stretch of mutations.
#
#   scripts/fuzz-smoke.sh [runs]      (default 4000 inputs per target; a
#                                      target whose inputs are slow names
#                                      its own, smaller number)
#
# New inputs a run finds go to a scratch folder, never into the seeds. A
# crash leaves its input in build/fuzz/findings/<target>/ and fails the run.
set -uo pipefail
cd "$(dirname "$0")/.."

runs="${1:-4000}"
cmake --preset fuzz >/dev/null || exit 1
list=build/fuzz/fuzzers.txt
# Only the targets and what they link, not the programs.
mapfile -t targets < <(cut -d'|' -f1 "$list" | sed '/^$/d')
cmake --build --preset fuzz -j "${QUILLET_JOBS:-$(nproc)}" --target "${targets[@]}" || exit 1

scratch=$(mktemp -d /tmp/quillet-fuzz-smoke-XXXXXX)
trap 'rm -rf "$scratch"' EXIT
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"

# One target's run; its result line goes to the scratch folder, for the
# summary in list order.
run_one() {
  local name=$1 program=$2 seeds=$3 dict=$4 own=$5
  local count="$runs"
  [ -n "$own" ] && [ "$own" -lt "$count" ] && count="$own"
  local corpus="$scratch/$name" findings="build/fuzz/findings/$name"
  mkdir -p "$corpus" "$findings"
  local args=(-runs="$count" -seed=1 -max_len=65536 -timeout=25 -rss_limit_mb=2048 -artifact_prefix="$findings/")
  [ -n "$dict" ] && args+=(-dict="$dict")
  local dirs=("$corpus")
  [ -n "$seeds" ] && [ -d "$seeds" ] && dirs+=("$seeds")
  local start
  start=$(date +%s)
  if "$program" "${args[@]}" "${dirs[@]}" > "build/fuzz/$name.log" 2>&1; then
    echo "fuzz $name: $count inputs, $(( $(date +%s) - start )) s, passed" > "$scratch/$name.result"
  else
    echo "fuzz $name: FAILED (build/fuzz/$name.log; inputs in $findings)" > "$scratch/$name.result"
    return 1
  fi
}

# The targets run side by side, as many at once as there are compilers
# (QUILLET_JOBS, else every core). Those that name their own, smaller
# number of inputs are the slow ones and start first.
jobs="${QUILLET_JOBS:-$(nproc)}"
mapfile -t entries < <(sed '/^$/d' "$list" | awk -F'|' '{print ($5 != "" ? 0 : 1) "|" $0}' | sort -s -t'|' -k1,1 | cut -d'|' -f2-)
failed=0
running=0
for entry in "${entries[@]}"; do
  IFS='|' read -r name program seeds dict own <<< "$entry"
  [ -n "$name" ] || continue
  run_one "$name" "$program" "$seeds" "$dict" "$own" &
  running=$((running + 1))
  if [ "$running" -ge "$jobs" ]; then
    wait -n || failed=1
    running=$((running - 1))
  fi
done
while [ "$running" -gt 0 ]; do
  wait -n || failed=1
  running=$((running - 1))
done

while IFS='|' read -r name _; do
  [ -n "$name" ] || continue
  if [ -f "$scratch/$name.result" ]; then cat "$scratch/$name.result"; else echo "fuzz $name: FAILED (no result)"; failed=1; fi
  if grep -q FAILED "$scratch/$name.result" 2>/dev/null; then tail -n 30 "build/fuzz/$name.log"; fi
done < "$list"
exit $failed
