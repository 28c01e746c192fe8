#!/usr/bin/env bash
# The tray menu's memory as a StatusNotifier host drives it: the real app on Xvfb, a private session
# bus on which the desktop stub plays the panel (its watcher and host, as waybar reads the icon),
# and COUNT clicks on the memory metric in the icon's exported menu, each after reading the layout
# as a panel does. Prints the app's resident memory (VmRSS) after a warm-up and after the clicks,
# and the growth, and whether the items kept their ids (the stub says how often they changed).
#
# Usage: bench/tray_menu_rss.sh [VANTORIX [DESKTOP_STUB [COUNT]]]
#   (defaults: build/release/src/app/vantorix, build/release/tests/app/vantorix-desktop-stub, 2000)
#   Build first: cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release
#                cmake --build build/release --target vantorix vantorix-desktop-stub
set -uo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../scripts/x_display.sh"

app=${1:-build/release/src/app/vantorix}
stub=${2:-build/release/tests/app/vantorix-desktop-stub}
count=${3:-2000}
warmup=100
# The memory metric's item as the menu names it in English (the bench sets the language).
label="Memory usage"

fail() { echo "FAIL: $*" >&2; dump_logs; exit 1; }
for tool in Xvfb dbus-daemon "$app" "$stub"; do
    command -v "$tool" >/dev/null || fail "$tool is missing"
done

start_work_dir
start_xvfb "$work/xvfb.log" || fail "Xvfb did not start"
xembed_app_environment
start_session_bus "$work/dbus.log" || fail "the session bus did not start"
"$stub" watcher >"$work/stub.log" 2>&1 &
pids+=($!)
wait_for 10 grep -q "^ready" "$work/stub.log" || fail "the stub did not start"

LANG=en_US.UTF-8 LC_ALL=en_US.UTF-8 "$app" >"$work/app.log" 2>&1 &
app_pid=$!
pids+=($app_pid)
wait_for 60 grep -q "^item " "$work/stub.log" || fail "the app put no icon in the panel"
wait_for 10 grep -q "^layout [0-9]" "$work/stub.log" || fail "the panel could not read the menu"

rss() { awk '/^VmRSS:/ {print $2}' "/proc/$app_pid/status"; }
"$stub" toggle "$label" "$warmup" any-ids >/dev/null || fail "the warm-up clicks failed"
before=$(rss)
start=$(date +%s.%N)
"$stub" toggle "$label" "$count" any-ids >"$work/toggle.log" 2>&1 || fail "the clicks failed: $(cat "$work/toggle.log")"
end=$(date +%s.%N)
after=$(rss)
kill -0 "$app_pid" 2>/dev/null || fail "the app ended during the clicks"
echo "clicks: $count in $(awk -v a="$start" -v b="$end" 'BEGIN {printf "%.1f", b - a}') s; $(cut -c1-160 "$work/toggle.log")"
echo "VmRSS after $warmup clicks: $((before / 1024)).$(((before % 1024) * 10 / 1024)) MB"
echo "VmRSS after $count more: $((after / 1024)).$(((after % 1024) * 10 / 1024)) MB"
echo "growth: $((after - before)) kB"
terminate "$app_pid" >/dev/null || fail "the app did not quit cleanly"
