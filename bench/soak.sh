#!/usr/bin/env bash
# Soak: the real app on an X display (Xvfb with the trayer tray host) for half an hour, its label on
# the network and disk rates, the lag timeline window open, while processes come and go by the
# thousand. Every SAMPLE_SECONDS the app's resident memory (VmRSS) and open descriptors go into a
# CSV; at the end the median of the samples around the first minute is compared with the median of
# the last samples. Passes when resident memory grew by at most 5 % and the descriptors by at most 2.
#
# The process sweep keeps each process's stat, statm, io and schedstat open between passes, within a budget of
# half the descriptor limit: their number follows the machine's process count, not the app's health.
# So the app runs with the usual desktop limit of 1,024 descriptors (SOAK_NOFILE), which the churn
# alone fills to its budget of 512, and the descriptors are counted apart: those the sweep keeps
# (must stay within the budget, and a minute into a stretch with only the tray shown, none may be of
# an exited process), the eventfds of threads (one each) and all the others (must not grow).
#
# Usage: bench/soak.sh [VANTORIX]   (default: build/release/src/app/vantorix)
#   Build first: cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DVANTORIX_TESTS=OFF
#                cmake --build build/release --target vantorix
#   Long, so ./test.sh never runs it; in the background:
#                nohup bench/soak.sh >soak.log 2>&1 &
# SOAK_MINUTES (30) changes the length; SOAK_OUT (build/soak) is where the CSV and the app's log go.
# CHURN_BATCH (200) short-lived processes and CHURN_BUSY (2) busy ones start every CHURN_PERIOD (4) s.
# The timeline window is closed for TIMELINE_HIDDEN_SECONDS (90) of every TIMELINE_CYCLE_SECONDS (300)
# and reopened from the tray menu: while it shows, the app samples at the watched 3 s cadence; while
# only the tray shows, the rate label keeps it at 2 s. It is open again well before the end.
#
# The app runs with its own HOME and XDG folders: the user's settings and history are never touched.
# At the end it is quit by SIGTERM, which must end it with status 0 after saving its history.
set -uo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../scripts/x_display.sh"

app=${1:-build/release/src/app/vantorix}
minutes=${SOAK_MINUTES:-30}
sample_every=${SAMPLE_SECONDS:-10}
out=${SOAK_OUT:-build/soak}
batch=${CHURN_BATCH:-200}
busy=${CHURN_BUSY:-2}
period=${CHURN_PERIOD:-4}
cycle=${TIMELINE_CYCLE_SECONDS:-300}
hidden=${TIMELINE_HIDDEN_SECONDS:-90}
nofile=${SOAK_NOFILE:-1024}
[ -x "$app" ] || { echo "no executable at $app (build it: cmake --build build/release --target vantorix)" >&2; exit 1; }
for tool in Xvfb trayer xdotool xwininfo python3; do
    command -v "$tool" >/dev/null || { echo "$tool is missing (scripts/setup.sh installs it)" >&2; exit 1; }
done
duration=$((minutes * 60))
[ "$duration" -ge 180 ] || { echo "SOAK_MINUTES must be at least 3" >&2; exit 1; }

