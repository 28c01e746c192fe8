#!/usr/bin/env bash
# Sets up, builds (Release) and starts Vantorix.
set -euo pipefail
cd "$(dirname "$0")"
./scripts/setup.sh --run
# The test hooks are named: a folder configured for the benchmarks before keeps its own choice.
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DVANTORIX_TESTS=OFF -DVANTORIX_BENCH=OFF \
    -DVANTORIX_TEST_HOOKS=OFF
cmake --build build/release --target vantorix
exec ./build/release/src/app/vantorix "$@"
