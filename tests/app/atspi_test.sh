#!/usr/bin/env bash
# The app read over AT-SPI from outside, as a screen reader reads it: Xvfb with the trayer tray host,
# a private session bus with the accessibility bus (at-spi-bus-launcher, at-spi2-registryd), the app
# on Qt's xcb platform with its accessibility bridge on, short busy processes coming and going.
# atspi/atspi_check.py walks the windows and drives them with xdotool; see it for what each part
# checks.
# Usage: atspi_test.sh controls VANTORIX RESOURCES LAG_REPLAY
#        atspi_test.sh table    VANTORIX RESOURCES
#        atspi_test.sh stock    STOCK_TABLE
#        atspi_test.sh orca     VANTORIX RESOURCES LAG_REPLAY
# The orca part runs Orca itself (atspi/orca_run.py starts /usr/bin/orca) under the openbox window manager,
# its speech through speech-dispatcher to a synthesizer that makes no sound, and reads what it says
# from its debug log.
set -uo pipefail
here=$(dirname "${BASH_SOURCE[0]}")
source "$here/../../scripts/x_display.sh"

part=$1
# The test's own bound, inside ctest's (1,800 s for the Orca part, 1,080 s for the others; beside a
# build on two CPUs and other copies of the suite, a part takes several times its minute or two at
# rest): a failure names its step before ctest ends it.
test_seconds=1020
[ "$part" != orca ] || test_seconds=1740
fail() {
    echo "FAIL: $*" >&2
    dump_logs
    # Orca's whole log, for what it heard and when: in the folder ctest runs the test in, which
    # outlives a run in a private /tmp.
    if [ -s "$work/orca.debug" ]; then
        cp "$work/orca.debug" "$PWD/vantorix-orca-debug.log" && echo "Orca's log: $PWD/vantorix-orca-debug.log" >&2
    fi
    exit 1
}
note() { echo "-- $SECONDS s: $*"; }

for tool in Xvfb trayer xdotool xwininfo dbus-daemon /usr/libexec/at-spi-bus-launcher /usr/bin/python3; do
    type -P "$tool" >/dev/null || fail "$tool is missing (scripts/setup.sh installs it)"
done
/usr/bin/python3 -c "import pyatspi" 2>/dev/null || fail "python3-pyatspi is missing (scripts/setup.sh installs it)"
[ "$part" != orca ] || need_tools orca openbox speech-dispatcher unshare

start_work_dir
# From here every wait_for that outlasts the bound fails the test by what it waited for.
set_test_bound "$test_seconds"

# Busy processes under ever new names and PIDs, so the app lists change at every refresh. The check
# finds this run's processes by the tag of their names.
start_churn 0.4
export ATSPI_CHECK_TAG=$churn_tag

# What reads the app (the display, the buses, the window manager, Orca and its speech, the check)
# runs ahead of other work: beside a build on the same two CPUs a screen reader that waits for the CPU
# takes the app's objects for gone and drops their events, which says nothing of the app. The app and
# the busy processes keep the ordinary priority. Raising a priority needs root; a developer's run
# keeps the ordinary one (nice says so and runs the command).
ahead=(nice -n -10)
start_xvfb "$work/xvfb.log" || fail "Xvfb did not start"
renice -n -10 -p "$xvfb_pid" >/dev/null 2>&1 || true

# A session bus of our own, and on it the accessibility bus with its registry.
# The desktop's own session configuration: Orca keeps its settings through the services it names.
"${ahead[@]}" dbus-daemon --session --nofork --nopidfile --print-address=3 3>"$work/bus.address" >"$work/dbus.log" 2>&1 &
bus_pid=$!
pids+=($bus_pid)
wait_for 120 bus_or_gone nonempty whole_lines "$work/bus.address" && running_child "$bus_pid" ||
    fail "the session bus did not start: $(tail -n 3 "$work/dbus.log")"
bus=$(whole_lines "$work/bus.address" | head -n 1)
DBUS_SESSION_BUS_ADDRESS=$bus "${ahead[@]}" /usr/libexec/at-spi-bus-launcher --launch-immediately >"$work/atspi-bus.log" 2>&1 &
launcher=$!
pids+=($launcher)
# Beside a build the launcher and the registry it starts take seconds each: waited for while the
# launcher runs. Asked whether the launcher holds its name, not through the name: a call to it would
# have the bus start another launcher from the desktop's service files, which takes the name first.
a11y_bus_up() {
    DBUS_SESSION_BUS_ADDRESS=$bus dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
        org.freedesktop.DBus.NameHasOwner string:org.a11y.Bus 2>/dev/null | grep -q "boolean true" ||
        ! running_child "$launcher"
}
wait_for 120 a11y_bus_up && running_child "$launcher" ||
    fail "at-spi-bus-launcher did not start the accessibility bus: $(tail -n 3 "$work/atspi-bus.log")"
