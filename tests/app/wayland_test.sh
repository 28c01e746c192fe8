#!/usr/bin/env bash
# The app under Wayland: a headless weston, Qt's wayland platform, and a private session bus on
# which a desktop stub plays the StatusNotifier tray and the file chooser and settings portals.
# First without a tray: the main window shows, a second start hands over, SIGTERM quits cleanly.
# Then with the tray, whose watcher (the panel) comes 2 s after the app and whose host (the bar)
# registers 300 ms after the watcher, as at a login: no window at start, the icon is read within 3 s
# of the host's registration (unless a loaded machine let the grace end first); the menu is whole
# when the tray first reads it, before it is ever shown; the picture follows the desktop's colour
# scheme (light on a dark scheme, dark on a light one, a halo where the desktop has no preference,
# which still stands out once the panel scales the largest picture down to its bar); the panel goes
# (the main window stands in at once) and comes back, its icon read again; a click on the icon opens
# the popover as a window of its own; the icon's menu toggles a metric 200 times, changes the style,
# opens the timeline window, exports a report through the portal and switches the language, after
# which the tray reads the menu in the new language, with the same items (ids) throughout and no
# layout change left unread; a second start wakes the main window; SIGTERM quits cleanly.
# Last, through XWayland (Qt's xcb platform in the Wayland session), which is handled as Wayland: a
# watcher whose bar is not up (no host) is no tray, so the main window stands in once the app has
# waited; the watcher restarts and its host registers 2 s later: the icon is read within 3 s of it,
# its menu whole at once, its picture following the portal's scheme; closing the main window now
# hides it; the popover is a window the compositor manages (not an X popup placed at a stale
# pointer), closed by a second click; an export from the icon's menu comes as a notification beside
# a notification daemon (the main window staying down) and brings up the main window where there is
# none; the panel goes, the main window stands in again, and closing it then quits the app (nothing
# would be left to reach it by).
# Every line of the stub is read whole: it writes each at once, with everything it tells.
# Usage: wayland_test.sh VANTORIX DESKTOP_STUB X_CLOSE_TOOL OUTPUT_DIR
# Exits 77 (skipped) only where weston's headless backend is not installed.
set -uo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/x_display.sh"

app=$1 stub=$2 x_close=$3 out=$4
mkdir -p "$out"

start_work_dir
# Ends itself, naming what it waited for, within ctest's TIMEOUT of 1,800 (ten minutes and more beside
# a build and other copies of the suite).
set_test_bound 1740
fail() { echo "FAIL: $*" >&2; dump_logs; exit 1; }
note() { echo "-- $*"; }

need_tools weston weston-debug weston-screenshooter dbus-daemon Xwayland xdotool xwininfo

export XDG_RUNTIME_DIR="$work/runtime"
mkdir -m 700 "$XDG_RUNTIME_DIR"
socket=wayland-vantorix
# XWayland's socket folder, which a desktop's /tmp has from its X server: weston 10 crashes where it
# cannot bind there, as in a private /tmp no X test has used yet.
[ -d /tmp/.X11-unix ] || mkdir -m 1777 /tmp/.X11-unix
# --debug lets the screenshooter and weston-debug in.
start_weston "$socket" "$work/weston.log" --debug --xwayland

unset DISPLAY QT_QPA_PLATFORMTHEME VANTORIX_SHOW_WINDOW LC_ALL LANGUAGE
export WAYLAND_DISPLAY=$socket QT_QPA_PLATFORM=wayland LANG=zh_CN.UTF-8
export XDG_DATA_HOME="$work/data" XDG_CONFIG_HOME="$work/config"
mkdir -p "$XDG_DATA_HOME" "$XDG_CONFIG_HOME"
# Leaks are checked, less the seven proxies Qt's Wayland client never frees
# (wayland/qt_wayland_leaks.supp says which and why). They are told by the Qt function that made
# them, which only the slow unwinder reaches (libwayland-client keeps no frame pointers): eight
# frames of it, enough for that and cheaper than the full depth.
export ASAN_OPTIONS="${ASAN_OPTIONS:-}${ASAN_OPTIONS:+:}fast_unwind_on_malloc=0:malloc_context_size=8"
qt_leaks=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/wayland/qt_wayland_leaks.supp
export LSAN_OPTIONS="${LSAN_OPTIONS:-}${LSAN_OPTIONS:+:}print_suppressions=0:suppressions=$qt_leaks"
# No GPU here: Qt would load Mesa's software EGL only to draw with shared memory after all, and on
# some processors the LLVM that Mesa loads leaves an allocation behind that LeakSanitizer cannot
# name or suppress (Mesa has unloaded it by the check). With no EGL vendor to find, Qt says "EGL not
# available" and draws as it would anyway.
export __EGL_VENDOR_LIBRARY_DIRS="$work/no-egl-vendors"

