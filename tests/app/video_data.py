#!/usr/bin/env python3
"""Writes a lose-video list and its one video, made by us, into a data folder:

  video_data.py OUT

OUT/VIDEO1.MUX: 320 x 200, a palette, two frames of literal pixels shown 120,002 us each (timer
11932), and 5,512 samples of 11,025 Hz sound (0.5 s), so that the sound outlasts the pictures.
Pixel (x, y) of frame f is (x * 3 + y * 5 + f * 7) % 200 + 1; palette byte i is ((i * 7) % 64) << 2.
OUT/SMALL.MUX: 4 x 3, one frame, no sound; OUT/BADFRAME.MUX: the same with a second frame that
cannot be decoded; OUT/BROKEN.MUX: not a MUX video.
OUT/MUXSLOSH.CFG names VIDEO1.MUX in lower case among blank lines and a missing name, with CR LF ends.
"""
import os
import struct
import sys

def chunk(kind, payload):
    return struct.pack("<BBI", kind, 0, len(payload)) + payload


def frame(index, width, height):
    pixels = bytes((x * 3 + y * 5 + index * 7) % 200 + 1 for y in range(height) for x in range(width))
    # Every control bit 0: each pixel stream byte is one literal pixel.
    control = bytes((len(pixels) + 31) // 32 * 4)
    record = struct.pack("<BIII", 0, 0, len(control), len(pixels))
    return chunk(0x6F, record + control + pixels)


def mux(width, height, frames, samples, broken_frame=None):
    palette = bytes(((i * 7) % 64) << 2 for i in range(768))
    body = chunk(0x70, palette)
    if samples:
        body += chunk(6, bytes(128 + (i % 40) - 20 for i in range(samples)))
    for index in range(frames):
        body += frame(index, width, height)
    if broken_frame is not None:
        # A frame record whose start lies past the frame's end.
        body += chunk(0x6F, struct.pack("<BIII", 0, width * height + 1, 0, 0))
    header = bytearray(36)
    struct.pack_into("<IHH", header, 0, 0xAA07, len(header), 1)
    struct.pack_into("<HH", header, 12, 11932, 11025 if samples else 0)
    struct.pack_into("<HH", header, 28, width, height)
    struct.pack_into("<I", header, 32, len(header))
    return bytes(header) + body


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    with open(os.path.join(out, "VIDEO1.MUX"), "wb") as f:
        f.write(mux(320, 200, 2, 5512))
    with open(os.path.join(out, "SMALL.MUX"), "wb") as f:
        f.write(mux(4, 3, 1, 0))
    with open(os.path.join(out, "BADFRAME.MUX"), "wb") as f:
        f.write(mux(4, 3, 1, 0, broken_frame=1))
    with open(os.path.join(out, "BROKEN.MUX"), "wb") as f:
        f.write(b"not a video")
    with open(os.path.join(out, "MUXSLOSH.CFG"), "wb") as f:
        f.write(b"\r\n  video1.mux \t\r\n\r\nmissing.mux\r\n")


if __name__ == "__main__":
    main()
