#!/usr/bin/env bash
# The real app quits cleanly by SIGTERM, round after round, while the machine is busy and the app
# detects lag events: every thread is stopped and joined before main returns, so no quit crashes,
# hangs or trips a sanitizer. The rounds quit at three kinds of moments in turn: while it starts,
# at a random moment of its run, and just as a lag event it detected is saved.
#
# Usage: quit_under_load_test.sh VANTORIX [ROUNDS [LONGEST_RUN_SECONDS]]
#   ctest runs a short form; bench/quit_loop.sh runs fifty rounds.
# Offscreen Qt (no tray: the main window shows, so the app samples at its watched 3 s cadence).
# The app runs with its own HOME and XDG folders; its history carries on from round to round.
set -uo pipefail

app=$1
rounds=${2:-3}
longest=${3:-25}
[ -x "$app" ] || { echo "FAIL: no executable at $app" >&2; exit 1; }

work=$(mktemp -d)
spinners=()
app_pid=""
cleanup() {
    [ -n "$app_pid" ] && kill -KILL "$app_pid" 2>/dev/null
    for pid in "${spinners[@]}"; do kill "$pid" 2>/dev/null; done
    wait 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

export QT_QPA_PLATFORM=offscreen
export HOME="$work/home" XDG_DATA_HOME="$work/data" XDG_CONFIG_HOME="$work/config" XDG_CACHE_HOME="$work/cache"
export XDG_RUNTIME_DIR="$work/runtime"
mkdir -p "$HOME" "$XDG_DATA_HOME" "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME" && mkdir -m 700 "$XDG_RUNTIME_DIR"
export DBUS_SESSION_BUS_ADDRESS="unix:path=$work/no-session-bus"
unset VANTORIX_SHOW_WINDOW
# Qt's libraries keep a few allocations to the end; leaks are not what this test checks. A sanitizer
# report ends the process with an error status.
export ASAN_OPTIONS="${ASAN_OPTIONS:-}${ASAN_OPTIONS:+:}detect_leaks=0:abort_on_error=1"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
history="$XDG_DATA_HOME/Vantorix/lag_timeline.history"

# The load: one busy loop per CPU at the lowest priority. The CPU reads fully busy (niced time
# counts), so the app's detector sees a sustained spike, while everything else still gets its turn.
cpus=$(nproc)
for ((i = 0; i < cpus; i++)); do
    nice -n 19 bash -c 'while :; do :; done' &
    spinners+=($!)
done

# Events saved so far: one "id" per event in the day files.
events_saved() { cat "$history"/*.events.json 2>/dev/null | grep -o '"id"' | wc -l; }

failures=0 with_event=0
for ((round = 1; round <= rounds; round++)); do
    log="$work/round-$round.log"
    kind=$(( (round - 1) % 3 ))
    before=$(events_saved)
    rm -f "$XDG_RUNTIME_DIR/vantorix-$(id -u)"  # a crash would have left it
    "$app" >"$log" 2>&1 &
    app_pid=$!
    start=$SECONDS
    case $kind in
    0)
        # Once it holds the one-instance socket it has begun to start (history, first report).
        while [ ! -S "$XDG_RUNTIME_DIR/vantorix-$(id -u)" ] && [ $((SECONDS - start)) -lt 60 ]; do
            kill -0 "$app_pid" 2>/dev/null || break
            sleep 0.05
        done
        sleep "0.$((RANDOM % 10))"
        what="while it starts"
        ;;
    1) sleep "$((2 + RANDOM % (longest / 2 > 2 ? longest / 2 : 2))).$((RANDOM % 10))"; what="mid-run" ;;
    2)
        what="as an event is saved"
        while [ $((SECONDS - start)) -lt "$longest" ] && [ "$(events_saved)" -le "$before" ]; do
            kill -0 "$app_pid" 2>/dev/null || break
            sleep 0.05
        done
        if [ "$(events_saved)" -gt "$before" ]; then with_event=$((with_event + 1)); else what="$what (none came)"; fi
        ;;
    esac
    ran=$((SECONDS - start))
    kill -TERM "$app_pid" 2>/dev/null
    deadline=$((SECONDS + 30))
    while kill -0 "$app_pid" 2>/dev/null && [ $SECONDS -lt $deadline ]; do sleep 0.1; done
    if kill -0 "$app_pid" 2>/dev/null; then
        kill -KILL "$app_pid"
        wait "$app_pid" 2>/dev/null
        status="hung"
    else
        wait "$app_pid"
        status=$?
    fi
    app_pid=""
    verdict=ok
    if [ "$status" != 0 ]; then
        verdict="exit status $status"
    elif grep -qE "ERROR: AddressSanitizer|runtime error:|ThreadSanitizer|LeakSanitizer" "$log"; then
        verdict="sanitizer report"
    elif ! grep -qE "Vantorix: (lag history saved|no lag history recorded yet, nothing to save yet|the lag history could not be saved); quit\." "$log"; then
        verdict="no quit line"
    fi
    echo "round $round: SIGTERM $what after ${ran} s: $verdict"
    if [ "$verdict" != ok ]; then
        failures=$((failures + 1))
        echo "---- its output" >&2
        tail -n 40 "$log" >&2
    fi
done
echo "$((rounds - failures)) of $rounds quits clean under load ($cpus busy loops); $with_event quit as an event was saved"
[ "$failures" -eq 0 ] && echo PASS || { echo FAIL; exit 1; }
