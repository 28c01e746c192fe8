#!/usr/bin/python3
"""The Orca check's reader of Orca's debug log (atspi_check.OrcaLog), fed a small log a line at a
time as Orca writes it: an event counts as passed only once Orca has finished it or dropped it, so
what it said for the event is whole when a check reads it, and a wait for an event Orca never
queues ends while Orca stays busy with others."""

import os
import sys
import tempfile
import threading
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import atspi_check  # noqa: E402

FOCUS_CELL = "object:state-changed:focused [table cell | steady-still, 7] (1,0,[table cell | steady-still, 7])"


def renamed(name):
    return "object:property-change:accessible-name [push button | %s] (0,0,[push button | %s])" % (name, name)


# A refresh renames a button twice while Orca lags: the first rename is queued under the old name and
# taken under the new one, which the second rename, queued after the focus, carries too.
LOG = [
    "EVENT MANAGER: Queueing " + renamed("Pin"),
    "EVENT MANAGER: Queueing " + FOCUS_CELL,
    "EVENT MANAGER: Queueing " + renamed("Unpin"),
    "EVENT MANAGER: Dequeued " + renamed("Unpin") + " from [application | Vantorix]",
    "^^^^^ PROCESS OBJECT EVENT object:property-change:accessible-name ^^^^^",
    "EVENT MANAGER: Dequeued " + FOCUS_CELL + " from [application | Vantorix]",
    "SPEECH OUTPUT: 'Running Apps.'{'established': False}",
    "SPEECH OUTPUT: 'steady-still, 7.'{'established': False}",
    "^^^^^ PROCESS OBJECT EVENT object:state-changed:focused ^^^^^",
    "EVENT MANAGER: Dequeued " + renamed("Unpin") + " from [application | Vantorix]",
    "^^^^^ PROCESS OBJECT EVENT object:property-change:accessible-name ^^^^^",
]


