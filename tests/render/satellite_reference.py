#!/usr/bin/env python3
"""Writes a satellite table and draws the satellite overview of a map folder, for comparison.

    satellite_reference.py <folder>

Reads MB.DAT, MR.DAT, MH.DAT, DB.DAT and DR.DAT of <folder>; writes SAT.BIN (the 268-byte table:
colours by piece code, three unused bytes, thumb steps 4 6 8, offsets 3 4 5, widths 6 7 8) and
OVERVIEW.BIN, the 256 x 121 overview picture of map rows 6..126.
"""
import os
import sys


def table():
    colours = bytearray(256)
    for code in range(256):
        # Some codes without colour, the overview's building colour and the remapped ones among them.
        colours[code] = 0 if code % 5 == 0 else (211 if code % 7 == 0 else (code * 37) % 256)
    return bytes(colours) + bytes([0, 0, 0, 4, 6, 8, 3, 4, 5, 6, 7, 8])


def main():
    folder = sys.argv[1]

    def read(name):
        return open(os.path.join(folder, name), "rb").read()

    mb, mr, mh, db, dr = (read(n) for n in ("MB.DAT", "MR.DAT", "MH.DAT", "DB.DAT", "DR.DAT"))
    sat = table()
    colours = sat[:256]
    type_rows = len(db) // 16

    def word(x, y):
        i = y * 128 + x
        return mr[2 * i] | mr[2 * i + 1] << 8

    def height(x, y):
        return mh[min(max(y, 0), 127) * 128 + min(max(x, 0), 127)] & 0x3F

    def lowest_corner(x, y):
        s = y % 2
        return min(height(x + s, y - 1), height(x, y), height(x + 1, y), height(x + s, y + 1))

    def overview(x, y):
        track = word(x, y) & 0x3FF
        if track:
            for level in range(11, -1, -1):
                piece = dr[12 * track + level]
                if piece != 255 and colours[piece]:
                    return colours[piece]
        cell_type = mb[y * 128 + x] + 256 * ((word(x, y) >> 12) & 3)
        if cell_type and cell_type < type_rows:
            level = min(max(lowest_corner(x, y) // 4, 3), 15)
            return 211 if colours[db[16 * cell_type + level]] == 211 else 0
        return 178

    picture = bytearray()
    for r in range(6, 127):
        row = []
        before = 0
        for g in range(32):
            m, o, t, v = (overview(4 * g + k, r) for k in range(4))
            row += [before, m, m, o, o, t, t, v] if r % 2 else [m, m, o, o, t, t, v, v]
            before = v
        picture += bytes(row)
    open(os.path.join(folder, "SAT.BIN"), "wb").write(sat)
    open(os.path.join(folder, "OVERVIEW.BIN"), "wb").write(picture)


if __name__ == "__main__":
    main()
