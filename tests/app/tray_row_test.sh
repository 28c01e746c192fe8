#!/usr/bin/env bash
# The tray's row on a real X display: Xvfb, the trayer tray host at 22 and 24 px, xdotool. With four
# metrics chosen, each style puts one icon per square into trayer's panel; every square names its
# metric (a mark above the value in the stacked style, a colour of its own in the minimal one), the
# squares read left to right in the label's order though trayer puts each new icon before the others,
# and its value's glyphs stay at least 8 px tall in a 20 px slot and 9 px in a 22 px one. A left click
# on an icon other than the lead opens the popover, a right click the menu. The trays go to
# app_tray_<style>_<height>.png (the screen) and the squares, magnified, to
# app_tray_<style>_<height>_squares.png in the output folder.
# Usage: tray_row_test.sh VANTORIX SCREENSHOT_TOOL TRAY_INK_TOOL OUTPUT_DIR
set -uo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/x_display.sh"

app=$1 camera=$2 ink=$3 out=$4
mkdir -p "$out"

fail() {
    echo "FAIL: $*" >&2
    dump_logs
    exit 1
}
note() { echo "-- $SECONDS s: $*"; }

for tool in Xvfb trayer xdotool xwininfo xprop; do
    type -P "$tool" >/dev/null || { echo "FAIL: $tool is missing (scripts/setup.sh installs it)" >&2; exit 1; }
done

start_work_dir
# Ends itself, naming what it waited for, within ctest's TIMEOUT of 1,800 (minutes beside a build and
# other copies of the suite).
set_test_bound 1740
start_xvfb "$work/xvfb.log" || fail "Xvfb did not start"
note "display $DISPLAY"

xembed_app_environment
mkdir -p "$XDG_CONFIG_HOME/ostrawen"

# The icon the row starts with, whatever end trayer puts new icons at: the leftmost.
first_icon() { icons_left_to_right | head -n 1; }
# Whether every square of the screenshot $1 holds ink: at least $2 runs of it, one above the other
# (2 where a mark stands over the value; the inline row's lead, the label's symbol, needs 1).
all_squares_inked() {
    local icon lead runs
    lead=$(first_icon)
    for icon in $(tray_icons); do
        window_geometry "$icon"
        runs=$2
        [ "$icon" = "$lead" ] && [ "$style" = inline ] && runs=1
        "$ink" "$1" "$wx" "$wy" "$ww" "$wh" | grep -Eq "^runs( [0-9]+){$runs}" || return 1
    done
}
shot_all_inked() { x_bounded "$camera" "$1" && all_squares_inked "$1" "$2"; }

# A visible window of the app exactly $1 wide.
window_of_width() {
    local w width
    for w in $(xdotool search --onlyvisible --class vantorix 2>/dev/null); do
        width=$(xwininfo -id "$w" 2>/dev/null | awk '/Width:/ {print $2}')
        [ "$width" = "$1" ] && { echo "$w"; return; }
    done
}

# The distance between two hues, in degrees round the circle.
hue_distance() {
    local d=$((($1 - $2 + 360) % 360))
    echo $((d > 180 ? 360 - d : d))
}

