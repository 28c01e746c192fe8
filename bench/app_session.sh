# Sourced by the bench scripts that run the real app among processes of their own: a scratch
# folder ($work), the extra processes' helpers, and a cleanup on exit that ends the PIDs the script
# adds to `pids` and the extra processes. start_app_session gives the app a display with a tray and
# a home of its own under $work.

source "$(dirname "${BASH_SOURCE[0]}")/../scripts/x_display.sh"
. "$(dirname "${BASH_SOURCE[0]}")/extra_processes.sh"
work=$(mktemp -d)
extra_group=""
pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    [ -n "$extra_group" ] && kill -- "-$extra_group" 2>/dev/null || true
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

start_app_session() {
    start_xvfb "$work/xvfb.log" || { echo "Xvfb did not start" >&2; exit 1; }
    export QT_QPA_PLATFORM=xcb
    start_trayer "$work/trayer.log" || { echo "trayer did not start" >&2; exit 1; }
    export HOME=$work XDG_DATA_HOME="$work/data" XDG_CONFIG_HOME="$work/config" XDG_RUNTIME_DIR="$work/runtime"
    mkdir -p "$XDG_DATA_HOME" "$XDG_CONFIG_HOME" && mkdir -m 700 "$XDG_RUNTIME_DIR"
    # No session bus: the app runs alone, as on a machine without one.
    export DBUS_SESSION_BUS_ADDRESS="unix:path=$work/no-session-bus"
}
