#!/usr/bin/env bash
# How soon a tray that comes after the app shows its icon, on real tray hosts and on the desktop
# stub's, each started a given time after the app began to wait for a tray:
#   waybar   under a headless sway (Wayland), 1, 3, 5, 7 and 10 s late: the seconds from waybar's host
#            registering with its watcher to the watcher listing the app's icon, which waybar then
#            shows (the same answer the app gets)
#   stub     the desktop stub's watcher 3 s late, its host 0, 0.3 and 2 s after the watcher's name,
#            under the same sway: the seconds from the host's registration to the host reading the
#            icon's picture
#   trayer, tint2   XEmbed trays on Xvfb, 3 s late: the seconds from the tray's start to the icon
#            embedded in it
# A run that shows no icon within 20 s says so. Nothing here fails: it reports.
#
# waybar refuses to run as root: as root the script runs itself as the unprivileged TRAY_USER
# (default vtxtest; make one with `useradd -m vtxtest`), who must be able to run the programs named.
#
# Usage: bench/tray_hosts.sh [VANTORIX [DESKTOP_STUB]]
#   (defaults: build/release/src/app/vantorix, build/release/tests/app/vantorix-desktop-stub)
#   RUNS (3) runs of each; HOSTS (waybar stub trayer tint2) the hosts to try.
#   Needs sway, waybar and tint2 (apt-get install sway waybar tint2) beside what the tests install.
set -uo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
source "$here/../scripts/x_display.sh"

app=$(realpath "${1:-build/release/src/app/vantorix}")
stub=$(realpath "${2:-build/release/tests/app/vantorix-desktop-stub}")
runs=${RUNS:-3}
hosts=${HOSTS:-waybar stub trayer tint2}

fail() { echo "FAIL: $*" >&2; exit 1; }
if [ "$(id -u)" -eq 0 ]; then
    user=${TRAY_USER:-vtxtest}
    id "$user" >/dev/null 2>&1 || fail "waybar refuses to run as root: make an unprivileged user (useradd -m $user) or name one in TRAY_USER"
    exec runuser -u "$user" -- env RUNS="$runs" HOSTS="$hosts" "$here/tray_hosts.sh" "$app" "$stub"
fi
for tool in "$app" "$stub" sway waybar tint2 trayer Xvfb dbus-daemon gdbus xwininfo xdotool; do
    command -v "$tool" >/dev/null || fail "$tool is missing"
done

start_work_dir
export XDG_DATA_HOME="$work/data" XDG_CONFIG_HOME="$work/config"
mkdir -p "$XDG_DATA_HOME" "$XDG_CONFIG_HOME"
unset DISPLAY WAYLAND_DISPLAY QT_QPA_PLATFORMTHEME VANTORIX_SHOW_WINDOW
# The app says when it begins to wait for a tray.
export VANTORIX_TEST_REFRESH_MS=3000 ASAN_OPTIONS="${ASAN_OPTIONS:-}${ASAN_OPTIONS:+:}detect_leaks=0"

seconds() { printf '%d.%02d' $(($1 / 100)) $(($1 % 100)); }

