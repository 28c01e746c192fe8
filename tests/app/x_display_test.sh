#!/usr/bin/env bash
# scripts/x_display.sh's checks never pass on a call that could not look, and its cleanup never
# changes a test's result.
#   1. A window of the app's class on a real Xvfb; the X server stopped (SIGSTOP) for longer than an
#      X call's bound: "the main window is gone", asked through wait_for and empty, fails and names
#      the call that ran out; a call that ran out inside a command substitution fails the test's
#      end (passed). The display ended: the same check fails, naming the display it could not reach.
#      The window closed on a live server: the check passes.
#   2. The cleanup at exit, with a child that ignores SIGTERM and a test bound already passed: the
#      test's own status stands (0 or not), the child is killed and the scratch folder removed.
# Usage: x_display_test.sh [STOP_SECONDS [CALL_SECONDS]]: the X server's stop (8 s) and an X call's
# bound (4 s); the suite's own are 40 and 30.
set -uo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
helpers="$here/../../scripts/x_display.sh"
source "$helpers"
stop_seconds=${1:-8} call_seconds=${2:-4}

fail() { echo "FAIL: $*" >&2; exit 1; }
failures=0
check() {  # what, got, expected
    [ "$2" = "$3" ] || { echo "FAIL: $1: got [$2], expected [$3]" >&2; failures=$((failures + 1)); }
}
# Whether the text $2 holds the pattern $3 (grep's ERE); $1 names the check.
check_says() {
    grep -Eq -- "$3" <<<"$2" || { echo "FAIL: $1: [$3] not in: $2" >&2; failures=$((failures + 1)); }
}
own=$(mktemp -d)
trap 'rm -rf "$own"' EXIT

# Runs the scenario (bash text) $1 as a test script of its own, with x_display.sh sourced, a fail()
# like the tests', its scratch folder named in $own/work; prints its status and stderr.
scenario() {
    bash -c '
        set -uo pipefail
        source "$1"
        fail() { echo "FAIL: $*" >&2; exit 1; }
        x_call_seconds=$2
        start_work_dir
        echo "$work" >"$3/work"
        eval "$4"' scenario "$helpers" "$call_seconds" "$own" "$1" >/dev/null 2>"$own/stderr"
    echo "status $?"
    cat "$own/stderr"
}

need_tools Xvfb xdotool xwininfo python3
# A window of the app's class and the main window's width, from libX11 alone.
cat >"$own/window.py" <<'PY'
import ctypes, sys, time
x = ctypes.CDLL("libX11.so.6")
x.XOpenDisplay.restype = ctypes.c_void_p
x.XOpenDisplay.argtypes = [ctypes.c_char_p]
display = x.XOpenDisplay(None)
if not display:
    sys.exit("no display")
x.XDefaultRootWindow.restype = ctypes.c_ulong
x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
x.XCreateSimpleWindow.restype = ctypes.c_ulong
x.XCreateSimpleWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong] + [ctypes.c_int] * 2 + [ctypes.c_uint] * 3 + [ctypes.c_ulong] * 2
window = x.XCreateSimpleWindow(display, x.XDefaultRootWindow(display), 0, 0, 1000, 600, 0, 0, 0)
class ClassHint(ctypes.Structure):
    _fields_ = [("res_name", ctypes.c_char_p), ("res_class", ctypes.c_char_p)]
x.XSetClassHint.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(ClassHint)]
x.XSetClassHint(display, window, ctypes.byref(ClassHint(b"vantorix", b"Vantorix")))
x.XMapWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
x.XMapWindow(display, window)
x.XFlush.argtypes = [ctypes.c_void_p]
x.XFlush(display)
time.sleep(100000)
PY
with_window="
    start_xvfb \"\$work/xvfb.log\" || fail 'Xvfb did not start'
    python3 '$own/window.py' &
    pids+=(\$!)
    wait_for 30 nonempty main_window || fail 'the window did not show'
"

