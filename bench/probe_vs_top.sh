#!/usr/bin/env bash
# CPU time of the probe (start and COUNT samples) beside `top -bnCOUNT` over the same samples, with
# EXTRA processes of our own on the machine, sleeping throughout or (WAKE seconds, e.g. 0.5) each
# waking that often, so that every one of them has run between two samples. Both run on one core
# (CORE), ROUNDS times each, alternating; prints every round and the medians, and the ratio probe / top.
#
# Usage: bench/probe_vs_top.sh [PROBE]   (default: build/release/tools/vantorix-probe)
# EXTRA (2000), WAKE (0: asleep), COUNT (6), INTERVAL (1), ROUNDS (5) and CORE (the last one the
# caller may use) change the run.
set -euo pipefail

probe=${1:-build/release/tools/vantorix-probe}
extra=${EXTRA:-2000}
wake=${WAKE:-0}
count=${COUNT:-6}
interval=${INTERVAL:-1}
rounds=${ROUNDS:-5}
# The last CPU this script may run on: under an outer `taskset` that is one of its CPUs, not the
# machine's last.
core=${CORE:-$(awk '/^Cpus_allowed_list/ { n = split($2, c, /[,-]/); print c[n] }' /proc/self/status)}
[ -x "$probe" ] || { echo "no executable at $probe (cmake --build build/release --target vantorix-probe)" >&2; exit 1; }

. "$(dirname "$0")/extra_processes.sh"

extra_group=""
cleanup() { [ -n "$extra_group" ] && kill -- "-$extra_group" 2>/dev/null || true; }
trap cleanup EXIT
[ "$extra" -gt 0 ] && start_extra_processes "$extra" "$wake" $(($(processes) + extra))

# CPU seconds (user + system) of one run of the command, from the shell's own accounting.
cpu_of() {
    local line
    line=$( (taskset -c "$core" "$@" >/dev/null 2>&1; times) | tail -1)
    # "0m0.123s 0m0.045s": the children's user and system time.
    awk '{ split($1, u, /[ms]/); split($2, s, /[ms]/); printf "%.3f\n", u[1] * 60 + u[2] + s[1] * 60 + s[2] }' <<<"$line"
}

median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

echo "processes: $(processes) (extra $extra, $([ "$wake" = 0 ] && echo asleep || echo "waking every $wake s")) · core $core · load $(cut -d' ' -f1-3 /proc/loadavg)"
probe_times=()
top_times=()
for round in $(seq "$rounds"); do
    p=$(cpu_of "$probe" --count "$count" --interval "$interval")
    t=$(cpu_of top -bn"$count" -d"$interval")
    probe_times+=("$p")
    top_times+=("$t")
    echo "round $round: probe ${p} s · top ${t} s"
done
pm=$(printf '%s\n' "${probe_times[@]}" | median)
tm=$(printf '%s\n' "${top_times[@]}" | median)
echo "median: probe ${pm} s · top ${tm} s · ratio $(awk -v p="$pm" -v t="$tm" 'BEGIN { printf "%.2f", (t > 0 ? p / t : 0) }')"
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
