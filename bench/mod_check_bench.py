#!/usr/bin/env python3
"""`mod check --days 120` of a mod whose hour handler reads the date and books one effect: three
lockstep games of 898,560 ticks each. Prints the median wall time of five runs.

    bench/mod_check_bench.py <velmora-cli>
"""
import os
import statistics
import subprocess
import sys
import tempfile
import time

MANIFEST = ('{"manifest":1,"id":"bench","name":"M","version":"1.0.0","authors":["A"],"license":"MIT",'
            '"game":"*","api":"1.0","contents":{"scripts":{"sim":"main.lua"}}}')
SCRIPT = ("vlm.on('time.hour', function() local d = vlm.date() "
          "vlm.economy.book('trains', 'income', d.hour) end)\n")


def main():
    cli = sys.argv[1]
    with tempfile.TemporaryDirectory() as tmp:
        folder = os.path.join(tmp, "bench")
        os.mkdir(folder)
        with open(os.path.join(folder, "mod.json"), "w") as f:
            f.write(MANIFEST)
        with open(os.path.join(folder, "main.lua"), "w") as f:
            f.write(SCRIPT)
        times = []
        for _ in range(5):
            start = time.perf_counter()
            result = subprocess.run([cli, "mod", "check", folder, "--days", "120"], capture_output=True, text=True)
            times.append(time.perf_counter() - start)
            if result.returncode != 0:
                sys.exit("mod check failed:\n" + result.stdout + result.stderr)
        print(result.stdout, end="")
        print("mod check --days 120: median %.3f s (min %.3f s, max %.3f s)"
              % (statistics.median(times), min(times), max(times)))


if __name__ == "__main__":
    main()
