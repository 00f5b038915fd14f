#!/usr/bin/env python3
"""Writes the data folder of the game-art tests, made of our own pictures and palettes only:

  media_data.py OUT

OUT/data holds PLT1.COL and PLTI.COL of four banks each, OVER05.256 (8 x 6), and the floppy
news page parts JOURNAL3.256 (200 x 300), TITRE3.256 (200 x 20, wider than the page leaves it)
and PHOTO7.256 (60 x 80, reaching past the page's bottom). OUT/page.raw is the page
"JOURNAL3+TITRE3+PHOTO7.256" pasted here: the headline at (17, 111), the photo at (17, 243).
"""
import os
import struct
import sys


def write_256(path, width, height, pixels):
    header = bytearray(32)
    header[0:7] = b"PICTURE"
    struct.pack_into("<HHH", header, 24, 0, height, width)
    with open(path, "wb") as out:
        out.write(bytes(header) + bytes(pixels))


def picture(width, height, seed):
    return bytearray((x * 7 + y * 3 + seed) % 250 + 1 for y in range(height) for x in range(width))


def col(seed):
    return bytes(((i // 3) * (i % 3 + 1) + seed * 11) % 64 for i in range(768 * 4))


def paste(page, width, height, part, part_width, part_height, x, y):
    for i in range(part_height):
        for j in range(part_width):
            if y + i < height and x + j < width:
                page[(y + i) * width + x + j] = part[i * part_width + j]


def main():
    out = sys.argv[1]
    data = os.path.join(out, "data")
    os.makedirs(data, exist_ok=True)
    with open(os.path.join(data, "PLT1.COL"), "wb") as f:
        f.write(col(1))
    with open(os.path.join(data, "PLTI.COL"), "wb") as f:
        f.write(col(2))
    write_256(os.path.join(data, "OVER05.256"), 8, 6, picture(8, 6, 5))
    journal, titre, photo = picture(200, 300, 1), picture(200, 20, 2), picture(60, 80, 3)
    write_256(os.path.join(data, "JOURNAL3.256"), 200, 300, journal)
    write_256(os.path.join(data, "TITRE3.256"), 200, 20, titre)
    write_256(os.path.join(data, "PHOTO7.256"), 60, 80, photo)
    page = bytearray(journal)
    paste(page, 200, 300, titre, 200, 20, 17, 111)
    paste(page, 200, 300, photo, 60, 80, 17, 243)
    with open(os.path.join(out, "page.raw"), "wb") as f:
        f.write(bytes(page))


if __name__ == "__main__":
    main()
