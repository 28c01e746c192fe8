#!/usr/bin/env bash
# The tray coming after the app, and coming back, on a real X display (Xvfb) with the trayer tray
# host. At login an autostarted app often starts before the panel, and a panel may crash or restart
# with another theme or height.
#   1. The app starts with no tray; trayer comes 3 s later: the icons come, no main window shows, and
#      the squares read in the label's order and stand out from the dark tray within seconds.
#   2. trayer restarts light at the same height (the icons come back to the same places), then dark
#      at another height: each time the icons come back, in order at every moment, in the new tray's
#      colour within seconds (not at the 30 s check).
#   3. Started with one metric, long after (the looks are 30 s apart by then) a second one added from
#      the icons' menu reads in the label's order at once and at every moment, though trayer puts the
#      new icon before the first.
#   4. A desktop whose tray comes only after the main window stood in for it: the icons come, and
#      closing the main window (Ctrl+W) then hides it; the app keeps running. The tray goes for good:
#      the main window stands in at once, and closing it (Ctrl+W) now quits the app (nothing would be
#      left of it).
#   5. Started with --show-window beside an XEmbed tray, which Qt keeps for the process, its main
#      window closed; the tray goes away while a StatusNotifier bar (the desktop stub's watcher and
#      host on a private bus) has come: the main window stands in at once, the app says so and
#      starts anew in the same process, its icon is on the bar, the main window goes again, and the
#      first run's --show-window does not bring it back. The tray flaps back within the minute: no
#      second new start, the main window stands in.
#   6. The same move 10 s after start, past the app's grace: the main window stands in (the line says
#      the tray went away), the app starts anew, its icon is on the bar, and the main window, which
#      the user never opened, goes again.
#   7. The other way: the icon on a StatusNotifier bar that goes for good (the main window stands
#      in), then an XEmbed tray comes: the app starts anew while copies of it are started one after
#      another until its icon is in the tray. Every copy hands its message to the running app and exits 0, the app keeps its
#      process id throughout, its icon is in the tray, and the main window, which the copies asked
#      for, is open. Quitting, it leaves no socket or lock behind.
#   8. As 5, on a system where the app's program cannot be started again (a preload refuses its
#      exec): the app says why, runs on with the main window, and quits cleanly later.
# Each step prints the seconds it took ("seconds: …"), for the notes. The minimal style's squares are
# told apart by their metrics' colours: the CPU's, memory's, network's and health score's hues.
# Usage: tray_late_test.sh VANTORIX SCREENSHOT_TOOL TRAY_WATCH_TOOL X_CLOSE_TOOL DESKTOP_STUB OUTPUT_DIR
#        REFUSE_EXEC_PRELOAD
set -uo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/x_display.sh"

app=$1 camera=$2 watch=$3 x_close=$4 stub=$5 out=$6 refuse_exec=$7
mkdir -p "$out"

fail() { echo "FAIL: $*" >&2; dump_logs; exit 1; }
note() { echo "-- $*"; }

need_tools Xvfb trayer xdotool xwininfo xprop dbus-daemon

start_work_dir
# Ten minutes and more beside a build and other copies of the suite (the steps' starts and trays wait
# on a starved machine): the test ends itself, naming what it waited for, within ctest's TIMEOUT of
# 1,800.
set_test_bound 1740
start_xvfb "$work/xvfb.log" || fail "Xvfb did not start"
xembed_app_environment
# The app's tray reads on stderr, and a refresh now and then.
export VANTORIX_TEST_REFRESH_MS=3000
# What a run of the app does as it starts (its icon, its windows, its first report): a sanitized
# process that execs again and reads the machine takes 20 s and more of it beside a build.
start_seconds=90
# The app's answer to a tray that went: the main thread may be in a refresh then.
react_seconds=30
mkdir -p "$XDG_CONFIG_HOME/ostrawen"
# The metrics' hues in the label's order.
hues_of_four="215 120 30 340"

