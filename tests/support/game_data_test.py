#!/usr/bin/env python3
"""Checks the generated game folder as the game and the tool see it:

  game_data_test.py APP_PROBE SIM_TWIN GAME

discovery finds it whole (10 maps, German menus), refuses a copy without PLT1.COL and _.EXE, lists
MAP05 of a second edition once, and 30 days of MAP01 run twice alike with trains arriving.
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile

failures = []


def expect(condition, what):
    if not condition:
        failures.append(what)
        print("FAILED: " + what)


def run(argv):
    return subprocess.run(argv, capture_output=True, text=True, env=dict(os.environ, VELMORA_LOG=""))


def main():
    probe, twin, game = sys.argv[1:4]
    files = os.path.join(game, "editions", "de-twin", "files")
    whole = run([probe, "discover", game])
    expect(whole.returncode == 0, "discover exits 0: " + whole.stderr[-400:])
    expect("game data: folder %s, executable _.EXE, 10 maps, edition 'de-twin', menus de" % files in whole.stderr,
           "discover names the folder, the program file, 10 maps and German menus")

    with tempfile.TemporaryDirectory() as scratch:
        gaps = os.path.join(scratch, "gaps")
        shutil.copytree(game, gaps, symlinks=True)
        gap_files = os.path.join(gaps, "editions", "de-twin", "files")
        os.remove(os.path.join(gap_files, "PLT1.COL"))
        os.remove(os.path.join(gap_files, "_.EXE"))
        refused = run([probe, "discover", gaps])
        expect(refused.returncode == 1, "an incomplete folder exits 1")
        expect("the game folder %s is incomplete; missing: PLT1.COL, _.EXE" % gap_files in refused.stderr,
               "the incomplete folder's message: " + refused.stderr[-400:])

        second = os.path.join(scratch, "second")
        shutil.copytree(game, second, symlinks=True)
        other = os.path.join(second, "editions", "en-twin")
        os.makedirs(os.path.join(other, "files"))
        with open(os.path.join(other, "manifest.tsv"), "w") as manifest:
            manifest.write("format\t1\npriority\t20\nlanguage\ten\n")
        shutil.copytree(os.path.join(second, "editions", "de-twin", "files", "MAP05"),
                        os.path.join(other, "files", "MAP05"))
        twice = run([probe, "discover", second])
        expect(twice.returncode == 0 and "maps 10" in twice.stdout, "the copied map adds no map")
        expect(re.search(r"map \S*en-twin/files/MAP05 is the same map as \S*de-twin/files/MAP05; listed once",
                         twice.stderr) is not None, "the copied map is listed once")

    runs = []
    for _ in range(2):
        r = run([twin, "--run-as-tool", "sim", "run", "--map", os.path.join(files, "MAP01"), "--exe",
                 os.path.join(files, "_.EXE"), "--days", "30"])
        expect(r.returncode == 0, "sim run exits 0: " + r.stderr[-400:])
        runs.append(r.stdout)
    expect(runs[0] == runs[1], "two runs of the map are alike")
    arrivals = 0
    for line in runs[0].splitlines():
        fields = line.split()
        if len(fields) >= 3 and re.fullmatch(r"\d{4}-\d\d-\d\d", fields[0]):
            arrivals += int(fields[2])
    expect(arrivals > 0, "trains arrive on MAP01")

    if failures:
        sys.exit("%d check(s) of the game folder failed" % len(failures))
    print("the game folder checks out")


if __name__ == "__main__":
    main()