mkdir -p "$out"
csv="$out/soak.csv"
work=$(mktemp -d)
pids=()
churn_pid=""
cleanup() {
    # The churn loop leads its own process group: the loop and whatever it started go together.
    [ -n "$churn_pid" ] && kill -TERM -- "-$churn_pid" 2>/dev/null
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null; done
    sleep 1
    [ -n "$churn_pid" ] && kill -KILL -- "-$churn_pid" 2>/dev/null
    for pid in "${pids[@]}"; do kill -KILL "$pid" 2>/dev/null; done
    wait 2>/dev/null
    [ -f "$work/app.log" ] && cp "$work/app.log" "$out/app.log"
    rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM
note() { echo "$(date +%T) $*"; }
fail() { note "FAIL: $*"; [ -f "$work/app.log" ] && tail -n 20 "$work/app.log"; exit 1; }

start_xvfb "$work/xvfb.log" || fail "Xvfb did not start"
export QT_QPA_PLATFORM=xcb
start_trayer "$work/trayer.log" || fail "trayer did not start"

export HOME="$work/home" XDG_DATA_HOME="$work/data" XDG_CONFIG_HOME="$work/config" XDG_CACHE_HOME="$work/cache"
export XDG_RUNTIME_DIR="$work/runtime"
mkdir -p "$HOME" "$XDG_DATA_HOME" "$XDG_CONFIG_HOME/ostrawen" "$XDG_CACHE_HOME" && mkdir -m 700 "$XDG_RUNTIME_DIR"
# The label on both rates: the background cadence is then the fast one.
cat >"$XDG_CONFIG_HOME/ostrawen/Vantorix.ini" <<'EOF'
[General]
zq_vantorix_menubar_items="network,disk"
zq_vantorix_menubar_style=stacked
EOF
# Names for the churn, from a pool of 500: the process table sees new PIDs and a changing set of
# names (a process's name is that of the link it was started through).
mkdir "$work/bin"
python3 - "$work/bin" "$(command -v sleep)" "$(command -v bash)" <<'EOF'
import os, sys
folder, sleep, bash = sys.argv[1:]
for i in range(1, 501):
    os.symlink(sleep, os.path.join(folder, f"soak-{i}"))
os.symlink(bash, os.path.join(folder, "soak-busy"))
EOF
unset VANTORIX_SHOW_WINDOW
# No session bus: Qt then uses the XEmbed tray at once (see bench/app_usage.sh).
export DBUS_SESSION_BUS_ADDRESS="unix:path=$work/no-session-bus"
(ulimit -n "$nofile" && exec "$app") >"$work/app.log" 2>&1 &
app_pid=$!
pids+=($app_pid)
start=$SECONDS

wait_for 30 nonempty tray_icon || fail "no tray icon appeared within 30 s"
geometry=$(xwininfo -id "$(tray_icon)")
icon_x=$(( $(awk '/Absolute upper-left X/ {print $4}' <<<"$geometry") + $(awk '/Width:/ {print $2}' <<<"$geometry") / 2 ))
icon_y=$(( $(awk '/Absolute upper-left Y/ {print $4}' <<<"$geometry") + $(awk '/Height:/ {print $2}' <<<"$geometry") / 2 ))

# The timeline window: the app's only top-level window 900 px wide.
timeline_window() {
    for w in $(xdotool search --onlyvisible --class vantorix 2>/dev/null); do
        [ "$(xwininfo -id "$w" 2>/dev/null | awk '/Width:/ {print $2}')" = 900 ] && { echo "$w"; return; }
    done
}
# As a user would: the tray's menu (right click), its fourth command, "lag timeline".
open_timeline() {
    local attempt
    for attempt in 1 2 3; do
        xdotool mousemove "$icon_x" "$icon_y" click 3
        sleep 1
        xdotool key Down Down Down Down Return
        wait_for 10 nonempty timeline_window && return 0
        xdotool key Escape
        note "the timeline window did not open (attempt $attempt)"
    done
    return 1
}
# As the window's close button does, which no window manager draws here: WM_DELETE_WINDOW.
close_window() {
    python3 - "$1" <<'EOF'
import ctypes, sys
x11 = ctypes.CDLL("libX11.so.6")
x11.XOpenDisplay.restype = ctypes.c_void_p
x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
x11.XInternAtom.restype = ctypes.c_ulong
x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
x11.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.c_void_p]
x11.XFlush.argtypes = [ctypes.c_void_p]
x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
class ClientMessage(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                ("format", ctypes.c_int), ("data", ctypes.c_long * 5)]
class XEvent(ctypes.Union):
    _fields_ = [("xclient", ClientMessage), ("pad", ctypes.c_long * 24)]
display = x11.XOpenDisplay(None)
if not display:
    sys.exit("no display")
window = int(sys.argv[1], 0)
event = XEvent()
event.xclient.type = 33  # ClientMessage
event.xclient.window = window
event.xclient.message_type = x11.XInternAtom(display, b"WM_PROTOCOLS", 0)
event.xclient.format = 32
event.xclient.data[0] = x11.XInternAtom(display, b"WM_DELETE_WINDOW", 0)
x11.XSendEvent(display, window, 0, 0, ctypes.byref(event))
x11.XFlush(display)
x11.XCloseDisplay(display)
EOF
}

sleep 5
open_timeline || fail "the tray menu did not open the timeline window"
note "display $DISPLAY, app $app_pid, timeline window $(timeline_window)"

