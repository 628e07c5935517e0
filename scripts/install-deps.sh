#!/usr/bin/env bash
# Installs the Debian packages of one set:
#   play  what building the game and its tools and running it need
#   test  all of play, and the test toolchain: GoogleTest, Google Benchmark,
#         clang with its sanitizer runtime, Xvfb and the window tools, the
#         desktop file checkers (the default)
# Idempotent and non-interactive: does nothing when all are present.
set -euo pipefail

PLAY_PACKAGES=(
  build-essential cmake ninja-build pkg-config
  libsdl2-dev libx11-dev libxext-dev libxrender-dev
  libpng-dev zlib1g-dev libjpeg62-turbo-dev
  libogg-dev libvorbis-dev
  libfreetype-dev libfontconfig-dev fontconfig fonts-ipafont-gothic fonts-misaki
)
TEST_PACKAGES=(
  libgtest-dev libgmock-dev libbenchmark-dev libxtst-dev
  clang libclang-rt-14-dev
  xvfb xauth xdotool openbox
  desktop-file-utils appstream
  sox
)

set_name="${1:-test}"
case "$set_name" in
  play) PACKAGES=("${PLAY_PACKAGES[@]}") ;;
  test) PACKAGES=("${PLAY_PACKAGES[@]}" "${TEST_PACKAGES[@]}") ;;
  *) echo "usage: $0 [play|test]" >&2; exit 2 ;;
esac

# DRY_RUN=1: only name what would be installed.
missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "install-deps: installing ${missing[*]}"
if [ "${DRY_RUN:-0}" = 1 ]; then exit 0; fi
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
