#!/usr/bin/env bash
# The long form of the history damage and kill loops: a 30-day archive with a minute every minute,
# hundreds of damage rounds while the lag monitor runs and hundreds of SIGKILLs in mid-save.
#   bench/history_damage.sh [ROUNDS [KILLS [SEED]]]
set -euo pipefail
cd "$(dirname "$0")/.."
rounds=${1:-300}
kills=${2:-300}
seed=${3:-$RANDOM}
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build/release -j2 --target history-damage
echo "seed $seed"
time build/release/tools/history-damage --days 30 --step 1 --rounds "$rounds" --kills "$kills" --seed "$seed"
