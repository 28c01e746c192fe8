#!/usr/bin/env bash
# The app on a real X display: Xvfb, the trayer tray host, xdotool for the mouse and keyboard.
# While short busy processes come and go, a first session double-clicks the tray icon's menu open
# (the second click must choose nothing), opens and closes the popover, hands a second start over,
# then keeps the popover's row menu open across three refreshes and chooses in it, does the same
# with the main window's row menu (its table narrowed by a search to two apps the test keeps, one of
# which it pins) and again with the keyboard alone (Tab, Down, the menu key), and quits on SIGTERM.
# A second session, over a day of lag history that lag-replay writes meanwhile, does it with the lag
# timeline's culprit menu, closes the window with Escape and quits. The app must run on and exit
# cleanly throughout.
# Every wait is for an event, against a deadline long enough for a loaded machine; where the check
# is that nothing happened (a click chose nothing, a key opened no menu), the app's own account in
# its log (VANTORIX_TEST_REFRESH_MS: keys and clicks taken, menus shown and closed with what was
# chosen) says when it is past the point where it would have.
# Usage: real_display_test.sh VANTORIX SCREENSHOT_TOOL OUTPUT_DIR LAG_REPLAY [tray|timeline|both]
#   tray runs the first session only, timeline the second; ctest runs them as two tests.
set -uo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/x_display.sh"
resources="$(dirname "${BASH_SOURCE[0]}")/../../resources"

app=$1 camera=$2 out=$3 replay=$4 part=${5:-both}
case $part in tray | timeline | both) ;; *) echo "FAIL: unknown part $part" >&2; exit 1 ;; esac
mkdir -p "$out"

fail() {
    echo "FAIL: $*" >&2
    dump_logs
    # Where the app's threads stand, when it is still there and a debugger is at hand.
    if [ -n "${app_pid:-}" ] && running_child "$app_pid" && command -v gdb >/dev/null; then
        timeout 30 gdb -p "$app_pid" -batch -ex "thread apply all bt 15" 2>/dev/null | grep -E "^(#|Thread)" >&2
    fi
    exit 1
}
note() { echo "-- $SECONDS s: $*"; }

for tool in Xvfb trayer xdotool xwininfo xprop nice timeout; do
    type -P "$tool" >/dev/null || { echo "FAIL: $tool is missing (scripts/setup.sh installs it)" >&2; exit 1; }
done

start_work_dir
# Each part ends itself, naming what it waited for, within ctest's TIMEOUT of 1,800 (ten minutes and
# more beside a build and other copies of the suite); both parts in one run get twice that.
if [ "$part" = both ]; then set_test_bound 3480; else set_test_bound 1740; fi

# The second session's history: a day with lag events that blame an app, written while the first
# session runs (a running app keeps its history folder to itself).
seeded="$work/seeded"
replay_pid=""
[ "$part" = tray ] || "$replay" --days 1 --interval 20 --data "$seeded/Vantorix" >"$work/replay.log" 2>&1 &
[ "$part" = tray ] || { replay_pid=$!; pids+=($replay_pid); }

# Busy processes under ever new names and PIDs, so the app lists change at every refresh.
start_churn 0.7
# Two apps of the test's own that stay throughout, one busy and one asleep: the main window's table,
# narrowed to them by a search, offers only their rows to the row menus, whatever else the machine
# runs. Their names start with this shell's PID in letters, so that no other process (another run of
# this test among them) has that start; it fits the kernel's 15 characters of a name.
kept="vx$(tr 0-9 a-j <<<"$$")-"
if [ "$part" != timeline ]; then
    ln -sf "$(command -v bash)" "$work/bin/${kept}busy"
    nice -n 10 "$work/bin/${kept}busy" -c 'while :; do :; done' &
    pids+=($!)
    ln -sf "$(command -v sleep)" "$work/bin/${kept}still"
    "$work/bin/${kept}still" infinity &
    pids+=($!)
fi

start_xvfb "$work/xvfb.log" || fail "Xvfb did not start"
note "display $DISPLAY"

