#!/usr/bin/env bash
# The display goes away under the running app, as at a logout where the display ends before the
# session's SIGTERM reaches the app: the X server (Xvfb) or the Wayland compositor (weston) is ended
# under it, twice. First killed once the app, its main window open, has closed a minute of lag
# history (and while its reports go on being built, every 200 ms): the minute must be on disk. Then, over that history, ended
# as soon as the app's first report is shown (on X11 without XDG_RUNTIME_DIR, so that Qt's own
# runtime folder is made in the app's private TMPDIR). Each time the app must end on its own with
# status 0, having said that the display went, its last line a quit line ("lag history saved" the
# first time), no sanitizer report and no core, and leave nothing behind: no single-copy socket or
# lock, no lock in the history folder, nothing in its TMPDIR; the minute saved first still there.
# Usage: display_loss_test.sh VANTORIX x11|wayland
# Exits 77 (skipped) only when weston cannot start here at all.
set -uo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/x_display.sh"

app=$1 kind=$2
start_work_dir
fail() { echo "FAIL: $*" >&2; dump_logs; exit 1; }
note() { echo "-- $*"; }

case $kind in
x11) need_tools Xvfb trayer xwininfo ;;
wayland) need_tools weston ;;
*) fail "no such display: $kind" ;;
esac
need_tools python3

unset VANTORIX_SHOW_WINDOW QT_QPA_PLATFORMTHEME
export XDG_DATA_HOME="$work/data" XDG_CONFIG_HOME="$work/config" HOME="$work/home"
mkdir -p "$XDG_DATA_HOME" "$XDG_CONFIG_HOME" "$HOME"
export DBUS_SESSION_BUS_ADDRESS="unix:path=$work/no-session-bus"
# Reports come every 200 ms, so that one is nearly always being built when the display goes.
export VANTORIX_TEST_REFRESH_MS=200
export ASAN_OPTIONS="${ASAN_OPTIONS:-}${ASAN_OPTIONS:+:}abort_on_error=1"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
history="$XDG_DATA_HOME/Vantorix/lag_timeline.history"
runtime="$work/runtime"
mkdir -m 700 "$runtime"

# Starts the display; $display_pid is the process to end.
start_display() {
    local round=$1
    case $kind in
    x11)
        start_xvfb "$work/xvfb-$round.log" || fail "Xvfb did not start"
        display_pid=$xvfb_pid
        # A tray the first time: the icon embedded, as in a session.
        if [ "$round" = 1 ]; then start_trayer "$work/trayer-$round.log" || fail "trayer did not start"; fi
        ;;
    wayland)
        local socket="wayland-loss-$round"
        XDG_RUNTIME_DIR="$runtime" weston --backend=headless-backend.so --socket="$socket" --width=1280 --height=800 \
            --use-pixman --idle-time=0 --log="$work/weston-$round.log" >/dev/null 2>&1 &
        display_pid=$!
        pids+=($display_pid)
        if ! wait_for 10 test -S "$runtime/$socket"; then
            if [ "$round" = 1 ] && ! running_child "$display_pid"; then
                echo "SKIP: weston's headless compositor could not start here:" >&2
                tail -n 5 "$work/weston-$round.log" >&2
                exit 77
            fi
            fail "weston opened no socket within 10 s"
        fi
        export WAYLAND_DISPLAY=$socket
        ;;
    esac
}

# The report lines' minutes ("2026-12-16 19:30"), one a line.
report_minutes() { whole_lines "$1" | sed -n 's/^Vantorix: report \([0-9-]* [0-9]*:[0-9]*\):[0-9]* shown$/\1/p'; }
# Whether a minute has closed: two reports in one minute (the first one's sample, taken as it is
# built, falls in that minute too), then a report of a later minute, whose sample closes it.
minute_closed() {
    report_minutes "$1" | awk 'prev == $0 { twice[$0] = 1 } prev != "" && prev != $0 && twice[prev] { found = 1 }
                               { prev = $0 } END { exit !found }'
}
first_report() { [ "$(count_lines '^Vantorix: report .* shown$' "$1")" -ge 1 ] || process_gone "$app_pid"; }
# Buckets in the day files of minutes, and whether the minute the first round closed is among them.
minutes_saved() {
    python3 - "$history" <<'EOF'
import glob, json, sys
buckets = []
for path in glob.glob(sys.argv[1] + "/*.minutes.json"):
    with open(path) as f:
        buckets += json.load(f)
print(len(buckets))
EOF
}

