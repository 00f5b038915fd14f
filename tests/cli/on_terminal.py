"""Runs a command with its standard error on a pseudo terminal, as a user at a terminal sees it.

usage: on_terminal.py <file for the terminal's bytes> <program> [arguments...]
Standard output passes through; the exit code and the seconds taken go to standard error as
"exit N seconds S" once the command has ended.
"""
import os
import pty
import subprocess
import sys
import time

record, argv = sys.argv[1], sys.argv[2:]
master, slave = pty.openpty()
start = time.monotonic()
child = subprocess.Popen(argv, stdin=subprocess.DEVNULL, stderr=slave)
os.close(slave)
seen = bytearray()
while True:
    try:
        data = os.read(master, 65536)
    except OSError:  # the last holder of the terminal's other side has gone
        break
    if not data:
        break
    seen += data
code = child.wait()
seconds = time.monotonic() - start
os.close(master)
with open(record, "wb") as out:
    out.write(seen)
print(f"exit {code} seconds {seconds:.3f}", file=sys.stderr)
