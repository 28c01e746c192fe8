#!/usr/bin/env bash
# Installs what Vantorix needs to build and test on Debian 12. Safe to run again.
set -euo pipefail

# Grouped by what needs them: build, libraries, fonts, system tools, browser and display tests.
packages=(
    cmake ninja-build g++ ccache pkg-config lld
    qt6-base-dev libgl-dev libxcb1-dev libxcb-res0-dev qt6-translations-l10n
    libgtest-dev libgmock-dev libbenchmark-dev qt6-base-private-dev
    rapidjson-dev
    fonts-dejavu-core fonts-wqy-microhei fonts-noto-color-emoji fonts-noto-cjk
    procps iproute2 tzdata
    chromium
    xvfb trayer xdotool x11-utils
    weston xwayland qt6-wayland qt6-xdgdesktopportal-platformtheme dbus-daemon
    at-spi2-core python3-pyatspi orca speech-dispatcher-espeak-ng openbox
    clang libclang-rt-14-dev
)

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
