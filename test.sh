#!/usr/bin/env bash
# Sets up, builds with AddressSanitizer and UndefinedBehaviorSanitizer and runs every test, while
# run.sh's compiler builds and links the app, tools and benchmarks cleanly as ./run.sh configures
# them; then a short run of every fuzz target (VANTORIX_FUZZ_SECONDS each, 0 skips it) keeps them
# built and clean. One clang build serves both: the fuzz targets link the libraries the suites test.
set -euo pipefail
cd "$(dirname "$0")"
./scripts/setup.sh
# A tree configured earlier with another compiler cannot switch in place.
if [ -f build/sanitize/CMakeCache.txt ] && ! grep -q '^CMAKE_CXX_COMPILER:.*clang++' build/sanitize/CMakeCache.txt; then
    rm -rf build/sanitize
fi
cmake -S . -B build/sanitize -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_COMPILER=clang++ \
    -DVANTORIX_SANITIZE=ON -DVANTORIX_FUZZ=ON -DVANTORIX_WERROR=ON -DVANTORIX_BENCH=OFF
cmake --build build/sanitize

# run.sh's compiler, without precompiled headers, warnings as errors: every file of run.sh's build and
# of the suites' (the test hooks' included) on its own; the app and the benchmarks linked as run.sh
# configures them. It runs beside the suites at the lowest priority: they are made to pass beside a
# build, and most of their time is spent waiting on displays, which leaves the CPUs to the check.
check_log=build/release-check.log
# A session of its own, so that the compilers end with it whenever this script ends early. Where the
# kernel shares the CPU between sessions first (autogroups), a session's own nice decides, not its
# processes': the check's is lowered too, or it would take half the CPUs from the suites.
setsid -w bash -c '{ echo 19 >/proc/self/autogroup; } 2>/dev/null; exec nice -n 19 "$@"' check \
    cmake -D SOURCE="$PWD" -D WORK="$PWD/build/release-check" -P cmake/CheckReleaseBuild.cmake >"$check_log" 2>&1 &
check=$!
trap 'kill -- -"$check" 2>/dev/null || true' EXIT

export QT_QPA_PLATFORM=offscreen
# Leaks too: every program of the suites, the app included, frees what it made by its end.
export ASAN_OPTIONS=abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
tests=0
(cd build/sanitize && ctest --output-on-failure -j"$(nproc)" --timeout 300) || tests=$?
checked=0
wait "$check" || checked=$?
trap - EXIT
if [ "$checked" -ne 0 ]; then
    cat "$check_log"
    echo "run.sh's build check failed (above; $check_log)" >&2
else
    grep "run.sh's build:" "$check_log" | tail -n 1
fi
[ "$tests" -eq 0 ] && [ "$checked" -eq 0 ] || exit 1

fuzz_seconds=${VANTORIX_FUZZ_SECONDS:-12}
if [ "$fuzz_seconds" -gt 0 ]; then
    ./fuzz.sh --build build/sanitize "$fuzz_seconds"
fi
