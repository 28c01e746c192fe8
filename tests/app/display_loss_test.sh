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
# The first time, the quit itself must have saved: the kill comes while a closed minute waits for the
# ten-minute save, and the day's minutes just before it are fewer than after the quit.
#   new-start [ROUNDS]: Xvfb ended about 50 ms after the app's exec of a new start (one on demand,
#     VANTORIX_TEST_REOPEN_MS), ROUNDS times (3): the new run must end with status 0, having said that
#     the display went, no core, nothing left in its runtime folder or TMPDIR.
#   quiet: as the first time above, after two closed minutes, under QT_LOGGING_RULES='*=false'.
# A core is seen wherever it is written: the app runs in a folder of its own with `ulimit -c
# unlimited` (and the sanitizers' core dumps allowed), and an end by a signal fails whatever the
# machine's core_pattern does with the core.
# Usage: display_loss_test.sh VANTORIX x11|wayland|new-start|quiet [ROUNDS]
# Exits 77 (skipped) only where weston's headless backend is not installed. Each form ends itself,
# naming what it waited for, within its ctest TIMEOUT.
set -uo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/x_display.sh"

app=$1 kind=$2 rounds=${3:-3}
start_work_dir
fail() { echo "FAIL: $*" >&2; dump_logs; exit 1; }
note() { echo "-- $*"; }
# Inside ctest's TIMEOUT (1,440 s for x11 and wayland, 900 for new-start, 1,260 for quiet: a few times
# a run at rest, for one beside a build and other copies of the suite), with room for the cleanup.
case $kind in
new-start) set_test_bound 810 ;;
quiet) set_test_bound 1170 ;;
*) set_test_bound 1350 ;;
esac