# Churn: every period a batch of sleeps (1 to 6 s) and a few busy loops of a second each.
echo 0 >"$work/started"
churn() {
    local count=0 i
    while :; do
        for ((i = 0; i < batch; i++)); do
            "$work/bin/soak-$((1 + RANDOM % 500))" "$((1 + RANDOM % 6))" &
        done
        for ((i = 0; i < busy; i++)); do
            "$work/bin/soak-busy" -c 'end=$((SECONDS + 1)); while [ $SECONDS -lt $end ]; do :; done' &
        done
        count=$((count + batch + busy))
        echo "$count" >"$work/started.new" && mv "$work/started.new" "$work/started"
        sleep "$period"
    done
}
# setsid: its own process group, which the cleanup ends as a whole.
export -f churn
export work batch busy period
setsid bash -c churn >/dev/null 2>&1 &
churn_pid=$!

rss_kb() { awk '/^VmRSS:/ {print $2}' "/proc/$app_pid/status"; }
anon_kb() { awk '/^RssAnon:/ {print $2}' "/proc/$app_pid/status"; }
threads() { awk '/^Threads:/ {print $2}' "/proc/$app_pid/status"; }
# Open descriptors: all of them, those the process sweep keeps (<pid>/stat, statm, io, status, schedstat), and
# the eventfds by which Qt wakes each thread's event loop (they come and go with the pool's threads).
fds() {
    find "/proc/$app_pid/fd" -mindepth 1 -printf '%l\n' 2>/dev/null |
        awk '{ all++ } /^\/proc\/[0-9]+\/(stat|statm|io|status|schedstat)$/ { kept++ } /^anon_inode:\[eventfd\]$/ { wake++ }
             END { printf "%d,%d,%d", all, kept, wake }'
}
machine_processes() { find /proc -maxdepth 1 -name '[1-9]*' -printf . 2>/dev/null | wc -c; }
# Descriptors the sweep keeps for processes that have exited: they must follow the live processes.
exited_sweep_fds() {
    local live
    live=$(find /proc -maxdepth 1 -name '[1-9]*' -printf '%f ' 2>/dev/null)
    find "/proc/$app_pid/fd" -mindepth 1 -printf '%l\n' 2>/dev/null |
        awk -v live="$live" 'BEGIN { n = split(live, p, " "); for (i = 1; i <= n; i++) alive[p[i]] = 1 }
             /^\/proc\/[0-9]+\/(stat|statm|io|status|schedstat)$/ { split($0, f, "/"); if (!(f[3] in alive)) gone++ }
             END { printf "%d", gone }'
}
echo "seconds,rss_kb,rss_anon_kb,fds,sweep_fds,eventfds,threads,timeline_open,processes_started,machine_processes,exited_sweep_fds" >"$csv"

# The timeline is hidden in the last `hidden` seconds of each cycle, and stays open through the
# last two minutes, so the end samples are taken as the first ones were.
timeline_should_show() {
    local t=$1
    [ $((t % cycle)) -lt $((cycle - hidden)) ] && return 0
    [ $((t - t % cycle + cycle)) -gt $((duration - 120)) ]
}

note "soak of $minutes min, samples every $sample_every s into $csv"
next_sample=$SECONDS
shown=1 closes=0 opens=0
while [ $((SECONDS - start)) -lt "$duration" ]; do
    kill -0 "$app_pid" 2>/dev/null || fail "the app exited after $((SECONDS - start)) s"
    t=$((SECONDS - start))
    if timeline_should_show "$t"; then
        if [ $shown = 0 ]; then
            open_timeline || fail "the timeline window did not reopen at $t s"
            shown=1 opens=$((opens + 1))
        fi
    elif [ $shown = 1 ]; then
        w=$(timeline_window)
        [ -n "$w" ] && close_window "$w"
        wait_for 10 empty timeline_window || fail "the timeline window did not close at $t s"
        shown=0 closes=$((closes + 1))
    fi
    if [ "$SECONDS" -ge "$next_sample" ]; then
        open=0; [ -n "$(timeline_window)" ] && open=1
        line="$t,$(rss_kb),$(anon_kb),$(fds),$(threads),$open,$(cat "$work/started"),$(machine_processes),$(exited_sweep_fds)"
        echo "$line" >>"$csv"
        [ $((t % 60)) -lt "$sample_every" ] && note "$line"
        next_sample=$((next_sample + sample_every))
        [ "$next_sample" -le "$SECONDS" ] && next_sample=$((SECONDS + sample_every))
    fi
    sleep 1
done
kill -0 "$app_pid" 2>/dev/null || fail "the app exited at the end"
[ -n "$(timeline_window)" ] || fail "the timeline window was not open at the end"