# Seconds (two decimals) since the moment $1 (centiseconds, from now_cs).
since() {
    now_cs
    local cs=$((now_cs - $1))
    printf '%d.%02d' $((cs / 100)) $((cs % 100))
}
# Watches trayer's row from the moment $start for up to $1 s: $2 the ink, the rest the hues in the
# label's order. Every frame must be in order; `took` holds the seconds to the right row.
watch_row() {
    local seconds=$1 want=$2 report status
    shift 2
    report=$(bounded_look $((seconds + x_call_seconds)) "$x_unreachable" "$watch" "$(trayer_panel)" "$start" "$seconds" "$want" $# "$@")
    status=$?
    last_row=$report
    took=$(sed -n 's/^right after \([0-9.]*\) s.*/\1/p' <<<"$report")
    took="$took s (the icons all there at $(sed -n 's/^icons after \([0-9.]*\) s/\1/p' <<<"$report") s)"
    return $status
}
# The app's icons in trayer, enlarged, as $out/$1.
save_row() {
    local icons left
    icons=$(icons_left_to_right)
    [ -n "$icons" ] || return 1
    window_geometry "$(head -n 1 <<<"$icons")"
    left=$wx
    window_geometry "$(tail -n 1 <<<"$icons")"
    x_camera "$camera" "$out/$1" "$left" "$wy" $((wx + ww - left)) "$wh" >/dev/null
}
reads_logged() { grep -c "tray background .* read at" "$work/app.log"; }
reads_grew() { [ "$(reads_logged)" -gt "$reads" ]; }
menus_shown() { grep -c "^Vantorix: menu shown" "$work/app.log"; }
at_least() { [ "$("$1")" -ge "$2" ]; }
# Starts the app over the metrics $1 in the minimal style (further arguments its own), its log in a
# fresh app.log.
start_app() {
    cat >"$XDG_CONFIG_HOME/ostrawen/Vantorix.ini" <<INI
[General]
zq_vantorix_menubar_items="$1"
zq_vantorix_menubar_style=minimal
INI
    shift
    "$app" "$@" >"$work/app.log" 2>&1 &
    app_pid=$!
    pids+=($app_pid)
}

# --- 1. trayer 3 s after the app --------------------------------------------------------------------
# The app's 6 s grace counts from its own start, which is no earlier than this: a loaded machine may
# spend seconds of it before the app says it waits.
now_cs
launched=$now_cs
start_app "cpu,memory,network,healthScore"
wait_for 60 grep -q "^Vantorix: waiting for a tray" "$work/app.log" || fail "the app did not start waiting for a tray"
now_cs
waiting_since=$now_cs
# The panel of a login that starts after the app: 3 s after the app began to wait, it still waits.
wait_for 10 passed_since "$waiting_since" 300
now_cs
if [ "$now_cs" -lt $((launched + 600)) ]; then
    grep -q "no system tray" "$work/app.log" && fail "the app gave up on the tray $(since "$launched") s after its start"
else
    note "the test woke $(since "$launched") s after starting the app: too late to ask that it still waits"
fi
now_cs
start=$now_cs
start_trayer "$work/trayer.log" --height 24 --transparent true --alpha 0 --tint 0x262626 || fail "trayer did not start"
trayer_pid=${pids[-1]}
wait_for 6 icon_count_is 4 || fail "$(tray_icons | wc -l) icons in trayer within 6 s of its start, not 4"
icons_after=$(since "$launched")
icons_at=$now_cs
note "seconds: trayer 3 s late: icons in the tray after $(since "$start") s, $icons_after s after the app's start"
watch_row 6 light $hues_of_four
case $? in
    0) note "seconds: trayer 3 s late: a right-coloured, ordered row after $took" ;;
    2) fail "a late tray: $last_row" ;;
    *) fail "a late tray: the row was not right within 6 s of trayer's start: $last_row" ;;
esac
# The app hears that trayer took the icons at its next look (every 0.5 s while it places them): icons
# taken within 1.5 s of the grace's end may meet it first, and the window then rightly stands in.
if [ "$icons_at" -le $((launched + 450)) ]; then
    empty main_window || fail "the main window showed although a tray came"
    grep -q "no system tray" "$work/app.log" && fail "the app said there is no tray"
else
    note "the icons were taken $icons_after s after the app's start: too near the grace's end to ask that no window show"
fi
save_row app_tray_late.png || fail "no screenshot of the row"

