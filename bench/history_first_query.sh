#!/usr/bin/env bash
# The first history query of a fresh process, as a user pays it when the timeline first opens: a
# year, and all of ten years, over the archives history_archive_bench builds (full minutes, about 20
# events a day, past days rolled up as the app's saves leave them), warm (the files in the page
# cache) and cold. Each query runs in a program started for it, on one CPU; ROUNDS (5) rounds, the
# programs and cases in turn. Prints each run, then the medians of the query's wall and CPU time
# and of the whole process's peak resident memory, with the load of the machine before and after.
#
#   bench/history_first_query.sh [BENCH [BEFORE_BENCH]]
#
# BENCH is build/release/bench/history_archive_bench; BEFORE_BENCH, another build of it (an older
# commit), is measured on the same files in the same rounds. Cold: as root, every cache of the
# machine is dropped before each query (the folder's names and inodes too; DROP_CACHES=0 keeps them);
# otherwise only the history files are dropped from the page cache. HISTORY (a folder under /tmp)
# keeps the archives between runs.
set -euo pipefail
cd "$(dirname "$0")/.."
bench=${1:-build/release/bench/history_archive_bench}
before=${2:-}
rounds=${ROUNDS:-5}
history=${HISTORY:-/tmp/vantorix-history-bench}
drop=${DROP_CACHES:-1}
[ "$(id -u)" -eq 0 ] || drop=0

mkdir -p "$history"
# Builds the archives once (and rolls up their past days, as the app's saves do).
VANTORIX_BENCH_HISTORY=$history "$bench" --benchmark_filter='freshProcess/(days365_days365|years10_all)/' \
    --benchmark_min_time=0 >/dev/null 2>&1

programs=("after:$bench")
[ -n "$before" ] && programs=("before:$before" "${programs[@]}")
cases=("year:days365:days365" "10y:days3650:all")
results=$(mktemp)
trap 'rm -f "$results"' EXIT
echo "load before: $(cut -d' ' -f1-3 /proc/loadavg)"
for ((round = 0; round < rounds; round++)); do
    for mode in warm cold; do
        for c in "${cases[@]}"; do
            IFS=: read -r name days preset <<<"$c"
            count=${#programs[@]}
            for ((p = 0; p < count; p++)); do
                IFS=: read -r label program <<<"${programs[$(((p + round) % count))]}"
                # wall ms, CPU ms, buckets, storage error, peak KB
                read -r wall cpu _ error peak < <(VANTORIX_BENCH_DROP_CACHES=$drop "$program" --fresh-query \
                    "$history/$days/lag_timeline.json" "$preset" "$mode")
                [ "${error:-1}" = 0 ] || { echo "$label $name $mode: the query failed" >&2; exit 1; }
                echo "$label $name $mode $wall $cpu $peak" | tee -a "$results"
            done
        done
    done
done
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
echo
echo "median of $rounds: program range mode wall_ms cpu_ms peak_MB"
sort -k1,1 -k2,2 -k3,3 "$results" | awk '
    function median(list,    n, v, i, j, t) {
        n = split(list, v, " ")
        for (i = 2; i <= n; i++)
            for (j = i; j > 1 && v[j - 1] + 0 > v[j] + 0; j--) { t = v[j]; v[j] = v[j - 1]; v[j - 1] = t }
        return n % 2 ? v[(n + 1) / 2] : (v[n / 2] + v[n / 2 + 1]) / 2
    }
    { key = $1 " " $2 " " $3; wall[key] = wall[key] " " $4; cpu[key] = cpu[key] " " $5; peak[key] = peak[key] " " $6 }
    END { for (key in wall) printf "%s %.0f %.0f %.1f\n", key, median(wall[key]), median(cpu[key]), median(peak[key]) / 1024 }' |
    sort
