#!/usr/bin/python3
"""Runs Orca itself (/usr/bin/orca with the arguments given), its debug log written a line at a time:
Orca leaves the log to Python's block buffer, so a reader would otherwise meet an utterance only once
some later event has filled the buffer.

Orca's calls to the app wait 3 s for an answer rather than AT-SPI's 800 ms: the app here is a
sanitized build without optimization, several times slower than the one a user runs, beside a build
on the same two CPUs. AT-SPI takes an app that misses the wait for hung and fails every call to it
for a while, so Orca says nothing for the focus it was reading. 3 s is the registry's own wait for a
screen reader's answer to a key; an app that keeps Orca waiting longer still fails the check."""

import builtins
import runpy
import sys

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi  # noqa: E402

Atspi.set_timeout(3000, 15000)

debug_file = next((a.split("=", 1)[1] for a in sys.argv[1:] if a.startswith("--debug-file=")), None)
plain_open = builtins.open


def open_log_by_lines(file, mode="r", buffering=-1, *args, **kwargs):
    if debug_file is not None and file == debug_file and "w" in mode:
        buffering = 1
    return plain_open(file, mode, buffering, *args, **kwargs)


builtins.open = open_log_by_lines
sys.argv[0] = "/usr/bin/orca"
runpy.run_path("/usr/bin/orca", run_name="__main__")
