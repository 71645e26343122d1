#!/usr/bin/env bash
# Builds and runs every test.  Options:
#   --sanitize   build with AddressSanitizer + UndefinedBehaviorSanitizer (CI does this)
#   -L LABEL     run only the tests of one subsystem label (common, database, ...)
#   -h, --help   print the help and stop
# Any other argument is passed on to ctest.
set -euo pipefail
cd "$(dirname "$0")"

usage() {
  cat <<'EOF'
Usage: ./test.sh [--sanitize] [-L LABEL] [ctest arguments...]
Builds the project (into build/, or build-asan/ with --sanitize) and runs its tests with ctest.
  --sanitize   build with AddressSanitizer + UndefinedBehaviorSanitizer (Debug, build-asan/)
  -L LABEL     run only the tests of one label (common, database, e2e, ...)
  -h, --help   print this help and stop
Any other argument is passed on to ctest (for example -R REGEX).
Environment: BUILD_DIR, BUILD_TYPE, CMAKE_EXTRA.
EOF
}

SANITIZE=OFF
CTEST_ARGS=()
while (($#)); do
  case "$1" in
    -h|--help) usage; exit 0 ;;
    --sanitize) SANITIZE=ON ;;
    -L) CTEST_ARGS+=(-L "$2"); shift ;;
    *) CTEST_ARGS+=("$1") ;;
  esac
  shift
done

if [[ "$SANITIZE" == ON ]]; then
  BUILD_DIR="${BUILD_DIR:-build-asan}"
  BUILD_TYPE="${BUILD_TYPE:-Debug}"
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

# Let ccache share objects between checkouts in different folders (CI builds in a fresh clone).
export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$PWD}"
export CCACHE_NOHASHDIR="${CCACHE_NOHASHDIR:-1}"

cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE="$BUILD_TYPE" -DTAV_SANITIZE="$SANITIZE" ${CMAKE_EXTRA:-}
cmake --build "$BUILD_DIR"
cd "$BUILD_DIR"
ctest --output-on-failure -j "$(nproc)" --timeout 300 "${CTEST_ARGS[@]}"