# --- 1. Absence checks that could not look -----------------------------------------------------------
# The server stopped for longer than a call's bound, and woken after, never before the check has
# ended: on a loaded machine the check may start only after the stop's seconds. The check starts once
# the server is seen stopped, and ends with the check's (\$own/checked), fail or pass; a round where
# something else woke the server before that proves nothing, and is run again.
stopped="$with_window
    fail() { touch '$own/checked'; echo \"FAIL: \$*\" >&2; exit 1; }
    x_stopped() { grep -q '^State:.*(stopped)' /proc/\$xvfb_pid/status; }
    kill -STOP \$xvfb_pid
    wait_for 30 x_stopped || fail 'Xvfb did not stop'
    (started=\$SECONDS
     until [ \$((SECONDS - started)) -ge $stop_seconds ] && [ -e '$own/checked' ]; do
         x_stopped || [ -e '$own/checked' ] || grep '^State:' /proc/\$xvfb_pid/status >'$own/woken'
         sleep 0.1
     done
     kill -CONT \$xvfb_pid) &
    pids+=(\$!)
"
for form in "wait_for 5 empty main_window" "empty main_window" \
            "[ -z \"\$(main_window)\" ]; passed" "menu_window >/dev/null; passed"; do
    for round in 1 2 3; do
        rm -f "$own/checked" "$own/woken"
        out=$(scenario "$stopped
            $form && echo \"SEEN AS GONE, Xvfb \$xvfb_pid on \$DISPLAY \$(grep State /proc/\$xvfb_pid/status); listening there: \$(ss -xlpH 2>/dev/null | grep -F \"X11-unix/X\${DISPLAY#:} \" | tr -s ' ' | tr '\\n' '|')\" >&2
            touch '$own/checked'
            exit 0")
        [ -e "$own/woken" ] || break
        echo "-- X server stopped, '$form', round $round: woken by another during the check ($(cat "$own/woken")); again" >&2
    done
    [ -e "$own/woken" ] && { echo "FAIL: X server stopped, '$form': woken by another in every round" >&2; failures=$((failures + 1)); continue; }
    check "X server stopped, '$form': status" "$(head -n 1 <<<"$out")" "status 1"
    check_says "X server stopped, '$form': named" "$out" "FAIL: a call could not look.*xdotool search --onlyvisible --class vantorix ran out of its $call_seconds s"
    grep -q "SEEN AS GONE" <<<"$out" && { echo "FAIL: '$form' passed while the X server was stopped" >&2; failures=$((failures + 1)); }
done
# The display ended under the check.
out=$(scenario "$with_window
    kill -KILL \$xvfb_pid
    wait \$xvfb_pid 2>/dev/null
    wait_for 5 empty main_window && echo 'SEEN AS GONE' >&2
    exit 0")
check "display ended: status" "$(head -n 1 <<<"$out")" "status 1"
check_says "display ended: named" "$out" "FAIL: a call could not look.*could not reach the display"
grep -q "SEEN AS GONE" <<<"$out" && { echo "FAIL: an absence check passed on an ended display" >&2; failures=$((failures + 1)); }
# The window gone from a live server: the check looked, and passes.
out=$(scenario "$with_window
    kill \${pids[-1]}
    wait_for 10 empty main_window || fail 'the closed window stayed'
    passed")
check "window closed: status" "$out" "status 0"

# --- 2. The cleanup at exit --------------------------------------------------------------------------
# A child that ignores SIGTERM, a test bound that has passed by the exit; the body's status.
for body_status in 0 3; do
    out=$(scenario "
        bash -c 'trap \"\" TERM; echo \$\$ >\"\$0\"; while :; do sleep 0.2; done' '$own/child.pid' &
        pids+=(\$!)
        wait_for 10 test -s '$own/child.pid' || fail 'the child did not start'
        set_test_bound 1
        sleep 1.2
        exit $body_status")
    check "cleanup, body exit $body_status: status" "$out" "status $body_status"
    check "cleanup, body exit $body_status: folder removed" "$(test -e "$(cat "$own/work")" && echo left)" ""
    child=$(cat "$own/child.pid")
    check "cleanup, body exit $body_status: child ended" "$(test -e "/proc/$child" && grep -q child.pid "/proc/$child/cmdline" 2>/dev/null && echo running)" ""
    rm -f "$own/child.pid"
done

[ "$failures" -eq 0 ] || exit 1
echo PASS
