#!/usr/bin/env bash
# The tray picture's colour on a real X display (Xvfb) in the trayer tray host, in its first seconds:
# a dark tray over a light screen corner and a light tray over a dark one. Before the tray takes the
# icon in, Qt shows it at the screen's top-left corner; what shows there says nothing of the tray,
# and the picture must contrast with the tray it ends up in, not with that corner.
# Usage: tray_colour_test.sh VANTORIX SCREENSHOT_TOOL OUTPUT_DIR
set -uo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/x_display.sh"

app=$1 camera=$2 out=$3
mkdir -p "$out"

fail() { echo "FAIL: $*" >&2; dump_logs; exit 1; }
note() { echo "-- $SECONDS s: $*"; }

for tool in Xvfb trayer xwininfo; do
    command -v "$tool" >/dev/null || fail "$tool is missing (scripts/setup.sh installs it)"
done

start_work_dir
export QT_QPA_PLATFORM=xcb
export XDG_DATA_HOME="$work/data" XDG_CONFIG_HOME="$work/config" XDG_RUNTIME_DIR="$work/runtime"
mkdir -p "$XDG_DATA_HOME" "$XDG_CONFIG_HOME" && mkdir -m 700 "$XDG_RUNTIME_DIR"
unset VANTORIX_SHOW_WINDOW WAYLAND_DISPLAY XDG_SESSION_TYPE
# No session bus: the XEmbed tray at once, and no desktop colour scheme to lean on.
export DBUS_SESSION_BUS_ADDRESS="unix:path=$work/no-session-bus"
export ASAN_OPTIONS="${ASAN_OPTIONS:-}${ASAN_OPTIONS:+:}detect_leaks=0"

# The icon's rectangle as "X Y W H".
icon_rect() {
    local info
    info=$(xwininfo -id "$(tray_icon)" 2>/dev/null) || return 1
    awk '/Absolute upper-left X/ {x=$4} /Absolute upper-left Y/ {y=$4} /Width:/ {w=$2} /Height:/ {h=$2}
         END {print x, y, w, h}' <<<"$info"
}
# Whether the picture in the tray ($1: light or dark ink expected) stands out from the tray: enough
# inked pixels, on the far side of the tray's lightness. Keeps the screenshot in $2.
ink_reads() {
    local want=$1 shot=$2 line background ink count
    line=$("$camera" "$shot" $(icon_rect)) || return 1
    read -r _ background _ ink count <<<"$line"
    last_sample="$line"
    [ "$count" -ge 8 ] || return 1
    if [ "$want" = light ]; then [ "$ink" -ge 170 ] && [ "$background" -lt 100 ]; else [ "$ink" -le 90 ] && [ "$background" -gt 150 ]; fi
}

# root colour, trayer's tint, the ink the picture must take, the screenshot's name
for case in "-wr 0x262626 light app_display_tray_dark.png" "-br 0xe6e6e6 dark app_display_tray_light.png"; do
    read -r root tint ink shot <<<"$case"
    note "screen corner ${root#-}, tray $tint: expecting $ink ink"
    pids=()
    start_xvfb "$work/xvfb.log" "$root" || fail "Xvfb did not start"
    # An opaque panel of the tint's colour.
    start_trayer "$work/trayer.log" --transparent true --alpha 0 --tint "$tint" || fail "trayer did not start"
    "$app" >"$work/app.log" 2>&1 &
    app_pid=$!
    pids+=($app_pid)
    wait_for 30 nonempty tray_icon || fail "no tray icon appeared in the tray within 30 s"
    note "tray icon at $(icon_rect)"
    # Right within seconds of the tray taking it in, and it stays right.
    wait_for 8 ink_reads "$ink" "$out/$shot" || fail "the picture in the ${tint} tray is not $ink within 8 s: $last_sample"
    note "picture reads: $last_sample"
    sleep 1
    ink_reads "$ink" "$out/$shot" || fail "the picture in the ${tint} tray went wrong: $last_sample"
    terminate "$app_pid" || fail "the app did not quit cleanly on SIGTERM"
    cleanup_pids
done
echo "PASS"
