#!/usr/bin/env bash
# Installs every Debian package the build, the app and the test suites need.
# Safe to run again: apt skips what is already there.
set -euo pipefail

PACKAGES=(
  # toolchain
  build-essential cmake ninja-build pkg-config clang-format clang-tidy git
  # fuzz targets (libFuzzer, sanitizers)
  clang libclang-rt-14-dev
  # host libraries
  libgtk-3-dev libwebkit2gtk-4.1-dev libasound2-dev
  # the EGL vendor library that web processes without a GPU load (its interface to libglvnd)
  libglvnd-core-dev libegl-dev
  libavformat-dev libavcodec-dev libswresample-dev libavutil-dev
  libcurl4-openssl-dev libxml2-dev nlohmann-json3-dev libspdlog-dev libfmt-dev
  libsecret-1-dev libsodium-dev libasio-dev zlib1g-dev libtag1-dev
  libayatana-appindicator3-1
  libgtest-dev libgmock-dev libbenchmark-dev
  # audio without a sound card, fixtures
  pulseaudio pulseaudio-utils libasound2-plugins alsa-utils sox libsox-fmt-mp3 ffmpeg
  # desktop session for the real app
  xvfb xauth dbus dbus-x11 imagemagick webkit2gtk-driver gnome-keyring fonts-wqy-microhei
  # the desktop's media controls (MPRIS) driven from the end-to-end tests
  playerctl
  # native dialogs driven from the end-to-end tests (keys, clipboard, window properties)
  xdotool xclip x11-utils
  # page toolchain and browser tests: Debian's Node only runs npm once, to bring in the
  # project's own Node (scripts/lib/node.sh)
  nodejs chromium
  # the Debian package: dependencies, checks of its desktop entry and AppStream file
  dpkg-dev desktop-file-utils appstream xdg-utils
  # peers for tests
  apache2 curl python3
)

# npm: Debian's package only where no npm is there; a nodejs package from elsewhere
# carries its own npm and conflicts with Debian's.
command -v npm >/dev/null 2>&1 || PACKAGES+=(npm)

# Peers that only the benchmarks run side by side with ours.
BENCH_PACKAGES=(mpv strawberry)
[ "${1:-}" = "--bench" ] && PACKAGES+=("${BENCH_PACKAGES[@]}")

export DEBIAN_FRONTEND=noninteractive
SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"

missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
