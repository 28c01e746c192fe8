#!/usr/bin/env bash
# The real app quits cleanly by SIGTERM, SIGHUP and SIGINT, round after round, while the machine is
# busy, holds thousands of processes and the app detects lag events: every thread is stopped and
# joined before main returns, so no quit crashes, hangs or trips a sanitizer, and the quit does not
# wait for the process pass in flight. The rounds quit at three kinds of moments in turn: while it
# starts, at a random moment of its run, and just as a lag event it detected is saved; the signals
# take turns so that each meets each kind of moment over six rounds.
# A round signals no earlier than the app has its handler in place (how early that is, QuitAtStart
# checks): before its code runs, a signal's default action is every program's fate.
#
# Usage: quit_under_load_test.sh VANTORIX [ROUNDS [LONGEST_RUN_SECONDS]]
#   ctest runs a short form; bench/quit_loop.sh runs fifty rounds.
# EXTRA_PROCESSES (4000 by default) sleeping processes are started first; QUIT_LIMIT (6 s by default)
# bounds each quit, from the signal to the end of the process. A quit that waits for a process pass
# over them takes several times that under the sanitizers.
# Offscreen Qt (no tray: the main window shows, so the app samples at its watched 3 s cadence).
# The app runs with its own HOME and XDG folders; its history carries on from round to round.
set -uo pipefail
# wait_for and now_cs: deadlines on the monotonic clock.
source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/x_display.sh"

app=$1
rounds=${2:-3}
longest=${3:-25}
extra=${EXTRA_PROCESSES:-4000}
limit=${QUIT_LIMIT:-6}
[ -x "$app" ] || { echo "FAIL: no executable at $app" >&2; exit 1; }

