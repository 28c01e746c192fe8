#!/usr/bin/env bash
# A logout during a new start: the real app (offscreen) asks for a new start 1.5 s after it starts
# (VANTORIX_TEST_REOPEN_MS, as "Reopen" does) and says "the new run starts now" just before the exec
# (the test hooks); SIGTERM follows 0, 10 and 20 ms after that line, ROUNDS times each (3). Wherever
# the signal lands (the old run's last moments, the exec, the new run's start or its event loop) the
# app must end by itself with status 0, its last line a quit line, no sanitizer report, and leave
# nothing in its runtime folder or TMPDIR: the single-copy lock and socket handed across the exec
# go too.
# Usage: new_start_signal_test.sh VANTORIX [ROUNDS]
set -uo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/x_display.sh"

app=$1 rounds=${2:-3}
start_work_dir
fail() { echo "FAIL: $*" >&2; dump_logs; exit 1; }
note() { echo "-- $*"; }
# Inside ctest's TIMEOUT (1,800 s): nine starts of the sanitized app, each saving and checking its
# heap as it ends, many times slower beside a build and other copies of the suite.
set_test_bound 1740

unset VANTORIX_SHOW_WINDOW QT_QPA_PLATFORMTHEME DISPLAY WAYLAND_DISPLAY
export XDG_DATA_HOME="$work/data" XDG_CONFIG_HOME="$work/config" HOME="$work/home"
mkdir -p "$XDG_DATA_HOME" "$XDG_CONFIG_HOME" "$HOME"
export DBUS_SESSION_BUS_ADDRESS="unix:path=$work/no-session-bus"
export QT_QPA_PLATFORM=offscreen VANTORIX_TEST_REFRESH_MS=200
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
runtime="$work/runtime"
mkdir -m 700 "$runtime"

for delay_ms in 0 10 20; do
    for round in $(seq 1 "$rounds"); do
        what="SIGTERM $delay_ms ms after the exec, round $round"
        log="$work/app-$delay_ms-$round.log" tmp="$work/tmp-$delay_ms-$round"
        mkdir -p "$tmp"
        : >"$log"  # there before tail reads it, whenever the app starts
        env XDG_RUNTIME_DIR="$runtime" TMPDIR="$tmp" VANTORIX_TEST_REOPEN_MS=1500 "$app" >"$log" 2>&1 &
        app_pid=$!
        pids+=($app_pid)
        # Read as it is written (tail follows the log through inotify): the signal must come within
        # the exec's first moments, not at the next look of a poll.
        bound=$(seconds_left_of 180)
        timeout "$bound" grep -q -m 1 "^Vantorix: test: the new run starts now\.$" < <(tail -n +1 -f --pid="$app_pid" "$log")
        case $? in
        0) ;;
        124) fail "$what: the app did not come to its exec within $bound s" ;;
        *) fail "$what: the app ended before its exec" ;;
        esac
        [ "$delay_ms" = 0 ] || sleep "0.0$delay_ms"  # the moment asked for, not a wait for an event
        running_child "$app_pid" && kill -TERM "$app_pid"
        wait_for "$quit_seconds" process_gone "$app_pid" || fail "$what: the app still runs $quit_seconds s after the signal"
        wait "$app_pid"
        status=$?
        said=$(sed -n '/the new run starts now/,$p' "$log" | tail -n +2)
        note "$what: status $status; after the exec: $(tr '\n' '|' <<<"$said")"
        [ "$status" -lt 128 ] || fail "$what: the app was ended by signal $((status - 128))"
        [ "$status" = 0 ] || fail "$what: the app ended with status $status"
        ! grep -qE "ERROR: AddressSanitizer|runtime error:|LeakSanitizer" "$log" || fail "$what: a sanitizer report"
        grep -q "^Vantorix: signal 15" <<<"$said" || fail "$what: the signal was not taken after the exec line"
        [[ $(whole_lines "$log" | tail -n 1) =~ ^Vantorix:\ (lag\ history\ saved|nothing\ recorded\ in\ this\ run\ yet,\ nothing\ to\ save)\;\ quit\.$ ]] ||
            fail "$what: the last line is no quit line"
        left=$(ls -A "$runtime" "$tmp")
        [ -z "$(ls -A "$runtime")$(ls -A "$tmp")" ] || fail "$what: left behind: $left"
        pids=()
    done
done
echo "PASS: SIGTERM 0, 10 and 20 ms after a new start's exec, $rounds times each: status 0, nothing left"