# --- 2. trayer restarts light at the same height, then dark and 22 px high --------------------------
# Kills trayer and starts it again with the tint $1 at the height $2, expecting the ink $3.
restart_trayer() {
    kill "$trayer_pid"
    wait "$trayer_pid" 2>/dev/null
    wait_for 5 icon_count_is 0 || fail "trayer's panel stayed"
    reads=$(reads_logged)
    now_cs
    start=$now_cs
    start_trayer "$work/trayer-$1.log" --height "$2" --transparent true --alpha 0 --tint "$1" || fail "trayer did not start again"
    trayer_pid=${pids[-1]}
    watch_row 6 "$3" $hues_of_four
    case $? in
        0) note "seconds: trayer restarted with $1 at $2 px: a right-coloured, ordered row after $took" ;;
        2) fail "a restarted tray ($1, $2 px): $last_row" ;;
        *) fail "a restarted tray ($1, $2 px): the row was not right within 6 s: $last_row" ;;
    esac
    # The halo may read on the new tray before the app has read it: the read comes a moment later,
    # and the row stays right in the ink chosen for what was read.
    wait_for 10 reads_grew || fail "the restarted tray was never read"
    note "seconds: trayer restarted with $1 at $2 px: read after $(since "$start") s"
    start=$now_cs
    watch_row 3 "$3" $hues_of_four || fail "a restarted tray ($1, $2 px), once read: $last_row"
}
restart_trayer 0xe6e6e6 24 dark
save_row app_tray_late_restarted.png || fail "no screenshot of the row"
restart_trayer 0x262626 22 light

# --- 3. A metric added long after ------------------------------------------------------------------
terminate "$app_pid" || fail "the app did not quit cleanly on SIGTERM"
start_app cpu
wait_for 30 icon_count_is 1 || fail "the app with one metric put no icon in the tray"
# Long after start: once the app has read the tray again at its 30 s check, it looks every 30 s only.
wait_for 90 at_least reads_logged 2 || fail "the app never read the tray again at its 30 s check"
window_geometry "$(tray_icon)"
shown=$(menus_shown)
xdotool mousemove $((wx + ww / 2)) $((wy + wh / 2)) click 3
wait_for 5 nonempty menu_window || fail "a right click opened no menu"
# The fifth item, "show in tray", its second entry: the memory; the keys go to the submenu once the
# app says it is up.
xdotool key Down Down Down Down Down Right
wait_for 5 at_least menus_shown $((shown + 2)) || fail "the submenu did not open"
xdotool key Down Return
wait_for 5 empty menu_window || fail "the menu stayed open"
now_cs
start=$now_cs
watch_row 6 light 215 120
case $? in
    0) note "seconds: a metric added long after start: a right-coloured, ordered row after $took"
       save_row app_tray_late_added.png || fail "no screenshot of the row" ;;
    2) fail "a metric added long after start: $last_row" ;;
    *) fail "a metric added long after start: the row was not right within 6 s: $last_row" ;;
esac
terminate "$app_pid" || fail "the app did not quit cleanly on SIGTERM"
kill "$trayer_pid"
wait "$trayer_pid" 2>/dev/null
wait_for 5 icon_count_is 0 || fail "trayer's panel stayed"

# --- 4. No tray for longer than the app waits, then one ---------------------------------------------
start_app "cpu,memory,network,healthScore"
wait_for 60 nonempty main_window || fail "without a tray the main window never showed"
grep -q "no system tray" "$work/app.log" || fail "the app did not say why it shows the main window"
[ "$(grep -c "no system tray" "$work/app.log")" -eq 1 ] || fail "the app said more than one line about the tray"
now_cs
start=$now_cs
start_trayer "$work/trayer-after.log" --height 24 --transparent true --alpha 0 --tint 0x262626 || fail "trayer did not start"
wait_for 6 icon_count_is 4 || fail "a tray that came after the main window got $(tray_icons | wc -l) icons, not 4"
watch_row 6 light $hues_of_four || fail "a tray after the main window: the row was not right within 6 s: $last_row"
note "seconds: a tray after the main window stood in: a right-coloured, ordered row after $took"
# Closes the main window with its keys.
ctrl_w() { xdotool windowfocus --sync "$(main_window)" key ctrl+w; }
ctrl_w || fail "could not type Ctrl+W in the main window"
wait_for 5 empty main_window || fail "Ctrl+W in the main window did not hide it"
running_child "$app_pid" || fail "closing the main window quit the app although the tray came"
trayer_pid=${pids[-1]}
kill "$trayer_pid"
wait "$trayer_pid" 2>/dev/null
now_cs
start=$now_cs
wait_for 5 nonempty main_window || fail "the tray went for good and the main window did not stand in"
note "seconds: the tray gone: the main window stood in after $(since "$start") s"
# trayer lets the icons go a moment before its selection ends: still, it had them and went.
grep -q "system tray went away; showing the main window" "$work/app.log" ||
    fail "the app did not say that the tray went away"
