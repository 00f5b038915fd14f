#!/usr/bin/env python3
"""`map edit --blank --script` of 25,000, 50,000 and 100,000 lines (set_height, set_cell_sprite and
set_building_state in turn, on cells spread over the map) against the yardstick: Debian's python reading
the same script with json.loads per line and making the same byte writes into the map's layers, then
writing them out. The two run alternately, five times each; prints min and median wall time, lines per
second, the peak memory of each run, and the ratio of the medians (goal: at most 10).

    bench/cli_map_edit_bench.py <velmora-cli>
"""
import os
import statistics
import subprocess
import sys
import tempfile
import time

SIZES = (25_000, 50_000, 100_000)
REPEATS = 5
GOAL = 10.0

# What the yardstick does per line: the parse and the byte write of the command's cell. Every cell
# keeps its own 16-byte stack, so a sprite write is one store as well.
YARDSTICK = r"""
import json, os, sys
mh = bytearray([12] * 16384); ma = bytearray(16384); stacks = bytearray([255] * 16384 * 16)
with open(sys.argv[1]) as f:
    for line in f:
        c = json.loads(line)
        i = c["y"] * 128 + c["x"]
        k = c["cmd"]
        if k == "set_height": mh[i] = (mh[i] & 0xC0) | c["height"]
        elif k == "set_building_state": ma[i] = c["value"]
        else: stacks[i * 16 + c["level"]] = c["sprite"]
os.makedirs(sys.argv[2], exist_ok=True)
for name, data in (("MH.DAT", mh), ("MA.DAT", ma), ("DB.DAT", stacks)):
    with open(os.path.join(sys.argv[2], name), "wb") as out: out.write(data)
"""


def script_lines(count):
    lines = []
    seed = 12345
    for i in range(count):
        seed = (seed * 1103515245 + 12345) & 0x7FFFFFFF
        x, y = seed % 128, (seed >> 7) % 128
        kind = i % 3
        if kind == 0:
            lines.append('{"cmd":"set_height","x":%d,"y":%d,"height":%d}' % (x, y, i % 64))
        elif kind == 1:
            # Few distinct stacks, so the 511 rows of the original catalogue never fill.
            lines.append('{"cmd":"set_cell_sprite","x":%d,"y":%d,"level":%d,"sprite":%d}'
                         % (x, y, 3 + (i >> 1) % 2, 16 + (i >> 2) % 6))
        else:
            lines.append('{"cmd":"set_building_state","x":%d,"y":%d,"value":%d}' % (x, y, i % 256))
    return "\n".join(lines) + "\n"


def timed(args):
    """Wall time and peak resident memory (KiB) of one run."""
    start = time.perf_counter()
    process = subprocess.Popen(args, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    _, status, usage = os.wait4(process.pid, 0)
    elapsed = time.perf_counter() - start
    out, err = process.stdout.read(), process.stderr.read()
    process.stdout.close()
    process.stderr.close()
    process.returncode = os.waitstatus_to_exitcode(status)
    if process.returncode != 0:
        sys.exit("%s failed (%d):\n%s%s" % (" ".join(args), process.returncode, out.decode(), err.decode()))
    return elapsed, usage.ru_maxrss


def main():
    cli = sys.argv[1]
    medians = {}
    with tempfile.TemporaryDirectory() as tmp:
        for count in SIZES:
            script = os.path.join(tmp, "edit-%d.jsonl" % count)
            with open(script, "w") as f:
                f.write(script_lines(count))
            out = os.path.join(tmp, "out")
            runs = {
                "map edit": [cli, "map", "edit", "--blank", "--script", script, "--out", out, "--force"],
                "python": [sys.executable, "-c", YARDSTICK, script, out],
            }
            times = {name: [] for name in runs}
            peaks = {name: 0 for name in runs}
            for _ in range(REPEATS):
                for name, args in runs.items():
                    elapsed, peak = timed(args)
                    times[name].append(elapsed)
                    peaks[name] = max(peaks[name], peak)
            for name, values in times.items():
                median = statistics.median(values)
                print("%7d lines, %-8s: min %.3f s  median %.3f s  (%d runs)  %.0f lines/s  peak %.1f MB"
                      % (count, name, min(values), median, REPEATS, count / median, peaks[name] / 1024))
            medians[count] = statistics.median(times["map edit"])
            ratio = medians[count] / statistics.median(times["python"])
            print("%7d lines: map edit / python (medians) %.2f (goal at most %.0f)" % (count, ratio, GOAL))
    first = SIZES[0]
    for count in SIZES[1:]:
        print("map edit time %d lines / %d lines: %.2f (linear: %.2f)"
              % (count, first, medians[count] / medians[first], count / first))


if __name__ == "__main__":
    main()
