#!/usr/bin/env python3
"""Writes the pictures of the map screen's frame and the animations of picture shows, with what
a show's palette must become, as an independent reference.

  map_screen_data.py frame DIR
      The frame pictures MENU*.256, each of one colour of its own (listed in DIR/colours.txt as
      "NAME COLOUR" lines).
  map_screen_data.py flc OUT FRAMES SPEED WIDTH HEIGHT [ring]
      An FLC animation of FRAMES frames (each a 256-colour palette chunk with 8-bit values and a
      byte-run picture), at SPEED milliseconds per frame, with an empty ring frame after them when
      "ring" is given. OUT.palette: the show's entries 0..223 after the last frame, 8-bit RGB, and
      OUT.pixels: the last frame's pixels.
"""
import struct
import sys

from title_data import write_256

# name, width, height, colour
FRAME_PICTURES = [
    ("MENUTTL1.256", 248, 16, 30),
    ("MENUSYS1.256", 144, 16, 31),
    ("MENUDAY.256", 248, 16, 32),
    ("MENUC1A.256", 32, 216, 33),
    ("MENUC1B.256", 32, 216, 34),
    ("MENUC3A.256", 32, 216, 35),
    ("MENUC3B.256", 32, 216, 36),
    ("MENUC4A.256", 32, 216, 37),
    ("MENUC4B.256", 32, 216, 38),
    ("MENUQK.256", 32, 432, 39),
    ("MENUSAT1.256", 48, 216, 40),
    ("MENUSAT2.256", 96, 216, 41),
    ("MENUSAT3.256", 160, 216, 42),
    ("MENUSATA.256", 48, 216, 43),
    ("MENUSATB.256", 96, 216, 44),
    ("MENUSATC.256", 160, 216, 45),
    ("MENURPT.256", 640, 32, 46),
]


def write_frame(folder):
    with open(f"{folder}/colours.txt", "w") as listing:
        for name, width, height, colour in FRAME_PICTURES:
            write_256(f"{folder}/{name}", width, height, bytes([colour]) * (width * height))
            listing.write(f"{name} {colour}\n")


def frame_palette(i):
    """256 entries of 8-bit RGB for frame i."""
    return [((k * 3 + i * 50) % 256, (k * 5 + i) % 256, (255 - k + 7 * i) % 256) for k in range(256)]


def frame_pixels(i, width, height):
    return [[(x // 40 + y // 25 + 8 * i) % 200 + 1 for x in range(width)] for y in range(height)]


def byte_run(row):
    """Runs of equal bytes (at most 127) as replicate packets, one count byte per line first."""
    packets, x = [], 0
    while x < len(row):
        n = 1
        while x + n < len(row) and n < 127 and row[x + n] == row[x]:
            n += 1
        packets.append(bytes([n, row[x]]))
        x += n
    assert len(packets) < 256
    return bytes([len(packets)]) + b"".join(packets)


def chunk(kind, payload):
    return struct.pack("<IH", 6 + len(payload), kind) + payload


def frame_record(chunks):
    body = b"".join(chunks)
    return struct.pack("<IHH8x", 16 + len(body), 0xF1FA, len(chunks)) + body


def write_flc(out, frames, speed, width, height, ring):
    records = []
    for i in range(frames):
        colours = struct.pack("<HBB", 1, 0, 0) + bytes(v for rgb in frame_palette(i) for v in rgb)
        picture = b"".join(byte_run(row) for row in frame_pixels(i, width, height))
        records.append(frame_record([chunk(4, colours), chunk(15, picture)]))
    if ring:
        records.append(frame_record([]))
    body = b"".join(records)
    header = bytearray(128)
    struct.pack_into("<IHHHHHHI", header, 0, 128 + len(body), 0xAF12, frames, width, height, 8, 0, speed)
    struct.pack_into("<II", header, 80, 128, 128 + len(records[0]))
    open(out, "wb").write(bytes(header) + body)
    # The player keeps 6-bit levels; the show widens them back to 8 bits with rounding.
    last = frame_palette(frames - 1)
    open(out + ".palette", "wb").write(bytes(((v >> 2) * 255 + 31) // 63 for rgb in last[:224] for v in rgb))
    open(out + ".pixels", "wb").write(bytes(v for row in frame_pixels(frames - 1, width, height) for v in row))


def main():
    if sys.argv[1] == "frame":
        write_frame(sys.argv[2])
    elif sys.argv[1] == "flc":
        out, frames, speed, width, height = sys.argv[2], *map(int, sys.argv[3:7])
        write_flc(out, frames, speed, width, height, len(sys.argv) > 7 and sys.argv[7] == "ring")
    else:
        sys.exit(f"unknown command {sys.argv[1]}")


if __name__ == "__main__":
    main()