# The registry is up before any app, as in a desktop session. An app that wakes the registry itself
# can miss the registrations of the listeners that come after it (Qt learns them from a signal of
# the registry's name while it is still being given), and then never tells a screen reader anything.
a11y_bus=$(DBUS_SESSION_BUS_ADDRESS=$bus dbus-send --session --print-reply=literal --dest=org.a11y.Bus /org/a11y/bus \
    org.a11y.Bus.GetAddress | tr -d ' ')
registry_up() {
    dbus-send --bus="$a11y_bus" --print-reply --dest=org.a11y.atspi.Registry /org/a11y/atspi/registry \
        org.a11y.atspi.Registry.GetRegisteredEvents >/dev/null 2>&1 || ! running_child "$launcher"
}
wait_for 120 registry_up && running_child "$launcher" || fail "the accessibility registry did not start"
note "display $DISPLAY, session bus $bus"

xembed_app_environment
export DBUS_SESSION_BUS_ADDRESS=$bus
export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1
export LANG=C.UTF-8 LANGUAGE=en
unset LC_ALL LC_MESSAGES
# A refresh every second, three times the app's own cadence with a window open, so that every check
# meets refreshes; Orca's part at the app's cadence: a screen reader beside a build that is given
# three times the events a user's gets falls a minute behind, and reads rows a refresh has since
# replaced.
export VANTORIX_TEST_REFRESH_MS=1000
[ "$part" != orca ] || VANTORIX_TEST_REFRESH_MS=3000

# Orca, as a user's session starts it: before the app, with its own settings and speech. It runs in
# a process namespace of its own: Orca ends every other Orca of its user as it starts (and refuses to
# start beside one), which for root, or for a developer with a screen reader, would be someone
# else's; the namespace also ends the speech server it spawns when it ends.
start_orca() {
    local home="$work/orca-home"
    mkdir -p "$home/.config/speech-dispatcher/modules" "$work/orca-prefs"
    # The speech server's audio goes to ALSA and ALSA to its null device: without a sound card a
    # speech server left to find its own output blocks, and Orca with it.
    echo 'pcm.!default { type null }' >"$home/.asoundrc"
    # Orca's speech goes through speech-dispatcher as a session's does, to a synthesizer that makes
    # no sound: what Orca says is read from its own log. A real one (espeak-ng), whose audio the
    # server reads in small pieces and the null device takes at once, keeps a CPU busy for as long
    # as Orca talks, which beside a build starves Orca and the app.
    printf 'GenericExecuteSynth "true"\nAddVoice "en" "male1" "en"\nGenericLanguage "en" "en" "utf-8"\n' \
        >"$home/.config/speech-dispatcher/modules/silent.conf"
    printf '%s\n' 'AudioOutputMethod "alsa"' 'AddModule "silent" "sd_generic" "silent.conf"' 'DefaultModule silent' \
        "LogDir \"$work\"" >"$home/.config/speech-dispatcher/speechd.conf"
    local namespace=(--pid --fork --kill-child --mount-proc)
    [ "$(id -u)" -eq 0 ] || namespace=(--user --map-root-user "${namespace[@]}")
    HOME=$home XDG_CONFIG_HOME="$home/.config" XDG_DATA_HOME="$home/.local/share" XDG_CACHE_HOME="$home/.cache" \
        "${ahead[@]}" unshare "${namespace[@]}" /usr/bin/python3 "$here/atspi/orca_run.py" --replace -u "$work/orca-prefs" \
        --debug-file="$work/orca.debug" >"$work/orca.log" 2>&1 &
    pids+=($!)
    # Orca starts in 15 to 40 s, longer on a loaded machine: it counts as stuck once its log has not
    # grown for a minute, and as failed after four.
    local size=-1 grown started
    now_cs
    grown=$now_cs started=$now_cs
    until grep -q "SPEECH OUTPUT: 'Screen reader on.'" "$work/orca.debug" 2>/dev/null; do
        local now_size
        now_size=$(stat -c %s "$work/orca.debug" 2>/dev/null || echo 0)
        now_cs
        if [ "$now_size" != "$size" ]; then
            size=$now_size
            grown=$now_cs
        elif passed_since "$grown" 6000; then
            orca_stuck="its log stood still for a minute"
            return 1
        fi
        if passed_since "$started" 24000; then
            orca_stuck="it did not say so within four minutes"
            return 1
        fi
        sleep 0.2
    done
}

# The check ends itself, naming its step, in the time left of the test's own bound, less what
# quitting the app may take (terminate's quit_seconds) and the cleanup (its last argument); `timeout`
# only backs it.
check() {
    local budget=$((test_seconds - SECONDS - quit_seconds - 10))
    [ "$budget" -gt 0 ] || fail "the start took $SECONDS s and left the check no time"
    timeout $((budget + 10)) "${ahead[@]}" /usr/bin/python3 "$here/atspi/atspi_check.py" "$@" "$budget" 2>&1 | tee "$work/check.out"
    return "${PIPESTATUS[0]}"
}

