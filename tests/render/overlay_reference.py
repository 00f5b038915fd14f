#!/usr/bin/env python3
"""Tints a drawn map view with an overlay, pixel by pixel, for comparison with the renderer.

    overlay_reference.py <inputs> <out>

<inputs> holds, in order: the view as nine little-endian int32 (cell_x, cell_y, origin x, origin y,
screen x, y, width, height, level), zoom, rotated, offset x, offset y (int32 each), the framebuffer
width and height (int32), its pixels, the 768 palette bytes, 16384 height bytes, the overlay kind
byte, 16384 level bytes and the colour-blind flag byte. <out> gets the tinted pixels followed by the
number of changed pixels as a little-endian uint64.
"""
import struct
import sys

SCALES = {
    1: [(60, 120, 220), (60, 190, 200), (120, 200, 80), (240, 200, 40), (230, 60, 40), (230, 60, 40)],
    2: [(250, 240, 150), (245, 210, 90), (235, 160, 50), (200, 100, 30), (140, 50, 20), (140, 50, 20)],
    3: [(190, 240, 190), (130, 220, 130), (60, 190, 90), (20, 150, 70), (0, 100, 60), (0, 100, 60)],
    4: [(150, 200, 255), (100, 160, 250), (60, 110, 240), (30, 60, 200), (10, 20, 140), (255, 230, 60)],
    5: [(230, 200, 150), (210, 160, 90), (190, 120, 50), (150, 80, 30), (100, 50, 20), (220, 40, 200)],
}
BLIND = {
    1: [(253, 231, 37), (122, 209, 81), (34, 168, 132), (42, 120, 142), (68, 1, 84), (68, 1, 84)],
    3: [(237, 248, 251), (179, 205, 227), (140, 150, 198), (136, 86, 167), (129, 15, 124), (129, 15, 124)],
}


def tdiv(a, b):
    q = abs(a) // abs(b)
    return q if (a >= 0) == (b >= 0) else -q


def main():
    data = open(sys.argv[1], "rb").read()
    pos = 0

    def ints(n):
        nonlocal pos
        values = struct.unpack_from("<%di" % n, data, pos)
        pos += 4 * n
        return values

    def raw(n):
        nonlocal pos
        chunk = data[pos:pos + n]
        pos += n
        return chunk

    cell_x, cell_y, ox, oy, sx, sy, sw, sh, level = ints(9)
    zoom, rotated, offx, offy = ints(4)
    width, height = ints(2)
    pixels = bytearray(raw(width * height))
    palette = raw(768)
    heights = raw(16384)
    kind = raw(1)[0]
    levels = raw(16384)
    blind = raw(1)[0]

    def vertex(x, y):
        x = min(max(x, 0), 127)
        y = min(max(y, 0), 127)
        index = (128 - x) + 128 * (127 - y) if rotated else x + 128 * y
        return heights[index] & 0x3F if index < len(heights) else 0

    def quad(cx, cy):
        dx, dy = (127 - cx, 127 - cy) if rotated else (cx, cy)
        odd = 1 if dy % 2 else 0
        corners = [vertex(dx + odd, dy - 1), vertex(dx, dy), vertex(dx + 1, dy), vertex(dx + odd, dy + 1)]
        limit = 4 * min(max(level, 0), 15)
        corners = [min(c, limit) for c in corners]
        X = (2 * (dx - cell_x) + dy % 2) * 16 + ox - offx - 16
        Y = oy + (dy - cell_y) * 8 - offy - 8
        q = [(X + 16, Y - 4 * corners[0]), (X, Y + 8 - 4 * corners[1]), (X + 32, Y + 8 - 4 * corners[2]),
             (X + 16, Y + 16 - 4 * corners[3])]
        if zoom == 2:
            q = [(ox + tdiv(px - ox, 2), oy + tdiv(py - oy, 2)) for px, py in q]
        return q

    def contains(q, px, py):
        (tx, ty), (lx, ly), (rx, ry), (bx, by) = q
        c, r = 2 * px + 1, 2 * py + 1
        if c < 2 * lx or c >= 2 * rx:
            return False
        if c < 2 * tx:
            if lx >= tx:
                return False
            if r * (tx - lx) < (c - 2 * lx) * (ty - ly) + 2 * ly * (tx - lx):
                return False
            return r * (bx - lx) < (c - 2 * lx) * (by - ly) + 2 * ly * (bx - lx)
        if tx >= rx:
            return False
        if r * (rx - tx) < (ry - ty) * (c - 2 * tx) + 2 * ty * (rx - tx):
            return False
        return r * (rx - bx) < (c - 2 * bx) * (ry - by) + 2 * by * (rx - bx)

    def colour(lv):
        table = BLIND.get(kind) if blind and kind in BLIND else SCALES.get(kind)
        return table[lv - 1] if table and 1 <= lv <= 6 else (0, 0, 0)

    def nearest(index, lv):
        over = colour(lv)
        mix = [int(0.55 * palette[3 * index + k] + 0.45 * over[k] + 0.5) for k in range(3)]
        best, best_d = 0, None
        for i in range(256):
            d = sum((palette[3 * i + k] - mix[k]) ** 2 for k in range(3))
            if best_d is None or d < best_d:
                best, best_d = i, d
        return best

    vx0, vy0 = max(sx, 0), max(sy, 0)
    vx1, vy1 = min(sx + sw, width), min(sy + sh, height)
    visited = set()
    changed = 0
    cache = {}
    if any(levels) and kind != 0:
        for row in range(126, -1, -1):
            for column in range(126, -1, -1):
                cx, cy = (127 - column, 127 - row) if rotated else (column, row)
                q = quad(cx, cy)
                lv = levels[cx + 128 * cy]
                ys = [p[1] for p in q]
                for y in range(max(min(ys), vy0), min(max(ys), vy1 - 1) + 1):
                    for x in range(max(q[1][0], vx0), min(q[2][0], vx1 - 1) + 1):
                        if (x, y) in visited or not contains(q, x, y):
                            continue
                        visited.add((x, y))
                        if 1 <= lv <= 6:
                            old = pixels[y * width + x]
                            key = (lv, old)
                            if key not in cache:
                                cache[key] = nearest(old, lv)
                            new = cache[key]
                            if new != old:
                                changed += 1
                            pixels[y * width + x] = new
    with open(sys.argv[2], "wb") as out:
        out.write(bytes(pixels))
        out.write(struct.pack("<Q", changed))


if __name__ == "__main__":
    main()
