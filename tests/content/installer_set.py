#!/usr/bin/env python3
"""Builds a synthetic installer set in a folder and writes the files it should unpack to.

usage: installer_set.py OUT_DIR EXPECTED

OUT_DIR gets DISK1, DISK2 and DISK3, one folder per installer disk: UNPAK.EXE and a read-me as
loose files, GAME.PAK cut in two with `split` (one part on DISK1, the other on DISK2, an entry
crossing the cut), MAP1.PAK whose entries belong in MAP01/, and SOUND.PAK with the pieces of the
split sound. EXPECTED gets one line "path<TAB>size<TAB>sha256" per file, sorted by path, computed
from the entries' contents as they were put in, with sha256sum.
"""
import os
import random
import struct
import subprocess
import sys

out, expected_path = sys.argv[1], sys.argv[2]
rng = random.Random(7)


def blob(n):
    return bytes(rng.getrandbits(8) for _ in range(n))


def pak(entries):
    """Stored entries only: a table of header offsets, then 36-byte headers each before its data."""
    table = 4 + 4 * len(entries)
    offsets, body, at = [], b"", table
    for name, data in entries:
        offsets.append(at)
        header = struct.pack("<IIIH", 0, len(data), len(data), 0) + b"\0" * 4
        header += name.encode("latin-1").ljust(13, b"\0") + b"\0" * 5
        assert len(header) == 36
        body += header + data
        at += 36 + len(data)
    return struct.pack("<I", 0) + b"".join(struct.pack("<I", o) for o in offsets) + body


def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)


files = {}  # expected path -> bytes
game = [("_.EXE", blob(70000)), ("DATA.DAT", blob(30000)), ("SUB\\X.DAT", blob(10)), ("EMPTY.DAT", b"")]
maps = [("MB.DAT", blob(16384)), ("MR.DAT", blob(3000))]
pieces = [("TOTO1.VO", blob(4000)), ("TOTO2.VO", blob(5000)), ("TOTO10.VO", blob(6000))]
# A name that would climb out of the folder it is copied to: the source must leave it out.
unsafe = [("..", blob(5))]

for name, data in game:
    files[name.replace("\\", "/")] = data
for name, data in maps:
    files["MAP01/" + name] = data
# The joined sound: its pieces in byte order of their names (TOTO10 before TOTO2).
files["FINFO15.VOC"] = b"".join(d for _, d in sorted(pieces))

write(os.path.join(out, "DISK1", "UNPAK.EXE"), blob(2000))
write(os.path.join(out, "DISK3", "README.TXT"), b"read me\n")
files["UNPAK.EXE"] = open(os.path.join(out, "DISK1", "UNPAK.EXE"), "rb").read()
files["README.TXT"] = b"read me\n"
write(os.path.join(out, "DISK3", "MAP1.PAK"), pak(maps))
write(os.path.join(out, "DISK3", "SOUND.PAK"), pak(pieces + unsafe))

whole = os.path.join(out, "GAME.PAK")
write(whole, pak(game))
# Cut in two halves: the cut falls inside the program file, so it continues on the next disk.
subprocess.run(["split", "-n", "2", "-d", whole, os.path.join(out, "GAME.PAK.")], check=True)
os.remove(whole)
os.makedirs(os.path.join(out, "DISK2"), exist_ok=True)
os.rename(os.path.join(out, "GAME.PAK.00"), os.path.join(out, "DISK1", "GAME.PAK"))
os.rename(os.path.join(out, "GAME.PAK.01"), os.path.join(out, "DISK2", "GAME.PAK"))
assert not os.path.exists(os.path.join(out, "GAME.PAK.02"))

with open(expected_path, "w") as f:
    for path in sorted(files, key=lambda p: p.encode()):
        data = files[path]
        digest = subprocess.run(["sha256sum"], input=data, check=True, capture_output=True).stdout.split()[0]
        f.write(f"{path}\t{len(data)}\t{digest.decode()}\n")
