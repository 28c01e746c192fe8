#!/usr/bin/env bash
# The long form of the quit test: the real app, built with AddressSanitizer and UndefinedBehaviorSanitizer,
# quit by SIGTERM, SIGHUP and SIGINT fifty times with every CPU busy and thousands of processes, while
# it starts, mid-run and as a lag event is saved. Every round must end with status 0, no sanitizer
# report and within its bound.
#   bench/quit_loop.sh [ROUNDS [LONGEST_RUN_SECONDS]]   (50 and 40 by default)
set -euo pipefail
cd "$(dirname "$0")/.."
rounds=${1:-50}
longest=${2:-40}
cmake -S . -B build/sanitize -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVANTORIX_SANITIZE=ON -DVANTORIX_BENCH=OFF >/dev/null
cmake --build build/sanitize -j3 --target vantorix
time tests/app/quit_under_load_test.sh build/sanitize/src/app/vantorix "$rounds" "$longest"
