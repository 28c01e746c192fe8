#!/usr/bin/env bash
# Sets up, builds and links the app, tools and benchmarks cleanly as ./run.sh configures them, builds
# with AddressSanitizer and UndefinedBehaviorSanitizer, and runs every test; then a short run of
# every fuzz target (VANTORIX_FUZZ_SECONDS each, 0 skips it) keeps them built and clean. One clang
# build serves both: the fuzz targets link the libraries the suites test.
set -euo pipefail
cd "$(dirname "$0")"
./scripts/setup.sh
# run.sh's compiler, without precompiled headers, warnings as errors: every file of run.sh's build and
# of the suites' (the test hooks' included) on its own; the app and the benchmarks linked as run.sh
# configures them.
cmake -D SOURCE="$PWD" -D WORK="$PWD/build/release-check" -P cmake/CheckReleaseBuild.cmake
# A tree configured earlier with another compiler cannot switch in place.
if [ -f build/sanitize/CMakeCache.txt ] && ! grep -q '^CMAKE_CXX_COMPILER:.*clang++' build/sanitize/CMakeCache.txt; then
    rm -rf build/sanitize
fi
cmake -S . -B build/sanitize -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_COMPILER=clang++ \
    -DVANTORIX_SANITIZE=ON -DVANTORIX_FUZZ=ON -DVANTORIX_WERROR=ON -DVANTORIX_BENCH=OFF
cmake --build build/sanitize
export QT_QPA_PLATFORM=offscreen
# Leaks too: every program of the suites, the app included, frees what it made by its end.
export ASAN_OPTIONS=abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
(cd build/sanitize && ctest --output-on-failure -j"$(nproc)" --timeout 300)
fuzz_seconds=${VANTORIX_FUZZ_SECONDS:-12}
if [ "$fuzz_seconds" -gt 0 ]; then
    ./fuzz.sh --build build/sanitize "$fuzz_seconds"
fi
