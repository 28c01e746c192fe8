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
    libgtest-dev libgmock-dev libbenchmark-dev qt6-base-private-dev
    fonts-wqy-microhei
    procps iproute2 tzdata
    chromium
    xvfb trayer xdotool x11-utils
    weston xwayland qt6-xdgdesktopportal-platformtheme dbus-daemon
    at-spi2-core python3-pyatspi orca speech-dispatcher-espeak-ng openbox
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

# Another package manager (an unattended upgrade, a second setup run at the same time) may hold
# apt's locks for minutes: it is waited for, up to lock_wait seconds in all, rather than failed on.
# apt-get gives up at once on a held lock (told to, it waits for dpkg's, but never for the package
# lists' lock that update takes), so a run that stopped at a lock, before it changed anything, is
# tried again.
lock_wait=1800
deadline=$((SECONDS + lock_wait))
apt_get() {
    local errors said=""
    while :; do
        # stderr is read for the lock, and shown; stdout goes on as it comes.
        if errors=$({ "${sudo_cmd[@]}" env LC_ALL=C apt-get "$@" 2>&1 1>&3 3>&-; } 3>&1); then
            [ -z "$errors" ] || printf '%s\n' "$errors" >&2
            return 0
        fi
        if [[ "$errors" != *"Could not get lock"* ]] || [ "$SECONDS" -ge "$deadline" ]; then
            printf '%s\n' "$errors" >&2
            return 1
        fi
        [ -n "$said" ] || echo "setup: waiting up to $((deadline - SECONDS)) s for another package manager: $(grep -m1 'Could not get lock' <<<"$errors")" >&2
        said=1
        sleep 5
    done
}
apt_get update -qq
apt_get install -y -qq --no-install-recommends "${missing[@]}"
