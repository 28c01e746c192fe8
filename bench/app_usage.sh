#!/usr/bin/env bash
# The real app's cost on an X display (Xvfb with the trayer tray host): CPU time as a share of one
# core and peak resident memory, first in the background (tray only), then with the main window
# shown, each beside `top -b` refreshing at the app's cadence over the same seconds (10 s in the
# background, 3 s with the window shown) and the ratio app / top. Goals: background under 0.1 % of
# a core, main window under 1 % and at most top's share, memory under 80 MB.
#
# Usage: bench/app_usage.sh [VANTORIX]   (default: build/release/src/app/vantorix)
# BACKGROUND_SECONDS (180), SHOWN_SECONDS (120) and SETTLE_SECONDS (15) change the durations.
# PROCESSES=N measures on a quiet machine of N processes on a shared one: everything runs in a
# private PID namespace (root only) beside N − 10 processes of its own, a third of them waking
# every half second as desktop processes do, the rest asleep.
set -euo pipefail

if [ -n "${PROCESSES:-}" ] && [ -z "${APP_USAGE_INSIDE:-}" ]; then
    exec env APP_USAGE_INSIDE=1 unshare --pid --fork --mount-proc --kill-child "$0" "$@"
fi

app=${1:-build/release/src/app/vantorix}
background=${BACKGROUND_SECONDS:-180}
shown=${SHOWN_SECONDS:-120}
settle=${SETTLE_SECONDS:-15}
[ -x "$app" ] || { echo "no executable at $app (build it: cmake --build build/release --target vantorix)" >&2; exit 1; }
for tool in Xvfb trayer xdotool; do
    command -v "$tool" >/dev/null || { echo "$tool is missing (scripts/setup.sh installs it)" >&2; exit 1; }
done

source "$(dirname "$0")/../scripts/x_display.sh"
work=$(mktemp -d)
pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

if [ -n "${APP_USAGE_INSIDE:-}" ]; then
    extra=$((PROCESSES > 10 ? PROCESSES - 10 : 0))
    for _ in $(seq $((extra / 3))); do
        perl -e 'while (1) { select(undef, undef, undef, 0.5) }' &
        pids+=($!)
    done
    for _ in $(seq $((extra - extra / 3))); do
        sleep 1000000 &
        pids+=($!)
    done
fi

# Xvfb names the free display it took (-displayfd); trayer's panel is up before the app starts.
start_xvfb "$work/xvfb.log" || { echo "Xvfb did not start" >&2; exit 1; }
export QT_QPA_PLATFORM=xcb
start_trayer "$work/trayer.log" || { echo "trayer did not start" >&2; exit 1; }

export XDG_DATA_HOME="$work/data" XDG_CONFIG_HOME="$work/config" XDG_RUNTIME_DIR="$work/runtime"
mkdir -p "$XDG_DATA_HOME" "$XDG_CONFIG_HOME" && mkdir -m 700 "$XDG_RUNTIME_DIR"
# No session bus: Qt then uses the XEmbed tray at once, instead of waiting on whatever bus the
# environment names (or on D-Bus autolaunch) for a StatusNotifier host that isn't there.
export DBUS_SESSION_BUS_ADDRESS="unix:path=$work/no-session-bus"
"$app" >"$work/app.log" 2>&1 &
app_pid=$!
pids+=($app_pid)

ticks=$(getconf CLK_TCK)
# utime + stime of a process, all its threads: the fields after the name's closing parenthesis.
cpu_ticks() { awk '{ sub(/^.*\) /, ""); print $12 + $13 }' "/proc/${1:-$app_pid}/stat"; }
rss_kb() { awk '/^VmRSS:/ {print $2}' "/proc/$app_pid/status"; }
peak_kb() { awk '/^VmHWM:/ {print $2}' "/proc/$app_pid/status"; }
processes=$(ls /proc | grep -c '^[0-9]')

# Prints "<label>: <cpu share> % of a core over <s> s, resident <MB> MB", then top's share over the
# same seconds at the same cadence and the ratio.
measure() {
    local label=$1 seconds=$2 cadence=$3
    local t0 t1 top_pid top0 top1
    top -b -d "$cadence" >/dev/null 2>&1 &
    top_pid=$!
    pids+=($top_pid)
    sleep 1  # its start-up is not part of a refresh
    t0=$(cpu_ticks)
    top0=$(cpu_ticks "$top_pid")
    sleep "$seconds"
    t1=$(cpu_ticks)
    top1=$(cpu_ticks "$top_pid")
    kill "$top_pid" 2>/dev/null || true
    awk -v d=$((t1 - t0)) -v td=$((top1 - top0)) -v hz="$ticks" -v s="$seconds" -v rss="$(rss_kb)" \
        -v label="$label" -v cadence="$cadence" 'BEGIN {
            app = 100 * d / hz / s; top = 100 * td / hz / s
            printf "%-22s %6.3f %% of a core over %d s, resident %.1f MB\n", label ":", app, s, rss / 1024
            printf "%-22s %6.3f %% of a core over the same seconds (top -b -d %s)\n", "  top:", top, cadence
            printf "%-22s %6.2f\n", "  app / top:", (top > 0 ? app / top : 0) }'
}

echo "machine: $(nproc) cores, $processes processes running, load $(cut -d' ' -f1-3 /proc/loadavg)"
sleep "$settle"
echo "start-up:              $(awk -v t="$(cpu_ticks)" -v hz="$ticks" 'BEGIN { printf "%.2f", t / hz }') s of CPU in the first $settle s"
measure "background (tray)" "$background" 10
"$app" --show-window
sleep "$settle"
measure "main window shown" "$shown" 3
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
echo "peak resident memory:  $(awk -v k="$(peak_kb)" 'BEGIN { printf "%.1f", k / 1024 }') MB"
kill -TERM "$app_pid"
wait "$app_pid" || true
