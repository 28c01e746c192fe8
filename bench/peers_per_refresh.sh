#!/usr/bin/env bash
# What one refresh costs the probe beside top, htop and btop, each showing every process of a
# machine of N processes: a private PID namespace (root only) holding the tools and children of our
# own, asleep throughout or (WAKE seconds) each waking that often, so that every one of them has
# run between two refreshes. Every tool runs ROUNDS times per N, in turn, the order rotating each
# round, on one core (CORE) and at one refresh interval (INTERVAL). Its start-up is left out: its
# CPU time (all its threads, to the nanosecond) is read WARM s after it started and again SPAN s
# later. Prints every run, then per tool the median CPU time per refresh, the run count and the
# median of its ratios to top's run of the same round.
#
# Usage: bench/peers_per_refresh.sh [PROBE]   (default: build/release/tools/vantorix-probe)
# COUNTS ("120 1000 5000"), WAKE (0: asleep), INTERVAL (1), WARM (3), SPAN (10), ROUNDS (3), CORE
# (the last one the caller may use) and TOOLS ("probe top htop btop") change the run; BEFORE=PATH
# adds another probe (an older build, say) as the tool "before". htop and btop are no dependency of
# Vantorix: install them for the measurement (apt-get install htop btop).
set -euo pipefail

if [ -z "${PEERS_INSIDE:-}" ]; then
    [ "$(id -u)" = 0 ] || { echo "root only: the tools run in a private PID namespace" >&2; exit 1; }
    exec env PEERS_INSIDE=1 unshare --pid --fork --mount-proc --kill-child "$0" "$@"
fi

probe=$(realpath "${1:-build/release/tools/vantorix-probe}")
counts=${COUNTS:-120 1000 5000}
wake=${WAKE:-0}
interval=${INTERVAL:-1}
warm=${WARM:-3}
span=${SPAN:-10}
rounds=${ROUNDS:-3}
tools=(${TOOLS:-probe top htop btop})
before=""
if [ -n "${BEFORE:-}" ]; then
    before=$(realpath "$BEFORE")
    [ -x "$before" ] || { echo "no executable at $BEFORE" >&2; exit 1; }
    tools+=(before)
fi
core=${CORE:-$(awk '/^Cpus_allowed_list/ { n = split($2, c, /[,-]/); print c[n] }' /proc/self/status)}
[ -x "$probe" ] || { echo "no executable at $probe (cmake --build build/release --target vantorix-probe)" >&2; exit 1; }
for tool in "${tools[@]}"; do
    [ "$tool" = probe ] || [ "$tool" = before ] || command -v "$tool" >/dev/null || { echo "$tool is not installed" >&2; exit 1; }
done

# A home of its own: htop and btop read and write their settings there.
home=$(mktemp -d)
mkdir -p "$home/.config/btop" "$home/.config/htop"
printf 'update_ms = %d\nproc_tree = False\n' "$(awk -v s="$interval" 'BEGIN { printf "%d", s * 1000 }')" \
    >"$home/.config/btop/btop.conf"
tenths=$(awk -v s="$interval" 'BEGIN { printf "%d", s * 10 }')

extra_group=""
tool_pid=""
cleanup() {
    [ -n "$tool_pid" ] && kill -9 "$tool_pid" 2>/dev/null || true
    [ -n "$extra_group" ] && kill -- "-$extra_group" 2>/dev/null || true
    rm -rf "$home"
}
trap cleanup EXIT

. "$(dirname "$0")/extra_processes.sh"

# CPU nanoseconds of every thread of a process.
cpu_ns() {
    local total=0 run rest
    for f in /proc/"$1"/task/*/schedstat; do
        read -r run rest <"$f" 2>/dev/null || continue
        total=$((total + run))
    done
    echo "$total"
}

# Starts one tool on the core in the background (a terminal for those that draw one); its PID.
start_tool() {
    local cmd
    case $1 in
        probe) cmd="exec $probe --count 100000 --interval $interval" ;;
        before) cmd="exec $before --count 100000 --interval $interval" ;;
        top) cmd="exec top -b -d $interval -n 100000" ;;
        htop) cmd="exec htop -d $tenths" ;;
        btop) cmd="exec btop" ;;
    esac
    if [ "$1" = htop ] || [ "$1" = btop ]; then
        # script gives it a terminal; the tool is script's only child.
        # No keys ever come: its input never ends and stays empty.
        sleep 1000000 | HOME=$home TERM=xterm-256color taskset -c "$core" \
            script -qfec "stty rows 50 cols 200; $cmd" /dev/null >/dev/null 2>&1 &
        local wrapper=$! tool=""
        for _ in $(seq 100); do
            tool=$(cat /proc/"$wrapper"/task/*/children 2>/dev/null | tr ' ' '\n' | grep -v '^$' | head -1 || true)
            [ -n "$tool" ] && [ "$(cat /proc/"$tool"/comm 2>/dev/null)" = "$1" ] && break
            sleep 0.05
        done
        echo "$tool $wrapper"
    else
        HOME=$home taskset -c "$core" bash -c "$cmd" >/dev/null 2>&1 </dev/null &
        echo "$! $!"
    fi
}

median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

for n in $counts; do
    [ -n "$extra_group" ] && { kill -- "-$extra_group" 2>/dev/null || true; wait "$extra_group" 2>/dev/null || true; }
    # This shell, the tool, its terminal and the children's parent: the rest are ours.
    extra=$((n > 5 ? n - 5 : 0))
    start_extra_processes "$extra" "$wake" $((extra + 2))
    echo "== $(processes) processes ($([ "$wake" = 0 ] && echo asleep || echo "each waking every $wake s")) · refresh every $interval s · core $core · load $(cut -d' ' -f1-3 /proc/loadavg)"
    declare -A per=() ratio=()
    for round in $(seq "$rounds"); do
        declare -A this=()
        for i in "${!tools[@]}"; do
            tool=${tools[$(((i + round - 1) % ${#tools[@]}))]}
            read -r tool_pid wrapper < <(start_tool "$tool")
            sleep "$warm"
            a=$(cpu_ns "$tool_pid")
            sleep "$span"
            b=$(cpu_ns "$tool_pid")
            kill -9 "$tool_pid" "$wrapper" 2>/dev/null || true
            wait "$wrapper" 2>/dev/null || true
            tool_pid=""
            ms=$(awk -v a="$a" -v b="$b" -v s="$span" -v i="$interval" 'BEGIN { printf "%.3f", (b - a) / 1e6 / (s / i) }')
            this[$tool]=$ms
            per[$tool]+="$ms "
            echo "round $round: $tool $ms ms per refresh"
        done
        if [ -n "${this[top]:-}" ]; then
            for tool in "${tools[@]}"; do
                ratio[$tool]+="$(awk -v p="${this[$tool]}" -v t="${this[top]}" 'BEGIN { printf "%.3f", (t > 0 ? p / t : 0) }') "
            done
        fi
    done
    for tool in "${tools[@]}"; do
        m=$(tr ' ' '\n' <<<"${per[$tool]}" | awk NF | median)
        r=$(tr ' ' '\n' <<<"${ratio[$tool]:-}" | awk NF | median)
        echo "median at $n: $tool $m ms per refresh (n=$rounds) · to top $r"
    done
    unset per ratio
done
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
