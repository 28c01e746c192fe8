#!/usr/bin/env bash
# The tray pictures' colour on a real X display (Xvfb) in the trayer tray host: a dark tray over a
# light screen corner and a light tray over a dark one, with one icon and with a row of three. Before
# the tray takes an icon in, Qt shows it at the screen's top-left corner; what shows there says
# nothing of the tray, and every picture must contrast with the tray it ends up in, not with that
# corner. The desktop's settings portal (the desktop stub on a private session bus) says the
# opposite of each tray, as a dark desktop theme under a light panel does: every picture the tray
# shows stands out from the first moment it is drawn, before the app has read the tray, and stays
# so after the app reads the tray again (a restart of the tray here, whose new icons the app reads
# anew; the app says on stderr when it reads).
# Usage: tray_colour_test.sh VANTORIX SCREENSHOT_TOOL TRAY_WATCH_TOOL DESKTOP_STUB OUTPUT_DIR
set -uo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/x_display.sh"

app=$1 camera=$2 watch=$3 stub=$4 out=$5
mkdir -p "$out"

fail() { echo "FAIL: $*" >&2; dump_logs; exit 1; }
note() { echo "-- $*"; }

need_tools Xvfb trayer xwininfo dbus-daemon

start_work_dir
# Ends itself, naming what it waited for, within ctest's TIMEOUT of 1,800 (minutes beside a build and
# other copies of the suite).
set_test_bound 1740
xembed_app_environment
unset WAYLAND_DISPLAY XDG_SESSION_TYPE
# The app writes a line for each read of the tray.
export VANTORIX_TEST_REFRESH_MS=3000

# Whether the picture in the rectangle "X Y W H" ($2) stands out from the tray ($1: light or dark ink
# expected): enough inked pixels, on the far side of the tray's lightness.
reads() {
    local want=$1 line background ink count
    line=$(x_camera "$camera" "$work/icon.png" $2) || return 1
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
    [ -n "$left" ] && x_camera "$camera" "$shot" "$left" "$wy" $((wx + ww - left)) "$wh" >/dev/null
}
reads_logged() { grep -c "tray background .* read at" "$work/app.log"; }
more_than() { [ "$("$1")" -gt "$2" ]; }

mkdir -p "$XDG_CONFIG_HOME/ostrawen"
# root colour, trayer's tint, the ink the pictures must take, the desktop's scheme (the opposite),
# the screenshot's name
for case in "-wr 0x262626 light light app_display_tray_dark" "-br 0xe6e6e6 dark dark app_display_tray_light"; do
    read -r root tint ink scheme shot <<<"$case"
    # The first metric alone, as a first start shows it; then a row of three.
    for row in "cpu 1" "cpu,memory,healthScore 3"; do
        read -r metrics count <<<"$row"
        printf '[General]\nzq_vantorix_menubar_items="%s"\n' "$metrics" >"$XDG_CONFIG_HOME/ostrawen/Vantorix.ini"
        name=$shot
        [ "$count" -eq 1 ] || name="${shot}_row"
        note "screen corner ${root#-}, tray $tint, the desktop's scheme $scheme, $count icons: expecting $ink ink"
        pids=()
        start_xvfb "$work/xvfb.log" "$root" || fail "Xvfb did not start"
        start_session_bus "$work/dbus.log" || fail "the session bus did not start"
        mkdir -p "$work/saved"
        "$stub" portal "$work/saved" "$scheme" >"$work/stub.log" 2>&1 &
        pids+=($!)
        wait_for 60 grep -q "^ready" "$work/stub.log" || fail "the desktop stub did not start within 60 s"
        # An opaque panel of the tint's colour.
        start_trayer "$work/trayer.log" --transparent true --alpha 0 --tint "$tint" || fail "trayer did not start"
        trayer_pid=${pids[-1]}
        now_cs
        start=$now_cs
        "$app" >"$work/app.log" 2>&1 &
        app_pid=$!
        pids+=($app_pid)
        # From the first moment a picture is drawn in the tray, before the tray is read, it stands out,
        # and all do in the tray's ink soon after.
        watched=$(bounded_look $((40 + x_call_seconds)) "$x_unreachable" "$watch" "$(trayer_panel)" "$start" 40 "$ink" "$count") ||
            fail "the pictures in the ${tint} tray under a $scheme scheme: $watched"
        note "$watched"
        note "tray icons at $(for icon in $(icons_left_to_right); do window_geometry "$icon"; echo -n "$wx,$wy ${ww}x$wh; "; done)"
        wait_for 8 ink_reads "$ink" "$out/$name.png" ||
            fail "the pictures in the ${tint} tray are not $ink within 8 s: $last_sample"
        note "pictures read: $last_sample"

        # The tray restarts: the app reads it again, and the pictures are right once it has.
        reads=$(reads_logged)
        kill "$trayer_pid"
        wait "$trayer_pid" 2>/dev/null
        start_trayer "$work/trayer-again.log" --transparent true --alpha 0 --tint "$tint" || fail "trayer did not start again"
        # The app says so once the picture of that read went to the tray.
        wait_for 10 more_than reads_logged "$reads" || fail "the app did not read the restarted tray within 10 s"
        ink_reads "$ink" "$out/$name.png" || fail "after the app read the ${tint} tray again, the pictures went wrong: $last_sample"
        note "read again: $(grep "tray background" "$work/app.log" | tail -n 1)"
        terminate "$app_pid" || fail "the app did not quit cleanly on SIGTERM"
        cleanup_pids
    done
done
passed
