#!/usr/bin/env bash
# What a program holds for the /proc files it keeps open between refreshes, the kernel's part
# included: each kept file holds a page (4 KiB) of the kernel's memory for its text, a
# kmalloc-cg-4k slab object. The probe, the app in the tray alone and the app with its main window
# run in turn beside N processes of their own (a private PID namespace, root only), asleep or
# waking (WAKE seconds). Per program: its resident memory, the /proc files it keeps (by name), the
# kernel memory they hold at 4 KiB each and the sum, and the kmalloc-cg-4k objects (/proc/slabinfo,
# where readable) that came with the program and went with it: the machine's other work moves
# that count too, so it is a check of the 4 KiB per file, not the figure itself.
#
# Usage: bench/kept_files.sh [BUILD]   (default: build/release)
# COUNTS ("2000 5000"), WAKE (0.5; 0: asleep), INTERVAL (the probe's, 1 s), SETTLE (30 s),
# PROGRAMS ("probe tray window") and CORE change the run.
set -euo pipefail

if [ -z "${KEPT_INSIDE:-}" ]; then
    [ "$(id -u)" = 0 ] || { echo "root only: the processes run in a private PID namespace" >&2; exit 1; }
    exec env KEPT_INSIDE=1 unshare --pid --fork --mount-proc --kill-child "$0" "$@"
fi

build=$(realpath "${1:-build/release}")
probe=$build/tools/vantorix-probe
app=$build/src/app/vantorix
counts=${COUNTS:-2000 5000}
wake=${WAKE:-0.5}
interval=${INTERVAL:-1}
settle=${SETTLE:-30}
programs=(${PROGRAMS:-probe tray window})
core=${CORE:-$(awk '/^Cpus_allowed_list/ { n = split($2, c, /[,-]/); print c[n] }' /proc/self/status)}
for program in "${programs[@]}"; do
    case $program in
        probe) [ -x "$probe" ] || { echo "no executable at $probe" >&2; exit 1; } ;;
        tray | window) [ -x "$app" ] || { echo "no executable at $app" >&2; exit 1; } ;;
        *) echo "unknown program $program (probe, tray, window)" >&2; exit 1 ;;
    esac
done

. "$(dirname "$0")/app_session.sh"

slab_objects() { awk '$1 == "kmalloc-cg-4k" { print $2 }' /proc/slabinfo 2>/dev/null || true; }

if [[ " ${programs[*]} " == *" tray "* ]] || [[ " ${programs[*]} " == *" window "* ]]; then
    start_app_session
fi

for n in $counts; do
    [ -n "$extra_group" ] && { kill -- "-$extra_group" 2>/dev/null || true; wait "$extra_group" 2>/dev/null || true; }
    start_extra_processes "$n" "$wake" $((n + 4))
    echo "== $(processes) processes ($([ "$wake" = 0 ] && echo asleep || echo "each waking every $wake s")) · core $core · load $(cut -d' ' -f1-3 /proc/loadavg)"
    for program in "${programs[@]}"; do
        before=$(slab_objects)
        case $program in
            probe) taskset -c "$core" "$probe" --count 100000 --interval "$interval" >/dev/null 2>&1 & ;;
            tray) taskset -c "$core" "$app" >"$work/app.log" 2>&1 & ;;
            window) taskset -c "$core" "$app" --show-window >"$work/app.log" 2>&1 & ;;
        esac
        pid=$!
        pids+=("$pid")
        sleep "$settle"
        during=$(slab_objects)
        rss=$(awk '/^VmRSS:/ { print $2 }' "/proc/$pid/status")
        files=$(ls -l "/proc/$pid/fd" 2>/dev/null | awk '$NF ~ /^\/proc\/[0-9]+\// { n = split($NF, p, "/"); print p[n] }' |
            sort | uniq -c | awk '{ printf "%s%s %s", (NR > 1 ? ", " : ""), $1, $2 }')
        kept=$(ls -l "/proc/$pid/fd" 2>/dev/null | grep -c ' -> /proc/[0-9]' || true)
        kill -TERM "$pid"
        wait "$pid" 2>/dev/null || true
        sleep 2
        after=$(slab_objects)
        awk -v p="$program" -v r="$rss" -v k="$kept" -v f="${files:-none}" -v b="$before" -v d="$during" -v a="$after" 'BEGIN {
            printf "%-7s resident %.1f MB · kept /proc files %d (%s) · %.1f MiB in the kernel · together %.1f MB\n",
                p, r / 1024, k, f, k * 4 / 1024, r / 1024 + k * 4 / 1024
            if (b != "") printf "        kmalloc-cg-4k objects: %+d when it started, %+d when it ended\n", d - b, a - d }'
    done
done
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
