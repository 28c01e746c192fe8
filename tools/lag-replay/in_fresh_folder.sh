#!/usr/bin/env bash
# Runs a command over a data folder made afresh, empty or as a copy of another one, so a run reads
# the same history however often it is repeated. With --break-events the copy's newest day loses its
# events file: removed, or a symbolic link leading nowhere or to itself in its place.
# Usage: in_fresh_folder.sh FOLDER [--copy-of SOURCE [--break-events missing|nowhere|loop]] -- COMMAND...
set -euo pipefail
usage="usage: in_fresh_folder.sh FOLDER [--copy-of SOURCE [--break-events missing|nowhere|loop]] -- COMMAND..."
folder=$1
shift
source=""
break=""
if [ "${1:-}" = --copy-of ]; then
    source=$2
    shift 2
fi
if [ -n "$source" ] && [ "${1:-}" = --break-events ]; then
    break=$2
    shift 2
fi
[ "${1:-}" = -- ] || { echo "$usage" >&2; exit 2; }
shift
rm -rf "$folder"
mkdir -p "$(dirname "$folder")"
if [ -n "$source" ]; then
    cp -a "$source" "$folder"
fi
if [ -n "$break" ]; then
    history="$folder/lag_timeline.history"
    day=$(ls "$history" | sed -n 's/^\(-\{0,1\}[0-9][0-9]*\)\.events\.json$/\1/p' | sort -n | tail -n 1)
    [ -n "$day" ] || { echo "in_fresh_folder.sh: no events file in $history" >&2; exit 2; }
    events="$history/$day.events.json"
    rm "$events"
    case "$break" in
        missing) ;;
        nowhere) ln -s "$history/nowhere/$day.events.json" "$events" ;;
        loop) ln -s "$day.events.json" "$events" ;;
        *) echo "$usage" >&2; exit 2 ;;
    esac
fi
exec "$@"