xembed_app_environment
# A refresh every second besides the usual ones, each new report the windows get noted in the log.
export VANTORIX_TEST_REFRESH_MS=1000

start_trayer "$work/trayer.log" --transparent false --tint 0x303030 || fail "trayer did not start"

# Starts the app with its output into $1 and waits for its tray icon at ($ix, $iy), $iw x $ih.
start_app() {
    log=$1
    "$app" >"$log" 2>&1 &
    app_pid=$!
    pids+=($app_pid)
    wait_for 60 nonempty tray_icon || fail "no tray icon appeared in the tray within 60 s"
    window_geometry "$(tray_icon)"
    ix=$wx iy=$wy iw=$ww ih=$wh
    note "tray icon at $ix,$iy size ${iw}x$ih"
}

# SIGTERM to the app; it must be gone within quit_seconds (x_display.sh) with status 0 ($1 names it).
terminate_app() {
    terminate "$app_pid"
    local status=$?
    [ $status -ne 124 ] || fail "$1 did not exit within $quit_seconds s of SIGTERM"
    [ $status -eq 0 ] || fail "$1 exited with $status after SIGTERM"
}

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
timeline_window() { visible_window 0 900; }

window_height() { xwininfo -id "$1" 2>/dev/null | awk '/Height:/ {print $2}'; }
# A row's menu of the process table (at most three items), not a text field's longer one.
row_menu() {
    local w
    w=$(menu_window)
    [ -n "$w" ] && [ "$(window_height "$w")" -le 130 ]
}
# The app's account of itself, counted in its log.
count() { count_lines "$1" "$log"; }
reports() { count "^Vantorix: report .* shown$"; }
taken() { count "^Vantorix: \(key\|button\) .* taken$"; }
menus_shown() { count "^Vantorix: menu shown$"; }
menus_closed() { count "^Vantorix: menu closed, "; }
last_closing() { last_line "^Vantorix: menu closed, " "$log"; }
# Whether the count the function $1 gives is above $2.
above() { [ "$("$1")" -gt "$2" ]; }
reports_at_least() { [ "$(reports)" -ge "$1" ]; }
# Whether window $1 shows its drawing yet: ink that stands out from its edges.
painted() {
    window_geometry "$1"
    x_camera "$camera" "$work/painted.png" "$wx" "$wy" "$ww" "$wh" | awk '{ exit !($5 > 0) }'
}
# A window's first drawing: a sanitized app's large window takes seconds of it, many beside a build.
draw_seconds=60
# Takes a screenshot into $1 once window $2 is drawn.
screenshot() {
    wait_for "$draw_seconds" painted "$2" || fail "window $2 was never drawn for $(basename "$1") within $draw_seconds s"
    x_camera "$camera" "$1" || fail "screenshot $(basename "$1") failed"
}
# Sends the keys $2… (or, with $1 "click", right-clicks at $2,$3) and waits until the app has taken
# each; then says whether they opened a menu of the app, and waits for it on the screen.
opens_menu() {
    local before shown
    before=$(taken) shown=$(menus_shown)
    if [ "$1" = click ]; then
        xdotool mousemove "$2" "$3" click 3
        wait_for 30 above taken "$before" || fail "the app took no click at $2,$3"
    else
        shift
        xdotool key "$@"
        wait_for 30 above taken $((before + $# - 1)) || fail "the app did not take the keys $*"
    fi
    above menus_shown "$shown" || return 1
    wait_for 15 nonempty menu_window || fail "the app showed a menu that did not come on screen"
}
# Closes the open menu with Escape, choosing nothing ($1 names it).
close_menu() {
    local closed
    closed=$(menus_closed)
    xdotool key Escape
    wait_for 15 above menus_closed "$closed" || fail "Escape did not close the $1"
    wait_for 15 empty menu_window || fail "the $1 stayed on screen after it closed"
}
# Right clicks at x=$1 from y=$2 in steps of $3 until a menu opens, at most $4 of them.
open_menu_by_clicks() {
    local x=$1 y=$2 step=$3 tries=$4 i
    for i in $(seq 1 "$tries"); do
        opens_menu click "$x" "$y" && return 0
        y=$((y + step))
    done
    return 1
}
# Sends the keys $1… and waits until the app has taken each.
keys_taken() {
    local before
    before=$(taken)
    xdotool key "$@"
    wait_for 30 above taken $((before + $# - 1)) || fail "the app did not take the keys $*"
}
# Tab and the menu key, at most $1 times, until the focus is where the menu key opens a menu that
# passes the check $2; other menus are closed on the way.
# What each try met is kept in tab_tries, for a failure to tell; the try that reached it in tab_reached.
tab_to_menu() {
    local tries=$1 check=$2 attempt w
    tab_tries="X focus on $(xdotool getwindowfocus 2>/dev/null || echo '?'), the main window is ${main:-?}:"
    for attempt in $(seq 1 "$tries"); do
        if ! opens_menu keys Tab Menu; then
            tab_tries+=" no menu;"
            continue
        fi
        w=$(menu_window)
        tab_tries+=" menu ${w:-gone} $([ -n "$w" ] && window_height "$w") px tall;"
        "$check" && { tab_reached=$attempt; return 0; }
        close_menu "menu Tab reached"
    done
    return 1
}
not_row_menu() { ! row_menu; }
# The pinned apps in the app's settings file, one a line.
pinned_apps() {
    sed -n 's/^ZQVantorix_PinnedApps=//p' "$XDG_CONFIG_HOME/ostrawen/Vantorix.ini" 2>/dev/null | sed 's/, */\n/g'
}
pinned_one_kept() { pinned_apps | grep -qx "$kept\(busy\|still\)"; }
# With a menu open ($1 names it): three new reports reach the windows, the menu stays open, then
# the keys $2… choose in it, and the app runs on.
hold_and_choose() {
    local what=$1; shift
    local target=$(( $(reports) + 3 )) closed
    closed=$(menus_closed)
    wait_for 60 reports_at_least "$target" || fail "the app did not refresh three times under the $what"
    [ "$(menus_closed)" -eq "$closed" ] && nonempty menu_window || fail "the $what closed during the refreshes"
    running_child "$app_pid" || fail "the app died under the $what"
    xdotool key "$@"
    wait_for 30 above menus_closed "$closed" || fail "the keys $* did not close the $what"
    last_closing | grep -q ", chose " || fail "the keys $* chose nothing in the $what: $(last_closing)"
    wait_for 15 empty menu_window || fail "the $what stayed on screen after it closed"
    # The item's command has run by now.
    running_child "$app_pid" || fail "the app died after choosing in the $what"
    note "$what: held across three refreshes, $(last_closing | sed 's/^Vantorix: menu closed, //') with $*"
}

if [ "$part" != timeline ]; then
    start_app "$work/app.log"

    # A double right click on the icon at the screen's right edge: the first opens the tray's menu
    # clear of the pointer, so the second, where the pointer still is, chooses nothing (the first
    # item would open the main window).
    opens_menu click $((ix + iw / 2)) $((iy + ih / 2)) || fail "a right click on the tray icon opened no menu"
    screenshot "$out/app_display_tray_menu.png" "$(menu_window)"
    # The second click lands beside the menu: it closes the menu, and the app says what it chose.
    # (Its release may reach no window: the menu that held the pointer is gone by then.)
    closed=$(menus_closed)
    xdotool click 3
    wait_for 30 above menus_closed "$closed" || fail "the second click of a double right click left the tray's menu open"
    last_closing | grep -q ", nothing chosen$" ||
        fail "the second click of a double right click on the tray icon chose in its menu: $(last_closing)"
    empty visible_window 900 || fail "the second click of a double right click opened the main window"
    # The click may also reach the icon beside the menu, which opens the menu anew.
    [ "$(menus_shown)" -gt "$(menus_closed)" ] && close_menu "tray's menu reopened by the second click"
    wait_for 15 empty menu_window || fail "the tray's menu did not close"
    note "double right click on the tray icon chose nothing"

    popover=""
    for attempt in 1 2 3; do
        xdotool mousemove $((ix + iw / 2)) $((iy + ih / 2)) click 1
        if wait_for 15 nonempty visible_window 0 340; then popover=$(visible_window 0 340); break; fi
        note "no popover after click $attempt"
    done
    [ -n "$popover" ] || fail "clicking the tray icon did not open the popover"
    note "popover $popover"
    screenshot "$out/app_display_popover.png" "$popover"

    xdotool key Escape
    wait_for 15 empty visible_window 0 340 || fail "Escape did not close the popover"
    empty visible_window 900 || fail "the main window showed before anything woke it"

    # A second start hands over and exits; the first wakes its main window. The copy gives up on its
    # own after 120 s; the timeout only backs that.
    timeout "$(seconds_left_of 150)" "$app" >"$work/second.log" 2>&1
    status=$?
    [ $status -eq 0 ] || fail "the second start exited with $status instead of handing over"
    grep -q "collectProcesses\|has no system tray" "$work/second.log" && fail "the second start began sampling"
    wait_for 30 nonempty visible_window 900 || fail "the second start did not wake the main window"
    main=$(visible_window 900)
    note "main window $main"
    screenshot "$out/app_display_main_window.png" "$main"
    running_child "$app_pid" || fail "the first instance is gone"

    # The popover's row menu, chosen only now: which app its row is depends on what is busy on the
    # machine (the popover has no search to narrow its top five to the test's apps), and bringing
    # forward the app itself (or a row its process belongs to) wakes its main window by design. With
    # that window up already, no row's choice changes what comes next.
    xdotool mousemove $((ix + iw / 2)) $((iy + ih / 2)) click 1
    wait_for 30 nonempty visible_window 0 340 || fail "clicking the tray icon did not open the popover again"
    popover=$(visible_window 0 340)
    wait_for "$draw_seconds" painted "$popover" || fail "the popover was never drawn within $draw_seconds s"
    # The list's last rows sit above the footer.
    window_geometry "$popover"
    open_menu_by_clicks $((wx + 80)) $((wy + wh - 56)) -24 5 || fail "no row menu opened in the popover"
    screenshot "$out/app_display_popover_row_menu.png" "$(menu_window)"
    hold_and_choose "popover row menu" Down Return  # bring the app forward
    # The app's own main window coming forward may have taken the popover away already.
    empty visible_window 0 340 || xdotool key Escape
    wait_for 15 empty visible_window 0 340 || fail "the popover did not close after its row menu"
    nonempty visible_window 900 || fail "the main window went away after the popover's row menu"
    main=$(visible_window 900)

    # The table narrowed to the test's two apps: Tab reaches the search field (where the menu key
    # opens the field's own menu, longer than a row's), and the search is typed there.
    xdotool windowfocus --sync "$main" 2>/dev/null || true
    tab_to_menu 24 not_row_menu || fail "Tab and the menu key never reached the main window's search field ($tab_tries)"
    close_menu "search field's menu"
    keys_taken $(grep -o . <<<"$kept" | sed 's/^-$/minus/')
    note "table narrowed to \"$kept\" (the search field's menu at Tab $tab_reached)"

    # The main window's row menu by a right click: the two rows left sit at the table's top, reached
    # from below (the empty table there opens nothing).
    window_geometry "$main"
    open_menu_by_clicks $((wx + 200)) $((wy + wh - 50)) -26 10 || fail "no row menu opened in the main window"
    row_menu || fail "the right clicks in the main window's table opened a menu that is not a row's"
    hold_and_choose "main window row menu" Down Down Return  # pin the app
    pin_item=$(sed -n 's/^"关注此应用" = "\(.*\)";$/\1/p' "$resources"/*.lproj/Localizable.strings | paste -sd'|')
    last_closing | grep -Eq ", chose \"(关注此应用|$pin_item)\"$" || fail "the main window's row menu did not pin: $(last_closing)"
    wait_for 15 pinned_one_kept ||
        fail "the row pinned is not one of the test's apps; pinned: $(pinned_apps | paste -sd' ')"
    [ "$(pinned_apps | wc -l)" -eq 1 ] || fail "more than the test's app was pinned: $(pinned_apps | paste -sd' ')"
    note "pinned $(pinned_apps)"

    # The table from the keyboard alone: Tab reaches the list at one of the two rows (the menu key
    # there opens a row's short menu), Down moves on (or stays on the last row), whose menu, held
    # across refreshes, chooses its first item.
    tab_to_menu 16 row_menu || fail "Tab and the menu key reached no row of the main window's table ($tab_tries)"
    close_menu "row menu"
    opens_menu keys Down Menu && row_menu || fail "Down and the menu key opened no row menu"
    screenshot "$out/app_display_table_keyboard_menu.png" "$(menu_window)"
    hold_and_choose "main window keyboard row menu" Return  # its first item

    # A start with --show-window hands over too; the main window stays in front.
    timeout "$(seconds_left_of 150)" "$app" --show-window >"$work/third.log" 2>&1 || fail "a start with --show-window did not hand over"
    nonempty visible_window 900 || fail "the main window went away after --show-window"

    # SIGTERM takes the quit path: the history is saved (bounded wait) and the app exits cleanly.
    history="$XDG_DATA_HOME/Vantorix/lag_timeline.history"
    terminate_app "the app"
    grep -q "saving the lag history" "$work/app.log" || fail "SIGTERM did not take the quit path"
    quit_line_tells_the_history "$work/app.log" "$history" || fail "the last line does not say what was saved on SIGTERM"
    # Whatever is there must no longer be locked.
    if [ -d "$history" ] && find "$history" -name '*.lock' | grep -q .; then fail "the history is still locked after quitting"; fi
fi

if [ "$part" != tray ]; then
    # The second session, over the written history. The timeline window shows each report it is
    # given while the main window is on screen too.
    wait_for 560 process_gone "$replay_pid" || fail "lag-replay did not end"
    wait "$replay_pid" || fail "lag-replay could not write the history"
    grep -q "app)" "$work/replay.log" || fail "the generated history blames no app"
    export XDG_DATA_HOME="$seeded" XDG_CONFIG_HOME="$work/config2"
    mkdir -p "$XDG_CONFIG_HOME"
    start_app "$work/timeline.log"
    timeout "$(seconds_left_of 150)" "$app" --show-window >"$work/fourth.log" 2>&1 || fail "--show-window did not hand over in the second session"
    wait_for 30 nonempty visible_window 900 || fail "the main window did not show in the second session"

    # As a user would: the tray's menu (right click), its fourth command, "lag timeline".
    opens_menu click $((ix + iw / 2)) $((iy + ih / 2)) || fail "the tray's menu did not open"
    xdotool key Down Down Down Down Return
    wait_for 30 nonempty timeline_window || fail "the tray's menu did not open the timeline window"

    # The culprit menu from the keyboard: Shift+Tab goes back to the last culprit row of an app (its
    # last button), the menu key opens the row's menu; once the history's answer is there.
    timeline_loaded() { last_line "^Vantorix: timeline shows " "$log" | grep -q "shows [1-9][0-9]* events$"; }
    wait_for 60 timeline_loaded || fail "the timeline window got none of the history's events"
    culprit_menu=""
    for attempt in $(seq 1 15); do
        if opens_menu keys shift+Tab Menu; then culprit_menu=1; break; fi
    done
    [ -n "$culprit_menu" ] || fail "Shift+Tab and the menu key opened no culprit menu in the timeline window"
    screenshot "$out/app_display_culprit_menu.png" "$(menu_window)"
    hold_and_choose "timeline culprit menu" Return  # its first item: bring the app forward
    # The app chosen may be this one, whose main window then comes forward: back to the timeline.
    xdotool windowfocus --sync "$(timeline_window)" key Escape
    wait_for 15 empty timeline_window || fail "Escape did not close the timeline window"

    terminate_app "the second session"
fi
passed
