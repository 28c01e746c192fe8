# Shell helpers for running the app on a private display (Xvfb with the trayer tray host, or a
# Wayland compositor). Sourced, not run.

# Makes the scratch folder `work` and the list `pids`; at exit, what `pids` lists is ended and the
# folder removed.
start_work_dir() {
    work=$(mktemp -d)
    pids=()
    trap cleanup EXIT
}
cleanup() {
    cleanup_pids
    rm -rf "$work"
}
# Ends what `pids` lists and empties it.
cleanup_pids() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null; done
    sleep 0.5
    for pid in "${pids[@]}"; do kill -KILL "$pid" 2>/dev/null; done
    for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null; done
    pids=()
}
# The end of every log in the scratch folder, on stderr.
dump_logs() {
    for log in "$work"/*.log; do
        [ -s "$log" ] && { echo "---- $(basename "$log")"; tail -n 30 "$log"; }
    done >&2
}

# Waits up to $1 seconds for the command after it to succeed.
wait_for() {
    local seconds=$1; shift
    local deadline=$((SECONDS + seconds))
    until "$@"; do
        [ $SECONDS -ge $deadline ] && return 1
        sleep 0.2
    done
}

# Sends SIGTERM to $1 and waits up to 15 s for it to end: its exit status, or 124 if it did not end.
terminate() {
    local pid=$1 deadline=$((SECONDS + 15))
    kill -TERM "$pid"
    while kill -0 "$pid" 2>/dev/null; do
        [ $SECONDS -ge $deadline ] && return 124
        sleep 0.2
    done
    wait "$pid"
}

# Whether the app's last line (in the log $1) tells truly what its quit left in the history folder
# $2: "saved" when day files are there, "nothing to save yet" when none is. Minutes are saved once
# they close, so a short run may have written nothing.
quit_line_tells_the_history() {
    if compgen -G "$2/*.minutes.json" >/dev/null; then
        grep -q "lag history saved; quit" "$1"
    else
        grep -q "nothing to save yet; quit" "$1"
    fi
}

# Whether the command prints something (or nothing), for wait_for.
nonempty() { [ -n "$("$@")" ]; }
empty() { [ -z "$("$@")" ]; }

# Starts Xvfb (its output into $1, any further arguments passed on) and exports DISPLAY; fails when
# it did not start. Xvfb picks a free display itself and names it once it accepts connections, so
# tests started side by side never race for one.
start_xvfb() {
    local log=$1 number_file="$work/xvfb.display" xvfb_pid
    shift
    : >"$number_file"
    Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp "$@" 3>"$number_file" >"$log" 2>&1 &
    xvfb_pid=$!
    pids+=($xvfb_pid)
    wait_for 20 nonempty cat "$number_file" || return 1
    export DISPLAY=":$(head -n 1 "$number_file")"
    wait_for 10 bash -c "kill -0 $xvfb_pid 2>/dev/null && xwininfo -root >/dev/null 2>&1"
}

# Starts trayer at the top right (its output into $1, any further arguments passed on); fails when
# its panel does not appear.
start_trayer() {
    local log=$1; shift
    trayer --edge top --align right --widthtype request --height 24 --SetDockType true "$@" >"$log" 2>&1 &
    pids+=($!)
    wait_for 10 bash -c 'xwininfo -root -tree | grep -q "\"panel\": (\"panel\" \"trayer\")"'
}

# The tray icon: a window of the app's class embedded in trayer's panel.
tray_icon() {
    xwininfo -root -tree | awk '/"panel": \("panel" "trayer"\)/ {inpanel=1; next}
        inpanel && /\("vantorix" "Vantorix"\)/ {print $1; exit}'
}
