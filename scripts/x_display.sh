# Shell helpers for running the app on a private display (Xvfb with the trayer tray host, or a
# Wayland compositor). Sourced, not run.

# Makes the scratch folder `work` and the list `pids`; at exit, what `pids` lists is ended and the
# folder removed.
start_work_dir() {
    work=$(mktemp -d)
    pids=()
    trap cleanup EXIT
}
# Never changes the test's result: it neither fails nor exits, whatever bound has passed.
cleanup() {
    cleanup_pids
    rm -rf "$work"
}
# Ends what `pids` lists and empties it: what still runs of it is asked to end (a stopped one woken
# to hear it), and killed if it has not within 5 s. Not through wait_for, whose test bound may have
# passed by now and would fail the test here, leaving the rest running.
cleanup_pids() {
    local pid deadline
    for pid in "${pids[@]}"; do running_child "$pid" && kill -TERM "$pid" 2>/dev/null && kill -CONT "$pid" 2>/dev/null; done
    now_cs
    deadline=$((now_cs + 500))
    until none_running "${pids[@]}"; do
        now_cs
        [ "$now_cs" -lt "$deadline" ] || break
        sleep 0.1
    done
    for pid in "${pids[@]}"; do running_child "$pid" && kill -KILL "$pid" 2>/dev/null; done
    for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null; done
    pids=()
}
# The end of every log in the scratch folder, on stderr.
dump_logs() {
    for log in "$work"/*.log; do
        [ -s "$log" ] && { echo "---- $(basename "$log")"; tail -n 30 "$log"; }
    done >&2
}

# Fails, through the script's own `fail`, unless every tool named is on the PATH.
need_tools() {
    local tool
    for tool in "$@"; do
        type -P "$tool" >/dev/null || fail "$tool is missing (scripts/setup.sh installs it)"
    done
}

# Centiseconds on the monotonic clock (since boot): unlike $SECONDS, which counts whole seconds
# from a moment that may be just before a tick, a deadline set with it is really that far away.
now_cs() {
    local up
    read -r up _ </proc/uptime
    now_cs=$((10#${up/./}))
}

# Waits up to $1 seconds (decimals allowed) for the command after it to succeed, trying every 0.1 s.
# An X call in a try that could not look fails the test at once, whatever the try said.
wait_for() {
    local seconds=$1 whole fraction deadline status; shift
    whole=${seconds%%.*}; fraction=${seconds#"$whole"}; fraction=${fraction#.}00
    now_cs
    deadline=$((now_cs + 10#${whole:-0} * 100 + 10#${fraction:0:2}))
    while :; do
        "$@"
        status=$?
        x_looked "$*"
        [ $status -eq 0 ] && return 0
        now_cs
        [ "$now_cs" -ge "$deadline" ] && return 1
        if [ -n "${test_deadline_cs:-}" ] && [ "$now_cs" -ge "$test_deadline_cs" ]; then
            fail "the test's own bound of $test_seconds s ran out while it waited for: $*"
        fi
        sleep 0.1
    done
}

# A test's own bound, inside ctest's TIMEOUT: from here on a wait that outlasts it fails the test by
# what it waited for, before ctest would end it unnamed. The script defines fail().
set_test_bound() {
    test_seconds=$1
    now_cs
    test_deadline_cs=$((now_cs + test_seconds * 100))
}
# Whole seconds left of the test's own bound (at least 1), or $1 when less: a wait that is no
# wait_for (a `timeout`, a tool's own bound) is capped by it, so that the bound still names it.
seconds_left_of() {
    local left
    [ -n "${test_deadline_cs:-}" ] || { echo "$1"; return; }
    now_cs
    left=$(((test_deadline_cs - now_cs) / 100))
    [ "$left" -ge 1 ] || left=1
    echo $((left < $1 ? left : $1))
}

# Whether $2 centiseconds have passed since the moment $1 (from now_cs): a wait_for that stands for
# a delay a scenario needs, counted from an event the test saw.
passed_since() { now_cs; [ $((now_cs - $1)) -ge "$2" ]; }

# Busy processes under ever new names and PIDs, a new one every $1 seconds, so the app's lists
# change at every refresh. Each ends by itself after 1.5 s, so ending the loop (in `pids`) ends the
# churn. Their names, "c$churn_tag-<n>", carry this shell's PID in letters after an x: a search for
# "c$churn_tag-" finds this run's alone, never another run's on the same machine. A test names its
# other processes with the tag too, within the kernel's 15 characters.
start_churn() {
    local i
    churn_tag=x$(tr 0-9 a-j <<<"$$")
    mkdir -p "$work/bin"
    for i in $(seq 1 40); do ln -sf "$(command -v bash)" "$work/bin/c$churn_tag-$i"; done
    bash -c '
        i=0
        while :; do
            i=$(( i % 40 + 1 ))
            nice -n 10 timeout 1.5 "$0-$i" -c "while :; do :; done" &
            sleep "$1"
        done' "$work/bin/c$churn_tag" "$1" >/dev/null 2>&1 &
    pids+=($!)
}

# The most a quit may take: a sanitized build checks its whole heap for leaks as it ends, many seconds
# on two CPUs beside a build; a quit that hangs still fails.
quit_seconds=60
# Sends SIGTERM to $1 and waits up to quit_seconds for it to end: its exit status, or 124 if it did not.
terminate() {
    running_child "$1" && kill -TERM "$1"
    wait_for "$quit_seconds" process_gone "$1" || return 124
    wait "$1"
}
# Whether $1 is a process this shell started that has not ended. Not `kill -0`: once a child has
# ended and been reaped its number is free, and on a busy machine the kernel soon gives it to
# another process, which a test must neither take for its own nor kill.
running_child() {
    local stat fields
    { read -r stat <"/proc/$1/stat"; } 2>/dev/null || return 1
    read -ra fields <<<"${stat##*) }"  # after the name, which may hold anything: state, parent …
    [ "${fields[0]}" != Z ] && [ "${fields[1]}" = "$$" ]
}
process_gone() { ! running_child "$1"; }
none_running() {
    local pid
    for pid; do running_child "$pid" && return 1; done
    return 0
}

# Whether the app's last line (in the log $1) tells truly what its quit left in the history folder
# $2: "saved" when day files are there, "nothing to save" when none is. Minutes are saved once
# they close, so a short run may have written nothing.
quit_line_tells_the_history() {
    if compgen -G "$2/*.minutes.json" >/dev/null; then
        grep -q "lag history saved; quit" "$1"
    else
        grep -q "nothing to save; quit" "$1"
    fi
}

# X clients, bounded: on a starved display a call can wait on the server past the test's own bound,
# where no wait_for can name it. A call that ran out (timeout's 124, or 137 where the tool ignored
# the TERM), or could not reach the display, has not looked: it is written down, and the next check
# (wait_for, empty, nonempty, passed) fails the test by its name. Empty output is never read as
# "nothing there" then, though the call ran in a command substitution whose shell cannot fail the
# test itself.
x_call_seconds=30
x_unreachable="open display|Failed creating new xdo instance|XIO: |X connection to .* broken|could not connect to display"
x_bounded() { bounded_look "$x_call_seconds" "$x_unreachable" "$@"; }
# The screenshot tool is a sanitized Qt program: beside a build its start alone can take a minute.
x_camera_seconds=120
x_camera() { bounded_look "$(seconds_left_of "$x_camera_seconds")" "$x_unreachable" "$@"; }
xdotool() { x_bounded xdotool "$@"; }
xwininfo() { x_bounded xwininfo "$@"; }
xprop() { x_bounded xprop "$@"; }
# Runs the command after $1 seconds and $2 (what on its stderr means it reached nothing, an ERE; ""
# for any error status) within those seconds, its output and status passed on; one that ran out or
# reached nothing is written down as not having looked.
bounded_look() {
    local seconds=$1 unreachable=$2 status err="${work:?}/look-$BASHPID.err"
    shift 2
    timeout -k 5 "$seconds" "$@" 2>"$err"
    status=$?
    if [ $status -eq 124 ] || [ $status -eq 137 ]; then
        echo "$* ran out of its $seconds s (status $status)" >>"$work/could-not-look"
    elif [ -z "$unreachable" ] && [ $status -ne 0 ]; then
        echo "$* failed (status $status): $(head -c 300 "$err" | tr '\n' ' ')" >>"$work/could-not-look"
    elif [ -n "$unreachable" ] && [ -s "$err" ] && grep -Eq "$unreachable" "$err"; then
        echo "$* could not reach the display: $(grep -Em 1 "$unreachable" "$err")" >>"$work/could-not-look"
    fi
    [ -s "$err" ] && cat "$err" >&2
    rm -f "$err"
    return $status
}
# Fails the test (through the script's fail) when a call has not looked; $1 says what was checked.
x_looked() {
    [ -n "${work:-}" ] && [ -s "$work/could-not-look" ] || return 0
    fail "a call could not look${1:+ (checking: $1)}: $(head -n 1 "$work/could-not-look")"
}
# The last line of a test that passed: only when every call looked.
passed() {
    x_looked "the test's end"
    echo "PASS${1:+: $1}"
}

# Whether the command prints something (or nothing): a check that looked.
nonempty() {
    local out
    out=$("$@")
    x_looked "$*"
    [ -n "$out" ]
}
empty() {
    local out
    out=$("$@")
    x_looked "$*"
    [ -z "$out" ]
}

# The lines of the file $1 written whole so far, read at one go. A program's line may reach a reader
# in parts (a write that crosses a page of the file lands in two steps): its end, not yet followed by
# a newline, is left out until it is whole.
whole_lines() {
    local text
    text=$(cat "$1" 2>/dev/null; echo .)
    text=${text%.}
    [[ $text == *$'\n'* ]] && printf '%s\n' "${text%$'\n'*}"
    return 0
}
# How many whole lines of the file $2 match the pattern $1 (grep's), and the last of them.
count_lines() { whole_lines "$2" | grep -c -- "$1"; }
last_line() { whole_lines "$2" | grep -- "$1" | tail -n 1; }

# Starts Xvfb (its output into $1, any further arguments passed on) and exports DISPLAY; fails when
# it did not start. Xvfb picks a free display itself and names it once it accepts connections, so
# tests started side by side never race for one. It never resets: by default an X server starts
# afresh each time its last client leaves, and a client that connects meanwhile (trayer after
# xwininfo, a new trayer after the old one and the app ended) is turned away. Its process: $xvfb_pid.
start_xvfb() {
    local log=$1 number_file="$work/xvfb.display"
    shift
    : >"$number_file"
    Xvfb -displayfd 3 -noreset -screen 0 1280x800x24 -nolisten tcp "$@" 3>"$number_file" >"$log" 2>&1 &
    xvfb_pid=$!
    pids+=($xvfb_pid)
    # Beside a build on the same two CPUs Xvfb takes tens of seconds to open its display: it is
    # waited for while it runs, and given up at once when it ends.
    wait_for 90 xvfb_or_gone nonempty whole_lines "$number_file" && running_child "$xvfb_pid" || return 1
    export DISPLAY=":$(whole_lines "$number_file" | head -n 1)"
    wait_for 60 xvfb_or_gone xwininfo -root && running_child "$xvfb_pid"
}
# Whether the command given holds, or Xvfb has ended.
xvfb_or_gone() { "$@" >/dev/null 2>&1 || ! running_child "$xvfb_pid"; }

# Starts trayer at the top right (its output into $1, any further arguments passed on); fails when
# its panel does not appear.
start_trayer() {
    local log=$1; shift
    trayer --edge top --align right --widthtype request --height 24 --SetDockType true "$@" >"$log" 2>&1 &
    pids+=($!)
    wait_for 30 nonempty trayer_panel && return
    [ -z "${xvfb_pid:-}" ] || running_child "$xvfb_pid" || echo "start_trayer: Xvfb (process $xvfb_pid) has ended" >&2
    return 1
}

# Starts a headless weston, as the user running the test, on the socket $1 in XDG_RUNTIME_DIR (its
# log into $2, any further arguments passed on): $weston_pid. Exits 77 (skipped) only where its
# headless backend is not installed: a weston that is there is waited for as long as it works at its
# start (its log grows or it uses the CPU), however slow the machine, and fails the test by name when
# it ends or does neither for a minute.
start_weston() {
    local socket=$1 log=$2 backend progress=-1 grown now_progress
    shift 2
    backend=$(weston_backend)
    if [ -z "$backend" ]; then
        echo "SKIP: weston's headless backend is not installed here" >&2
        exit 77
    fi
    weston --backend=headless-backend.so --socket="$socket" --width=1280 --height=800 --use-pixman \
        --idle-time=0 --log="$log" "$@" >/dev/null 2>&1 &
    weston_pid=$!
    pids+=($weston_pid)
    now_cs
    grown=$now_cs
    until [ -S "$XDG_RUNTIME_DIR/$socket" ]; do
        running_child "$weston_pid" || fail "weston ended as it started: $(tail -n 5 "$log" | tr '\n' '|')"
        now_progress="$(stat -c %s "$log" 2>/dev/null) $(cpu_ticks "$weston_pid")"
        now_cs
        if [ "$now_progress" != "$progress" ]; then
            progress=$now_progress grown=$now_cs
        elif passed_since "$grown" 6000; then
            fail "weston opened no socket, and neither wrote its log nor used the CPU for a minute: $(tail -n 5 "$log" | tr '\n' '|')"
        fi
        if [ -n "${test_deadline_cs:-}" ] && [ "$now_cs" -ge "$test_deadline_cs" ]; then
            fail "the test's own bound of $test_seconds s ran out while weston started"
        fi
        sleep 0.1
    done
}
# The CPU time process $1 has used so far, in clock ticks.
cpu_ticks() {
    local stat fields
    { read -r stat <"/proc/$1/stat"; } 2>/dev/null || return 0
    read -ra fields <<<"${stat##*) }"
    echo $((fields[11] + fields[12]))
}
# The headless backend module of the libweston that the weston on the PATH loads, wherever it may be
# installed; nothing when there is none.
weston_backend() {
    local lib dirs=()
    lib=$(ldd "$(type -P weston)" 2>/dev/null | awk '/libweston-[0-9]+\.so/ {print $3; exit}')
    if [ -n "$lib" ]; then
        lib=$(readlink -f "$lib")
        dirs+=("$(dirname "$lib")/$(basename "${lib%%.so*}")")
    fi
    dirs+=(/usr/lib/*/libweston-* /usr/lib*/libweston-* /usr/local/lib*/libweston-* /usr/local/lib/*/libweston-*)
    ls "${dirs[@]/%//headless-backend.so}" 2>/dev/null | head -n 1
}

# Starts a private session bus (its output into $1) and exports DBUS_SESSION_BUS_ADDRESS.
start_session_bus() {
    start_private_bus "$1" || return 1
    export DBUS_SESSION_BUS_ADDRESS=$bus_address
}

# A session bus of the test's own (dbus-daemon's output into $1, any further arguments before the
# daemon's): $bus_address, $bus_pid. Nothing on it is started on demand: the test starts every
# service it wants there, and a notification daemon or portal the machine happens to have installed
# never answers in the place of the test's own, or of its absence. Waited for while the daemon runs,
# which beside a build can take tens of seconds; it prints its address once it listens.
start_private_bus() {
    local log=$1 config="$work/session-bus.conf" address_file
    shift
    address_file=$(mktemp "$work/bus-address.XXXXXX")
    cat >"$config" <<'CONF'
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <keep_umask/>
  <listen>unix:tmpdir=/tmp</listen>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
CONF
    "$@" dbus-daemon --config-file="$config" --nofork --nopidfile --address="unix:path=$work/bus-$RANDOM" \
        --print-address=3 3>"$address_file" >"$log" 2>&1 &
    bus_pid=$!
    pids+=($bus_pid)
    wait_for 120 bus_or_gone nonempty whole_lines "$address_file" && running_child "$bus_pid" || {
        echo "start_private_bus: dbus-daemon did not listen: $(tail -n 3 "$log")" >&2
        return 1
    }
    bus_address=$(whole_lines "$address_file" | head -n 1)
}
bus_or_gone() { "$@" >/dev/null 2>&1 || ! running_child "$bus_pid"; }

# trayer's panel window, which the icons are embedded under.
trayer_panel() { xwininfo -root -tree | awk '/"panel": \("panel" "trayer"\)/ {print $1; exit}'; }

# The tray icon: a window of the app's class embedded in trayer's panel.
tray_icon() {
    xwininfo -root -tree | awk '/"panel": \("panel" "trayer"\)/ {inpanel=1; next}
        inpanel && /\("vantorix" "Vantorix"\)/ {print $1; exit}'
}

# Every window of the app embedded in trayer's panel, in the panel's order (its subtree alone).
tray_icons() {
    xwininfo -root -tree | awk '
        /"panel": \("panel" "trayer"\)/ { match($0, /^ */); depth = RLENGTH; inpanel = 1; next }
        inpanel { match($0, /^ */); if (RLENGTH <= depth) exit }
        inpanel && /\("vantorix" "Vantorix"\)/ { print $1 }'
}
icon_count_is() { [ "$(tray_icons | wc -l)" -eq "$1" ]; }
# The app's icons in the tray, left to right as it shows them.
icons_left_to_right() {
    local icon
    for icon in $(tray_icons); do
        window_geometry "$icon"
        echo "$wx $icon"
    done | sort -n | cut -d' ' -f2
}

