#!/usr/bin/env bash
# The long form of the history damage and kill loops: a 30-day archive with a minute every minute,
# hundreds of damage rounds while the lag monitor runs, hundreds of SIGKILLs in mid-save, the clock
# jumps, a full disk and dozens of SIGTERMs amid lag events.
#   bench/history_damage.sh [ROUNDS [KILLS [SEED [QUITS]]]]
set -euo pipefail
cd "$(dirname "$0")/.."
rounds=${1:-300}
kills=${2:-300}
seed=${3:-$RANDOM}
quits=${4:-50}
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build/release -j2 --target history-damage
echo "seed $seed"
time build/release/tools/history-damage --days 30 --step 1 --rounds "$rounds" --kills "$kills" --quits "$quits" --seed "$seed"