# The sweep's budget as the app takes it from the descriptor limit. A sample may also catch the one
# descriptor a sweeping thread opens, reads and closes for a process beyond the budget.
budget=$(( nofile / 2 > nofile - 4096 ? nofile / 2 : nofile - 4096 ))
[ "$budget" -gt 65536 ] && budget=65536
passing=$((budget + 2))
# Medians of the samples between 40 and 80 s, and of the last five.
verdict=$(awk -F, -v last=5 -v budget="$budget" -v passing="$passing" '
    function median(a, n,   i, j, t) {
        for (i = 2; i <= n; i++) for (j = i; j > 1 && a[j - 1] > a[j]; j--) { t = a[j]; a[j] = a[j - 1]; a[j - 1] = t }
        return n % 2 ? a[(n + 1) / 2] : (a[n / 2] + a[n / 2 + 1]) / 2
    }
    NR > 1 {
        # Those the sweep keeps and one wake-up eventfd per thread set apart, the rest must not grow.
        rows++; t[rows] = $1; rss[rows] = $2; anon[rows] = $3; fd[rows] = $4; other[rows] = $4 - $5 - $6
        wake[rows] = $6 - $7
        if ($5 > kept) kept = $5
        started = $9
        # Only the tray shows, so no pass runs: a minute on, nothing is kept for exited processes.
        if ($8 == 0) { if (!hiding) hiddenSince = $1; hiding = 1 } else hiding = 0
        if (hiding && $1 - hiddenSince >= 60) { trayRows++; if ($11 > exitedKept) exitedKept = $11 }
    }
    END {
        for (i = 1; i <= rows; i++) if (t[i] >= 40 && t[i] <= 80) {
            n++; r0[n] = rss[i]; a0[n] = anon[i]; f0[n] = fd[i]; o0[n] = other[i]; w0[n] = wake[i]
        }
        for (i = rows - last + 1; i <= rows; i++) {
            m++; r1[m] = rss[i]; a1[m] = anon[i]; f1[m] = fd[i]; o1[m] = other[i]; w1[m] = wake[i]
        }
        rb = median(r0, n); re = median(r1, m); ab = median(a0, n); ae = median(a1, m)
        fb = median(f0, n); fe = median(f1, m); ob = median(o0, n); oe = median(o1, m)
        wb = median(w0, n); we = median(w1, m)
        growth = 100 * (re - rb) / rb
        printf "resident memory: %.1f MiB after the first minute, %.1f MiB at the end (%+.1f %%)\n", rb / 1024, re / 1024, growth
        printf "anonymous part:  %.1f MiB after the first minute, %.1f MiB at the end (%+.1f %%)\n", ab / 1024, ae / 1024, 100 * (ae - ab) / ab
        printf "descriptors:     %d after the first minute, %d at the end\n", fb, fe
        printf "  the sweep'"'"'s:            at most %d of its budget of %d\n", kept, budget
        printf "  eventfds less threads:  %d after the first minute, %d at the end (%+d)\n", wb, we, we - wb
        printf "  all the others:         %d after the first minute, %d at the end (%+d)\n", ob, oe, oe - ob
        printf "  of exited processes, a minute into tray-only stretches: at most %d (%d samples)\n", exitedKept, trayRows
        printf "processes started during the run: %d\n", started
        # A lag event may read the processes once (the culprits): one process'"'"'s few descriptors.
        print (growth <= 5 && oe - ob <= 2 && we - wb <= 2 && kept <= passing && exitedKept <= 5) ? "PASS" : "FAIL"
    }' "$csv")
echo "$verdict"
note "timeline window closed $closes and reopened $opens times; peak resident $(awk '/^VmHWM:/ {printf "%.1f MiB", $2 / 1024}' "/proc/$app_pid/status")"
# The run ends as a session would end it: SIGTERM takes the quit path, the history is saved, every
# thread is joined, and the app exits with status 0.
kill -TERM "$app_pid"
quit_deadline=$((SECONDS + 30))
while kill -0 "$app_pid" 2>/dev/null && [ $SECONDS -lt $quit_deadline ]; do sleep 0.2; done
kill -0 "$app_pid" 2>/dev/null && fail "the app did not quit within 30 s of SIGTERM"
wait "$app_pid"
quit_status=$?
note "quit by SIGTERM: exit status $quit_status"
[ "$quit_status" -eq 0 ] || fail "the app exited with status $quit_status after SIGTERM"
grep -qE "Vantorix: (lag history saved|nothing recorded in this run yet, nothing to save); quit\." "$work/app.log" ||
    fail "the app did not say that it saved the lag history as it quit"
[ "$(tail -n 1 <<<"$verdict")" = PASS ]
