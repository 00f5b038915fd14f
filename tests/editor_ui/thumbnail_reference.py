#!/usr/bin/env python3
"""The picture of a pick-list choice from two 8-bit pictures of the map, before and after it.

Keeps the bounding box of the pixels that differ; inside it a differing pixel takes the after
value, every other pixel is transparent (-1). Writes the width and height as two 32-bit integers,
then the pixels as 16-bit integers, all little-endian; 0 x 0 and no pixels when nothing differs.
"""
import argparse
import struct


def main():
    p = argparse.ArgumentParser()
    p.add_argument("before")
    p.add_argument("after")
    p.add_argument("--size", type=int, nargs=2, required=True)
    p.add_argument("--out", required=True)
    a = p.parse_args()
    W, H = a.size
    before, after = open(a.before, "rb").read(), open(a.after, "rb").read()
    assert len(before) == len(after) == W * H
    changed = [(x, y) for y in range(H) for x in range(W) if before[y * W + x] != after[y * W + x]]
    out = bytearray()
    if not changed:
        out += struct.pack("<ii", 0, 0)
    else:
        xs, ys = [c[0] for c in changed], [c[1] for c in changed]
        x0, y0 = min(xs), min(ys)
        w, h = max(xs) - x0 + 1, max(ys) - y0 + 1
        pixels = [-1] * (w * h)
        for x, y in changed:
            pixels[(y - y0) * w + x - x0] = after[y * W + x]
        out += struct.pack("<ii", w, h) + struct.pack(f"<{w * h}h", *pixels)
    open(a.out, "wb").write(bytes(out))


main()
