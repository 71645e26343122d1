#!/usr/bin/env bash
# Builds and runs every test.  Options:
#   --sanitize   build with AddressSanitizer + UndefinedBehaviorSanitizer (CI does this)
#   --tsan       build the test programs that run threads with ThreadSanitizer and run them (CI)
#   -L LABEL     run only the tests of one subsystem label (common, database, ...)
#   -h, --help   print the help and stop
# Any other argument is passed on to ctest.
set -euo pipefail
cd "$(dirname "$0")"

usage() {
  cat <<'EOF'
Usage: ./test.sh [--sanitize | --tsan] [-L LABEL] [ctest arguments...]
Builds the project (into build/, or build-asan/ with --sanitize) and runs its tests with ctest.
  --sanitize   build with AddressSanitizer + UndefinedBehaviorSanitizer (-O1 with line tables and
               asserts, build-asan/; BUILD_TYPE=Debug for a debugger's build)
  --tsan       build only the test programs of the labels whose code runs threads with
               ThreadSanitizer (build-tsan/) and run those labels; any report fails the run
  -L LABEL     run only the tests of one label (common, database, e2e, ...)
  -h, --help   print this help and stop
Any other argument is passed on to ctest (for example -R REGEX).
Environment: BUILD_DIR, BUILD_TYPE, CMAKE_EXTRA.
EOF
}

SANITIZE=OFF
TSAN=OFF
LABEL_GIVEN=0
CTEST_ARGS=()
while (($#)); do
  case "$1" in
    -h|--help) usage; exit 0 ;;
    --sanitize) SANITIZE=ON ;;
    --tsan) TSAN=ON ;;
    -L) CTEST_ARGS+=(-L "$2"); LABEL_GIVEN=1; shift ;;
    *) CTEST_ARGS+=("$1") ;;
  esac
  shift
done

if [[ "$SANITIZE" == ON && "$TSAN" == ON ]]; then
  echo "test.sh: --sanitize and --tsan exclude each other" >&2
  exit 2
fi

# The labels of the ThreadSanitizer run: the test programs whose code under test runs threads.
TSAN_LABELS=(common database runner bridge bindings audio platform httpclient examprotect renderer pages)
if [[ "$TSAN" == ON ]]; then
  BUILD_DIR="${BUILD_DIR:-build-tsan}"
  BUILD_TYPE="${BUILD_TYPE:-TSan}"
  labels="${TSAN_LABELS[*]}"
  CMAKE_EXTRA="${CMAKE_EXTRA:-} -DTAV_TSAN=ON -DTAV_TSAN_LABELS=${labels// /;}"
  ((LABEL_GIVEN)) || CTEST_ARGS+=(-L "^(${labels// /|})\$")
  # Every process writes its reports to a file of its own (the test programs' children too, whose
  # output their parent may not show); the run fails when any was written.
  TSAN_REPORTS="$(realpath -m "$BUILD_DIR")/tsan-reports"
  export TSAN_OPTIONS="${TSAN_OPTIONS:-second_deadlock_stack=1:suppressions=$PWD/tests/tsan.supp:log_path=$TSAN_REPORTS/report:log_exe_name=1}"
elif [[ "$SANITIZE" == ON ]]; then
  BUILD_DIR="${BUILD_DIR:-build-asan}"
  BUILD_TYPE="${BUILD_TYPE:-ASan}"
  export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}"
  export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
  # fontconfig (the message box's fonts) keeps its caches until the process ends.
  export LSAN_OPTIONS="${LSAN_OPTIONS:-suppressions=$PWD/tests/lsan.supp}"
else
  BUILD_DIR="${BUILD_DIR:-build}"
  BUILD_TYPE="${BUILD_TYPE:-RelWithDebInfo}"
fi

# The packages must be there; setup.sh installs them (the build follows here).
if ! pkg-config --exists minizip cpp-httplib 2>/dev/null ||
  [[ ! -f tools/engine_trainer/gnuspeech/node_modules/@echogarden/gnuspeech-wasm/package.json ]]; then
  ./setup.sh --packages-only
fi

# How many tests run at once: one per core, and at least four. The whole-program tests count
# two cores each but mostly wait on the browser and the page (a machine of two cores ran them one
# at a time at about a third of its CPU), so a small machine keeps two of them running.
JOBS="$(nproc)"
((JOBS >= 4)) || JOBS=4

# Let ccache share objects between checkouts in different folders (CI builds in a fresh clone).
export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$PWD}"
export CCACHE_NOHASHDIR="${CCACHE_NOHASHDIR:-1}"

cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE="$BUILD_TYPE" -DTAV_SANITIZE="$SANITIZE" ${CMAKE_EXTRA:-}
if [[ "$TSAN" == OFF ]]; then
  cmake --build "$BUILD_DIR"
  status=0
  (cd "$BUILD_DIR" && ctest --output-on-failure -j "$JOBS" --timeout 300 "${CTEST_ARGS[@]}") ||
    status=$?
  # Why each failed test failed, again at the end, where a short CI log still shows it.
  ((status == 0)) || tools/failed_tests_summary.sh "$BUILD_DIR"
  exit "$status"
fi

cmake --build "$BUILD_DIR" --target tsan_tests
rm -rf "$TSAN_REPORTS"
mkdir -p "$TSAN_REPORTS"
status=0
(cd "$BUILD_DIR" && ctest --output-on-failure -j "$JOBS" --timeout 300 "${CTEST_ARGS[@]}") ||
  status=$?
shopt -s nullglob
reports=("$TSAN_REPORTS"/report*)
if ((${#reports[@]})); then
  for r in "${reports[@]}"; do
    echo "=== ThreadSanitizer: $(basename "$r")"
    cat "$r"
  done
  echo "test.sh: ThreadSanitizer wrote ${#reports[@]} report file(s) in $TSAN_REPORTS" >&2
  ((status)) || status=1
fi
# Why each failed test failed, again at the end, where a short CI log still shows it.
((status == 0)) || tools/failed_tests_summary.sh "$BUILD_DIR"
exit "$status"