case $kind in
x11 | new-start | quiet) need_tools Xvfb trayer xwininfo ;;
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
export ASAN_OPTIONS="${ASAN_OPTIONS:-}${ASAN_OPTIONS:+:}abort_on_error=1:disable_coredump=0"
ulimit -c unlimited 2>/dev/null || ulimit -c "$(ulimit -Hc)"
read -r core_pattern </proc/sys/kernel/core_pattern
[ "$(ulimit -c)" = 0 ] && note "cores cannot be written here (ulimit -c 0): an end by a signal is still seen"
[[ $core_pattern == /* || $core_pattern == '|'* ]] &&
    note "cores go to $core_pattern, not the app's folder: an end by a signal is still seen"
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
        XDG_RUNTIME_DIR="$runtime" start_weston "$socket" "$work/weston-$round.log"
        display_pid=$weston_pid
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

# Seconds 5 to 49 of a minute: a minute closing between the count before a kill and the kill would
# be written as it closes, and pass for one the quit wrote.
mid_minute() { local s; s=$(date +%S); ((10#$s >= 5 && 10#$s < 50)); }
closed_minutes() {
    report_minutes "$1" | awk 'prev == $0 { twice[$0] = 1 } prev != "" && prev != $0 && twice[prev] { n++ }
                               { prev = $0 } END { print n + 0 }'
}
more_closed_than() { [ "$(closed_minutes "$1")" -gt "$2" ]; }
# How the app $1 ended, from its status $2 and folder $3: fails on a signal or a core.
no_crash() {
    [ "$2" -lt 128 ] || fail "$1: the app was ended by signal $(($2 - 128))"
    [ -z "$(ls -A "$3")" ] || fail "$1: the app left $(ls -A "$3") in its folder (a core?)"
}
# Ends the display (SIG$2) right after counting the saved minutes ($before), mid-minute and while a
# minute that closed in the log $1 is not on disk yet: only the quit can then write it. The first
# minute is saved as it closes, and a lag event saves at once; the others wait for the ten-minute
# save, so the next minute to close is waited for while every closed one is on disk already.
end_display_mid_minute() {
    local tries closed
    for tries in 1 2 3 4; do
        wait_for 70 mid_minute || fail "the clock never reached the middle of a minute"
        before=$(minutes_saved) || fail "the day files of minutes do not read before the kill"
        closed=$(closed_minutes "$1")
        if [ "$before" -lt "$closed" ]; then
            running_child "$display_pid" && kill "-$2" "$display_pid"
            return 0
        fi
        note "all $closed closed minutes are on disk ($before); waiting for the next to close"
        wait_for 90 more_closed_than "$1" "$closed" || fail "no further minute closed within 90 s"
    done
    fail "every minute that closed was on disk before a kill could leave one to the quit ($before saved)"
}
# The line that says the display went, and the quit line (grep's and bash's patterns).
gone_line='^Vantorix: the display has gone, saving the lag history and quitting\.$'
quit_line='^Vantorix: (lag history saved|nothing recorded in this run yet, nothing to save); quit\.$'
# After the app ended on its display: status $1 0, no crash in its folder $2, its line said in the
# log $3, its last line a quit line, nothing of it left in the runtime folder $4 or TMPDIR $5.
ended_cleanly() {
    local what=$6
    no_crash "$what" "$1" "$2"
    [ "$1" = 0 ] || fail "$what: the app ended with status $1"
    ! grep -qE "ERROR: AddressSanitizer|runtime error:|LeakSanitizer|ThreadSanitizer" "$3" || fail "$what: a sanitizer report"
    count_lines "$gone_line" "$3" >/dev/null || fail "$what: the app did not say that its display went"
    [[ $(whole_lines "$3" | tail -n 1) =~ $quit_line ]] || fail "$what: the last line is no quit line"
    left=$(ls -A "$5"; ls -A "$4" 2>/dev/null | grep -v '^wayland-'; ls "$history" 2>/dev/null | grep 'lock')
    [ -z "$left" ] || fail "$what: left behind: $left"
}

case $kind in
new-start)
    # The X server ended about 50 ms after the app's exec of a new start: the run before saved,
    # the new one cannot reach the display. Met as it starts, one line says both.
    # The new run connects after its server has ended, to whatever answers at that number by then.
    # Another Xvfb on the machine (another copy's test) takes the lowest free number: this one is
    # picked at random far above, where none other comes.
    start_xvfb_apart() {
        local try
        for try in 1 2 3 4 5; do
            start_xvfb "$1" ":$((1000 + RANDOM % 30000))" && return 0
            running_child "$xvfb_pid" && return 1  # slow, not refused its number
        done
        return 1
    }
    gone_line='^Vantorix: the display has gone\(, saving the lag history and quitting\.\| while starting anew; quit\.\)$'
    quit_line='^Vantorix: (lag history saved|nothing recorded in this run yet, nothing to save|the display has gone while starting anew); quit\.$'
    for round in $(seq 1 "$rounds"); do
        log="$work/app-new-start-$round.log" cwd="$work/cwd-$round" tmp="$work/tmp-$round"
        mkdir -p "$cwd" "$tmp"
        start_xvfb_apart "$work/xvfb-$round.log" || fail "round $round: Xvfb did not start"
        display_pid=$xvfb_pid
        (cd "$cwd" && exec env XDG_RUNTIME_DIR="$runtime" TMPDIR="$tmp" QT_QPA_PLATFORM=xcb VANTORIX_TEST_REOPEN_MS=1500 "$app") \
            >"$log" 2>&1 &
        app_pid=$!
        pids+=($app_pid)
        wait_for 60 grep -q "^Vantorix: starting anew\.$" "$log" || fail "round $round: the app did not start anew"
        # Read as it is written (tail follows the log through inotify) while the app runs: the display
        # must go within the new run's first moments. The run before saves and lets go first, as long
        # as a quit may take.
        timeout "$(seconds_left_of $((quit_seconds + 60)))" grep -q -m 1 "^Vantorix: test: the new run starts now\.$" \
            < <(tail -n +1 -f --pid="$app_pid" "$log")
        case $? in
        0) ;;
        124) fail "round $round: the app did not come to its exec within $((quit_seconds + 60)) s of starting anew, or the test's own bound ran out" ;;
        *) fail "round $round: the app ended before its exec" ;;
        esac
        sleep 0.05  # the moment asked for: 50 ms into the new run
        running_child "$display_pid" && kill -TERM "$display_pid"
        wait_for 30 process_gone "$app_pid" || fail "round $round: the new run still runs 30 s after its display was ended"
        wait "$app_pid"
        status=$?
        wait "$display_pid" 2>/dev/null
        note "round $round: Xvfb ended 50 ms after the exec; status $status; the new run's lines:" \
            "$(sed -n '/the new run starts now/,$p' "$log" | tail -n +2 | tr '\n' '|')"
        ended_cleanly "$status" "$cwd" "$log" "$runtime" "$tmp" "round $round"
        sed -n '/the new run starts now/,$p' "$log" | grep -q "^Vantorix: the display has gone" ||
            fail "round $round: the display went before the exec, not after it"
        cleanup_pids
    done
    passed "the X server ended 50 ms after a new start's exec, $rounds times: status 0, no core, nothing left"
    exit 0
    ;;
quiet)
    # Every logging rule off: the app must still see its display go, and save.
    log="$work/app-quiet.log" cwd="$work/cwd-quiet" tmp="$work/tmp-quiet"
    mkdir -p "$cwd" "$tmp"
    start_xvfb "$work/xvfb-quiet.log" || fail "Xvfb did not start"
    display_pid=$xvfb_pid
    (cd "$cwd" && exec env XDG_RUNTIME_DIR="$runtime" TMPDIR="$tmp" QT_QPA_PLATFORM=xcb QT_LOGGING_RULES='*=false' \
        VANTORIX_SHOW_WINDOW=1 "$app") >"$log" 2>&1 &
    app_pid=$!
    pids+=($app_pid)
    wait_for 90 first_report "$log" || fail "no report within 90 s"
    two_minutes_closed() { [ "$(closed_minutes "$1")" -ge 2 ]; }
    wait_for 210 two_minutes_closed "$log" || fail "two minutes did not close within 210 s"
    end_display_mid_minute "$log" TERM
    wait_for 30 process_gone "$app_pid" || fail "the app still runs 30 s after its display was ended"
    wait "$app_pid"
    status=$?
    wait "$display_pid" 2>/dev/null
    after=$(minutes_saved) || fail "the day files of minutes do not read after the quit"
    note "QT_LOGGING_RULES='*=false': status $status; minutes on disk $before before the kill, $after after the quit"
    ended_cleanly "$status" "$cwd" "$log" "$runtime" "$tmp" "quiet rules"
    [ "$after" -gt "$before" ] || fail "the quit saved no minute ($before before the kill, $after after)"
    passed "under QT_LOGGING_RULES='*=false' the app saw its display go, saved and quit with status 0"
    exit 0
    ;;
esac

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
        end_display_mid_minute "$log" KILL
        signal=KILL
    else
        signal=TERM
        running_child "$display_pid" && kill "-$signal" "$display_pid"
    fi
    wait_for 30 process_gone "$app_pid" || fail "round $round: the app still runs 30 s after its display was ended"
    wait "$app_pid"
    status=$?
    app_pid=""
    wait "$display_pid" 2>/dev/null

    last=$(whole_lines "$log" | tail -n 1)
    note "round $round: display ended by SIG$signal; the app ended with status $status; its last line: $last"
    [ "$status" = 0 ] || no_crash "round $round" "$status" "$cwd"
    [ "$status" = 0 ] || fail "round $round: the app ended with status $status"
    ! grep -qE "ERROR: AddressSanitizer|runtime error:|LeakSanitizer|ThreadSanitizer" "$log" ||
        fail "round $round: a sanitizer report"
    no_crash "round $round" "$status" "$cwd"
    count_lines "^Vantorix: the display has gone, saving the lag history and quitting\.$" "$log" >/dev/null ||
        fail "round $round: the app did not say that its display went"
    if [ "$round" = 1 ]; then
        [ "$last" = "Vantorix: lag history saved; quit." ] || fail "round 1: the last line is not that the history was saved"
        saved=$(minutes_saved) || fail "round 1: the day files of minutes do not read"
        note "round 1: minutes on disk $before just before the kill, $saved after the quit"
        [ "$saved" -gt "$before" ] ||
            fail "round 1: the quit saved no minute ($before before the kill, $saved after): $(cat "$history"/*.minutes.json 2>/dev/null)"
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
passed "the display ended twice under the app; each time it saved, quit with status 0 and left nothing"