# The compositor's scene graph; a read that failed or ran out has not looked, and fails the next check.
scene_graph() { bounded_look 5 "" weston-debug scene-graph 2>/dev/null; }
# The app's mapped windows as the compositor has them: "WIDTH HEIGHT X Y TITLE", one a line.
windows() {
    scene_graph | awk '
        /role xdg_toplevel, .* of vantorix,/ {
            title = $0; sub(/.*top-level window \047/, "", title); sub(/\047 of vantorix,.*/, "", title); want = 1; next }
        want && /position:/ {
            gsub(/[(),]/, " "); print $5 - $2, $6 - $3, $2, $3, title; want = 0 }'
}
# Whether a mapped window of the app has the title $1.
titled() { windows | awk -v title="$1" '{ $1 = $2 = $3 = $4 = ""; sub(/^ +/, "") } $0 == title { found = 1 } END { exit !found }'; }
# A mapped window of the app whose width is at least $1 (and at most $2).
window_wider() { windows | awk -v min="$1" -v max="${2:-100000}" '$1 >= min && $1 <= max' | head -n 1; }
# The compositor's whole output as $out/$1.
screenshot() {
    local shots="$work/shots"
    mkdir -p "$shots" && rm -f "$shots"/*.png
    (cd "$shots" && timeout 10 weston-screenshooter >/dev/null 2>&1) || fail "the compositor took no screenshot"
    mv "$shots"/*.png "$out/$1" || fail "no screenshot file"
}
# Sends SIGTERM and expects a clean quit that saved the history (or said there was nothing yet).
quit_cleanly() {
    terminate "$1"
    local status=$?
    [ $status -ne 124 ] || fail "the app did not exit within $quit_seconds s of SIGTERM"
    [ $status -eq 0 ] || fail "the app exited with $status after SIGTERM"
    quit_line_tells_the_history "$2" "$XDG_DATA_HOME/Vantorix/lag_timeline.history" ||
        fail "SIGTERM did not save the history, or said so wrongly"
}

# The stub's lines of a kind ($1), whole: each with at least $2 fields.
stub_lines() { awk -v kind="$1" -v fields="$2" '$1 == kind && NF >= fields' "$work/stub.log"; }
count_stub() { stub_lines "$1" "$2" | wc -l; }
# The last picture the tray read: "SEQ CS INK LIGHT DARK".
last_icon() { stub_lines icon 6 | tail -n 1 | cut -d' ' -f2-; }
icon_ink() { last_icon | cut -d' ' -f3; }
ink_is() { [ "$(icon_ink)" = "$1" ]; }
# Seconds (two decimals) between two moments in centiseconds.
seconds_between() { local cs=$(($2 - $1)); printf '%d.%02d' $((cs / 100)) $((cs % 100)); }
# The most the icon may take after its host registered. The app makes it as the host's signal comes,
# a few tenths of a second at rest, over a second on two CPUs beside a build; an icon that waited for
# a poll, or for the 6 s grace to end (3.7 s after the first host here), takes longer.
icon_bound_cs=300
# Waits up to $1 s for the app's icon to be taken after the host registered last (the watcher lists
# it: what the app itself can know), and as long again for the tray to read its picture;
# `host_to_icon` holds the centiseconds from the host's registration to the icon's taking. The picture
# is not timed: reading it is the stub's work, which a loaded machine slows. An item a restarted
# watcher got before its host (Qt registers again as the watcher comes) is taken with the host.
icon_after_host() {
    local seconds=$1
    after_host() {
        awk -v kind="$1" -v fields="$2" -v at="$3" -v early="$4" '
             $1 == "ready" { pending = "" }
             $1 == "host" && NF >= 2 { host = $2; seen = (early && pending != "") ? $2 : ""; pending = "" }
             $1 == kind && NF >= fields { if (host != "" && seen == "") seen = $at; else pending = $at }
             END { if (host == "" || seen == "") exit 1; print seen - host }' "$work/stub.log"
    }
    wait_for "$seconds" after_host item 3 2 1 >/dev/null || return 1
    host_to_icon=$(after_host item 3 2 1)
    wait_for "$seconds" after_host icon 6 3 0 >/dev/null || return 1
}
# The main window of the copy running under XWayland: its X window, visible and at least 900 wide.
x_main_window() {
    local w width
    for w in $(DISPLAY=$xdisplay xdotool search --onlyvisible --class vantorix 2>/dev/null); do
        width=$(DISPLAY=$xdisplay xwininfo -id "$w" 2>/dev/null | awk '/Width:/ {print $2}')
        [ -n "$width" ] && [ "$width" -ge 900 ] && { echo "$w"; return; }
    done
}

# --- Without a tray ------------------------------------------------------------------------------
export DBUS_SESSION_BUS_ADDRESS="unix:path=$work/no-session-bus"
"$app" >"$work/app-notray.log" 2>&1 &
app_pid=$!
pids+=($app_pid)
# A sanitized start takes seconds, a minute and more on a machine that is busy throughout.
wait_for 120 nonempty window_wider 900 || fail "without a tray, no main window showed within 120 s"
grep -q "has no system tray" "$work/app-notray.log" || fail "the app did not say why it shows the main window"
note "main window: $(window_wider 900)"
screenshot app_wayland_main_window.png
# A second start hands over, or says within its own 120 s that the first did not answer; the timeout
# only backs that: starting a sanitized copy takes seconds, more beside a build.
timeout "$(seconds_left_of 150)" "$app" >"$work/second-notray.log" 2>&1 || fail "a second start did not hand over to the first (status $?)"
quit_cleanly "$app_pid" "$work/app-notray.log"
wait_for 5 empty windows || fail "a window stayed after the app quit"

# --- With a StatusNotifier tray and the file chooser portal --------------------------------------
# A history folder of its own: the quit line then speaks of this run's saves only.
export XDG_DATA_HOME="$work/data-tray"
mkdir -p "$XDG_DATA_HOME"
start_session_bus "$work/dbus.log" || fail "the session bus did not start"
mkdir -p "$work/saved"
# The portals now, the panel with its watcher only later.
# The stub is a sanitized Qt program: seconds to start, a minute under thousands of waking processes.
"$stub" portal "$work/saved" dark >>"$work/stub.log" 2>&1 &
pids+=($!)
wait_for 60 grep -q "^ready" "$work/stub.log" || fail "the desktop stub did not start within 60 s"

# The app's 6 s grace counts from its own start, which is no earlier than this: a loaded machine may
# spend seconds of it before the app says it waits.
now_cs
launched=$now_cs
# Qt asks the portal for its file dialogs.
VANTORIX_TEST_REFRESH_MS=3000 QT_QPA_PLATFORMTHEME=xdgdesktopportal "$app" >"$work/app.log" 2>&1 &
app_pid=$!
pids+=($app_pid)
wait_for 60 grep -q "^Vantorix: waiting for a tray" "$work/app.log" || fail "the app did not start waiting for a tray"
now_cs
waiting_since=$now_cs
# The panel of a login that starts after the app: 2 s after the app began to wait. Its bar registers
# as the host 300 ms after the watcher took its name.
wait_for 10 passed_since "$waiting_since" 200
"$stub" watcher host=300 "$work/picture" >>"$work/stub.log" 2>&1 &
watcher_pid=$!
pids+=($watcher_pid)
wait_for 60 nonempty stub_lines host 2 || fail "the stub's host did not register within 60 s of its start"
icon_after_host 60 || fail "the tray read no icon within 60 s of its host's registration"
note "seconds: watcher 2 s late, its host 0.3 s after it: the icon taken $(seconds_between 0 "$host_to_icon") s after the host registered"
# Where the grace ended before the app heard of the host (a loaded machine slowed the stub's start
# or the app), it built the main window first, as it must, and the icon's time says nothing of how
# it heard; at rest the host comes seconds before the grace's end and the bound holds.
if grep -q "has no system tray; showing the main window instead" "$work/app.log"; then
    note "the grace ended before the app heard of the host: its icon came after the main window, not timed"
else
    [ "$host_to_icon" -le "$icon_bound_cs" ] || fail "the icon came $(seconds_between 0 "$host_to_icon") s after the host registered, not within $((icon_bound_cs / 100)) s"
fi
# An icon a loaded machine registered within about 1.5 s of the grace's end may meet it before the
# app hears the icon is taken, and the window then rightly stands in.
item_at=$(stub_lines item 3 | head -n 1 | cut -d' ' -f2)
if [ "$item_at" -le $((launched + 450)) ]; then
    grep -q "showing the main window instead" "$work/app.log" &&
        fail "the app gave up on a tray whose icon registered $(seconds_between "$launched" "$item_at") s after its start"
    empty windows || fail "a window showed at start although there is a tray: $(windows)"
else
    note "the icon registered $(seconds_between "$launched" "$item_at") s after the app's start ($(seconds_between "$waiting_since" "$item_at") s after it began to wait): too near the grace's end to ask that no window show"
fi

# The tray read the menu as the icon registered, before any showing: it must be whole already.
wait_for 10 nonempty stub_lines layout 5 || fail "the tray could not read the icon's menu"
first_layout=$(stub_lines layout 5 | head -n 1)
note "first menu read: $first_layout"
grep -q "^layout [0-9]* [1-9][0-9]* .*卡顿时间线" <<<"$first_layout" || fail "the menu was not whole when the tray first read it: $first_layout"

# The portal is asked without waiting for it: until it answers the picture wears its halo, which
# reads on any bar; then it follows the dark scheme.
first_icon=$(stub_lines icon 6 | head -n 1 | cut -d' ' -f4)
[ "$first_icon" = light ] || [ "$first_icon" = both ] ||
    fail "on a dark desktop the first picture the tray read was neither light nor haloed: $first_icon"
wait_for 10 ink_is light || fail "on a dark desktop the picture is $(icon_ink), not light"
# The picture of the line read, whichever came after it.
save_picture() { cp "$work/picture-$(last_icon | cut -d' ' -f1).png" "$out/$1"; }
save_picture app_wayland_tray_dark.png
for change in "light dark" "none both" "dark light"; do
    read -r scheme ink <<<"$change"
    "$stub" scheme "$scheme" || fail "the portal could not announce the $scheme scheme"
    wait_for 10 ink_is "$ink" || fail "on the $scheme scheme the picture is $(icon_ink), not $ink"
    # One line holds the ink and how the picture stands out: read together.
    read -r _ _ _ on_light on_dark <<<"$(last_icon)"
    [ "$scheme" = dark ] || save_picture "app_wayland_tray_$scheme.png"
    note "colour scheme $scheme: picture $ink"
    if [ "$scheme" = none ]; then
        # The halo, scaled down from the largest picture as waybar does, still stands out on both bars.
        note "without a preference, pixels standing out of a 22 px bar: $on_light light, $on_dark dark"
        [ "${on_light:-0}" -ge 60 ] && [ "${on_dark:-0}" -ge 60 ] ||
            fail "the halo picture, scaled to the bar, hardly stands out: $on_light on a light bar, $on_dark on a dark one"
    fi
done

# The panel goes: nothing would be left of the app on screen, so the main window stands in at once.
# It comes back, its bar at once: the icon registers with the new watcher and is read again.
items=$(count_stub item 3)
kill "$watcher_pid"
wait "$watcher_pid" 2>/dev/null
wait_for 10 nonempty window_wider 900 || fail "the panel went and the main window did not stand in"
# Waited for: a window that stood in since the grace ended is on screen before the app hears of the
# loss.
wait_for 30 grep -q "system tray went away; showing the main window" "$work/app.log" ||
    fail "the app did not say why the main window showed"
"$stub" watcher host=now "$work/picture" >>"$work/stub.log" 2>&1 &
watcher_pid=$!
pids+=($watcher_pid)
new_item() { [ "$(count_stub item 3)" -gt "$items" ]; }
wait_for 60 new_item || fail "the icon did not register again within 60 s of the panel's restart"
icon_after_host 60 || fail "the restarted panel read no icon"
wait_for 6 ink_is light || fail "after the panel's restart the picture is $(icon_ink), not light"
note "seconds: watcher restarted, its host at once: the icon taken $(seconds_between 0 "$host_to_icon") s after the host registered"
[ "$host_to_icon" -le "$icon_bound_cs" ] || fail "the icon came $(seconds_between 0 "$host_to_icon") s after the host registered, not within $((icon_bound_cs / 100)) s"

"$stub" activate || fail "clicking the icon failed"
wait_for 10 nonempty window_wider 300 400 || fail "clicking the icon opened no popover window"
popover=$(window_wider 300 400)
note "popover: $popover"
[ "$(cut -d' ' -f1 <<<"$popover")" -eq 340 ] || fail "the popover is not 340 wide: $popover"
sleep 0.5
screenshot app_wayland_popover.png
"$stub" activate || fail "clicking the icon again failed"
wait_for 5 empty window_wider 300 400 || fail "a second click on the icon did not close the popover"

# A panel's clicks on a metric: each time it reads the layout and picks the item by its id.
"$stub" toggle "内存使用率" 200 >"$work/toggle.log" 2>&1 || fail "toggling through the menu failed: $(cat "$work/toggle.log")"
note "$(cat "$work/toggle.log")"
"$stub" menu "极简" || fail "the tray menu has no minimal style"
"$stub" menu "堆叠" || fail "the tray menu has no stacked style"

"$stub" menu "卡顿时间线" || fail "the tray menu has no timeline item"
wait_for 10 titled "卡顿时间线" || fail "the timeline window did not open: $(windows)"
sleep 0.5
screenshot app_wayland_timeline.png

"$stub" menu "导出报告" || fail "the tray menu has no export item"
wait_for 20 grep -q "^save " "$work/stub.log" || fail "the export asked the portal for no file"
saved=$(sed -n 's/^save //p' "$work/stub.log" | head -n 1)
wait_for 20 test -s "$saved" || fail "the export wrote no report to $saved"
head -c 15 "$saved" | grep -q "<!DOCTYPE html>" || fail "the exported file is not the report"
note "exported $(basename "$saved")"

# A language change fills the menu anew: the tray, told its layout changed, reads it in English.
layouts=$(count_stub layout 5)
"$stub" menu "English" || fail "the tray menu offers no English"
english_layout() { stub_lines layout 5 | tail -n +$((layouts + 1)) | grep -qi "timeline"; }
wait_for 10 english_layout || fail "after the language change the tray read no menu in English: $(stub_lines layout 5 | tail -n 1)"
"$stub" menu "timeline" || fail "the English menu has no timeline item"
note "menu after the language change: $(stub_lines layout 5 | tail -n 1 | cut -c1-120)"
# Through toggles, styles and languages the menu kept its items: one list of ids in every read.
[ "$(stub_lines layout 5 | cut -d' ' -f4 | sort -u | wc -l)" -eq 1 ] ||
    fail "the menu's items were made anew: $(stub_lines layout 5 | cut -d' ' -f4 | sort -u | head -n 3 | cut -c1-80)"
# Every layout change announced is read at that revision or later (the read follows the change).
all_revisions_read() {
    awk '$1 == "layout" && NF >= 5 { read = $2 + 0; if (read > seen) seen = read }
         $1 == "updated" && NF >= 2 { want = $2 + 0; if (want > owed) owed = want }
         END { exit !(owed <= seen) }' "$work/stub.log"
}
wait_for 10 all_revisions_read ||
    fail "the menu announced a layout revision its layout never gave: $(stub_lines updated 2 | tail -n 1)"

timeout "$(seconds_left_of 150)" "$app" >"$work/second.log" 2>&1 || fail "a second start did not hand over to the first (status $?)"
grep -q "has no system tray" "$work/second.log" && fail "the second start began a copy of its own"
wait_for 10 nonempty window_wider 900 || fail "the second start did not wake the main window"
quit_cleanly "$app_pid" "$work/app.log"
wait_for 5 empty windows || fail "a window stayed after the app quit"

# --- Through XWayland ----------------------------------------------------------------------------
xdisplay=$(sed -n 's/.*xserver listening on display \(:[0-9]*\).*/\1/p' "$work/weston.log" | head -n 1)
[ -n "$xdisplay" ] || fail "weston offers no XWayland display"
# The app's X top-level windows as the compositor maps them: "WIDTH HEIGHT X Y" (frame included).
# Only this copy of the app is running now.
x_windows() {
    scene_graph | awk '
        /role \(null\).*top-level window \047Vantorix\047/ { want = 1; next }
        want && /position:/ { gsub(/[(),]/, " "); print $5 - $2, $6 - $3, $2, $3; want = 0 }'
}
x_popover() { x_windows | awk '$1 >= 340 && $1 < 600' | head -n 1; }
# A panel whose bar is not up yet: a watcher without a host.
kill "$watcher_pid"
wait "$watcher_pid" 2>/dev/null
"$stub" watcher host=never "$work/picture" >>"$work/stub.log" 2>&1 &
watcher_pid=$!
pids+=($watcher_pid)
export XDG_DATA_HOME="$work/data-xwayland"
mkdir -p "$XDG_DATA_HOME"
DISPLAY=$xdisplay QT_QPA_PLATFORM=xcb QT_QPA_PLATFORMTHEME=xdgdesktopportal VANTORIX_TEST_REFRESH_MS=3000 "$app" \
    >"$work/app-xwayland.log" 2>&1 &
app_pid=$!
pids+=($app_pid)
wait_for 60 grep -q "^Vantorix: waiting for a tray" "$work/app-xwayland.log" || fail "through XWayland the app did not start waiting for a tray"
# A watcher alone shows nothing: once the app has waited, the main window stands in.
wait_for 30 nonempty x_main_window || fail "through XWayland, beside a watcher without a host, the main window never showed"
grep -q "has no system tray; showing the main window" "$work/app-xwayland.log" ||
    fail "through XWayland the app did not say why the main window showed"
# The panel restarts, its bar up 2 s after the watcher: the icon comes within a second of the host.
items=$(count_stub item 3)
icons=$(count_stub icon 6)
layouts=$(count_stub layout 5)
hosts=$(count_stub host 2)
kill "$watcher_pid"
wait "$watcher_pid" 2>/dev/null
"$stub" watcher host=2000 "$work/picture" >>"$work/stub.log" 2>&1 &
watcher_pid=$!
pids+=($watcher_pid)
host_again() { [ "$(count_stub host 2)" -gt "$hosts" ]; }
wait_for 60 host_again || fail "the restarted watcher's host did not register within 60 s of its start"
icon_after_host 60 || fail "through XWayland the app put no icon in the tray within 60 s of the host"
note "seconds: XWayland, a watcher restarted with its host 2 s after it: the icon taken $(seconds_between 0 "$host_to_icon") s after the host registered"
[ "$host_to_icon" -le "$icon_bound_cs" ] || fail "through XWayland the icon came $(seconds_between 0 "$host_to_icon") s after the host, not within $((icon_bound_cs / 100)) s"
new_reads() { [ "$(count_stub icon 6)" -gt "$icons" ] && [ "$(count_stub layout 5)" -gt "$layouts" ]; }
wait_for 10 new_reads || fail "through XWayland the tray could not read the icon"
x_layout=$(stub_lines layout 5 | tail -n +$((layouts + 1)) | head -n 1)
grep -q "^layout [0-9]* [1-9]" <<<"$x_layout" || fail "through XWayland the menu was not whole when first read: $x_layout"
x_icon=$(stub_lines icon 6 | tail -n +$((icons + 1)) | head -n 1 | cut -d' ' -f4)
[ "$x_icon" = light ] || [ "$x_icon" = both ] ||
    fail "through XWayland on a dark desktop the first picture was neither light nor haloed: $x_icon"
wait_for 10 ink_is light || fail "through XWayland on a dark desktop the picture is $(icon_ink), not light"
# An icon is there now: closing the main window hides it, the app runs on.
DISPLAY=$xdisplay x_bounded "$x_close" "$(x_main_window)" || fail "could not ask the main window to close"
wait_for 10 empty x_main_window || fail "with its icon in the tray, closing the main window did not hide it"
running_child "$app_pid" || fail "closing the main window quit the app although its icon is in the tray"
"$stub" activate || fail "clicking the icon failed through XWayland"
wait_for 10 nonempty x_popover || fail "through XWayland the popover did not open as a managed window: $(x_windows)"
note "XWayland popover: $(x_popover)"
sleep 0.5
screenshot app_wayland_xwayland_popover.png
"$stub" activate || fail "clicking the icon again failed through XWayland"
wait_for 5 empty x_popover || fail "through XWayland a second click did not close the popover"
# An export from the tray's menu, the main window down, is told where it was asked: beside a
# notification daemon in a notification (the main window stays down); on a bar without one, where a
# notification would go nowhere, by the main window coming up with its line. (The app speaks English
# since the language change above.)
"$stub" notifications >"$work/notifications.log" 2>&1 &
notifications_pid=$!
pids+=($notifications_pid)
wait_for 60 grep -q "^ready" "$work/notifications.log" || fail "the stub's notification daemon did not start within 60 s"
saves=$(grep -c "^save " "$work/stub.log")
another_save() { [ "$(grep -c "^save " "$work/stub.log")" -gt "$saves" ]; }
"$stub" menu "Export report" || fail "through XWayland the tray menu has no export item"
wait_for 20 another_save || fail "through XWayland the export asked the portal for no file"
wait_for 30 grep -q "^notify " "$work/notifications.log" ||
    fail "beside a notification daemon the export's outcome sent no notification"
notice=$(grep -m 1 "^notify " "$work/notifications.log")
note "$notice"
grep -q "Open report" <<<"$notice" || fail "the export's notification does not offer the report: $notice"
# The notification stands for the main window: once it is sent, the window is not coming.
empty x_main_window || fail "beside a notification daemon the export also brought up the main window"
kill "$notifications_pid"
wait "$notifications_pid" 2>/dev/null
saves=$(grep -c "^save " "$work/stub.log")
"$stub" menu "Export report" || fail "through XWayland the tray menu has no export item the second time"
wait_for 20 another_save || fail "without a notification daemon the export asked the portal for no file"
wait_for 30 nonempty x_main_window || fail "without a notification daemon the export's outcome did not bring up the main window"
note "without a notification daemon the export brought up the main window"
# Closed again, so that the panel's going below is what brings it back.
DISPLAY=$xdisplay x_bounded "$x_close" "$(x_main_window)" || fail "could not ask the main window to close"
wait_for 10 empty x_main_window || fail "with its icon in the tray, closing the main window did not hide it"
# The panel goes for good: the main window stands in at once, and closing it quits.
kill "$watcher_pid"
wait "$watcher_pid" 2>/dev/null
wait_for 10 nonempty x_main_window || fail "through XWayland the panel went and the main window did not stand in"
grep -q "system tray went away; showing the main window" "$work/app-xwayland.log" ||
    fail "through XWayland the app did not say why the main window showed again"
DISPLAY=$xdisplay x_bounded "$x_close" "$(x_main_window)" || fail "could not ask the main window to close"
wait_for "$quit_seconds" process_gone "$app_pid" || fail "with no tray left, closing the main window did not quit the app"
wait "$app_pid"
status=$?
[ $status -eq 0 ] || fail "closing the main window ended the app with $status"
grep -q "closing the main window quits" "$work/app-xwayland.log" || fail "the app did not say why closing the window quit it"
quit_line_tells_the_history "$work/app-xwayland.log" "$XDG_DATA_HOME/Vantorix/lag_timeline.history" ||
    fail "closing the window did not save the history, or said so wrongly"
passed
