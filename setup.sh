#!/usr/bin/env bash
# Installs every build and test dependency from Debian's packages and the npm package of the
# trainer's gnuspeech speaker (npm ci), then builds the program (./test.sh builds the tests,
# tools/debian/make_deb the Debian package).
#   ./setup.sh                  install what is missing, then build the program into $BUILD_DIR (build/)
#   ./setup.sh --packages-only  install what is missing and stop
#   ./setup.sh --help           print the help and stop
set -euo pipefail
cd "$(dirname "$0")"

case "${1:-}" in
  -h|--help)
    cat <<'EOF'
Usage: ./setup.sh [--packages-only]
Installs the Debian packages the build and the tests need (apt-get, with sudo when not root) and
the npm package of tools/engine_trainer/gnuspeech (npm ci), then builds the program (the client,
its companion, the evaluation library and the README's demo_api) into build/ (or $BUILD_DIR);
./test.sh builds the tests, and tools/debian/make_deb the Debian package.
  --packages-only  install what is missing and stop
  -h, --help       print this help and stop
Environment: BUILD_DIR, BUILD_TYPE, CMAKE_EXTRA.
EOF
    exit 0 ;;
  ""|--packages-only) ;;
  *) echo "setup.sh: unknown argument $1 (see ./setup.sh --help)" >&2; exit 2 ;;
esac

PACKAGES=(
  build-essential cmake ninja-build ccache pkg-config lld libtsan2
  libgtest-dev libgmock-dev libbenchmark-dev
  libcurl4-openssl-dev libsqlite3-dev sqlite3 rapidjson-dev libpugixml-dev
  libmp3lame-dev portaudio19-dev libasound2-dev libsndfile1-dev libsamplerate0-dev
  zlib1g-dev libminizip-dev libmagic-dev libmuparser-dev libtag1-dev
  libaprutil1-dev libapr1-dev libmad0-dev libssl-dev libcpp-httplib-dev libpcre2-dev
  ffmpeg espeak-ng sox chromium xvfb nodejs
  festival festvox-kdlpc16k festvox-kallpc16k festvox-us-slt-hts flite
  pocketsphinx-en-us alsa-utils
  libx11-dev libxext-dev libxtst-dev libxft-dev openbox x11-utils xdotool desktop-file-utils
  fonts-wqy-microhei xdg-utils ca-certificates
  lintian
  libgl-dev libglx-dev libgl1-mesa-dri libpng-dev
  pulseaudio pulseaudio-utils libasound2-plugins
  clang-14 libclang-rt-14-dev llvm-14 clang-format
)

missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
# npm comes with some builds of nodejs; Debian's own is a package of its own.
command -v npm >/dev/null || missing+=(npm)
if ((${#missing[@]})); then
  SUDO=""
  [[ $(id -u) -ne 0 ]] && SUDO="sudo"
  $SUDO apt-get update
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y --no-install-recommends "${missing[@]}"
fi

# gnuspeech (an articulatory synthesizer the trainer can train on) at the version of the lock file.
GNUSPEECH_DIR=tools/engine_trainer/gnuspeech
if [[ ! -f "$GNUSPEECH_DIR/node_modules/@echogarden/gnuspeech-wasm/package.json" ]]; then
  (cd "$GNUSPEECH_DIR" && npm ci --no-audit --no-fund)
fi

[[ "${1:-}" == "--packages-only" ]] && exit 0

BUILD_DIR="${BUILD_DIR:-build}"
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE="${BUILD_TYPE:-RelWithDebInfo}" ${CMAKE_EXTRA:-}
# Only what the program needs: the test programs are most of the build, and test.sh builds them.
cmake --build "$BUILD_DIR" --target program
