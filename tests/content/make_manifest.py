#!/usr/bin/env python3
"""Writes an edition manifest of a folder tree, with digests from sha256sum.

usage: make_manifest.py TREE OUT ID
Files in a top-level MAPnn folder are of kind map, all others of kind game; the program file is
_.EXE at the root. Lines are written in reverse path order with CR LF ends, so the reader has to
sort them and drop the CRs.
"""
import os
import re
import subprocess
import sys

tree, out, edition_id = sys.argv[1], sys.argv[2], sys.argv[3]
files = []
for folder, _, names in os.walk(tree):
    for name in names:
        path = os.path.join(folder, name)
        rel = os.path.relpath(path, tree).replace(os.sep, "/")
        rel = "".join(c.upper() if "a" <= c <= "z" else c for c in rel)
        kind = "map" if re.fullmatch(r"MAP[0-9][0-9]", rel.split("/")[0]) else "game"
        digest = subprocess.run(["sha256sum", path], check=True, capture_output=True, text=True).stdout.split()[0]
        files.append((rel, kind, os.path.getsize(path), digest))
files.sort(reverse=True)
exe = next(f for f in files if f[0] == "_.EXE")

lines = [
    "# written by make_manifest.py",
    "format\t1",
    f"id\t{edition_id}",
    "name\tTest Edition (generated)",
    "language\ten",
    "medium\tfloppy",
    "priority\t7",
    "status\tfull",
    "exe\t_.exe",
    f"exe-size\t{exe[2]}",
    f"exe-sha256\t{exe[3]}",
    "install-prefix",
]
lines += [f"file\t{kind}\t{size}\t{digest}\t{rel}" for rel, kind, size, digest in files]
with open(out, "w", newline="") as f:
    f.write("".join(line + "\r\n" for line in lines))