grep -q "has not taken the icons" "$work/app.log" && fail "the app said that a tray which had the icons never took them"
ctrl_w || fail "could not type Ctrl+W in the main window"
wait_for "$quit_seconds" process_gone "$app_pid" || fail "with no tray left, Ctrl+W in the main window did not quit the app"
wait "$app_pid"
status=$?
[ $status -eq 0 ] || fail "closing the main window ended the app with $status"
grep -q "closing the main window quits" "$work/app.log" || fail "the app did not say why closing the window quit it"

# --- 5. An XEmbed tray at start, then only a StatusNotifier bar ----------------------------------------
icons_on_bar() { grep -c "^icon [0-9]* [0-9]* [a-z]* [0-9]* [0-9]*$" "$work/stub.log"; }
start_session_bus "$work/dbus.log" || fail "the session bus did not start"
start_trayer "$work/trayer-x.log" --height 24 --transparent true --alpha 0 --tint 0x262626 || fail "trayer did not start"
trayer_pid=${pids[-1]}
start_app cpu --show-window
wait_for 30 icon_count_is 1 || fail "the app put no icon in trayer"
wait_for 10 nonempty main_window || fail "--show-window showed no main window"
x_bounded "$x_close" "$(main_window)" || fail "could not ask the main window to close"
wait_for 5 empty main_window || fail "closing the main window did not hide it"
"$stub" watcher host=now >"$work/stub.log" 2>&1 &
stub_pid=$!
pids+=($stub_pid)
wait_for 10 grep -q "^host " "$work/stub.log" || fail "the StatusNotifier bar did not come up"
kill "$trayer_pid"
wait "$trayer_pid" 2>/dev/null
now_cs
start=$now_cs
first_move_after=$start
wait_for 5 nonempty main_window || fail "the XEmbed tray went and the main window did not stand in"
note "seconds: the XEmbed tray gone: the main window stood in after $(since "$start") s"
# In this run, before it starts anew: the window bridges the move. Which of the two goes first, the
# icon let go or the tray's selection gone, is the X server's timing: the app may first stand in for a
# lost tray and learn of the move a moment later, with the window already on screen. Either line says
# it stood in; that it only bridged shows as it goes once the icon is on the bar.
wait_for "$react_seconds" grep -q "starting anew" "$work/app.log" || fail "the app did not start anew"
now_cs
anew_at=$now_cs
sed -n '/starting anew/q;p' "$work/app.log" |
    grep -qE "showing the main window until they are in the other tray|the system tray went away; showing the main window instead" ||
    fail "the main window did not stand in before the new start"
wait_for "$start_seconds" at_least icons_on_bar 1 || fail "the icon never reached the StatusNotifier bar after the XEmbed tray went"
note "seconds: the XEmbed tray gone, a StatusNotifier bar there: the icon on the bar after $(since "$start") s"
[ "$(grep -c "starting anew to show the icons there" "$work/app.log")" -eq 1 ] ||
    fail "the app did not say, once, that it starts anew for the StatusNotifier bar"
