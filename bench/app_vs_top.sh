#!/usr/bin/env bash
# The real app with its main window shown (a refresh every 3 s) beside `top -b -d 3`, over the same
# seconds, each on a core of its own, in a private PID namespace (root only) with N processes of its
# own, asleep or waking (WAKE seconds). The app's start-up is left out (SETTLE s); then each one's CPU
# time (all threads, in clock ticks) over MEASURE_SECONDS, per refresh, and the ratio app / top, for ROUNDS
# rounds and their median; also the app's resident memory and the /proc files it keeps.
#
# Usage: bench/app_vs_top.sh [VANTORIX]   (default: build/release/src/app/vantorix)
# COUNTS ("2000 5000"), WAKE (0: asleep), MEASURE_SECONDS (180), SETTLE (20), ROUNDS (3), CORE and
# TOP_CORE (the last two cores the caller may use) change the run.
set -euo pipefail

if [ -z "${APP_TOP_INSIDE:-}" ]; then
    [ "$(id -u)" = 0 ] || { echo "root only: the processes run in a private PID namespace" >&2; exit 1; }
    exec env APP_TOP_INSIDE=1 unshare --pid --fork --mount-proc --kill-child "$0" "$@"
fi

app=$(realpath "${1:-build/release/src/app/vantorix}")
counts=${COUNTS:-2000 5000}
wake=${WAKE:-0}
seconds=${MEASURE_SECONDS:-180}
settle=${SETTLE:-20}
rounds=${ROUNDS:-3}
cores=($(awk '/^Cpus_allowed_list/ { print $2 }' /proc/self/status | tr ',' '\n' |
    awk -F- '{ for (c = $1; c <= ($2 == "" ? $1 : $2); ++c) print c }' | tail -2))
core=${CORE:-${cores[1]}}
top_core=${TOP_CORE:-${cores[0]}}
[ -x "$app" ] || { echo "no executable at $app (cmake --build build/release --target vantorix)" >&2; exit 1; }

. "$(dirname "$0")/app_session.sh"
start_app_session

# utime + stime of every thread of a process, in clock ticks.
cpu_ticks() { awk '{ sub(/^.*\) /, ""); print $12 + $13 }' "/proc/$1/stat"; }
median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
hz=$(getconf CLK_TCK)

for n in $counts; do
    [ -n "$extra_group" ] && { kill -- "-$extra_group" 2>/dev/null || true; wait "$extra_group" 2>/dev/null || true; }
    start_extra_processes "$n" "$wake" $((n + 4))
    echo "== $(processes) processes ($([ "$wake" = 0 ] && echo asleep || echo "each waking every $wake s")) · app on core $core, top on core $top_core · load $(cut -d' ' -f1-3 /proc/loadavg)"
    ratios=""
    for round in $(seq "$rounds"); do
        taskset -c "$core" "$app" --show-window >"$work/app.log" 2>&1 &
        app_pid=$!
        taskset -c "$top_core" top -b -d 3 >/dev/null 2>&1 &
        top_pid=$!
        pids+=("$app_pid" "$top_pid")
        sleep "$settle"
        a0=$(cpu_ticks "$app_pid")
        t0=$(cpu_ticks "$top_pid")
        sleep "$seconds"
        a1=$(cpu_ticks "$app_pid")
        t1=$(cpu_ticks "$top_pid")
        rss=$(awk '/^VmRSS:/ { print $2 }' "/proc/$app_pid/status")
        kept=$(ls -l "/proc/$app_pid/fd" 2>/dev/null | grep -c ' -> /proc/[0-9]' || true)
        kill -TERM "$app_pid" "$top_pid" 2>/dev/null || true
        wait "$app_pid" 2>/dev/null || true
        ratio=$(awk -v a=$((a1 - a0)) -v t=$((t1 - t0)) 'BEGIN { printf "%.3f", (t > 0 ? a / t : 0) }')
        ratios+="$ratio "
        awk -v a=$((a1 - a0)) -v t=$((t1 - t0)) -v hz="$hz" -v s="$seconds" -v r="$ratio" -v rss="$rss" -v k="$kept" \
            -v round="$round" 'BEGIN { refreshes = s / 3
            printf "round %d: app %.1f ms per refresh, top %.1f ms · app / top %s · resident %.1f MB + %d kept /proc files\n",
                round, a * 1000 / hz / refreshes, t * 1000 / hz / refreshes, r, rss / 1024, k }'
    done
    echo "median at $n: app / top $(tr ' ' '\n' <<<"$ratios" | awk NF | median) (n=$rounds)"
done
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
