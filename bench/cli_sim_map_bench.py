#!/usr/bin/env python3
"""`sim run --days 30` on a map against the same run on the synthetic economy: 224,640 ticks each. The map
run is that of the map-run test program (sim_map_twin_test), the only program that knows the generated
program file; it writes the game folder itself. Runs the two alternately, five times each, and prints
each one's median wall time, its ticks per second and the map run's share of the budget of 31.6k ticks/s.

    bench/cli_sim_map_bench.py <velmora-cli> <sim_map_twin_test>
"""
import os
import statistics
import subprocess
import sys
import tempfile
import time

TICKS = 30 * 24 * 312
BUDGET = 31_600


def timed(args):
    start = time.perf_counter()
    result = subprocess.run(args, capture_output=True, text=True)
    elapsed = time.perf_counter() - start
    if result.returncode != 0:
        sys.exit("%s failed:\n%s%s" % (" ".join(args), result.stdout, result.stderr))
    return elapsed


def main():
    cli, twin = sys.argv[1], sys.argv[2]
    with tempfile.TemporaryDirectory() as tmp:
        subprocess.run([twin, "--write-game", tmp], check=True)
        runs = {
            "map": [twin, "--run-as-tool", "sim", "run", "--days", "30", "--map", os.path.join(tmp, "MAP03"),
                    "--exe", os.path.join(tmp, "_.EXE")],
            "synthetic": [cli, "sim", "run", "--days", "30"],
        }
        times = {name: [] for name in runs}
        for _ in range(5):
            for name, args in runs.items():
                times[name].append(timed(args))
    for name, values in times.items():
        median = statistics.median(values)
        print("sim run --days 30, %-9s: median %.3f s (min %.3f s), %.0f ticks/s"
              % (name, median, min(values), TICKS / median))
    rate = TICKS / statistics.median(times["map"])
    print("map run: %.1f x the budget of %d ticks/s" % (rate / BUDGET, BUDGET))


if __name__ == "__main__":
    main()