running_child "$app_pid" || fail "the app is gone after starting anew"
# A wake of the first run's --show-window would have made the window stay.
wait_for "$start_seconds" empty main_window || fail "the main window stayed once the icon was on the bar"
# Past the new run's first report, the switch (0.1 s into a run) has had its chance to bring it back.
new_run_reported() { sed -n '/starting anew/,$p' "$work/app.log" | grep -q "^Vantorix: report .* shown"; }
wait_for "$start_seconds" new_run_reported || fail "the new run showed no report"
empty main_window || fail "the new start showed the main window, which was closed"
# The tray flaps back (trayer again, the bar gone): a second move. Within the minute of the first the
# app puts it off, the main window standing in; past it, it starts anew again. Which is due follows
# from the two moves' times: the first came after the XEmbed tray went and before its line was read
# ($first_move_after, $anew_at), the second comes after the bar goes and before its answer is read.
start_trayer "$work/trayer-back.log" --height 24 --transparent true --alpha 0 --tint 0x262626 || fail "trayer did not start"
trayer_pid=${pids[-1]}
now_cs
flap_at=$now_cs
kill "$stub_pid"
wait "$stub_pid" 2>/dev/null
put_off="less than a minute after the last new start; the main window stands in"
# The app's first answer to the second move: "put off" or "anew".
second_answer() {
    whole_lines "$work/app.log" | awk -v put_off="$put_off" '
        /starting anew to show the icons there/ { if (++moves == 2) { print "anew"; exit } next }
        moves == 1 && index($0, put_off) { print "put off"; exit }'
}
wait_for "$react_seconds" nonempty second_answer || fail "the app answered neither way to the tray flapping back"
now_cs
answered_at=$now_cs
answer=$(second_answer)
# The moves' distance lies between these (centiseconds); the app times its move a moment after its
# line, which a starved machine may stretch: a second of it is allowed.
least=$((flap_at - anew_at - 100)) most=$((answered_at - first_move_after))
note "seconds: the second move $(since "$anew_at") s after the first was read (between $((least / 100)) and $((most / 100)) s after it): $answer"
if [ "$most" -lt 6000 ]; then
    [ "$answer" = "put off" ] || fail "the app started anew twice in a minute (the moves at most $((most / 100)) s apart)"
elif [ "$least" -ge 6000 ]; then
    [ "$answer" = anew ] || fail "a move $((least / 100)) s after the last new start was put off as if within the minute"
else
    note "the moves were about a minute apart (between $((least / 100)) and $((most / 100)) s): either answer is right"
fi
if [ "$answer" = "put off" ]; then
    wait_for 5 nonempty main_window || fail "the main window did not stand in while the move was put off"
    # The wait it names is what is left of the minute since the first move.
    wait_s=$(sed -n "s/.*$put_off, and Vantorix tries again in \([0-9]*\) s\.$/\1/p" "$work/app.log" | head -n 1)
    [ -n "$wait_s" ] && [ $((wait_s * 100)) -ge $((6000 - most - 100)) ] && [ $((wait_s * 100)) -le $((6000 - least + 100)) ] ||
        fail "the app puts the move off by ${wait_s:-?} s, not the rest of the minute since the first (the moves $((least / 100)) to $((most / 100)) s apart)"
else
    wait_for "$start_seconds" icon_count_is 1 || fail "the second new start's icon did not reach trayer"
fi
running_child "$app_pid" || fail "the app is gone"
terminate "$app_pid" || fail "the app started anew did not quit cleanly on SIGTERM"

# --- 6. The XEmbed tray goes 10 s after start, a StatusNotifier bar there ----------------------------
start_app cpu
now_cs
app_start=$now_cs
wait_for 30 icon_count_is 1 || fail "the app put no icon in trayer"
"$stub" watcher host=now >"$work/stub.log" 2>&1 &
stub_pid=$!
pids+=($stub_pid)
wait_for 10 grep -q "^host " "$work/stub.log" || fail "the StatusNotifier bar did not come up"
read_before=$(icons_on_bar)
wait_for 20 passed_since "$app_start" 1000
kill "$trayer_pid"
wait "$trayer_pid" 2>/dev/null
now_cs
start=$now_cs
wait_for 5 nonempty main_window || fail "the XEmbed tray went 10 s after start and the main window did not stand in"
wait_for "$react_seconds" grep -q "starting anew" "$work/app.log" || fail "the app did not start anew"
sed -n '/starting anew/q;p' "$work/app.log" | grep -q "system tray went away; showing the main window" ||
    fail "the app did not say that the tray went away"
grep -q "has not taken the icons" "$work/app.log" && fail "the app said that a tray which had the icons never took them"
wait_for "$start_seconds" at_least icons_on_bar $((read_before + 1)) || fail "the icon never reached the StatusNotifier bar"
wait_for "$start_seconds" empty main_window || fail "the main window, which only stood in, stayed once the icon was on the bar"
note "seconds: the XEmbed tray gone 10 s after start: the icon on the bar, the main window gone after $(since "$start") s"
wait_for "$start_seconds" new_run_reported || fail "the new run showed no report"
empty main_window || fail "the new run showed the main window, which the user never opened"
terminate "$app_pid" || fail "the app started anew did not quit cleanly on SIGTERM"

