#!/usr/bin/env bash
# Builds the libFuzzer targets in fuzz/ with clang (build/fuzz, or VANTORIX_FUZZ_BUILD) and runs each for SECONDS seconds
# on its seed corpus. Findings go to <build>/findings/<target>/; the first one fails the run.
#   ./fuzz.sh [--build DIR] SECONDS [TARGET...]
# --build DIR runs the targets of a build folder configured with -DVANTORIX_FUZZ=ON (./test.sh's) as it is.
set -euo pipefail
cd "$(dirname "$0")"
build=${VANTORIX_FUZZ_BUILD:-build/fuzz}
configure=1
if [ "${1:-}" = "--build" ]; then
    build=${2:?usage: ./fuzz.sh [--build DIR] SECONDS [TARGET...]}
    configure=0
    shift 2
fi
seconds=${1:?usage: ./fuzz.sh [--build DIR] SECONDS [TARGET...]}
shift
jobs=${VANTORIX_FUZZ_JOBS:-$(nproc)}

if [ "$configure" -eq 1 ]; then
    # -O1 with line tables: quick to build, fast enough to fuzz, stack traces with lines.
    cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE= -DCMAKE_CXX_FLAGS="-O1 -gline-tables-only" \
        -DVANTORIX_FUZZ=ON -DVANTORIX_TESTS=OFF -DVANTORIX_WERROR="${VANTORIX_WERROR:-OFF}" \
        -DCMAKE_CXX_COMPILER=clang++ >/dev/null
fi
cmake --build "$build" -j"$jobs" --target fuzzers

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
    for source in fuzz/*_fuzz.cpp; do
        name=$(basename "$source" .cpp)
        targets+=("${name%_fuzz}")
    done
fi

export ASAN_OPTIONS=abort_on_error=1:allocator_may_return_null=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export QT_QPA_PLATFORM=offscreen
# One target per build job at a time; each reports when it ends.
run_target() {
    local target=$1
    # New inputs the run finds go to a scratch corpus; the seeds in fuzz/corpus stay as committed.
    local work=$build/corpus/$target findings=$build/findings/$target log=$build/$target.log
    mkdir -p "$work" "$findings"
    if "$build"/fuzz/"${target}_fuzz" -max_total_time="$seconds" -max_len=65536 -timeout=10 -rss_limit_mb=2048 \
        -print_final_stats=1 -artifact_prefix="$findings/" "$work" "fuzz/corpus/$target" >"$log" 2>&1; then
        echo "== $target: ${seconds}s, $(grep -E "^stat::number_of_executed_units|^stat::average_exec_per_sec" "$log" |
            sed 's/stat:://; s/: */ /' | tr '\n' ' ')"
    else
        tail -n 40 "$log"
        echo "== $target: FAILED (input in $findings/, log in $log)"
        return 1
    fi
}

failed=()
running=()
for target in "${targets[@]}"; do
    if [ ${#running[@]} -ge "$jobs" ]; then
        wait "${running[0]%%:*}" || failed+=("${running[0]#*:}")
        running=("${running[@]:1}")
    fi
    run_target "$target" &
    running+=("$!:$target")
done
for entry in "${running[@]}"; do
    wait "${entry%%:*}" || failed+=("${entry#*:}")
done
if [ ${#failed[@]} -ne 0 ]; then
    echo "fuzz: findings in ${failed[*]}" >&2
    exit 1
fi
echo "fuzz: ${#targets[@]} targets clean for ${seconds}s each"
