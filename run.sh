#!/usr/bin/env bash
# Sets up, builds (Release) and starts Vantorix.
set -euo pipefail
cd "$(dirname "$0")"
./scripts/setup.sh --run
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DVANTORIX_TESTS=OFF -DVANTORIX_BENCH=OFF
cmake --build build/release --target vantorix
exec ./build/release/src/app/vantorix "$@"
