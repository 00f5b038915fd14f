#!/usr/bin/env python3
"""Writes a map or save folder of the original format: each file at its fixed size, of pseudo-random
bytes, and an AV.DAT that carries a name and a date the game can hold.

    save_folder.py FOLDER COUNT SEED [--lower]

COUNT is 13 (a map) or 16 (a save); --lower writes the names in lower case.
"""
import os
import random
import struct
import sys

TABLE = [("MB.DAT", 16384), ("MR.DAT", 32768), ("MH.DAT", 16384), ("MA.DAT", 16384), ("DC.DAT", 3072),
         ("DB.DAT", 8192), ("DR.DAT", 12288), ("AP.DAT", 700), ("PB.DAT", 3450), ("AS.DAT", 3600),
         ("SB.DAT", 2080), ("AT.DAT", 3328), ("AV.DAT", 7168), ("CI.DAT", 149), ("CE.DAT", 149),
         ("CJ.DAT", 149)]

folder, count, seed = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
lower = "--lower" in sys.argv[4:]
rng = random.Random(seed)
os.makedirs(folder, exist_ok=True)
for name, size in TABLE[:count]:
    data = bytearray(rng.randrange(256) for _ in range(size))
    if name == "AV.DAT":
        data[32:48] = b"RIVERTON".ljust(16, b" ")
        data[2:4] = b"\x05\x00"  # the vehicle slot the next tick steps
        # year, month, day, hour, tick of the hour, weekday; the season; the current ship
        struct.pack_into("<6H", data, 6, 12, 7, 14, 10, 100, 2)
        struct.pack_into("<H", data, 60, 1)
        struct.pack_into("<H", data, 6572, 1)
    with open(os.path.join(folder, name.lower() if lower else name), "wb") as out:
        out.write(data)
