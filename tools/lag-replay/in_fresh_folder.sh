#!/usr/bin/env bash
# Runs a command over a data folder made afresh, empty or as a copy of another one, so a run reads
# the same history however often it is repeated.
# Usage: in_fresh_folder.sh FOLDER [--copy-of SOURCE] -- COMMAND...
set -euo pipefail
folder=$1
shift
source=""
if [ "${1:-}" = --copy-of ]; then
    source=$2
    shift 2
fi
[ "${1:-}" = -- ] || { echo "usage: in_fresh_folder.sh FOLDER [--copy-of SOURCE] -- COMMAND..." >&2; exit 2; }
shift
rm -rf "$folder"
mkdir -p "$(dirname "$folder")"
if [ -n "$source" ]; then
    cp -a "$source" "$folder"
fi
exec "$@"
