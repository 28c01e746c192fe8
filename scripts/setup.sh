#!/usr/bin/env bash
# Installs what Vantorix needs on Debian 12. Safe to run again.
#   scripts/setup.sh         to build, run and test it (./test.sh, CI)
#   scripts/setup.sh --run   to build and run it only (./run.sh)
set -euo pipefail

case "${1:-}" in
    "") with_tests=1 ;;
    --run) with_tests=0 ;;
    *) echo "usage: scripts/setup.sh [--run]" >&2; exit 2 ;;
esac

# Building and running: the compiler and build tools; Qt with its platform plugins (X, Wayland) and
# its own translations; the libraries the modules include; the faces the app draws Latin, Chinese,
# Japanese and Korean text and symbols in.
run_packages=(
    cmake ninja-build g++ pkg-config
    qt6-base-dev libgl-dev libxcb1-dev libxcb-res0-dev qt6-translations-l10n qt6-wayland
    rapidjson-dev
    fonts-dejavu-core fonts-noto-cjk fonts-noto-color-emoji
)
# Testing, on top: faster rebuilds and links, the test and benchmark libraries, the suites' fixed
# fonts, system tools, the browser and the display tests' servers and clients, the fuzzing compiler.
test_packages=(
    ccache lld
    libgtest-dev libgmock-dev libbenchmark-dev
    fonts-wqy-microhei
    procps iproute2 tzdata
    chromium
    xvfb trayer xdotool x11-utils
    weston xwayland qt6-xdgdesktopportal-platformtheme dbus-daemon
    at-spi2-core python3-pyatspi
    clang libclang-rt-14-dev
)

packages=("${run_packages[@]}")
[ "$with_tests" -eq 0 ] || packages+=("${test_packages[@]}")

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then
    command -v sudo >/dev/null || { echo "setup: need root or sudo to install: ${missing[*]}" >&2; exit 1; }
    sudo_cmd=(sudo)
fi
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -qq
"${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