class OrcaLogTest(unittest.TestCase):
    def setUp(self):
        handle, self.path = tempfile.mkstemp(suffix=".debug")
        os.close(handle)
        self.addCleanup(os.remove, self.path)

    def write(self, lines):
        with open(self.path, "a", encoding="utf-8") as f:
            f.write("".join(line + "\n" for line in lines))

    def test_an_event_passes_once_finished_with_all_it_said(self):
        orca = atspi_check.OrcaLog(self.path)
        focus = atspi_check.focused("table cell")
        for count in range(1, len(LOG) + 1):
            self.write(LOG[count - 1:count])
            orca.read()
            cells = [i for i, e in enumerate(orca.queued) if focus(e)]
            if cells and orca.passed(cells[0]):
                self.assertEqual(orca.queued[cells[0]]["speech"], ["Running Apps.", "steady-still, 7."],
                                 "passed after line %d" % count)
        self.assertTrue(all(e["done"] for e in orca.queued))

    def test_a_dropped_event_passes_once_a_later_one_is_taken(self):
        self.write(["EVENT MANAGER: Queueing " + renamed("Pin"), "EVENT MANAGER: Queueing " + FOCUS_CELL])
        orca = atspi_check.OrcaLog(self.path)
        orca.read()
        self.assertFalse(orca.passed(0))
        self.write(["EVENT MANAGER: Dequeued " + FOCUS_CELL + " from [application | Vantorix]"])
        orca.read()
        self.assertTrue(orca.passed(0))
        self.assertFalse(orca.passed(1))

    def test_an_event_queued_while_its_object_could_not_be_read_is_known_once_taken(self):
        # Orca logs "[DEAD]" for an object whose calls failed as it queued the event (an app too busy
        # to answer in time), and takes the event later; on either line.
        unnamed = "object:state-changed:focused [DEAD] (1,0,[DEAD])"
        atspi_check.SETTLE = 1
        self.addCleanup(setattr, atspi_check, "SETTLE", 45)
        for taken_as, role in ((FOCUS_CELL, "table cell"), (unnamed, None)):
            with self.subTest(taken_as=taken_as):
                open(self.path, "w").close()
                self.write(["EVENT MANAGER: Queueing " + unnamed, "EVENT MANAGER: Queueing " + renamed("Pin")])
                orca = atspi_check.OrcaLog(self.path)
                answers = []
                waiter = threading.Thread(
                    target=lambda: answers.append(orca.handled((0, 0), atspi_check.focused("table cell"))), daemon=True)
                waiter.start()  # before or after Orca takes the event: the same answer
                self.write(["EVENT MANAGER: Dequeued " + taken_as + " from [application | Vantorix]",
                            "SPEECH OUTPUT: 'steady-still, 7.'",
                            "^^^^^ PROCESS OBJECT EVENT object:state-changed:focused ^^^^^",
                            "EVENT MANAGER: Dequeued " + renamed("Pin") + " from [application | Vantorix]",
                            "^^^^^ PROCESS OBJECT EVENT object:property-change:accessible-name ^^^^^"])
                waiter.join(30)
                self.assertEqual(orca.queued[0]["speech"], ["steady-still, 7."])
                self.assertTrue(orca.queued[0]["taken"] and orca.queued[0]["done"])
                self.assertEqual(orca.queued[0]["role"], role)
                # Named as it was taken, the wait finds it; unnamed, it cannot, and ends once Orca is past it.
                if role:
                    self.assertEqual(answers, [(orca.queued[0], "steady-still, 7.")])
                else:
                    self.assertEqual(len(answers), 1)

    def test_a_wait_for_an_event_never_queued_ends_while_orca_stays_busy(self):
        atspi_check.SETTLE = 1
        self.addCleanup(setattr, atspi_check, "SETTLE", 45)
        stop = threading.Event()

        def busy():  # a rename queued and finished every 50 ms, as refreshes give Orca
            n = 0
            while not stop.is_set():
                n += 1
                self.write(["EVENT MANAGER: Queueing " + renamed(n), "EVENT MANAGER: Dequeued " + renamed(n),
                            "^^^^^ PROCESS OBJECT EVENT object:property-change:accessible-name ^^^^^"])
                time.sleep(0.05)
        writer = threading.Thread(target=busy)
        writer.start()
        self.addCleanup(writer.join)
        self.addCleanup(stop.set)
        orca = atspi_check.OrcaLog(self.path)
        answers = []
        waiter = threading.Thread(
            target=lambda: answers.append(orca.handled(orca.mark(), atspi_check.focused("push button", "Refresh"))),
            daemon=True)
        waiter.start()
        waiter.join(60)
        self.assertEqual(answers, [None], "the wait did not end")
        self.assertIn("queued no such event", orca.why)

    def test_orca_only_taking_events_in_is_not_stuck_and_a_silent_one_is(self):
        # Orca starved beside a build spends longer than STALL taking in a refresh's events (each
        # ignored or queued) before it takes up its queue; a hung Orca writes nothing at all.
        atspi_check.STALL = 1
        self.addCleanup(setattr, atspi_check, "STALL", 90)
        incoming = ["EVENT MANAGER: object:property-change:accessible-name for [label | CPU 77%] in "
                    "[application | Vantorix] (0, 0, [label | CPU 77%])",
                    "EVENT MANAGER: Ignoring event type due to role"]
        for busy, answer, why in ((True, "steady-still, 7.", ""), (False, None, "handled no event")):
            with self.subTest(busy=busy):
                open(self.path, "w").close()
                orca = atspi_check.OrcaLog(self.path)
                mark = orca.mark()
                self.write(["EVENT MANAGER: Queueing " + FOCUS_CELL])
                stop = threading.Event()

                def feed():
                    until = time.monotonic() + 2.5
                    while busy and time.monotonic() < until and not stop.is_set():
                        self.write(incoming)
                        time.sleep(0.05)
                    if busy:
                        self.write(["EVENT MANAGER: Dequeued " + FOCUS_CELL + " from [application | Vantorix]",
                                    "SPEECH OUTPUT: 'steady-still, 7.'{'established': False}",
                                    "^^^^^ PROCESS OBJECT EVENT object:state-changed:focused ^^^^^"])
                writer = threading.Thread(target=feed)
                writer.start()
                self.addCleanup(writer.join)
                self.addCleanup(stop.set)
                answers = []
                waiter = threading.Thread(
                    target=lambda: answers.append(orca.handled(mark, atspi_check.focused("table cell"))), daemon=True)
                waiter.start()
                waiter.join(60)
                self.assertEqual(len(answers), 1, "the wait did not end")
                self.assertEqual(answers[0] and answers[0][1], answer)
                self.assertIn(why, orca.why)


if __name__ == "__main__":
    unittest.main()