# --- 7. The icon on a StatusNotifier bar that goes for good, then an XEmbed tray ----------------------
read_before=$(icons_on_bar)
start_app cpu
wait_for 30 at_least icons_on_bar $((read_before + 1)) || fail "the app's icon did not reach the StatusNotifier bar"
kill "$stub_pid"
wait "$stub_pid" 2>/dev/null
wait_for 15 nonempty main_window || fail "the StatusNotifier bar went and the main window did not stand in"
now_cs
start=$now_cs
start_trayer "$work/trayer-later.log" --height 24 --transparent true --alpha 0 --tint 0x262626 || fail "trayer did not start"
trayer_pid=${pids[-1]}
# Copies started one after another from the moment the move begins until the new run's icon is in
# the tray (20 at least), as a user clicking the app's launcher again meanwhile: each must find the
# running app, through the new start.
wait_for "$react_seconds" grep -q "starting anew" "$work/app.log" || fail "the app did not start anew for the XEmbed tray"
copies=()
i=0
until [ $i -ge 20 ] && icon_count_is 1; do
    i=$((i + 1))
    [ $i -le 400 ] || fail "the new run's icon did not reach the tray while 400 copies were started"
    "$app" >"$work/copy-$i.log" 2>&1 &
    copies+=($!)
    pids+=($!)
    # Paces the starts, and ends at once when the move is done.
    wait_for 0.05 icon_count_is 1
done
wait_for 120 none_running "${copies[@]}" || fail "a copy started during the new start runs on: it did not hand over"
for i in "${!copies[@]}"; do
    wait "${copies[$i]}"
    status=$?
    [ $status -eq 0 ] || fail "copy $((i + 1)) started during the new start ended with $status: $(tail -n 3 "$work/copy-$((i + 1)).log")"
done
running_child "$app_pid" || fail "the app's first process is gone after the new start (a copy took its place)"
wait_for "$start_seconds" icon_count_is 1 || fail "an XEmbed tray after the StatusNotifier bar went did not get the icon"
note "seconds: the StatusNotifier bar gone, an XEmbed tray later, ${#copies[@]} copies started: the icon in the tray after $(since "$start") s"
[ "$(grep -c "starting anew to show the icons there" "$work/app.log")" -eq 1 ] ||
    fail "the app did not say, once, that it starts anew for the XEmbed tray"
running_child "$app_pid" || fail "the app is gone after starting anew"
wait_for "$start_seconds" nonempty main_window || fail "the main window the copies asked for did not show after the new start"
terminate "$app_pid" || fail "the app started anew did not quit cleanly on SIGTERM"
# The socket and lock the new run took over go with it.
leftover=$(ls -A "$XDG_RUNTIME_DIR" | grep vantorix)
[ -z "$leftover" ] || fail "the app started anew left $leftover in its runtime folder"

# --- 8. The new start refused ------------------------------------------------------------------------
export LD_PRELOAD=$refuse_exec
start_app cpu
unset LD_PRELOAD
wait_for 30 icon_count_is 1 || fail "the app put no icon in trayer"
"$stub" watcher host=now >"$work/stub-refused.log" 2>&1 &
pids+=($!)
wait_for 10 grep -q "^host " "$work/stub-refused.log" || fail "the StatusNotifier bar did not come up"
kill "$trayer_pid"
wait "$trayer_pid" 2>/dev/null
wait_for "$react_seconds" grep -q "^Vantorix: could not start anew (Permission denied); running on, with the main window" "$work/app.log" ||
    fail "a refused new start was not told"
running_child "$app_pid" || fail "the app ended when its new start was refused"
wait_for 5 nonempty main_window || fail "a refused new start left no main window"
main=$(main_window)
window_geometry "$main"
x_camera "$camera" "$out/app_new_start_refused.png" "$wx" "$wy" "$ww" "$wh" >/dev/null || fail "no screenshot of the main window"
x_bounded "$x_close" "$main" || fail "could not ask the main window to close"
wait_for "$quit_seconds" process_gone "$app_pid" || fail "closing the main window did not quit the app"
wait "$app_pid"
status=$?
[ $status -eq 0 ] || fail "the app ended with $status"
passed
