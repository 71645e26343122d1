#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, ASan + UBSan, in build-fuzz/) and runs each for SECONDS
# (default 60) from its seed corpus in tests/fuzz/corpus/<target>/.
#   ./fuzz.sh [SECONDS] [TARGET...]     e.g. ./fuzz.sh 30    ./fuzz.sh 600 zip tmpl
# Targets run side by side, FUZZ_JOBS at a time (default: the cores, at most 6). New inputs
# go to build-fuzz/corpus/<target>/ (the tree's seeds are never changed), crash inputs to
# build-fuzz/artifacts/<target>/, each run's output to build-fuzz/logs/<target>.log.
# Exit status 1 when any target crashed, leaked or had a sanitizer report.
set -euo pipefail
cd "$(dirname "$0")"

SECONDS_EACH="${1:-60}"
shift || true
BUILD_DIR="$(realpath -m "${BUILD_DIR:-build-fuzz}")"
SEEDS="$PWD/tests/fuzz/corpus"

if ! command -v "${FUZZ_CXX:-clang++-14}" >/dev/null; then
  echo "fuzz.sh needs ${FUZZ_CXX:-clang++-14} and its fuzzer runtime: run ./setup.sh" >&2
  exit 2
fi

export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$PWD}"
export CCACHE_NOHASHDIR="${CCACHE_NOHASHDIR:-1}"
CC="${FUZZ_CC:-clang-14}" CXX="${FUZZ_CXX:-clang++-14}" \
  cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Fuzz -DTAV_FUZZ=ON >/dev/null
cmake --build "$BUILD_DIR" --target tav_fuzzers

targets=("$@")
if ((${#targets[@]} == 0)); then
  for dir in "$SEEDS"/*/; do targets+=("$(basename "$dir")"); done
fi
jobs="${FUZZ_JOBS:-$(nproc)}"
((jobs > 6)) && jobs=6

export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1:allocator_may_return_null=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
# The targets' temporary folders go where writing is cheapest.
if [[ -z "${TMPDIR:-}" && -d /dev/shm && -w /dev/shm ]]; then export TMPDIR=/dev/shm; fi

run_one() {
  local t="$1"
  local exe="$BUILD_DIR/tests/fuzz/fuzz_$t"
  local work="$BUILD_DIR/corpus/$t" artifacts="$BUILD_DIR/artifacts/$t/" log="$BUILD_DIR/logs/$t.log"
  mkdir -p "$work" "$artifacts" "$(dirname "$log")"
  # -timeout: an input that runs this long is a hang; -rss_limit_mb: memory blow-ups are faults.
  "$exe" -max_total_time="$SECONDS_EACH" -timeout=30 -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="$artifacts" "$work" "$SEEDS/$t" >"$log" 2>&1
}

declare -A pids=()
for t in "${targets[@]}"; do
  [[ -x "$BUILD_DIR/tests/fuzz/fuzz_$t" ]] || { echo "no fuzz target $t" >&2; exit 2; }
  while (($(jobs -rp | wc -l) >= jobs)); do wait -n || true; done
  echo "fuzzing $t for ${SECONDS_EACH}s"
  run_one "$t" &
  pids[$t]=$!
done

failed=0
printf '\n%-20s %-7s %12s %8s %8s %8s\n' target result execs exec/s cov ft
for t in "${targets[@]}"; do
  status=0
  wait "${pids[$t]}" || status=$?
  log="$BUILD_DIR/logs/$t.log"
  execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  speed=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -1)
  last=$(grep -E '^#[0-9]+.*cov: [0-9]+' "$log" | tail -1 || true)
  cov=$(sed -n 's/.*cov: \([0-9]*\).*/\1/p' <<<"$last")
  ft=$(sed -n 's/.*ft: \([0-9]*\).*/\1/p' <<<"$last")
  result=ok
  if ((status != 0)) || grep -qE 'ERROR: (AddressSanitizer|LeakSanitizer|libFuzzer)|runtime error:|fuzz check failed' "$log"; then
    result=FAILED
    failed=1
  fi
  printf '%-20s %-7s %12s %8s %8s %8s\n' "$t" "$result" "${execs:--}" "${speed:--}" "${cov:--}" "${ft:--}"
done
if ((failed)); then
  echo
  for t in "${targets[@]}"; do
    log="$BUILD_DIR/logs/$t.log"
    if grep -qE 'ERROR: (AddressSanitizer|LeakSanitizer|libFuzzer)|runtime error:|fuzz check failed|deadly signal' "$log"; then
      echo "==== $t ($log)"
      grep -E -m1 -A25 'ERROR: |runtime error:|fuzz check failed|deadly signal' "$log" || true
    fi
  done
fi
exit "$failed"