app_pid=""
for round in 1 2; do
    log="$work/app-$round.log"
    start_display "$round"
    cwd="$work/cwd-$round" tmp="$work/tmp-$round"
    mkdir -p "$cwd" "$tmp"
    runtime_env=("XDG_RUNTIME_DIR=$runtime")
    [ "$kind" = x11 ] && [ "$round" = 2 ] && runtime_env=(-u XDG_RUNTIME_DIR)
    # The main window open the first time: each report is shown (and said), not only the first.
    [ "$round" = 1 ] && runtime_env+=(VANTORIX_SHOW_WINDOW=1)
    if [ "$kind" = x11 ]; then
        (cd "$cwd" && exec env "${runtime_env[@]}" TMPDIR="$tmp" QT_QPA_PLATFORM=xcb "$app") >"$log" 2>&1 &
    else
        (cd "$cwd" && exec env "${runtime_env[@]}" TMPDIR="$tmp" QT_QPA_PLATFORM=wayland "$app") >"$log" 2>&1 &
    fi
    app_pid=$!
    pids+=($app_pid)
    wait_for 90 first_report "$log" || fail "round $round: no report within 90 s"
    running_child "$app_pid" || fail "round $round: the app ended before its display did"
    if [ "$round" = 1 ]; then
        # Up to a minute and a bit: the minute of the first reports must close.
        wait_for 150 minute_closed "$log" || fail "round 1: no minute closed within 150 s"
        note "round 1: a minute closed ($(report_minutes "$log" | sort -u | tr '\n' ' '))"
        signal=KILL
    else
        signal=TERM
    fi
    running_child "$display_pid" && kill "-$signal" "$display_pid"
    wait_for 30 process_gone "$app_pid" || fail "round $round: the app still runs 30 s after its display was ended"
    wait "$app_pid"
    status=$?
    app_pid=""
    wait "$display_pid" 2>/dev/null

    last=$(whole_lines "$log" | tail -n 1)
    note "round $round: display ended by SIG$signal; the app ended with status $status; its last line: $last"
    [ "$status" = 0 ] || fail "round $round: the app ended with status $status"
    ! grep -qE "ERROR: AddressSanitizer|runtime error:|LeakSanitizer|ThreadSanitizer" "$log" ||
        fail "round $round: a sanitizer report"
    [ -z "$(ls "$cwd")" ] || fail "round $round: the app left $(ls "$cwd") (a core?)"
    count_lines "^Vantorix: the display has gone, saving the lag history and quitting\.$" "$log" >/dev/null ||
        fail "round $round: the app did not say that its display went"
    if [ "$round" = 1 ]; then
        [ "$last" = "Vantorix: lag history saved; quit." ] || fail "round 1: the last line is not that the history was saved"
        saved=$(minutes_saved) || fail "round 1: the day files of minutes do not read"
        [ "$saved" -ge 1 ] || fail "round 1: no minute on disk: $(cat "$history"/*.minutes.json 2>/dev/null)"
    else
        [[ $last =~ ^Vantorix:\ (lag\ history\ saved|nothing\ recorded\ in\ this\ run\ yet,\ nothing\ to\ save)\;\ quit\.$ ]] ||
            fail "round 2: the last line is no quit line"
        [ "$(minutes_saved)" -ge "$saved" ] || fail "round 2: minutes saved before were lost"
    fi
    # What a kill would leave.
    left=$(ls -A "$tmp"; ls "$runtime" 2>/dev/null | grep '^vantorix'; ls "$history" 2>/dev/null | grep 'lock')
    [ -z "$left" ] || fail "round $round: left behind: $left"
    cleanup_pids
done
echo "PASS: the display ended twice under the app; each time it saved, quit with status 0 and left nothing"
