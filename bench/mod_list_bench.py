#!/usr/bin/env python3
"""`mod list` of a mods folder of 200 packages (100 folders, 100 zips, 50 files each) against
`sha256sum` of every file in that folder, in one hyperfine run; and `sim run --days 1` with the
rules files of 50 mods against the plain run, in a second one.

    bench/mod_list_bench.py <velmora-cli>

Prints the median times, the ratio of `mod list` to `sha256sum` and the time the rules files add.
"""
import json
import os
import shutil
import subprocess
import sys
import tempfile
import zipfile


def manifest(mod_id, extra=""):
    return ('{"manifest":1,"id":"%s","name":"M","version":"1.0.0","authors":["A"],"license":"MIT",'
            '"game":"*"%s}' % (mod_id, extra))


def package_files(index):
    files = {"mod.json": manifest("bench_%03d" % index)}
    for i in range(49):
        files["scripts/part%02d.lua" % i] = ("-- package %d file %d\n" % (index, i)) + "x = %d\n" % i * 200
    return files


def make_mods(folder):
    os.makedirs(folder)
    for index in range(200):
        files = package_files(index)
        if index % 2:
            with zipfile.ZipFile(os.path.join(folder, "p%03d.zip" % index), "w", zipfile.ZIP_DEFLATED) as z:
                for name, text in files.items():
                    z.writestr(name, text)
            continue
        for name, text in files.items():
            path = os.path.join(folder, "p%03d" % index, name)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "w") as f:
                f.write(text)


def make_rules_mods(folder):
    for index in range(50):
        root = os.path.join(folder, "r%02d" % index)
        os.makedirs(os.path.join(root, "rules"))
        with open(os.path.join(root, "mod.json"), "w") as f:
            f.write(manifest("rules_%02d" % index, ',"contents":{"rules":["rules/economy.json"]}'))
        with open(os.path.join(root, "rules", "economy.json"), "w") as f:
            f.write('{"set":{"economy.newgame.map_divisor":%d}}' % (index + 1))


def hyperfine(scratch, name, commands):
    out = os.path.join(scratch, name + ".json")
    subprocess.run(["hyperfine", "-N", "-w", "3", "-m", "20", "--export-json", out] + commands, check=True,
                   stdout=subprocess.DEVNULL)
    return [r["median"] for r in json.load(open(out))["results"]]


def main():
    cli = os.path.abspath(sys.argv[1])
    scratch = tempfile.mkdtemp(prefix="vlm-mod-list-bench-")
    try:
        mods = os.path.join(scratch, "mods")
        make_mods(mods)
        files = []
        for base, _, names in os.walk(mods):
            files += [os.path.join(base, n) for n in names]
        listing = os.path.join(scratch, "files.txt")
        with open(listing, "w") as f:
            f.write("\n".join(sorted(files)) + "\n")
        peer = "xargs -a %s sha256sum" % listing
        ours, theirs = hyperfine(scratch, "list", ["%s mod list --mods-dir %s" % (cli, mods), peer])
        print("mod list of 200 packages %.4f s, sha256sum of their %d files %.4f s, ratio %.2f" %
              (ours, len(files), theirs, ours / theirs))

        rules = os.path.join(scratch, "rules")
        make_rules_mods(rules)
        plain, patched = hyperfine(scratch, "sim", ["%s sim run --days 1" % cli,
                                                    "%s sim run --days 1 --mods-dir %s" % (cli, rules)])
        print("sim run --days 1: plain %.4f s, with 50 rules files %.4f s, added %.1f ms" %
              (plain, patched, (patched - plain) * 1000))
    finally:
        shutil.rmtree(scratch, ignore_errors=True)


main()
