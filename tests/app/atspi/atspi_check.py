#!/usr/bin/python3
"""Reads a running Vantorix (or the stock-table program) over AT-SPI, from outside the app, as a
screen reader does, and drives it with xdotool. atspi_test.sh starts the display, the buses and the
app, then runs one part:

  controls PID RESOURCES TRAY_X TRAY_Y   the main window, the lag timeline and the popover: no empty
                                         element on screen, every focusable control named, the Tab
                                         order, checked and selected states, the chart as a list of
                                         its markers, Return on "Open timeline", the focus kept on
                                         the language picker after a change of language from the keys
  table PID RESOURCES LOG                the process table as a table: counts, cells and headers,
                                         screen order, no hidden node, the focus kept on one app
                                         through five refreshes while other apps leave the list
  stock PID LOG                          the table checks on Qt's own QTreeWidget and QTableWidget

Each part's last argument is the seconds it may take: once they are spent it fails, naming its step.

Every wait is for an event or a state, against a deadline on the monotonic clock. What a screen
reader would announce on each focus (name, role, states, description) goes to stdout as
"ANNOUNCE ..." lines, from an AT-SPI event listener.
"""

import os
import re
import subprocess
import sys
import time
import traceback

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi, GLib  # noqa: E402
import pyatspi  # noqa: E402

# The check's own calls wait 10 s for the app's answer, not AT-SPI's 800 ms: the sanitized app beside
# a build can hold its main thread longer than that, and one missed wait fails the check's read.
# What Orca hears is checked apart, with Orca's own wait.
Atspi.set_timeout(10000, 15000)

failures = []


def fail(message):
    failures.append(message)
    print("FAIL: " + message, file=sys.stderr, flush=True)


started = time.monotonic()
# The step under way, named in a failure that ends the check from outside the step's own waits.
step = "the start"


def note(message):
    print("-- %.1f s: %s" % (time.monotonic() - started, message), flush=True)


# The moment on the monotonic clock by which the check must have ended (its budget), or None.
check_deadline = None


def within_budget():
    """Ends the check, naming the step under way, once its budget is spent: its caller (the test
    script) has a bound of its own, and a failure must name its step before that bound ends it."""
    if check_deadline is not None and time.monotonic() > check_deadline:
        fail("%s: the check's time ran out (%.0f s)" % (step, time.monotonic() - started))
        finish()


def begin(name):
    global step
    step = name
    note("now: " + name)


# --- events and waits ----------------------------------------------------------------------------

def pump():
    context = GLib.MainContext.default()
    while context.pending():
        context.iteration(False)


def wait_for(predicate, seconds):
    """The predicate's first true value within `seconds`, events pumped meanwhile; None after."""
    deadline = time.monotonic() + seconds
    while True:
        within_budget()
        pump()
        try:
            value = predicate()
        except GLib.Error:
            value = None  # an object went while it was read
        if value:
            return value
        if time.monotonic() >= deadline:
            return None
        time.sleep(0.05)


class Listener:
    """Focus changes, name changes and state changes of one process, as they come."""

    def __init__(self, pid, names=True, checks=False):
        self.pid = pid
        self.focus = []  # (monotonic time, accessible) for each object that gained the focus
        self.names = []  # (accessible, new name)
        self.checks = []  # (accessible, checked) for each change of a checked state
        pyatspi.Registry.registerEventListener(self.on_focus, "object:state-changed:focused")
        if names:
            pyatspi.Registry.registerEventListener(self.on_name, "object:property-change:accessible-name")
        if checks:
            pyatspi.Registry.registerEventListener(self.on_checked, "object:state-changed:checked")

    def ours(self, event):
        try:
            return event.source.get_process_id() == self.pid
        except GLib.Error:
            return False

    def on_focus(self, event):
        if event.detail1 and self.ours(event):
            self.focus.append((time.monotonic(), event.source))
            print("ANNOUNCE focus: " + announce(event.source), flush=True)

    def on_checked(self, event):
        if self.ours(event):
            self.checks.append((event.source, event.detail1))

    def on_name(self, event):
        if self.ours(event):
            self.names.append((event.source, str(event.any_data)))

    def next_focus(self, since, seconds=5):
        """The last object focused after `since` (a count of focus events), once the focus settles:
        an item view tells of itself, then of its current item."""
        if not wait_for(lambda: len(self.focus) > since, seconds):
            return None
        settled = wait_for(lambda: time.monotonic() - self.focus[-1][0] > 0.15, 3)
        return self.focus[-1][1] if settled else None


def announce(node):
    """What a screen reader says of a node: its name, role, states that matter, description."""
    try:
        states = node.getState()
        told = [s for s, name in ((pyatspi.STATE_CHECKED, "checked"), (pyatspi.STATE_SELECTED, "selected"))
                if states.contains(s)]
        if states.contains(pyatspi.STATE_CHECKABLE) and not states.contains(pyatspi.STATE_CHECKED):
            told.append("not checked")
        parts = [node.name, node.getRoleName()] + [
            {pyatspi.STATE_CHECKED: "checked", pyatspi.STATE_SELECTED: "selected"}.get(s, s) for s in told]
        if node.description:
            parts.append(node.description)
        parent = node.parent
        if parent is not None and parent.getRole() in (pyatspi.ROLE_LIST, pyatspi.ROLE_TABLE, pyatspi.ROLE_TREE_TABLE,
                                                      pyatspi.ROLE_TREE):
            parts.append("%d of %d" % (node.getIndexInParent() + 1, parent.childCount))
        return ". ".join(p for p in parts if p)
    except GLib.Error:
        return "(gone)"


# --- the tree --------------------------------------------------------------------------------------

def app_of(pid, seconds=30):
    def find():
        desktop = pyatspi.Registry.getDesktop(0)
        for i in range(desktop.childCount):
            app = desktop.getChildAtIndex(i)
            if app is not None and app.get_process_id() == pid:
                return app
        return None
    app = wait_for(find, seconds)
    if app is None:
        fail("the app (pid %d) never showed on the AT-SPI bus" % pid)
        finish()
    return app


def children(node):
    out = []
    for i in range(node.childCount):
        child = node.getChildAtIndex(i)
        if child is not None:
            out.append(child)
    return out


class Seen:
    """A node as a walk read it: what checks ask of it is read once, while it is there (a refresh
    may take it away a moment later); anything else goes to the node itself."""

    def __init__(self, node):
        self.node = node
        self.name = node.name or ""
        self.description = node.description or ""
        self.role = node.getRole()
        self.role_name = node.getRoleName()
        self.states = node.getState()
        self.childCount = node.childCount
        self.texts = raw_texts(node)

    def getRole(self):
        return self.role

    def getRoleName(self):
        return self.role_name

    def getState(self):
        return self.states

    def __getattr__(self, attribute):
        return getattr(self.node, attribute)

    def __eq__(self, other):
        return self.node == (other.node if isinstance(other, Seen) else other)

    def __ne__(self, other):
        return not self == other

    def __hash__(self):
        return hash(self.node)


# What the walks have read, for the check's last line: (walks, nodes, seconds).
walked = [0, 0, 0.0]


def walk(node, out=None, depth=0):
    """`node` and everything under it, depth first, as a screen reader's review walks it; a node that
    goes while it is read is left out with what is under it."""
    if out is None:
        node.clearCache()
        begun = time.monotonic()
        out = walk(node, [], depth)
        walked[0] += 1
        walked[1] += len(out)
        walked[2] += time.monotonic() - begun
        return out
    # Each node costs several calls to the app, each a wait for it on a loaded machine.
    within_budget()
    try:
        seen = Seen(node)
        kids = children(node) if depth < 40 and len(out) < 5000 else []
    except GLib.Error:
        return out
    out.append(seen)
    for child in kids:
        walk(child, out, depth + 1)
    return out


def showing(node):
    states = node.getState()
    return states.contains(pyatspi.STATE_SHOWING) and states.contains(pyatspi.STATE_VISIBLE)


def raw_texts(node):
    out = [node.name or "", node.description or ""]
    try:
        text = node.queryText()
        out.append(text.getText(0, text.characterCount))
    except NotImplementedError:
        pass
    return [t for t in out if t]


def texts_of(node):
    return node.texts if isinstance(node, Seen) else raw_texts(node)


# The sanitized app's timeline window, beside a build, shows once its history is read: seconds at
# rest, tens of seconds on two busy CPUs. The check's own budget still bounds it.
TIMELINE_SECONDS = 90


