#!/usr/bin/python3
"""Runs Orca itself (/usr/bin/orca with the arguments given), its debug log written a line at a time:
Orca leaves the log to Python's block buffer, so a reader would otherwise meet an utterance only once
some later event has filled the buffer."""

import builtins
import runpy
import sys

debug_file = next((a.split("=", 1)[1] for a in sys.argv[1:] if a.startswith("--debug-file=")), None)
plain_open = builtins.open


def open_log_by_lines(file, mode="r", buffering=-1, *args, **kwargs):
    if debug_file is not None and file == debug_file and "w" in mode:
        buffering = 1
    return plain_open(file, mode, buffering, *args, **kwargs)


builtins.open = open_log_by_lines
sys.argv[0] = "/usr/bin/orca"
runpy.run_path("/usr/bin/orca", run_name="__main__")
