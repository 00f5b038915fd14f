#!/usr/bin/env python3
"""The editor's `--editor-script` on a blank map, headless: a script of `terrain` lines (10,000,
20,000 and 30,000 of them, brushes of radius 1..3 raising, lowering, levelling and smoothing cells
spread over the map) and a mixed script of 30,000 lines (terrain brushes, the three value commands,
tool and brush steps and drags, refusals allowed), against the peer: Debian's python reading the same script with
json.loads per line. All in one run, alternately, five times each; prints min and median wall time,
lines per second, the peak memory (ru_maxrss) of each run, the ratio of the medians, and how the
terrain script's time grows with its lines.

    bench/editor_script_bench.py <velmora> [<velmora to compare with>] [--large]

A second program (an earlier build) runs the same scripts in the same run as the yardstick. With
--large, a terrain script of 16 MiB also runs once with each program, for its time and peak memory.
"""
import os
import statistics
import subprocess
import sys
import tempfile
import time

SIZES = (10_000, 20_000, 30_000)
MIXED = 30_000
REPEATS = 5
LARGE_BYTES = 16 * 1024 * 1024
# The figure the editor's 30,000-line terrain script took before its steps were made cheap.
YARDSTICK_30K = 11.9

PEER = r"""
import json, sys
with open(sys.argv[1]) as f:
    for line in f:
        json.loads(line)
"""

TOOLS = ("raise", "lower", "level", "smooth")


def cells(count):
    seed = 12345
    for i in range(count):
        seed = (seed * 1103515245 + 12345) & 0x7FFFFFFF
        yield i, seed % 128, (seed >> 7) % 128


def terrain_line(i, x, y):
    return ('{"cmd":"terrain","tool":"%s","x":%d,"y":%d,"radius":%d,"strength":4,"height":12,"smooth":%d}'
            % (TOOLS[i % 4], x, y, 1 + (i >> 2) % 3, (i >> 3) % 2))


def terrain_script(count):
    return "\n".join(terrain_line(i, x, y) for i, x, y in cells(count)) + "\n"


def terrain_script_of_bytes(limit):
    """As many terrain lines as fit in `limit` bytes, the editor's limit for a script."""
    lines, size = [], 0
    for i, x, y in cells(limit):
        line = terrain_line(i, x, y)
        if size + len(line) + 1 > limit:
            break
        lines.append(line)
        size += len(line) + 1
    return "\n".join(lines) + "\n"


def mixed_script(count):
    lines = []
    for i, x, y in cells(count):
        kind = i % 8
        if kind < 3:
            lines.append(terrain_line(i, x, y))
        elif kind == 3:
            lines.append('{"cmd":"set_height","x":%d,"y":%d,"height":%d}' % (x, y, 8 + i % 12))
        elif kind == 4:
            lines.append('{"cmd":"set_cell_sprite","x":%d,"y":%d,"level":%d,"sprite":%d}'
                         % (x, y, 5 + (i >> 3) % 2, 16 + (i >> 4) % 6))
        elif kind == 5:
            lines.append('{"cmd":"set_building_state","x":%d,"y":%d,"value":%d}' % (x, y, i % 2))
        elif kind == 6:
            lines.append('{"do":"brush","size":%d}' % (1 + (i >> 3) % 3))
        else:
            lines.append('{"do":"tool","name":"height"}' if (i >> 3) % 2 else '{"do":"tool","name":"ground"}')
            if (i >> 3) % 2:
                lines.append('{"do":"drag","x":%d,"y":%d,"x2":%d,"y2":%d}' % (x, y, min(x + 4, 127), y))
    # A brush over a building the script set is refused, as in the editor; the script goes on.
    return "\n".join(line[:-1] + ',"allow_refusal":true}' for line in lines) + "\n"


def run_once(args, cwd):
    """Wall time and peak resident memory (KiB) of one run, measured by wait4."""
    start = time.perf_counter()
    process = subprocess.Popen(args, cwd=cwd, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    err = process.stderr.read()
    _, status, usage = os.wait4(process.pid, 0)
    elapsed = time.perf_counter() - start
    process.stderr.close()
    code = os.waitstatus_to_exitcode(status)
    if code != 0 or (args[0] != sys.executable and b"script ends" not in err):
        sys.exit("%s failed (%d):\n%s" % (" ".join(args), code, err.decode()[-2000:]))
    return elapsed, usage.ru_maxrss


def editor_args(program, script):
    return [program, "--editor", "--editor-script", script, "--headless", "--log-level",
            "warn,editor.ui=error,editor.script=info"]


def measure(label, script, programs, cwd, repeats):
    runs = {name: editor_args(path, script) for name, path in programs}
    runs["python"] = [sys.executable, "-c", PEER, script]
    times = {name: [] for name in runs}
    peaks = {name: 0 for name in runs}
    for _ in range(repeats):
        for name, args in runs.items():
            elapsed, peak = run_once(args, cwd)
            times[name].append(elapsed)
            peaks[name] = max(peaks[name], peak)
    lines = sum(1 for _ in open(script))
    for name, values in times.items():
        median = statistics.median(values)
        print("%-22s %-8s: min %7.3f s  median %7.3f s  (%d runs)  %9.0f lines/s  peak %6.1f MB"
              % (label, name, min(values), median, repeats, lines / median, peaks[name] / 1024))
    ours = statistics.median(times["ours"])
    print("%-22s ours / python (medians) %.2f" % (label, ours / statistics.median(times["python"])))
    if "before" in times:
        print("%-22s before / ours (medians) %.2f" % (label, statistics.median(times["before"]) / ours))
    return times


def main():
    args = [a for a in sys.argv[1:] if a != "--large"]
    large = "--large" in sys.argv[1:]
    programs = [("ours", os.path.abspath(args[0]))]
    if len(args) > 1:
        programs.append(("before", os.path.abspath(args[1])))
    with tempfile.TemporaryDirectory(prefix="vlm-editor-script-bench-") as tmp:
        medians = {}
        for count in SIZES:
            script = os.path.join(tmp, "terrain-%d.jsonl" % count)
            with open(script, "w") as f:
                f.write(terrain_script(count))
            times = measure("terrain %d lines" % count, script, programs, tmp, REPEATS)
            medians[count] = statistics.median(times["ours"])
        print("terrain %d lines: ours %.3f s against the earlier %.1f s: %.2f times as fast"
              % (SIZES[-1], medians[SIZES[-1]], YARDSTICK_30K, YARDSTICK_30K / medians[SIZES[-1]]))
        for count in SIZES[1:]:
            print("ours, terrain %d lines / %d lines: %.2f (linear: %.2f)"
                  % (count, SIZES[0], medians[count] / medians[SIZES[0]], count / SIZES[0]))
        script = os.path.join(tmp, "mixed-%d.jsonl" % MIXED)
        with open(script, "w") as f:
            f.write(mixed_script(MIXED))
        measure("mixed %d lines" % MIXED, script, programs, tmp, REPEATS)
        if large:
            script = os.path.join(tmp, "terrain-large.jsonl")
            with open(script, "w") as f:
                f.write(terrain_script_of_bytes(LARGE_BYTES))
            print("large script: %d lines, %.1f MiB" % (sum(1 for _ in open(script)),
                                                       os.path.getsize(script) / 1048576))
            measure("terrain large", script, programs, tmp, 1)


if __name__ == "__main__":
    main()
