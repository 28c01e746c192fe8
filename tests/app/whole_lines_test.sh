#!/usr/bin/env bash
# The display tests read a program's output while it is still writing: a line may reach them in
# parts, and one read as soon as its start is there is read cut (a menu's choice missing, a display
# number short of its last digit). scripts/x_display.sh's readers take whole lines only: over logs
# whose last line is unfinished, and while a writer finishes its line a moment after starting it.
set -uo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/x_display.sh"

failures=0
check() {  # what, got, expected
    [ "$2" = "$3" ] || { echo "FAIL: $1: got [$2], expected [$3]" >&2; failures=$((failures + 1)); }
}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
log="$work/app.log"

closed='^Vantorix: menu closed, '
# the log's text | lines matching $closed | the last of them
cases=(
    $'Vantorix: report 10:00 shown\nVantorix: menu closed, chose "Pin"\nVantorix: menu closed, '
    1 'Vantorix: menu closed, chose "Pin"'
    $'Vantorix: menu closed, nothing chosen\nVantorix: menu closed, chose "Pin"\n'
    2 'Vantorix: menu closed, chose "Pin"'
    'Vantorix: menu closed, chose "Pi'
    0 ''
    ''
    0 ''
)
for ((i = 0; i < ${#cases[@]}; i += 3)); do
    printf '%s' "${cases[i]}" >"$log"
    check "case $((i / 3 + 1)): count" "$(count_lines "$closed" "$log")" "${cases[i + 1]}"
    check "case $((i / 3 + 1)): last" "$(last_line "$closed" "$log")" "${cases[i + 2]}"
done
check "a missing file: count" "$(count_lines "$closed" "$work/none.log")" 0
check "a missing file's whole lines" "$(whole_lines "$work/none.log")" ""

# A line begun and finished in two writes (as Xvfb could name display 17): half of it is no line.
number="$work/display"
printf 1 >"$number"
check "a line begun is not read" "$(whole_lines "$number")" ""
printf '7\n' >>"$number"
check "the display number read once whole" "$(whole_lines "$number" | head -n 1)" 17

[ "$failures" -eq 0 ] || exit 1
echo PASS