# The watcher's property $1, as gdbus prints it.
watcher_property() {
    timeout 5 gdbus call --session --dest org.kde.StatusNotifierWatcher --object-path /StatusNotifierWatcher \
        --method org.freedesktop.DBus.Properties.Get org.kde.StatusNotifierWatcher "$1" 2>/dev/null
}
host_registered() { [[ "$(watcher_property IsStatusNotifierHostRegistered)" == *true* ]]; }
# Whether the watcher lists an icon of the process $1.
lists_icon_of() {
    local item service
    for item in $(watcher_property RegisteredStatusNotifierItems | grep -o "'[^']*'" | tr -d "'"); do
        service=${item%%/*}
        [[ "$(timeout 5 gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
            --method org.freedesktop.DBus.GetConnectionUnixProcessID "$service" 2>/dev/null)" == "(uint32 $1,)" ]] && return 0
    done
    return 1
}

# A headless sway on a private session bus; WAYLAND_DISPLAY names it.
start_sway() {
    unset DISPLAY
    export XDG_RUNTIME_DIR="$work/runtime-$RANDOM"
    mkdir -m 700 "$XDG_RUNTIME_DIR"
    start_session_bus "$work/dbus.log" || fail "the session bus did not start"
    echo "output HEADLESS-1 resolution 1280x800" >"$work/sway.conf"
    WLR_BACKENDS=headless WLR_LIBINPUT_NO_DEVICES=1 WLR_RENDERER=pixman sway -c "$work/sway.conf" >"$work/sway.log" 2>&1 &
    pids+=($!)
    wait_for 10 compgen -G "$XDG_RUNTIME_DIR/wayland-[0-9]" >/dev/null || fail "sway did not start"
    export WAYLAND_DISPLAY
    WAYLAND_DISPLAY=$(basename "$(compgen -G "$XDG_RUNTIME_DIR/wayland-[0-9]" | head -n 1)")
}
# Starts the app on the platform $1 and waits until it waits for a tray; then $late s more.
start_app_and_wait() {
    QT_QPA_PLATFORM=$1 "$app" >"$work/app.log" 2>&1 &
    app_pid=$!
    pids+=($app_pid)
    wait_for 60 grep -q "^Vantorix: waiting for a tray" "$work/app.log" || fail "the app did not start waiting for a tray"
    now_cs
    local since=$now_cs
    wait_for 30 passed_since "$since" "$2"
}

waybar_run() {
    local late=$1 started host
    start_sway
    start_app_and_wait wayland $((late * 100))
    echo '{ "layer": "top", "height": 24, "modules-right": ["tray"], "tray": { "icon-size": 16 } }' >"$work/waybar.json"
    now_cs
    started=$now_cs
    waybar -c "$work/waybar.json" >"$work/waybar.log" 2>&1 &
    pids+=($!)
    if ! wait_for 20 host_registered; then
        echo "waybar $late s late: its host never registered"
        return
    fi
    now_cs
    host=$now_cs
    if wait_for 20 lists_icon_of "$app_pid"; then
        now_cs
        echo "waybar $late s late: host $(seconds $((host - started))) s after waybar's start, icon $(seconds $((now_cs - host))) s after the host"
    else
        echo "waybar $late s late: host $(seconds $((host - started))) s after waybar's start, no icon within 20 s"
    fi
}

stub_run() {
    local delay=$1
    start_sway
    start_app_and_wait wayland 300
    "$stub" watcher "host=$delay" >"$work/stub.log" 2>&1 &
    pids+=($!)
    got_icon() { awk '$1 == "host" && NF >= 2 { host = $2 } $1 == "icon" && NF >= 6 && host { print $3 - host; exit }' "$work/stub.log"; }
    if wait_for 25 nonempty got_icon; then
        echo "stub, host $delay ms after the watcher: icon $(seconds "$(got_icon)") s after the host"
    else
        echo "stub, host $delay ms after the watcher: no icon within 20 s of the host"
    fi
}

# Whether a window of the app is embedded in another (an XEmbed tray's).
app_embedded() {
    local w parent
    for w in $(xdotool search --class vantorix 2>/dev/null); do
        parent=$(xwininfo -id "$w" -children 2>/dev/null | awk '/Parent window id/ {print $4}')
        [ -n "$parent" ] && [ "$parent" != "$(xwininfo -root | awk '/Window id/ {print $4}')" ] && return 0
    done
    return 1
}

x_run() {
    local tray=$1 started
    unset WAYLAND_DISPLAY
    start_xvfb "$work/xvfb.log" || fail "Xvfb did not start"
    export DBUS_SESSION_BUS_ADDRESS="unix:path=$work/no-session-bus"
    start_app_and_wait xcb 300
    now_cs
    started=$now_cs
    case $tray in
        trayer) start_trayer "$work/trayer.log" || fail "trayer did not start" ;;
        tint2) tint2 -c /etc/xdg/tint2/tint2rc >"$work/tint2.log" 2>&1 & pids+=($!) ;;
    esac
    if wait_for 20 app_embedded; then
        now_cs
        echo "$tray 3 s late: icon $(seconds $((now_cs - started))) s after the tray's start"
    else
        echo "$tray 3 s late: no icon within 20 s"
    fi
}

echo "app: $app"
for host in $hosts; do
    for run in $(seq 1 "$runs"); do
        case $host in
            waybar) for late in 1 3 5 7 10; do waybar_run "$late"; cleanup_pids; done ;;
            stub) for delay in 0 300 2000; do stub_run "$delay"; cleanup_pids; done ;;
            trayer | tint2) x_run "$host"; cleanup_pids ;;
        esac
    done
done
