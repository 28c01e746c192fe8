#!/usr/bin/env bash
# The app on a real X display: Xvfb, the trayer tray host, xdotool for the mouse.
# Usage: real_display_test.sh VANTORIX SCREENSHOT_TOOL OUTPUT_DIR
set -uo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/x_display.sh"

app=$1 camera=$2 out=$3
mkdir -p "$out"

fail() {
    echo "FAIL: $*" >&2
    dump_logs
    # Where the app's threads stand, when it is still there and a debugger is at hand.
    if [ -n "${app_pid:-}" ] && kill -0 "$app_pid" 2>/dev/null && command -v gdb >/dev/null; then
        timeout 30 gdb -p "$app_pid" -batch -ex "thread apply all bt 15" 2>/dev/null | grep -E "^(#|Thread)" >&2
    fi
    exit 1
}
note() { echo "-- $*"; }

for tool in Xvfb trayer xdotool xwininfo; do
    command -v "$tool" >/dev/null || { echo "FAIL: $tool is missing (scripts/setup.sh installs it)" >&2; exit 1; }
done

start_work_dir

start_xvfb "$work/xvfb.log" || fail "Xvfb did not start"
note "display $DISPLAY"

export QT_QPA_PLATFORM=xcb
export XDG_DATA_HOME="$work/data" XDG_CONFIG_HOME="$work/config" XDG_RUNTIME_DIR="$work/runtime"
mkdir -p "$XDG_DATA_HOME" "$XDG_CONFIG_HOME" && mkdir -m 700 "$XDG_RUNTIME_DIR"
unset VANTORIX_SHOW_WINDOW
# No session bus: Qt then uses the XEmbed tray at once, instead of waiting on whatever bus the
# environment names (or on D-Bus autolaunch) for a StatusNotifier host that isn't there.
export DBUS_SESSION_BUS_ADDRESS="unix:path=$work/no-session-bus"
# Qt's D-Bus and X libraries keep a few allocations to the end; leaks are not what this test checks.
export ASAN_OPTIONS="${ASAN_OPTIONS:-}${ASAN_OPTIONS:+:}detect_leaks=0"

start_trayer "$work/trayer.log" --transparent false --tint 0x303030 || fail "trayer did not start"

"$app" >"$work/app.log" 2>&1 &
app_pid=$!
pids+=($app_pid)

wait_for 30 nonempty tray_icon || fail "no tray icon appeared in the tray within 30 s"
icon=$(tray_icon)
geometry=$(xwininfo -id "$icon")
ix=$(awk '/Absolute upper-left X/ {print $4}' <<<"$geometry")
iy=$(awk '/Absolute upper-left Y/ {print $4}' <<<"$geometry")
iw=$(awk '/Width:/ {print $2}' <<<"$geometry")
ih=$(awk '/Height:/ {print $2}' <<<"$geometry")
note "tray icon $icon at $ix,$iy size ${iw}x$ih"

# A visible window of the app at least $1 wide and exactly $2 wide when $2 is given.
visible_window() {
    local min=$1 exact=${2:-}
    for w in $(xdotool search --onlyvisible --class vantorix 2>/dev/null); do
        local width
        width=$(xwininfo -id "$w" 2>/dev/null | awk '/Width:/ {print $2}')
        [ -n "$width" ] || continue
        if [ -n "$exact" ]; then [ "$width" -eq "$exact" ] && { echo "$w"; return; }
        elif [ "$width" -ge "$min" ]; then echo "$w"; return; fi
    done
}

# The first report can take a moment under the sanitizers: click until the popover shows.
popover=""
for attempt in 1 2 3; do
    xdotool mousemove $((ix + iw / 2)) $((iy + ih / 2)) click 1
    if wait_for 5 nonempty visible_window 0 340; then popover=$(visible_window 0 340); break; fi
    note "no popover after click $attempt"
done
[ -n "$popover" ] || fail "clicking the tray icon did not open the popover"
note "popover $popover"
sleep 0.5
"$camera" "$out/app_display_popover.png" || fail "screenshot of the popover failed"

xdotool key Escape
wait_for 5 empty visible_window 0 340 || fail "Escape did not close the popover"
[ -z "$(visible_window 900)" ] || fail "the main window showed before anything woke it"

# A second start hands over and exits; the first wakes its main window.
timeout 20 "$app" >"$work/second.log" 2>&1
status=$?
[ $status -eq 0 ] || fail "the second start exited with $status instead of handing over"
grep -q "collectProcesses\|has no system tray" "$work/second.log" && fail "the second start began sampling"
wait_for 10 nonempty visible_window 900 || fail "the second start did not wake the main window"
note "main window $(visible_window 900)"
sleep 0.5
"$camera" "$out/app_display_main_window.png" || fail "screenshot of the main window failed"
kill -0 "$app_pid" 2>/dev/null || fail "the first instance is gone"

# A start with --show-window hands over too; the main window stays in front.
timeout 20 "$app" --show-window >"$work/third.log" 2>&1 || fail "a start with --show-window did not hand over"
[ -n "$(visible_window 900)" ] || fail "the main window went away after --show-window"

# SIGTERM takes the quit path: the history is saved (bounded wait) and the app exits cleanly.
history="$XDG_DATA_HOME/Vantorix/lag_timeline.history"
terminate "$app_pid"
status=$?
[ $status -ne 124 ] || fail "the app did not exit within 15 s of SIGTERM"
[ $status -eq 0 ] || fail "the app exited with $status after SIGTERM"
grep -q "saving the lag history" "$work/app.log" || fail "SIGTERM did not take the quit path"
grep -q "lag history saved; quit" "$work/app.log" || fail "the lag history was not saved on SIGTERM"
# Minutes are saved once they close, so a short run may have written nothing yet; whatever is
# there must no longer be locked.
if [ -d "$history" ] && find "$history" -name '*.lock' | grep -q .; then fail "the history is still locked after quitting"; fi
echo "PASS"