# The position ($wx, $wy) and size ($ww x $wh) of window $1.
window_geometry() {
    local info
    info=$(xwininfo -id "$1")
    wx=$(awk '/Absolute upper-left X/ {print $4}' <<<"$info")
    wy=$(awk '/Absolute upper-left Y/ {print $4}' <<<"$info")
    ww=$(awk '/Width:/ {print $2}' <<<"$info")
    wh=$(awk '/Height:/ {print $2}' <<<"$info")
}

# A visible window of the app at least 900 px wide: the main window.
main_window() {
    local w width
    for w in $(xdotool search --onlyvisible --class vantorix 2>/dev/null); do
        width=$(xwininfo -id "$w" 2>/dev/null | awk '/Width:/ {print $2}')
        [ -n "$width" ] && [ "$width" -ge 900 ] && { echo "$w"; return; }
    done
}

# An open menu of the app: a popup (override-redirect) window on the root, narrower than the popover,
# no tooltip. Not told by its height: a pinned app that is not running has a menu of one item, as
# low as a tray icon, whose window sits in the tray instead.
menu_window() {
    local w info width height
    for w in $(xdotool search --onlyvisible --class vantorix 2>/dev/null); do
        info=$(xwininfo -children -id "$w" 2>/dev/null; xwininfo -id "$w" 2>/dev/null)
        grep -q "Parent window id: .*(the root window)" <<<"$info" || continue
        grep -q "Override Redirect State: yes" <<<"$info" || continue
        read -r width height < <(awk '/Width:/ {w=$2} /Height:/ {h=$2} END {print w, h}' <<<"$info")
        [ -n "$width" ] && [ "$width" -lt 330 ] && [ "$height" -le 300 ] || continue
        xprop -id "$w" _NET_WM_WINDOW_TYPE 2>/dev/null | grep -q TOOLTIP && continue
        echo "$w"
        return
    done
}

# The app on the X display with folders of its own in the scratch folder and the XEmbed tray.
xembed_app_environment() {
    export QT_QPA_PLATFORM=xcb
    export XDG_DATA_HOME="$work/data" XDG_CONFIG_HOME="$work/config" XDG_RUNTIME_DIR="$work/runtime"
    mkdir -p "$XDG_DATA_HOME" "$XDG_CONFIG_HOME" && mkdir -m 700 "$XDG_RUNTIME_DIR"
    unset VANTORIX_SHOW_WINDOW
    # No session bus: Qt then uses the XEmbed tray at once, instead of waiting on whatever bus the
    # environment names (or on D-Bus autolaunch) for a StatusNotifier host that isn't there.
    export DBUS_SESSION_BUS_ADDRESS="unix:path=$work/no-session-bus"
}