# One session: trayer $1 px high, the label in style $2 over the metrics $3; $4 icons expected, each
# with a value at least $5 px tall; $6 says how each names its metric: "mark" or "colour" (the inline
# row's first icon, the one-line label's symbol, holds no value); the coloured squares' hues, left
# to right, are near $7 (the metrics' colours in the label's order).
session() {
    local height=$1 style=$2 metrics=$3 expected=$4 least=$5 naming=$6 order=${7:-}
    local name="app_tray_${style}_${height}"
    cat >"$XDG_CONFIG_HOME/ostrawen/Vantorix.ini" <<INI
[General]
zq_vantorix_menubar_items="$metrics"
zq_vantorix_menubar_style=$style
INI
    # A dark panel: white ink reads on it, whether the app read the panel's colour or not.
    start_trayer "$work/trayer-$name.log" --height "$height" --transparent true --alpha 0 --tint 0x303030 ||
        fail "trayer did not start"
    local trayer_pid=${pids[-1]}
    "$app" >"$work/$name.log" 2>&1 &
    app_pid=$!
    pids+=($app_pid)
    wait_for 90 icon_count_is "$expected" ||
        fail "$style over $metrics: $(tray_icons | wc -l) icons in the tray instead of $expected"
    # The tray's size is looked at a moment after the icons are placed, and a square is painted a
    # while after it is placed on a busy machine. Past the wait, the checks below name what is
    # missing in the last screenshot.
    sleep 2
    local want_runs=1
    [ "$naming" = mark ] && want_runs=2
    wait_for 30 shot_all_inked "$work/$name.png" "$want_runs" || note "$style: the squares did not all settle within 30 s"
    cp "$work/$name.png" "$out/$name.png"

    local icon index=0 runs hues=() report
    for icon in $(icons_left_to_right); do
        window_geometry "$icon"
        # The inline row's first icon holds the one-line label's symbol: no value there.
        if [ "$style" = inline ] && [ "$icon" = "$(first_icon)" ]; then
            "$ink" "$work/$name.png" "$wx" "$wy" "$ww" "$wh" | grep -q '^hue -1' ||
                fail "inline: the first icon is not the label's symbol"
            index=$((index + 1))
            continue
        fi
        report=$("$ink" "$work/$name.png" "$wx" "$wy" "$ww" "$wh") || fail "could not read square $index of the screenshot"
        read -r -a runs <<<"$(sed -n 's/^runs//p' <<<"$report")"
        note "$style at trayer $height: square $index ${ww}x$wh, ink runs ${runs[*]:-none}, $(grep hue <<<"$report")"
        [ "${#runs[@]}" -ge 1 ] || fail "$style: square $index is empty"
        [ "${runs[-1]}" -ge "$least" ] || fail "$style: the value of square $index is ${runs[-1]} px tall, under $least"
        if [ "$naming" = mark ]; then
            [ "${#runs[@]}" -ge 2 ] || fail "$style at trayer $height: square $index lost its mark"
        else
            hues+=("$(sed -n 's/^hue //p' <<<"$report")")
        fi
        index=$((index + 1))
    done
    if [ "$naming" = colour ]; then
        for hue in "${hues[@]}"; do [ "$hue" -ge 0 ] || fail "$style: a square without a colour of its own"; done
        [ "$(printf '%s\n' "${hues[@]}" | sort -u | wc -l)" -eq "${#hues[@]}" ] ||
            fail "$style: two squares in one colour (${hues[*]})"
        local want=($order) i
        [ "${#want[@]}" -eq "${#hues[@]}" ] || fail "$style: ${#hues[@]} coloured squares, not ${#want[@]}"
        for i in "${!want[@]}"; do
            [ "$(hue_distance "${hues[$i]}" "${want[$i]}")" -le 25 ] ||
                fail "$style: the squares do not read in the label's order, left to right: hues ${hues[*]}, not ${want[*]}"
        done
    fi
    # The row of squares, magnified, for a person to look at.
    local first
    first=$(icons_left_to_right | head -n 1)
    window_geometry "$first"
    local row_x=$wx
    window_geometry "$(icons_left_to_right | tail -n 1)"
    "$ink" "$work/$name.png" "$row_x" "$wy" $((wx + ww - row_x)) "$wh" "$out/${name}_squares.png" >/dev/null ||
        fail "could not save the magnified row"

    # Any icon opens the popover and the menu: the leftmost here, the last one the app showed.
    local last
    last=$(icons_left_to_right | head -n 1)
    window_geometry "$last"
    local popover=""
    for attempt in 1 2 3; do
        xdotool mousemove $((wx + ww / 2)) $((wy + wh / 2)) click 1
        if wait_for 15 nonempty window_of_width 340; then popover=$(window_of_width 340); break; fi
    done
    [ -n "$popover" ] || fail "$style: a click on the last icon did not open the popover"
    xdotool key Escape
    wait_for 15 empty window_of_width 340 || fail "Escape did not close the popover"
    xdotool mousemove $((wx + ww / 2)) $((wy + wh / 2)) click 3
    wait_for 15 nonempty menu_window || fail "$style: a right click on the last icon opened no menu"
    xdotool key Escape
    wait_for 15 empty menu_window || fail "Escape did not close the menu"

    terminate "$app_pid"
    local status=$?
    [ $status -eq 0 ] || fail "$style: the app ended with $status after SIGTERM"
    kill "$trayer_pid" 2>/dev/null
    wait "$trayer_pid" 2>/dev/null
    note "$style at trayer $height: $expected icons, each legible and named"
}

# trayer 22 px high gives its icons 20 px, 24 px high 22 px.
session 22 stacked "cpu,memory,network,healthScore" 4 8 mark
session 24 stacked "cpu,memory,network,healthScore" 4 9 mark
# The colours of the CPU, memory, network and health score.
session 24 minimal "cpu,memory,network,healthScore" 4 9 colour "215 120 30 340"
session 24 inline "cpu,memory,network,healthScore" 5 9 colour "215 120 30 340"
passed
