#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test twice: in a plain
# debug build and under AddressSanitizer with UndefinedBehaviorSanitizer;
# and runs each fuzz target briefly over its seeds (scripts/fuzz-smoke.sh).
# Each suite runs while the next tree builds.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
# QUILLET_JOBS limits how many compilers and tests run at once (default:
# every core).
JOBS="${QUILLET_JOBS:-$(nproc)}"
export QUILLET_JOBS="$JOBS"

cmake --preset debug >/dev/null
cmake --preset asan >/dev/null

export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:strict_string_checks=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
# What OpenSSL still holds for a transfer thread when a program ends is no
# leak of ours (see scripts/lsan.supp).
export LSAN_OPTIONS="suppressions=$PWD/scripts/lsan.supp"

# Each suite starts as soon as its tree is built and runs while the next
# tree builds: much of a test's time is spent waiting on its servers and
# second processes, and the compilers fill it. Each suite reports its own
# summary.
status=0
cmake --build --preset debug -j "$JOBS"
ctest --preset debug -j "$JOBS" > build/debug-tests.log 2>&1 & plain=$!
if cmake --build --preset asan -j "$JOBS"; then
  ctest --preset asan -j "$JOBS" > build/asan-tests.log 2>&1 & sanitized=$!
else
  status=1; sanitized=""
  echo "the sanitised tree did not build" > build/asan-tests.log
fi

# Then every fuzz target over its seeds for a fixed number of inputs.
echo "== fuzz targets (smoke run) =="
bash scripts/fuzz-smoke.sh || status=1

wait $plain || status=1
if [ -n "$sanitized" ]; then wait $sanitized || status=1; fi

echo "== plain build =="
tail -n 40 build/debug-tests.log
echo "== ASan + UBSan build =="
tail -n 40 build/asan-tests.log
if [ $status -ne 0 ]; then
  echo "== failures (plain) =="; grep -E "(Failed|\*\*\*)" build/debug-tests.log | head -50 || true
  echo "== failures (sanitized) =="; grep -E "(Failed|\*\*\*)" build/asan-tests.log | head -50 || true
fi
exit $status