case $part in
stock)
    "$2" --refresh-ms 1000 >"$work/stock.log" 2>&1 &
    app_pid=$!
    pids+=($app_pid)
    check stock "$app_pid" "$work/stock.log" || fail "the checks failed on Qt's own tables"
    ;;
controls | table | orca)
    app=$2 resources=$3
    if [ "$part" != table ]; then
        # Six hours of history with lag events, so the timeline's chart has markers; written while
        # the rest starts. A whole day costs eight times as much (each save writes the day so far),
        # minutes on two busy CPUs, and shows the chart no more.
        "$4" --days 0.25 --interval 60 --spikes-per-day 12 --swap-jumps-per-day 4 \
            --data "$work/data/Vantorix" >"$work/replay.log" 2>&1 &
        replay_pid=$!
        start_trayer "$work/trayer.log" --transparent false --tint 0x303030 || fail "trayer did not start"
    fi
    if [ "$part" = orca ]; then
        "${ahead[@]}" openbox >"$work/openbox.log" 2>&1 &
        pids+=($!)
        start_orca || fail "Orca did not start: $orca_stuck"
        note "Orca is up"
        # Qt 6.4's AT-SPI bridge (QSpiApplicationAdaptor::eventFilter, an application event filter
        # in Qt Gui) copies each key event for a screen reader that listens to keys (only Orca here)
        # and holds it until the reader answers; a copy whose window is gone by then (a menu that
        # closed on the key and deleted itself) is dropped unfreed, with its text. Debian's Qt Gui
        # has no symbol for the bridge's functions: the copy is named by the Qt function that runs
        # the filter, its text by the one that made it, and the stacks are walked far enough, from
        # the unwind tables, to reach them (Qt is built without frame pointers).
        printf '%s\n' 'leak:QCoreApplicationPrivate::sendThroughApplicationEventFilters' \
            'leak:QXkbCommon::lookupString' >"$work/qt-leaks.supp"
        export LSAN_OPTIONS="${LSAN_OPTIONS:-}${LSAN_OPTIONS:+:}suppressions=$work/qt-leaks.supp"
        export ASAN_OPTIONS="${ASAN_OPTIONS:-}${ASAN_OPTIONS:+:}fast_unwind_on_malloc=0:malloc_context_size=8"
    fi
    if [ "$part" != table ]; then
        wait_for "$test_seconds" process_gone "$replay_pid"
        wait "$replay_pid" || fail "lag-replay could not write the history"
        note "the history is written"
    fi
    # An app that stays in the table (busy throughout) for the focus to rest on while others leave;
    # named like the churn, so that a search for the churn keeps it among a few rows at any load.
    ln -sf "$(command -v bash)" "$work/bin/c$churn_tag-kept"
    nice -n 10 "$work/bin/c$churn_tag-kept" -c 'while :; do :; done' &
    pids+=($!)
    if [ "$part" = orca ]; then
        # An app asleep throughout, for Orca's checks to pin and rest on beside the busy one.
        ln -sf "$(command -v sleep)" "$work/bin/s$churn_tag-kept"
        "$work/bin/s$churn_tag-kept" infinity &
        pids+=($!)
    fi
    VANTORIX_SHOW_WINDOW=1 "$app" >"$work/app.log" 2>&1 &
    app_pid=$!
    pids+=($app_pid)
    # The windows are checked as they stand once the machine has been read: until the first report
    # (seconds, over thousands of processes) the header has no thermal badge and the table no rows.
    wait_for 120 grep -q '^Vantorix: report .* shown' "$work/app.log" || fail "the app showed no report within 120 s"
    note "the app showed its first report"
    if [ "$part" = orca ]; then
        wait_for 30 nonempty tray_icon || fail "no tray icon appeared within 30 s"
        window_geometry "$(tray_icon)"
        check orca "$app_pid" "$resources" $((wx + ww / 2)) $((wy + wh / 2)) "$work/orca.debug" "$work/app.log" ||
            fail "Orca says the app wrong"
    elif [ "$part" = controls ]; then
        wait_for 30 nonempty tray_icon || fail "no tray icon appeared within 30 s"
        window_geometry "$(tray_icon)"
        check controls "$app_pid" "$resources" $((wx + ww / 2)) $((wy + wh / 2)) || fail "the controls read wrong over AT-SPI"
    else
        check table "$app_pid" "$resources" "$work/app.log" || fail "the table reads wrong over AT-SPI"
    fi
    running_child "$app_pid" || fail "the app ended during the checks"
    now_cs
    term_sent=$now_cs
    terminate "$app_pid"
    status=$?
    now_cs
    note "the app ended $(((now_cs - term_sent) / 100)) s after SIGTERM, $(find /proc -maxdepth 1 -name '[0-9]*' | wc -l) processes on the machine"
    [ $status -ne 124 ] || fail "the app did not end within $quit_seconds s of SIGTERM"
    [ $status -eq 0 ] || fail "the app exited with $status after SIGTERM"
    ;;
*) fail "unknown part $part" ;;
esac
passed
