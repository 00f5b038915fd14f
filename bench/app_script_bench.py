#!/usr/bin/env python3
"""A game script of 2000 frames against `--frames 2000`, both a new game on the first map of a
generated game folder, headless at 640 x 480, in one hyperfine run (goal: at most 1.02 times).

    bench/app_script_bench.py <velmora-twin> <game folder> [frames=2000] [runs=10]

The folder is the one tests/support/game_data.py writes. Prints the min and median of both and
their ratios.
"""
import json
import os
import shutil
import subprocess
import sys
import tempfile


def main():
    twin = os.path.abspath(sys.argv[1])
    game = os.path.abspath(sys.argv[2])
    frames = int(sys.argv[3]) if len(sys.argv) > 3 else 2000
    runs = int(sys.argv[4]) if len(sys.argv) > 4 else 10
    scratch = tempfile.mkdtemp(prefix="vlm-script-bench-")
    try:
        script = os.path.join(scratch, "frames.jsonl")
        with open(script, "w") as out:
            out.write(json.dumps({"do": "frames", "n": frames}) + "\n")
        base = "%s --headless --window 640x480 --data %s --user-dir %s --new-game 1 --log-level warn" % (
            twin, game, os.path.join(scratch, "user"))
        out = os.path.join(scratch, "hyperfine.json")
        subprocess.run(["hyperfine", "-N", "-w", "2", "-r", str(runs), "--export-json", out,
                        "%s --game-script %s" % (base, script), "%s --frames %d" % (base, frames)],
                       check=True, stdout=subprocess.DEVNULL)
        scripted, plain = json.load(open(out))["results"]
        print("%d frames         min s    median s" % frames)
        print("game script   %9.4f %11.4f" % (scripted["min"], scripted["median"]))
        print("--frames      %9.4f %11.4f" % (plain["min"], plain["median"]))
        print("ratio         %9.4f %11.4f   (goal <= 1.02)" % (scripted["min"] / plain["min"],
                                                              scripted["median"] / plain["median"]))
    finally:
        shutil.rmtree(scratch, ignore_errors=True)


if __name__ == "__main__":
    main()
