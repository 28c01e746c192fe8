#!/usr/bin/env bash
# The tray pictures' colour on a real X display (Xvfb) in the trayer tray host, in their first
# seconds: a dark tray over a light screen corner and a light tray over a dark one, with one icon and
# with a row of three. Before the tray takes an icon in, Qt shows it at the screen's top-left corner;
# what shows there says nothing of the tray, and every picture must contrast with the tray it ends
# up in, not with that corner.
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

# Whether the picture in the rectangle "X Y W H" ($2) stands out from the tray ($1: light or dark ink
# expected): enough inked pixels, on the far side of the tray's lightness.
reads() {
    local want=$1 line background ink count
    line=$("$camera" "$work/icon.png" $2) || return 1
    read -r _ background _ ink count <<<"$line"
    last_sample="$line"
    [ "$count" -ge 8 ] || return 1
    if [ "$want" = light ]; then [ "$ink" -ge 170 ] && [ "$background" -lt 100 ]; else [ "$ink" -le 90 ] && [ "$background" -gt 150 ]; fi
}
# Whether every icon of the app in the tray reads ($1 as for reads); the row, enlarged, goes to $2.
ink_reads() {
    local want=$1 shot=$2 icon left=""
    for icon in $(icons_left_to_right); do
        window_geometry "$icon"
        [ -n "$left" ] || left=$wx
        reads "$want" "$wx $wy $ww $wh" || { last_sample="icon at $wx,$wy: $last_sample"; return 1; }
    done
    [ -n "$left" ] && "$camera" "$shot" "$left" "$wy" $((wx + ww - left)) "$wh" >/dev/null
}

mkdir -p "$XDG_CONFIG_HOME/ostrawen"
# root colour, trayer's tint, the ink the pictures must take, the screenshot's name
for case in "-wr 0x262626 light app_display_tray_dark" "-br 0xe6e6e6 dark app_display_tray_light"; do
    read -r root tint ink shot <<<"$case"
    # The first metric alone, as a first start shows it; then a row of three.
    for row in "cpu 1" "cpu,memory,healthScore 3"; do
        read -r metrics count <<<"$row"
        printf '[General]\nzq_vantorix_menubar_items="%s"\n' "$metrics" >"$XDG_CONFIG_HOME/ostrawen/Vantorix.ini"
        name=$shot
        [ "$count" -eq 1 ] || name="${shot}_row"
        note "screen corner ${root#-}, tray $tint, $count icons: expecting $ink ink"
        pids=()
        start_xvfb "$work/xvfb.log" "$root" || fail "Xvfb did not start"
        # An opaque panel of the tint's colour.
        start_trayer "$work/trayer.log" --transparent true --alpha 0 --tint "$tint" || fail "trayer did not start"
        "$app" >"$work/app.log" 2>&1 &
        app_pid=$!
        pids+=($app_pid)
        wait_for 90 icon_count_is "$count" || fail "$(tray_icons | wc -l) icons in the tray within 90 s instead of $count"
        note "tray icons at $(for icon in $(icons_left_to_right); do window_geometry "$icon"; echo -n "$wx,$wy ${ww}x$wh; "; done)"
        # Right within seconds of the tray taking them in, and they stay right.
        wait_for 8 ink_reads "$ink" "$out/$name.png" ||
            fail "the pictures in the ${tint} tray are not $ink within 8 s: $last_sample"
        note "pictures read: $last_sample"
        sleep 1
        ink_reads "$ink" "$out/$name.png" || fail "the pictures in the ${tint} tray went wrong: $last_sample"
        terminate "$app_pid" || fail "the app did not quit cleanly on SIGTERM"
        cleanup_pids
    done
done
echo "PASS"