def window_named(app, title, seconds=10):
    def find():
        app.clearCache()
        for window in children(app):
            if window.name == title and showing(window):
                return window
        return None
    return wait_for(find, seconds)


def main_window(app):
    main = window_named(app, "Vantorix", 30)
    if main is None:
        fail("the main window never showed")
        finish()
    return main


def strings_table(resources, language="en"):
    table = {}
    with open("%s/%s.lproj/Localizable.strings" % (resources, language), encoding="utf-8") as f:
        for line in f:
            m = re.match(r'^"((?:[^"\\]|\\.)*)"\s*=\s*"((?:[^"\\]|\\.)*)";', line)
            if m:
                table[m.group(1)] = m.group(2).replace('\\"', '"').replace("\\n", "\n")
    return table


# --- input -----------------------------------------------------------------------------------------

# xdotool's --sync waits for what it asked for to happen, for ever where it never does.
XDOTOOL_SECONDS = 30


def run_xdotool(args, **kwargs):
    """xdotool's result, or None where it did not end within XDOTOOL_SECONDS."""
    try:
        return subprocess.run(["xdotool", *args], check=False, timeout=XDOTOOL_SECONDS, **kwargs)
    except subprocess.TimeoutExpired:
        fail("%s: xdotool %s did not end within %d s" % (step, " ".join(args), XDOTOOL_SECONDS))
        return None