work=$(mktemp -d)
spinners=()
sleepers_pid=""
app_pid=""
cleanup() {
    [ -n "$app_pid" ] && running_child "$app_pid" && kill -KILL "$app_pid" 2>/dev/null
    for pid in "${spinners[@]}"; do kill "$pid" 2>/dev/null; done
    # The sleepers are one process group, led by the shell that started them.
    [ -n "$sleepers_pid" ] && kill -KILL -- "-$sleepers_pid" 2>/dev/null
    wait 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM
fail() { echo "FAIL: $*" >&2; exit 1; }
# Inside ctest's TIMEOUT of 900 s: a wait that would outlast it ends the test by its name.
set_test_bound 860

export QT_QPA_PLATFORM=offscreen
export HOME="$work/home" XDG_DATA_HOME="$work/data" XDG_CONFIG_HOME="$work/config" XDG_CACHE_HOME="$work/cache"
export XDG_RUNTIME_DIR="$work/runtime"
mkdir -p "$HOME" "$XDG_DATA_HOME" "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME" && mkdir -m 700 "$XDG_RUNTIME_DIR"
export DBUS_SESSION_BUS_ADDRESS="unix:path=$work/no-session-bus"
unset VANTORIX_SHOW_WINDOW
# A sanitizer report, a leak at the end included, ends the process with an error status.
export ASAN_OPTIONS="${ASAN_OPTIONS:-}${ASAN_OPTIONS:+:}abort_on_error=1"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
history="$XDG_DATA_HOME/Vantorix/lag_timeline.history"

# The load: one busy loop per CPU at the lowest priority. The CPU reads fully busy (niced time
# counts), so the app's detector sees a sustained spike, while everything else still gets its turn.
cpus=$(nproc)
for ((i = 0; i < cpus; i++)); do
    nice -n 19 bash -c 'while :; do :; done' &
    spinners+=($!)
done

# The crowd: sleeping processes, each of them read by every process pass. They form a process group
# of their own, so they end together; eight shells start them side by side (a loaded machine forks
# slowly), each leaving a mark once its share runs.
if [ "$extra" -gt 0 ]; then
    setsid bash -c 'for ((j = 0; j < 8; j++)); do
                        (for ((i = j; i < $1; i += 8)); do sleep 100000 & done; : >"$2.$j"; wait) &
                    done
                    wait' crowd "$extra" "$work/crowd" >/dev/null 2>&1 &
    sleepers_pid=$!
    crowd_started() { [ "$(ls "$work"/crowd.* 2>/dev/null | wc -l)" -eq 8 ]; }
    wait_for 300 crowd_started || { echo "FAIL: could not start $extra sleeping processes" >&2; exit 1; }
fi
processes=$(ls -d /proc/[0-9]* 2>/dev/null | wc -l)

# Events saved so far: one "id" per event in the day files.
events_saved() { cat "$history"/*.events.json 2>/dev/null | grep -o '"id"' | wc -l; }
# What a round waits for, or for the app to be gone already.
socket_held_or_gone() { [ -S "$XDG_RUNTIME_DIR/vantorix-$(id -u)" ] || process_gone "$app_pid"; }
# Whether the process $1 has its own handler for the signal numbered $2. Before that no program can
# act on a signal: on a starved machine the loader and the sanitizers' start can take seconds.
catches_or_gone() {
    local key mask
    process_gone "$1" && return 0
    while read -r key mask; do
        [ "$key" = SigCgt: ] && (((16#$mask >> ($2 - 1)) & 1)) && return 0
    done 2>/dev/null <"/proc/$1/status"
    return 1
}
event_saved_or_gone() { [ "$(events_saved)" -gt "$1" ] || process_gone "$app_pid"; }

signals=(TERM HUP INT)
failures=0 with_event=0 slowest=0
# While a quit runs: when its first line and its last came (to a tenth of a second), so that a slow
# quit tells whether the signal waited, the quit's steps took long, or the end after its last line.
quit_seen_or_gone() {
    now_cs
    [ -z "$heard_cs" ] && grep -q "^Vantorix: signal [0-9]*, saving" "$log" && heard_cs=$now_cs
    [ -z "$said_cs" ] && grep -qE "; quit\.$" "$log" && said_cs=$now_cs
    process_gone "$1"
}
since_sent() { if [ -n "$1" ]; then echo "after $(( ($1 - sent) * 10 )) ms"; else echo "never seen"; fi; }
for ((round = 1; round <= rounds; round++)); do
    log="$work/round-$round.log"
    kind=$(( (round - 1) % 3 ))
    signal=${signals[$(( (round - 1 + (round - 1) / 3) % 3 ))]}
    before=$(events_saved)
    rm -f "$XDG_RUNTIME_DIR/vantorix-$(id -u)"  # a crash would have left it
    # A shell without job control starts a background command with SIGINT ignored, and the app
    # keeps a signal ignored at its start (nohup): SIGINT is given back as a terminal gives it.
    env --default-signal=INT "$app" >"$log" 2>&1 &
    app_pid=$!
    now_cs
    start=$now_cs
    # The moment of the quit: a random one (the sleeps), or the event the round is about.
    case $kind in
    0)
        # Once it holds the one-instance socket it has begun to start (history, first report).
        wait_for 60 socket_held_or_gone
        sleep "0.$((RANDOM % 10))"
        what="while it starts"
        ;;
    1) sleep "$((2 + RANDOM % (longest / 2 > 2 ? longest / 2 : 2))).$((RANDOM % 10))"; what="mid-run" ;;
    2)
        what="as an event is saved"
        wait_for "$longest" event_saved_or_gone "$before"
        if [ "$(events_saved)" -gt "$before" ]; then with_event=$((with_event + 1)); else what="$what (none came)"; fi
        ;;
    esac
    # The first moment the app could act on the signal is the earliest one a round means.
    caught=yes
    wait_for 60 catches_or_gone "$app_pid" "$(kill -l "$signal")" || caught=no
    now_cs
    ran=$(( (now_cs - start) / 100 ))
    sent=$now_cs
    running_child "$app_pid" && kill "-$signal" "$app_pid" 2>/dev/null
    heard_cs="" said_cs=""
    wait_for 30 quit_seen_or_gone "$app_pid"
    now_cs
    took_ms=$(( (now_cs - sent) * 10 ))
    [ "$took_ms" -gt "$slowest" ] && slowest=$took_ms
    if running_child "$app_pid"; then
        kill -KILL "$app_pid"
        wait "$app_pid" 2>/dev/null
        status="hung"
    else
        wait "$app_pid"
        status=$?
    fi
    app_pid=""
    verdict=ok
    if [ "$caught" = no ]; then
        verdict="no handler for SIG$signal within a minute (exit status $status)"
    elif [ "$status" != 0 ]; then
        verdict="exit status $status"
    elif grep -qE "ERROR: AddressSanitizer|runtime error:|ThreadSanitizer|LeakSanitizer" "$log"; then
        verdict="sanitizer report"
    elif ! grep -qE "Vantorix: (lag history saved|nothing recorded in this run yet, nothing to save|the lag history could not be saved[^;]*); quit\." "$log"; then
        verdict="no quit line"
    elif [ "$kind" = 2 ] && [ "$what" = "as an event is saved" ] && ! grep -q "Vantorix: lag history saved; quit\." "$log"; then
        verdict="the history was not saved"
    elif [ "$took_ms" -gt $((limit * 1000)) ]; then
        verdict="the quit took $took_ms ms, more than $limit s (its first line $(since_sent "$heard_cs"), its last $(since_sent "$said_cs"))"
    fi
    echo "round $round: SIG$signal $what after ${ran} s: quit in $took_ms ms: $verdict"
    if [ "$verdict" != ok ]; then
        failures=$((failures + 1))
        echo "---- its output" >&2
        tail -n 40 "$log" >&2
    fi
done
echo "$((rounds - failures)) of $rounds quits clean under load ($cpus busy loops, $processes processes); $with_event quit as an event was saved; the slowest quit took $slowest ms"
[ "$failures" -eq 0 ] && echo PASS || { echo FAIL; exit 1; }