def xdotool(*args):
    run_xdotool(args, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def xdotool_output(*args):
    done = run_xdotool(args, capture_output=True, text=True)
    return done.stdout if done is not None else ""


def x_window(title):
    """The largest visible X window titled `title` (the tray's icons may carry the app's name too)."""
    found = xdotool_output("search", "--onlyvisible", "--name", "^%s$" % re.escape(title)).split()
    best, area = None, 0
    for wid in found:
        geometry = xdotool_output("getwindowgeometry", wid)
        m = re.search(r"Geometry: (\d+)x(\d+)", geometry)
        if m and int(m.group(1)) * int(m.group(2)) > area:
            best, area = wid, int(m.group(1)) * int(m.group(2))
    return best


def focus_x_window(title):
    wid = wait_for(lambda: x_window(title), 10)
    if wid:
        xdotool("windowfocus", "--sync", wid)
    return wid


# --- checks ----------------------------------------------------------------------------------------

QUIET_ROLES = {pyatspi.ROLE_SEPARATOR, pyatspi.ROLE_SCROLL_BAR, pyatspi.ROLE_IMAGE, pyatspi.ROLE_ICON,
               pyatspi.ROLE_PROGRESS_BAR, pyatspi.ROLE_SLIDER}


def check_nothing_empty(nodes, where):
    """A showing element without children says something: no empty filler stands for a painted text."""
    for node in nodes:
        if node.childCount or not showing(node) or node.getRole() in QUIET_ROLES:
            continue
        # A cell may be blank, as a stock table's are (a culprit's CPU under 1 % shows nothing).
        if node.getRole() == pyatspi.ROLE_TABLE_CELL:
            continue
        if not texts_of(node):
            try:
                parent = node.parent
                at = "at %s, child %d of the %s \"%s\"" % (node.queryComponent().getExtents(0), node.getIndexInParent(),
                                                         parent.getRoleName(), parent.name)
            except (GLib.Error, AttributeError):
                at = "(gone since)"
            fail("%s: an empty %s on screen %s" % (where, node.getRoleName(), at))


def check_focusable_named(nodes, where):
    for node in nodes:
        states = node.getState()
        if showing(node) and states.contains(pyatspi.STATE_FOCUSABLE) and not (node.name or "").strip():
            fail("%s: a focusable %s has no name" % (where, node.getRoleName()))


def check_readable(nodes, text, where):
    if not any(text in t for n in nodes for t in texts_of(n)):
        fail("%s: \"%s\" is on screen but not in the tree" % (where, text))


def tab_walk(listener, where, count):
    """`count` presses of Tab: the (role, name) of each stop reached, in order."""
    stops = []
    for _ in range(count):
        since = len(listener.focus)
        xdotool("key", "Tab")
        node = listener.next_focus(since)
        if node is None:
            fail("%s: Tab moved the focus nowhere after %s" % (where, stops[-1:] or "the start"))
            break
        stops.append((node.getRoleName(), node.name))
    return stops


def expect_in_order(stops, names, where):
    """`names` in this order among the stops, the walk taken round from where it first meets names[0]
    (it starts wherever the window's first focus was)."""
    seen = [name for _, name in stops]
    if names[0] in seen:
        start = seen.index(names[0])
        seen = seen[start:] + seen[:start]
    at = 0
    for name in names:
        try:
            at = seen.index(name, at) + 1
        except ValueError:
            fail("%s: Tab never reaches \"%s\" in its order; it reached %s" % (where, name, seen))
            return


def check_one_checked(nodes, role, where, names=None):
    boxes = [n for n in nodes if n.getRole() == role and showing(n) and (names is None or n.name in names)]
    if not boxes:
        fail("%s: no %s" % (where, role))
        return []
    return [b for b in boxes if b.getState().contains(pyatspi.STATE_CHECKED)]


# --- the parts -------------------------------------------------------------------------------------

def part_controls(pid, resources, tray_x, tray_y):
    en = strings_table(resources)
    de = strings_table(resources, "de")
    t = lambda key: en.get(key, key)  # noqa: E731
    listener = Listener(pid)
    app = app_of(pid)

    # The main window.
    begin("main window")
    main = main_window(app)
    nodes = wait_for(lambda: (lambda n: n if any(x.name == t("导出报告") for x in n) else None)(walk(main)), 15)
    if nodes is None:
        fail("main window: its header never showed in the tree")
        finish()
    note("main window: %d nodes" % len(nodes))
    check_nothing_empty(nodes, "main window")
    check_focusable_named(nodes, "main window")
    # What a reader's review says of the elements read as one (the metric cards), and of their new
    # figures when a refresh renames them.
    for n in nodes:
        if showing(n) and not n.childCount and n.getRole() in (pyatspi.ROLE_PANEL, pyatspi.ROLE_FILLER) and n.name:
            print("ANNOUNCE element: " + announce(n), flush=True)
    renamed = wait_for(lambda: [(node, name) for node, name in listener.names
                                if node.getRole() in (pyatspi.ROLE_PANEL, pyatspi.ROLE_FILLER)], 3) or []
    for node, name in renamed[:3]:
        print("ANNOUNCE name change: %s. %s" % (name, node.getRoleName()), flush=True)
    thermal = [t(k) for k in ("机身温度正常", "运行轻度发热", "机身明显发热", "严重过热限频")]
    if not any(n.name in thermal for n in nodes if showing(n)):
        fail("main window: the thermal badge's title is not in the tree")
    for key in ("导出报告", "打开时间线"):
        check_readable(nodes, t(key), "main window")
    if len(check_one_checked(nodes, pyatspi.ROLE_RADIO_BUTTON, "main window sort")) != 1:
        fail("main window: not exactly one sort segment is checked")

    begin("main window Tab order")
    focus_x_window("Vantorix")
    stops = tab_walk(listener, "main window", 16)
    note("main window Tab order: %s" % stops)
    expect_in_order(stops, [t("菜单栏显示"), t("语言"), t("关于 Vantorix"), t("导出报告"), t("刷新"), t("打开时间线")],
                    "main window")
    if not any(name == t("搜索应用") for _, name in stops):
        fail("main window: Tab never reaches the search field named \"%s\": %s" % (t("搜索应用"), stops))

    # Return on "Open timeline" opens the timeline.
    begin("timeline")
    walk_to(listener, t("打开时间线"), "main window")
    xdotool("key", "Return")
    timeline = window_named(app, t("卡顿时间线"), TIMELINE_SECONDS)
    if timeline is None:
        fail("Return on \"%s\" opened no timeline window" % t("打开时间线"))
    else:
        check_timeline(listener, timeline, t)

    # The popover, from the tray icon. Qt leaves popups out of the application's children (as it
    # does menus): a screen reader meets it through the focus of its first stop, which it gives as
    # it opens.
    begin("popover")
    since = len(listener.focus)
    xdotool("mousemove", str(tray_x), str(tray_y), "click", "1")
    popover = wait_for(lambda: next((w for w in (top_of(node) for _, node in listener.focus[since:])
                                     if w is not None and w != main and w != timeline), None), 10)
    if popover is None:
        fail("the popover opened with the focus nowhere in it")
    if popover is None:
        fail("the popover did not open")
    else:
        check_popover(listener, popover, t)
    xdotool("key", "Escape")
    if popover is not None and not wait_for(lambda: popover.clearCache() or not showing(popover), 5):
        fail("Escape did not close the popover")

    begin("header menu")
    focus_x_window("Vantorix")
    # The header's menu, opened from the keyboard: checkable items, one style checked, no marks in text.
    walk_to(listener, t("菜单栏显示"), "main window")
    menu = open_menu(listener)
    if menu is None:
        fail("the menu-bar display menu did not open from the keyboard")
    else:
        items = [n for n in children(menu) if n.name]
        styles = [n for n in items if n.name in (t("堆叠 (双行)"), t("单行 (标准)"), t("极简"))]
        metrics = [n for n in items if n.name == t("CPU 使用率")]
        if any(n.name.startswith("✓") or n.name.startswith("    ") for n in items):
            fail("the header's menu marks its choice in the text: %s" % [n.name for n in items])
        checked = [n.name for n in styles if n.getState().contains(pyatspi.STATE_CHECKED)]
        if len(checked) != 1:
            fail("the header's style items are not one checked: %s" % checked)
        if not metrics or not metrics[0].getState().contains(pyatspi.STATE_CHECKED):
            fail("the header's CPU item is not checked")
    close_menu(listener, t("菜单栏显示"))

    # The language, changed from the keyboard: the focus stays on the picker, now in German.
    begin("language")
    walk_to(listener, t("语言"), "main window")
    languages = open_menu(listener)
    if languages is None:
        fail("the language menu did not open from the keyboard")
    else:
        # Down until the menu's focus is on "Deutsch", as a person listening would.
        for _ in range(12):
            if listener.focus and listener.focus[-1][1].name == "Deutsch":
                break
            since = len(listener.focus)
            xdotool("key", "Down")
            listener.next_focus(since, 3)
        since = len(listener.focus)
        xdotool("key", "Return")
        picker = wait_for(lambda: next((node for _, node in reversed(listener.focus[since:])
                                        if node.name == de.get("语言")), None), 10)
        if picker is None:
            fail("after a change of language from the keyboard the focus is not on the language picker: %s"
                 % [announce(node) for _, node in listener.focus[since:]])
        else:
            settled = listener.next_focus(len(listener.focus) - 1, 1) or picker
            if settled.name != de.get("语言"):
                fail("the focus left the language picker for \"%s\"" % settled.name)
            note("after the change of language the focus is on: " + announce(settled))


def top_of(node):
    """The window `node` is in: its ancestor just under the application; None where a call on the
    way went unanswered (a busy app misses AT-SPI's wait) or the node went."""
    try:
        while node is not None and node.parent is not None and node.parent.getRole() != pyatspi.ROLE_APPLICATION:
            node = node.parent
    except GLib.Error:
        return None
    return node


MENU_ITEMS = (pyatspi.ROLE_MENU_ITEM, pyatspi.ROLE_CHECK_MENU_ITEM, pyatspi.ROLE_RADIO_MENU_ITEM)


def open_menu(listener):
    """Space on the focused control, then Down: the menu that opened, the parent of the item Down
    focused (a menu opened from the keys has none active until then)."""
    since = len(listener.focus)
    xdotool("key", "space")
    item = None
    for _ in range(5):
        xdotool("key", "Down")
        item = wait_for(lambda: next((n for _, n in listener.focus[since:] if n.getRole() in MENU_ITEMS), None), 2)
        if item is not None:
            break
    return item.parent if item is not None else None


def close_menu(listener, opener):
    """Escape, and the focus back on the control that opened the menu."""
    xdotool("key", "Escape")
    if not wait_for(lambda: listener.focus and listener.focus[-1][1].name == opener, 5):
        fail("Escape did not bring the focus back to \"%s\"" % opener)


def walk_to(listener, name, where, presses=40):
    """Tab until the focus is on the control named `name`."""
    for _ in range(presses):
        if listener.focus and listener.focus[-1][1].name == name:
            return True
        since = len(listener.focus)
        xdotool("key", "Tab")
        if listener.next_focus(since) is None:
            break
    fail("%s: Tab never reached \"%s\"" % (where, name))
    return False


def check_timeline(listener, timeline, t):
    nodes = wait_for(lambda: (lambda n: n if any(x.getRole() == pyatspi.ROLE_LIST and x.childCount for x in n)
                              else None)(walk(timeline)), 20)
    if nodes is None:
        fail("timeline: its chart never listed a marker")
        return
    note("timeline: %d nodes" % len(nodes))
    check_nothing_empty(nodes, "timeline")
    check_focusable_named(nodes, "timeline")
    charts = [n for n in nodes if n.getRole() == pyatspi.ROLE_LIST and n.name == t("卡顿时间线")]
    if not charts:
        fail("timeline: no list named \"%s\" for the chart" % t("卡顿时间线"))
        return
    chart = charts[0]
    if len([p for p in chart.description.split(", ") if p]) < 3:
        fail("timeline: the chart's description does not hold its three time labels: \"%s\"" % chart.description)
    markers = children(chart)
    for marker in markers:
        if marker.getRole() != pyatspi.ROLE_LIST_ITEM or not marker.name:
            fail("timeline: a marker reads \"%s\" as %s" % (marker.name, marker.getRoleName()))
    # Each marker names an event the list shows (its card is built once the list has its room).
    names = set(m.name for m in markers)
    cards = lambda: names <= set(t for n in walk(timeline) if n.getRole() != pyatspi.ROLE_LIST_ITEM  # noqa: E731
                                 for t in texts_of(n))
    if not wait_for(cards, 10):
        fail("timeline: the markers %s name no event of the list" % sorted(names))
    if any(m.getState().contains(pyatspi.STATE_SELECTED) for m in markers):
        fail("timeline: a marker is selected before any choice")
    # Under load the window may still be filling its list when it is first read.
    named = lambda: any(n.name == t("事件（最新在前）") and n.getRole() != pyatspi.ROLE_LABEL  # noqa: E731
                        for n in walk(timeline))
    if not wait_for(named, 15):
        fail("timeline: the events area has no name")

    # The keyboard: Tab to the chart, an arrow to a marker (announced), Return selects its event.
    focus_x_window(t("卡顿时间线"))
    reached = None
    for _ in range(12):
        since = len(listener.focus)
        xdotool("key", "Tab")
        node = listener.next_focus(since)
        if node is not None and node.getRole() == pyatspi.ROLE_LIST_ITEM:
            reached = node
            break
    if reached is None:
        fail("timeline: Tab never reaches the chart's markers")
        return
    note("timeline: Tab reached the marker: " + announce(reached))
    since = len(listener.focus)
    xdotool("key", "Home")
    first = listener.next_focus(since, 3) or reached
    xdotool("key", "Return")
    if not wait_for(lambda: first.clearCache() or first.getState().contains(pyatspi.STATE_SELECTED), 5):
        fail("timeline: Return on a marker left it unselected")
    located = wait_for(lambda: any(n.name == t("已定位") and showing(n) for n in walk(timeline)), 5)
    if not located:
        fail("timeline: the selected card's \"%s\" badge is not in the tree" % t("已定位"))
    cards = [n for n in walk(timeline) if n.getState().contains(pyatspi.STATE_SELECTABLE)
             and n.getRole() != pyatspi.ROLE_LIST_ITEM]
    if not any(c.getState().contains(pyatspi.STATE_SELECTED) for c in cards):
        fail("timeline: no event card tells it is selected")
    note("timeline: after Return: " + announce(first))


def check_popover(listener, popover, t):
    nodes = walk(popover)
    note("popover: %d nodes" % len(nodes))
    check_nothing_empty(nodes, "popover")
    check_focusable_named(nodes, "popover")
    chips = [t(k) for k in ("CPU 使用率", "内存使用率", "实时网速 (上下行)", "磁盘读写", "电池电量")]
    checked = check_one_checked(nodes, pyatspi.ROLE_CHECK_BOX, "popover chips", set(chips))
    if [c.name for c in checked] != [t("CPU 使用率")]:
        fail("popover: the chips checked are %s, not the CPU alone" % [c.name for c in checked])
    # The stop the first Tab reached, then the rest.
    first = listener.focus[-1][1]
    stops = [(first.getRoleName(), first.name)] + tab_walk(listener, "popover", 17)
    note("popover Tab order: %s" % stops)
    expect_in_order(stops, [t("刷新"), t("卡顿时间线 · 过去 24 小时"), t("打开 Vantorix 主窗口"), t("更多选项")] + chips,
                    "popover")


# --- tables ----------------------------------------------------------------------------------------

def tables_in(nodes):
    return [n for n in nodes if n.getRole() in (pyatspi.ROLE_TABLE, pyatspi.ROLE_TREE_TABLE, pyatspi.ROLE_TREE)
            and showing(n)]


def hidden_under(top):
    """The nodes under `top` the tree keeps while they are hidden, as (role, name). A row a refresh
    hides between the reading of its parent's children and of its own states reads hidden once; one
    the tree keeps while hidden is still there, hidden, when the tree is read again. The same node,
    by its object path: many cells share a name ("0 KB/s"), and on a loaded machine each reading
    can meet another row on its way out."""
    def read():
        return set((node.getRoleName(), node.name, node.path) for node in walk(top)[1:]
                   if not node.getState().contains(pyatspi.STATE_VISIBLE))
    hidden = read()
    if hidden:
        hidden &= read()
    return set((role, name) for role, name, _ in hidden)


class RowGone(Exception):
    """A row the reading counted was gone when its cells were read."""


def check_table(table, where, columns=None):
    """A table as Qt's own item views expose one: counts, cells with indices and column headers,
    headers inside it, rows in screen order, nothing hidden under it. The rows' texts, top down."""
    try:
        iface = table.queryTable()
    except NotImplementedError:
        fail("%s: a table without the Table interface" % where)
        return []
    rows, cols = iface.nRows, iface.nColumns
    if rows < 1 or cols < 1 or (columns is not None and cols != columns):
        fail("%s: %d rows of %d columns" % (where, rows, cols))
        return []
    headers = []
    for c in range(cols):
        header = iface.getColumnHeader(c)
        if header is None or not header.name:
            fail("%s: column %d has no header" % (where, c))
            headers.append("")
            continue
        headers.append(header.name)
        inside = header.parent
        while inside is not None and inside != table:
            inside = inside.parent
        if inside is None:
            fail("%s: the header \"%s\" is not inside the table" % (where, header.name))
    def read_cells():
        """The rows' texts and what is wrong with them, in one reading."""
        faults, texts = [], []
        count = iface.nRows
        for r in range(count):
            cells = []
            for c in range(cols):
                cell = iface.getAccessibleAt(r, c)
                if cell is None:
                    if r >= iface.nRows:  # a refresh took the row away while it was read
                        raise RowGone()
                    faults.append("%s: no cell at %d, %d" % (where, r, c))
                    continue
                try:
                    ci = cell.queryTableCell()
                    if ci.rowIndex != r or ci.columnIndex != c:
                        faults.append("%s: the cell at %d, %d says %d, %d" % (where, r, c, ci.rowIndex, ci.columnIndex))
                    col_headers = [h.name for h in ci.columnHeaderCells]
                    if headers[c] and headers[c] not in col_headers:
                        faults.append("%s: the cell at %d, %d is not linked to its header \"%s\"" % (where, r, c, headers[c]))
                except NotImplementedError:
                    if iface.getRowAtIndex(iface.getIndexAt(r, c)) != r or iface.getColumnAtIndex(iface.getIndexAt(r, c)) != c:
                        faults.append("%s: the cell at %d, %d has another index" % (where, r, c))
                cells.append(cell.name)
            if not cells or not cells[0]:
                faults.append("%s: row %d reads no name" % (where, r))
            texts.append(cells)
        return count, faults, texts

    # One consistent state: a refresh can add or drop rows between the count and the cells (the
    # churn comes and goes), so a reading counts only where the count held through it. A fault the
    # table has is in every reading.
    deadline = time.monotonic() + 45
    while True:
        table.clearCache()
        try:
            count, faults, texts = read_cells()
            steady = count == iface.nRows
        except (GLib.Error, RowGone):
            count, faults, texts, steady = rows, ["%s: a row went while it was read" % where], [], False
        if (steady and not faults) or time.monotonic() > deadline:
            break
        wait_for(lambda: False, 0.2)
    for fault in faults[:5]:
        fail(fault)
    rows = count
    # Rows in screen order. A refresh that reorders the rows while they are read one by one can make
    # one reading out of order; rows the table keeps out of order are so at every reading.
    def order_fault():
        last_y = None
        for r in range(iface.nRows):
            cell = iface.getAccessibleAt(r, 0)
            if cell is None or not showing(cell):
                continue
            y = cell.queryComponent().getExtents(pyatspi.DESKTOP_COORDS).y
            if last_y is not None and y < last_y:
                return "row %d stands above row %d on screen" % (r, r - 1)
            last_y = y
        return None

    faults = []
    for _ in range(5):
        try:
            faults.append(order_fault())
        except GLib.Error:
            faults.append("a row went while it was read")
        if faults[-1] is None:
            break
    if faults[-1] is not None:
        fail("%s: %s" % (where, faults[-1]))
    for role, name in sorted(hidden_under(table))[:1]:
        fail("%s: a hidden %s \"%s\" is in the tree" % (where, role, name))
    note("%s: %d x %d, headers %s, first row %s" % (where, rows, cols, headers, texts[:1]))
    return texts


def reports(log):
    with open(log, encoding="utf-8", errors="replace") as f:
        return sum(1 for line in f if re.match(r"^Vantorix: report .* shown$", line.strip()))


def check_focus_through_refreshes(listener, table, log, where):
    """The focus on a row's app, five refreshes pass while other apps leave: the focus stays there and
    no focus event goes elsewhere."""
    iface = table.queryTable()
    if not listener.focus:
        fail("%s: nothing has the focus to keep" % where)
        return
    # The row's (or cell's) focus, not the view's that an item view tells after it.
    focused = next((node for _, node in reversed(listener.focus) if node != table), None)
    inside = focused
    while inside is not None and inside != table:
        inside = inside.parent
    if inside is None:
        fail("%s: the focus is not on a row of the table but on %s" % (where, announce(focused)))
        return
    app = focused.name
    # Names read afresh: the client library keeps a name it has read until an event says it changed.
    table.clearCache()
    before = set(iface.getAccessibleAt(r, 0).name for r in range(iface.nRows))
    since = len(listener.focus)
    start = reports(log)
    if not wait_for(lambda: reports(log) >= start + 5, 30):
        fail("%s: five refreshes did not come within 30 s" % where)
        return
    wait_for(lambda: False, 0.5)  # the last refresh's events
    table.clearCache()
    after = set(iface.getAccessibleAt(r, 0).name for r in range(table.queryTable().nRows))
    # An item view tells of its own focus after its item's; that is no move.
    moved = [announce(node) for _, node in listener.focus[since:] if node != table and app not in (node.name or "")]
    if moved:
        fail("%s: the focus left \"%s\" for %s" % (where, app, moved))
    if not before - after:
        fail("%s: no app left the list in five refreshes, so the check proves nothing" % where)
    note("%s: the focus stayed on \"%s\" while %d apps left" % (where, app, len(before - after)))


def part_stock(pid, log):
    listener = Listener(pid)
    app = app_of(pid)
    begin("stock tables")
    window = window_named(app, "Stock tables", 20)
    if window is None:
        fail("the stock window never showed")
        finish()
    tables = tables_in(walk(window))
    if len(tables) != 2:
        fail("stock: %d tables, not 2" % len(tables))
        finish()
    for i, table in enumerate(tables):
        texts = check_table(table, "stock table %d" % i, 5)
        if texts and texts[0][:2] != ["render-farm", "1.5"]:
            fail("stock table %d: first row reads %s" % (i, texts[0]))
    begin("focus through refreshes")
    focus_x_window("Stock tables")
    # Into the tree (the window's first stop), then down a row. A Tab pressed before the window has
    # taken the focus would move it on once it has, so Tab only after the focus has settled.
    listener.next_focus(0, 10)
    in_tree = lambda: listener.focus and any(  # noqa: E731
        node == tables[0] or node.parent == tables[0] for _, node in listener.focus[-2:])
    for _ in range(3):
        if in_tree():
            break
        since = len(listener.focus)
        xdotool("key", "Tab")
        listener.next_focus(since)
    since = len(listener.focus)
    xdotool("key", "Down")
    listener.next_focus(since)
    check_focus_through_refreshes(listener, tables[0], log, "stock tree")


# atspi_test.sh names its processes after a tag of its run (its PID in letters after an x), so that
# a search finds this run's alone, never another run's on the same machine.
TAG = os.environ.get("ATSPI_CHECK_TAG", "")
# A busy process atspi_test.sh keeps running through the table part, and what its name shares with
# the churn's: searched for, it stays in the list among the churn's apps that come and go.
CHURN = "c%s-" % TAG
STEADY_APP = CHURN + "kept"
# A process the script keeps still (asleep) through the Orca part, and what it shares with the
# steady app's name: searched for, the table holds their two rows, which stay whatever the load.
KEPT = "%s-kept" % TAG
STILL_APP = "s" + KEPT


def is_row_of(node, app):
    return is_cell(node) and name_of(node).startswith(app + ",")


def only_kept(table):
    """Whether the table holds the two kept apps' rows and nothing else."""
    table.clearCache()
    iface = table.queryTable()
    names = [(iface.getAccessibleAt(r, 0).name or "") for r in range(iface.nRows)]
    return (all(KEPT in n for n in names) and any(n.startswith(STEADY_APP + ",") for n in names)
            and any(n.startswith(STILL_APP + ",") for n in names))


def part_table(pid, resources, log):
    en = strings_table(resources)
    listener = Listener(pid)
    app = app_of(pid)
    begin("process table")
    main = main_window(app)
    tables = wait_for(lambda: tables_in(walk(main)), 20)
    if not tables:
        fail("main window: no table in the tree")
        finish()
    table = tables[0]
    check_table(table, "process table", 5)
    for role, name in sorted(hidden_under(main))[:1]:
        fail("main window: a hidden %s \"%s\" is in the tree" % (role, name))
    begin("search")
    focus_x_window("Vantorix")
    search = en.get("搜索应用")
    walk_to(listener, search, "main window")
    # Sorted by CPU, the steady app could fall out of the first rows on a loaded machine; among the
    # churn's apps it stays whatever the load.
    xdotool("type", "--delay", "30", CHURN)

    def only_churn():
        table.clearCache()
        iface = table.queryTable()
        names = [(iface.getAccessibleAt(r, 0).name or "") for r in range(iface.nRows)]
        return names and all(CHURN in n for n in names) and any(n.startswith(STEADY_APP + ",") for n in names)
    if not wait_for(lambda: guarded(only_churn), 20):
        fail("the search for \"%s\" did not leave the churn's rows" % CHURN)
        finish()
    # On past the search field's own buttons, into the list.
    node = None
    for _ in range(4):
        since = len(listener.focus)
        xdotool("key", "Tab")
        node = listener.next_focus(since)
        if node is None or is_cell(node):
            break
    if node is None or not is_cell(node):
        fail("Tab from the search field reached no row")
        finish()
    begin("focus through refreshes")
    # The focus goes to the steady app the script keeps busy: any other app may leave the list
    # itself, and its focus then rightly goes to the row in its place.
    for _ in range(60):
        if (node.name or "").startswith(STEADY_APP + ","):
            break
        since = len(listener.focus)
        xdotool("key", "Down")
        moved = listener.next_focus(since, 2)
        if moved is None:  # the last row: from the top again, the order may have changed
            since = len(listener.focus)
            xdotool("key", "Home")
            moved = listener.next_focus(since, 2)
        node = moved or node
    if not (node.name or "").startswith(STEADY_APP + ","):
        fail("the arrows never reached the row of \"%s\"" % STEADY_APP)
        finish()
    check_focus_through_refreshes(listener, table, log, "process table")


# --- Orca -----------------------------------------------------------------------------------------

# How long Orca may go without handling any AT-SPI event (taking one in as it comes, queueing or
# ignoring it, or taking up and finishing one of its queue) before a check counts it as stuck. A
# check waits for Orca's progress, not for a time: on a loaded machine Orca falls far behind the app
# and catches up later; what it says for an event is read once it has handled that event. A starved
# Orca may spend minutes only taking in a refresh's events before it gets to its queue, and is not
# stuck meanwhile.
STALL = 90
# Orca takes its queue in order. Once it is past what it had queued as a wait began, the event the
# wait is for (sent by the app before then, or as it began) reaches its queue within this, however
# loaded the machine: a wait for an event that never comes ends here, even while Orca is kept busy
# with the other events of the refreshes.
SETTLE = 45
# The most any one wait on Orca takes, whatever it does meanwhile.
STEP_LIMIT = 240


class OrcaLog:
    """What Orca says, read from its debug log as it is written: the AT-SPI events Orca queued, in
    order, which of them it has handled, and the utterances ("SPEECH OUTPUT") it spoke for each;
    utterances outside an event (the echo of a key) are kept in order too."""

    EVENT = r"(\S+) \[(.*?) \| (.*)\] \((-?\d+),(-?\d+),"
    QUEUED = re.compile(r"EVENT MANAGER: Queueing " + EVENT)
    DEQUEUED = re.compile(r"EVENT MANAGER: Dequeued " + EVENT)
    # An object Orca could not describe as it logged the line (pyatspi writes "[DEAD]" for any call
    # that failed, a call the app was too busy to answer in time among them): Orca may still take
    # the event and read the object later.
    UNNAMED = r"(\S+) \[DEAD\] \((-?\d+),(-?\d+),"
    QUEUED_UNNAMED = re.compile(r"EVENT MANAGER: Queueing " + UNNAMED)
    DEQUEUED_UNNAMED = re.compile(r"EVENT MANAGER: Dequeued " + UNNAMED)
    END = re.compile(r"^\^\^\^\^\^ PROCESS OBJECT EVENT (\S+) \^\^\^\^\^$")
    SPEECH = re.compile(r"SPEECH OUTPUT: '(.*)'(?: voice=\S+)?(?:\{.*\})?\s*$")

    def __init__(self, path):
        self.path = path
        self.offset = 0
        self.partial = ""
        self.queued = []  # dicts: type, role, name, detail, taken, done, speech (a list)
        self.current = None
        self.next = 0  # the queue's first event after the last one Orca took
        self.speech = []  # (queued index or None, utterance), in the order spoken
        self.progress = time.monotonic()
        self.why = ""  # why the last wait ended without its answer

    def read(self):
        try:
            with open(self.path, encoding="utf-8", errors="replace") as f:
                f.seek(self.offset)
                chunk = f.read()
                self.offset = f.tell()
        except OSError:
            return
        lines = (self.partial + chunk).split("\n")
        self.partial = lines.pop()
        for line in lines:
            line = line.rstrip()
            if "EVENT MANAGER: " in line:  # any event Orca's listener takes in, queued or not
                self.progress = time.monotonic()
            m = self.QUEUED.search(line)
            if m:
                self.queued.append({"type": m.group(1), "role": m.group(2), "name": m.group(3), "detail": m.group(4),
                                    "taken": False, "done": False, "speech": []})
                continue
            m = self.QUEUED_UNNAMED.search(line)
            if m:  # known once Orca takes it
                self.queued.append({"type": m.group(1), "role": None, "name": None, "detail": m.group(2),
                                    "taken": False, "done": False, "speech": []})
                continue
            m = self.DEQUEUED.search(line) or self.DEQUEUED_UNNAMED.search(line)
            if m:
                # The first of its kind after the last one taken: Orca takes its queue in order,
                # dropping some on the way. Not by name: the log names an event's object as it is
                # when Orca takes it, and a refresh may have renamed it since it was queued (to the
                # name a later event of the queue carries). An object unnamed on either line
                # matches any role.
                named = m.re is self.DEQUEUED
                kind, role, detail = m.group(1), m.group(2) if named else None, m.group(4) if named else m.group(2)
                self.current = next((i for i in range(self.next, len(self.queued)) if (
                    self.queued[i]["type"], self.queued[i]["detail"]) == (kind, detail) and (
                    role is None or self.queued[i]["role"] in (None, role))), None)
                if self.current is not None and named and self.queued[self.current]["role"] is None:
                    self.queued[self.current]["role"], self.queued[self.current]["name"] = role, m.group(3)
                if self.current is not None:
                    self.queued[self.current]["taken"] = True
                    # Orca's calls to the app for it went unanswered.
                    self.queued[self.current]["unanswered"] = line.endswith("from [DEAD]")
                    self.next = self.current + 1
                self.progress = time.monotonic()
                continue
            if self.END.match(line):
                if self.current is not None:
                    self.queued[self.current]["done"] = True
                self.current = None
                self.progress = time.monotonic()
                continue
            m = self.SPEECH.search(line)
            if m:
                self.speech.append((self.current, m.group(1)))
                if self.current is not None:
                    self.queued[self.current]["speech"].append(m.group(1))

    def mark(self):
        """Where the log stands: (events queued, utterances spoken)."""
        self.read()
        return len(self.queued), len(self.speech)

    def said_since(self, mark):
        self.read()
        return " ".join(text for _, text in self.speech[mark[1]:])

    def wait(self, predicate, pending=lambda: False):
        """The predicate's first true value, waited for while Orca gets on with its events; None
        once Orca has handled no event for STALL s, or has been past what it had queued as the
        wait began for SETTLE s and `pending` says nothing the wait is for waits in its queue, or
        after STEP_LIMIT s (`why` says which)."""
        self.read()
        self.why = ""
        begun, backlog, through = time.monotonic(), len(self.queued), None
        while True:
            within_budget()
            self.read()
            pump()
            value = predicate()
            if value:
                return value
            now = time.monotonic()
            if through is None and (backlog == 0 or self.passed(backlog - 1)):
                through = now
            if now - self.progress > STALL:
                self.why = "Orca handled no event for %d s" % STALL
            elif through is not None and now - through > SETTLE and not pending():
                self.why = "Orca queued no such event in the %d s after it was past its queue" % SETTLE
            elif now - begun > STEP_LIMIT:
                self.why = "no answer within %d s" % STEP_LIMIT
            else:
                time.sleep(0.05)
                continue
            note("a wait on Orca ended: " + self.why)
            return None

    def ready(self):
        return any("Screen reader on." in text for _, text in self.speech)

    def queued_since(self, mark, accept):
        """The index of the first event queued since the mark that `accept` takes, or None."""
        return next((i for i in range(mark[0], len(self.queued)) if accept(self.queued[i])), None)

    def passed(self, i):
        """Whether Orca is past the queued event i: handled it, or took up a later one (Orca drops
        an event a newer one makes obsolete, and takes the rest in order)."""
        return self.queued[i]["done"] or any(e["taken"] for e in self.queued[i + 1:])

    def caught_up_now(self):
        """Whether Orca has handled the last event it queued, and with it all before."""
        return not self.queued or self.queued[-1]["done"]

    def handled(self, mark, accept, said=lambda speech: True):
        """Waits for Orca to queue and handle an event `accept` takes, and the focus: event that
        came with it: (the first such event for which Orca said what `said` takes, what it said for
        the two). Where Orca passed over each of them (it skips a focus a newer one overtook) and
        has caught up with its queue, (the first, ""); None where Orca stopped getting on."""
        def spoken(i):
            with_it = [self.queued[i]]
            after = self.queued[i + 1] if i + 1 < len(self.queued) else None
            if after and after["type"] == "focus:" and after["name"] == self.queued[i]["name"]:
                if not self.passed(i + 1):
                    return None
                with_it.append(after)
            return " ".join(text for e in with_it for text in e["speech"])

        def done():
            found = [i for i in range(mark[0], len(self.queued)) if accept(self.queued[i])]
            for i in found:
                if not self.passed(i):
                    return None
                speech = spoken(i)
                if speech is None:
                    return None
                if speech and said(speech):
                    return self.queued[i], speech
            if found and self.caught_up_now():
                return self.queued[found[0]], ""
            return None

        def pending():
            # An unnamed event may be the one: known once Orca takes it.
            return any((self.queued[i]["role"] is None or accept(self.queued[i])) and not self.passed(i)
                       for i in range(mark[0], len(self.queued)))
        return self.wait(done, pending)

    def caught_up(self):
        """Waits until Orca has handled every event it has queued; whether it did."""
        return self.wait(self.caught_up_now) is not None


def focused(role, name=None):
    """An event of Orca's queue: the focus coming to an object of `role` (named `name`)."""
    return lambda e: (e["type"] == "object:state-changed:focused" and e["detail"] == "1" and e["role"] == role
                      and (name is None or e["name"] == name))


def heard(orca, mark, where, role="table cell", name=None, said=lambda speech: True, quiet=False):
    """What Orca said as the focus came to an object of `role` since the mark, once it has handled
    that event however far behind it is: (the object's name, the utterance), or (None, None); a
    failure unless `quiet`."""
    found = orca.handled(mark, focused(role, name), said)
    if found is None or not found[1]:
        if not quiet:
            fail("%s: Orca said nothing for a %s it had the focus of (%s): %s"
                 % (where, role, orca.why or "it passed over the event", orca.said_since(mark)[-300:]))
        return None, None
    print("ORCA %s: %s" % (where, found[1]), flush=True)
    return found[0]["name"], found[1]


# What Orca says of the table first as the focus comes into one: its caption, its role and size.
TABLE_CONTEXT = re.compile(r"^.*?table with \d+ rows? \d+ columns?\.? ?")


def heard_row(orca, mark, where, buttons, name=None, quiet=False):
    """A row's utterance: its app first (after the table's own words as the focus enters one), and
    none of the row's buttons read in place of it."""
    # A row whose app left while Orca read it leaves the table's words alone: the next row counts.
    name, speech = heard(orca, mark, where, name=name, said=lambda speech: TABLE_CONTEXT.sub("", speech).strip(),
                         quiet=quiet)
    if speech is None:
        return None
    if not TABLE_CONTEXT.sub("", speech).startswith(name.split(",")[0]):
        fail("%s: Orca does not say the row's app \"%s\" first: \"%s\"" % (where, name, speech))
    if any(b in speech for b in buttons):
        fail("%s: Orca reads a button of the row: \"%s\"" % (where, speech))
    return speech


def find(top, accept):
    """The first node under `top`, in reading order, that `accept` takes; None."""
    for node in walk(top):
        try:
            if accept(node):
                return node.node
        except GLib.Error:
            continue
    return None


def guarded(predicate):
    """The predicate's answer, or False where a node it read went in between."""
    try:
        return predicate()
    except (GLib.Error, AttributeError, NotImplementedError):
        return False


def is_cell(node):
    try:
        return node.getRole() == pyatspi.ROLE_TABLE_CELL
    except GLib.Error:
        return False  # gone since: a closed menu's item, a row a refresh took away


def name_of(node):
    try:
        return node.name or ""
    except GLib.Error:
        return ""


def stable_name(node):
    """The name an event of Orca's queue must carry to be the focus coming to `node`: none for a
    row, whose name holds its figures, which each refresh changes."""
    return None if is_cell(node) else name_of(node)


def focus_on(listener, top, accept, prefer=None):
    """The focus given, as a screen reader's own move gives it, to the first node under `top` that
    `accept` takes, or that `prefer` takes too where one does (found again should a refresh take it
    away first); the node focused after."""
    chosen = accept if prefer is None else lambda n: accept(n) and prefer(n)
    for _ in range(5):
        node = wait_for(lambda: find(top, chosen) or find(top, accept), 30)
        if node is None:
            return None
        since = len(listener.focus)
        try:
            # Already there (the window's own first focus): no event would come.
            if node.getState().contains(pyatspi.STATE_FOCUSED):
                return node
            node.queryComponent().grabFocus()
        except GLib.Error:
            continue
        return listener.next_focus(since, 10)
    return None


def press_action(node, name="Press"):
    """Runs the action `name` of `node`, as a screen reader does; whether it had one."""
    action = node.queryAction()
    names = [action.getName(i) for i in range(action.nActions)]
    if name not in names:
        return False
    action.doAction(names.index(name))
    return True


def press(listener, key):
    since = len(listener.focus)
    xdotool("key", key)
    return listener.next_focus(since, 10)


class AppLog:
    """The app's own account of itself on stderr (VANTORIX_TEST_REFRESH_MS): what it has done with
    the keys sent to it and when a report reached its windows."""

    def __init__(self, path, app):
        self.path = path
        self.app = app

    def count(self, pattern):
        try:
            with open(self.path, encoding="utf-8", errors="replace") as f:
                return sum(1 for line in f if line.endswith("\n") and re.match(pattern, line.strip()))
        except OSError:
            return 0

    def key(self, key, taken):
        """Presses `key` and waits until the app has handled it (the app's line `taken` says so),
        then for every event the app sent meanwhile to reach the listener: the app answers a call
        only after the events it sent before it."""
        line = r"^Vantorix: key %s taken$" % re.escape(taken)
        before = self.count(line)
        xdotool("key", key)
        if not wait_for(lambda: self.count(line) > before, 90):
            fail("the app did not take %s within 90 s" % key)
            return False
        try:
            self.app.getAttributes()
        except GLib.Error:
            pass
        pump()
        return True

    def reports(self):
        return self.count(r"^Vantorix: report .* shown$")


def no_window_said(speech, where):
    """A window that comes up is said as "<name> frame": nothing of the kind while the focus stays in
    the app's windows and their menus."""
    if re.search(r"\bframe\b", speech):
        fail("%s: Orca says a window as it goes: \"%s\"" % (where, speech))


def menu_and_back(orca, listener, logs, where):
    """The row's menu from the keys, then Escape: Orca says the menu's first item as it opens and no
    window with it, and the row again as the menu closes."""
    mark = orca.mark()
    if not logs.key("shift+F10", "F10"):
        return
    _, item = heard(orca, mark, where + " menu", role="menu item")
    since = len(listener.focus)
    escape = orca.mark()
    if not logs.key("Escape", "Esc"):
        return
    back = next((n for _, n in listener.focus[since:] if is_cell(n)), None)
    if back is None:
        orca.caught_up()
        print("ORCA %s after Escape: %s" % (where, orca.said_since(escape)), flush=True)
        fail("%s: the menu closed by Escape gave no focus back to a row: Orca said \"%s\""
             % (where, orca.said_since(escape)))
        return
    # The row, or the row now in its place should its app have left meanwhile.
    heard(orca, escape, where + " after Escape")
    # From the menu's opening to the row's return, no window: the menu is no window of its own.
    no_window_said(orca.said_since(mark), where + " menu")
    if item is not None:
        print("ORCA %s menu, opening to its close: %s" % (where, orca.said_since(mark)), flush=True)


def part_orca(pid, resources, tray_x, tray_y, orca_path, app_log):
    """Orca itself over the main window, the timeline and the popover: what it says for a table row,
    a row menu opening and closing, a sort choice, a pinned row, a culprit row, Return on a chart
    marker, the popover opening and moved through across refreshes, and a popover row.
    Before each key that matters the check waits for Orca to have caught up with the focus."""
    en = strings_table(resources)
    t = lambda key: en.get(key, key)  # noqa: E731
    orca = OrcaLog(orca_path)
    listener = Listener(pid, names=False, checks=True)
    app = app_of(pid)
    logs = AppLog(app_log, app)
    main = main_window(app)
    row_buttons = [t("关注此应用"), t("在访达中显示"), t("解除关注"), t("查看实时指标")]
    begin("Orca's start")
    if not orca.wait(orca.ready):
        fail("Orca did not start (%s)" % orca.why)
        finish()
    note("Orca is up")
    # The first reports rebuild the windows' rows, which holds the app's main thread for seconds
    # on a loaded machine; an AT-SPI call Orca makes meanwhile goes unanswered and Orca says
    # nothing of the focus it was reading.
    begin("the app's first reports")
    if not wait_for(lambda: logs.reports() >= 2, 120):
        fail("the app showed %d reports in 120 s" % logs.reports())
        finish()

    # The process table, narrowed by a search to the two apps the script keeps for the check: the
    # focus and the pin rest on those, never on an app of the machine's, which may end at any time.
    begin("search field")
    orca.caught_up()
    focus_x_window("Vantorix")
    for attempt in range(3):
        mark = orca.mark()
        if focus_on(listener, main, lambda n: n.name == t("搜索应用") and n.getRole() == pyatspi.ROLE_TEXT) is None:
            fail("main window: the search field took no focus")
            finish()
        unanswered = lambda: any(e.get("unanswered") for e in orca.queued[mark[0]:] if focused("text")(e))  # noqa: E731
        if heard(orca, mark, "search field", role="text", quiet=True)[1] is not None:
            break
        if not unanswered() or attempt == 2:
            fail("search field: Orca said nothing for the text it had the focus of (%s%s): %s"
                 % (orca.why or "it passed over the event", ", the app left its calls unanswered" if unanswered() else "",
                    orca.said_since(mark)[-300:]))
            break
        # The app left Orca's calls for the focus unanswered (its main thread held on a loaded
        # machine), so Orca had nothing to say: away and back again.
        note("the app did not answer Orca's calls for the search field's focus")
        focus_on(listener, main, lambda n: n.name == t("刷新") and n.getRole() == pyatspi.ROLE_PUSH_BUTTON)
    xdotool("type", "--delay", "30", KEPT)
    # Read afresh each time: until the first report the table may still be replaced.
    if not wait_for(lambda: guarded(lambda: any(only_kept(table) for table in tables_in(walk(main)))), 90):
        fail("the search for \"%s\" did not leave the rows of \"%s\" and \"%s\"" % (KEPT, STEADY_APP, STILL_APP))
        finish()
    begin("table entered")
    mark = orca.mark()
    row = None
    for _ in range(4):  # on past the search field's own buttons
        row = press(listener, "Tab")
        if row is None or is_cell(row):
            break
    if row is None or not is_cell(row):
        fail("Tab from the search field reached no row: %s" % (announce(row) if row else None))
        finish()
    heard(orca, mark, "table entered")
    # To the still app's row with the keys, from the other row where the focus came in on it.
    begin("table row")
    for attempt in range(4):
        mark = orca.mark()
        moved = press(listener, "Home" if is_row_of(row, STILL_APP) else "End")
        row = moved or row
        if moved is not None and is_row_of(row, STILL_APP) and heard_row(
                orca, mark, "table row", row_buttons, quiet=attempt < 3) is not None:
            break
    else:
        fail("table row: the keys never brought Orca to the row of \"%s\"" % STILL_APP)
    note("table row heard")

    # The row's menu from the keys: its first item as it opens, no window, the row again after Escape.
    begin("row menu")
    menu_and_back(orca, listener, logs, "table row")
    note("row menu heard")

    # The screen reader pins the row's app through the action its cell offers; the focus goes on
    # with the app to its pinned row, which stands first, and Orca reads that row once.
    begin("pinned row")
    row = next((n for _, n in reversed(listener.focus) if is_cell(n)), row)
    app_name = name_of(row).split(",")[0]
    pinned = lambda node: is_cell(node) and t("已关注") in (node.name or "") + (node.description or "")  # noqa: E731
    focused_pinned = lambda: next((n for _, n in listener.focus[count:] if pinned(n)), None)  # noqa: E731
    count = len(listener.focus)
    mark = orca.mark()
    if not press_action(row, t("关注此应用")):
        action = row.queryAction()
        fail("table row: its cell offers no \"%s\" action: %s"
             % (t("关注此应用"), [action.getName(i) for i in range(action.nActions)]))
        finish()
    if not wait_for(focused_pinned, 30):
        # Where the app's row had left before the pin took: Home, to the pinned rows' top.
        count = len(listener.focus)
        for _ in range(10):
            xdotool("key", "Home")
            if wait_for(focused_pinned, 2):
                break
    target = focused_pinned()
    if not target:
        fail("the focus came to no pinned row")
    else:
        found = orca.handled(mark, focused("table cell"), lambda speech: t("已关注") in speech)
        if found is None or not found[1]:
            fail("pinned row: Orca never said \"%s\": %s" % (t("已关注"), orca.said_since(mark)[-300:]))
        else:
            name, speech = found[0]["name"], found[1]
            print("ORCA pinned row: %s" % speech, flush=True)
            rest = TABLE_CONTEXT.sub("", speech)
            if not rest.startswith(name.split(",")[0]):
                fail("pinned row: Orca does not say the row's app \"%s\" first: \"%s\"" % (name, speech))
            if any(b in speech for b in row_buttons):
                fail("pinned row: Orca reads a button of the row: \"%s\"" % speech)
            # Orca reads the whole row where the focus changed rows, else the cell alone; either
            # way no figure comes after the state.
            after = rest[rest.find(t("已关注")):]
            if re.search(r"\d", after):
                fail("pinned row: Orca says \"%s\" before the row's figures: \"%s\"" % (t("已关注"), speech))
            # The pinned app is one row: read once, with no other row of it on the way.
            times = [e for e in orca.queued[mark[0]:] if focused("table cell")(e) and e["speech"]
                     and app_name and app_name in " ".join(e["speech"])]
            if len(times) != 1:
                fail("pinned row: Orca read rows of \"%s\" %d times: %s"
                     % (app_name, len(times), [" ".join(e["speech"]) for e in times]))
    note("pinned row heard")

    # A sort choice from the keys: one choice of four, and one change told once.
    begin("sort choice")
    mark = orca.mark()
    memory = focus_on(listener, main, lambda n: n.name == t("内存")
                      and n.getRole() in (pyatspi.ROLE_RADIO_BUTTON, pyatspi.ROLE_CHECK_BOX))
    if memory is None:
        fail("main window: the sort segment \"%s\" took no focus" % t("内存"))
    else:
        if memory.getRole() != pyatspi.ROLE_RADIO_BUTTON:
            fail("main window: the sort segment \"%s\" reads as a %s, not a radio button" % (t("内存"), memory.getRoleName()))
        heard(orca, mark, "sort segment", role=memory.getRoleName(), name=t("内存"))
        since = len(listener.checks)
        mark = orca.mark()
        if logs.key("space", "Space"):
            told = listener.checks[since:]
            # Each change the app told, once Orca has handled it.
            def handled_all():
                mine = [i for i in range(mark[0], len(orca.queued)) if orca.queued[i]["type"] == "object:state-changed:checked"]
                if len(mine) < len(told) or not all(orca.passed(i) for i in mine):
                    return None
                return [orca.queued[i] for i in mine]
            changes = orca.wait(handled_all, lambda: any(
                orca.queued[i]["type"] == "object:state-changed:checked" and not orca.passed(i)
                for i in range(mark[0], len(orca.queued))))
            if changes is None:
                fail("sort choice: Orca did not handle the %d changes the app told (%s)" % (len(told), orca.why))
            else:
                utterances = [text for e in changes for text in e["speech"]]
                print("ORCA sort choice: %s" % " | ".join(utterances), flush=True)
                if len(utterances) != 1:
                    fail("sort choice: Orca said %d things for one choice: %s" % (len(utterances), utterances))
    note("sort choice heard")

    # The timeline, from its button: a culprit row, then Return on a chart marker.
    begin("culprit row")
    opener = find(main, lambda n: n.name == t("打开时间线") and n.getRole() == pyatspi.ROLE_PUSH_BUTTON)
    if opener is None:
        fail("main window: no push button \"%s\"" % t("打开时间线"))
    elif not press_action(opener):
        fail("main window: \"%s\" has no Press action" % t("打开时间线"))
    timeline = window_named(app, t("卡顿时间线"), TIMELINE_SECONDS)
    if timeline is None:
        fail("the timeline window did not open within %d s" % TIMELINE_SECONDS)
    else:
        focus_x_window(t("卡顿时间线"))
        mark = orca.mark()
        if focus_on(listener, timeline, lambda n: is_cell(n) and n.getState().contains(pyatspi.STATE_FOCUSABLE)) is None:
            fail("timeline: no culprit row of an app took the focus")
        else:
            heard_row(orca, mark, "culprit row", row_buttons + [t("切换至该应用")])
        note("culprit row heard")
        # The chart gives the focus to its newest marker, which stays in the range; Return once
        # Orca has read it.
        begin("marker")
        mark = orca.mark()
        marker = focus_on(listener, timeline, lambda n: n.getRole() == pyatspi.ROLE_LIST and n.name == t("卡顿时间线"))
        if marker is None or marker.getRole() != pyatspi.ROLE_LIST_ITEM:
            fail("timeline: the chart gave the focus to no marker")
        else:
            heard(orca, mark, "marker", role="list item")
            mark = orca.mark()
            logs.key("Return", "Return")
            told = orca.handled(mark, lambda e: e["role"] == "notification" and t("已定位") in e["name"])
            if told is None or not told[1]:
                fail("marker: Orca did not tell the selection after Return: %s" % orca.said_since(mark)[-300:])
            else:
                print("ORCA marker Return: %s" % told[1], flush=True)
        note("marker's Return heard")
        # Escape closes the timeline; the main window comes back with its focus, which Orca says
        # before anything of the popover.
        mark = orca.mark()
        since = len(listener.focus)
        xdotool("key", "Escape")
        wait_for(lambda: timeline.clearCache() or not showing(timeline), 10)
        back = listener.next_focus(since, 10)
        if back is not None:
            orca.handled(mark, focused(back.getRoleName(), stable_name(back)))

    # The popover, from the tray icon: its health read as it opens, not again as the focus moves
    # in it across refreshes; an app's row.
    begin("popover opening")
    since = len(listener.focus)
    mark = orca.mark()
    xdotool("mousemove", str(tray_x), str(tray_y), "click", "1")
    inside = lambda: next((top_of(n) for _, n in listener.focus[since:] if top_of(n) not in (main, timeline)), None)  # noqa: E731
    popover = wait_for(inside, 15)
    if popover is None:  # one that opens without the focus: Tab gives it
        xdotool("key", "Tab")
        popover = wait_for(inside, 15)
    if popover is None:
        fail("the popover did not open")
    else:
        def first_focus():
            node = next((n for _, n in reversed(listener.focus) if top_of(n) == popover), None)
            return None if node is None else (node, node.getRoleName())
        # Asked again while the app leaves it unanswered: a busy app answers late, not never.
        found = wait_for(lambda: guarded(first_focus), 30)
        if not found:
            fail("popover opening: the app did not answer what its focus in the popover was")
        else:
            first, role = found
            heard(orca, mark, "popover first control", role=role, name=stable_name(first))
        opening = orca.said_since(mark)
        print("ORCA popover opening: %s" % opening, flush=True)
        if opening.count(t("健康分")) != 1:
            fail("popover: Orca did not read the score once as it opened: \"%s\"" % opening)
        no_window_said(opening, "popover opening")
        for tab in range(2):
            begin("popover Tab %d" % (tab + 1))
            reports = logs.reports()
            wait_for(lambda: logs.reports() > reports, 30)
            mark = orca.mark()
            node = press(listener, "Tab")
            if node is None:
                fail("popover: Tab moved the focus nowhere")
                break
            _, speech = heard(orca, mark, "popover Tab", role=node.getRoleName(), name=stable_name(node))
            if speech and t("健康分") in speech:
                fail("popover: after a refresh a Tab reads the health again: \"%s\"" % speech)
        begin("popover row")
        mark = orca.mark()
        # The busy app the script keeps, where the popover's busiest apps hold it; else the first.
        row = focus_on(listener, popover, lambda n: is_cell(n) and n.getState().contains(pyatspi.STATE_FOCUSABLE),
                       prefer=lambda n: is_row_of(n, STEADY_APP))
        if row is None:
            fail("popover: no app row took the focus")
        else:
            heard_row(orca, mark, "popover row", row_buttons)
        note("popover heard")
    begin("popover closing")
    # The app is told to quit after this: it has taken the key, and refreshed twice since, by when
    # what the accessibility bridge asked the screen reader about the key has its answer.
    logs.key("Escape", "Esc")
    reports = logs.reports()
    wait_for(lambda: logs.reports() >= reports + 2, 30)


def finish():
    note("%d walks of the tree read %d nodes in %.1f s" % tuple(walked))
    print("%d passed, %d failed" % (0 if failures else 1, 1 if failures else 0), flush=True)
    sys.exit(1 if failures else 0)


def main(argv):
    global check_deadline
    part = argv[1]
    check_deadline = started + float(argv[-1])
    if part == "controls":
        part_controls(int(argv[2]), argv[3], int(argv[4]), int(argv[5]))
    elif part == "table":
        part_table(int(argv[2]), argv[3], argv[4])
    elif part == "stock":
        part_stock(int(argv[2]), argv[3])
    elif part == "orca":
        part_orca(int(argv[2]), argv[3], int(argv[4]), int(argv[5]), argv[6], argv[7])
    else:
        fail("unknown part " + part)
    finish()


if __name__ == "__main__":
    try:
        main(sys.argv)
    except (GLib.Error, AttributeError, NotImplementedError) as error:
        # A node gone while a step read it, an answer the app gave too late: the step fails.
        traceback.print_exc()
        fail("%s: %s: %s" % (step, type(error).__name__, error))
        finish()
