#!/usr/bin/env python3
"""The reference of the HD composition tests: reads the scene the test wrote and writes what the
converted canvas and the output picture must hold.

  hd_reference.py SCENE.json CANVAS.raw OUTPUT.raw

The scene: the palette (768 bytes), the screen's indices and tags (w x h), the map view
(x, y, w, h at scale 1), the map frame's indices, the HD map canvas's indices (scale 2), the
placed picture (its origin, size, indices) and its HD version (scale 2), and the output scale n.
A canvas pixel is marked (alpha 0) when its tag is 1 and it equals the map frame there, or its
tag is the picture's and it equals the picture there. The output takes opaque canvas pixels as
n x n blocks, marked ones from the HD picture where it covers, else from the HD map, else black.
"""
import json
import sys


def main():
    scene = json.load(open(sys.argv[1]))
    pal = scene["palette"]
    w, h = scene["width"], scene["height"]
    screen, tags = scene["screen"], scene["tags"]
    vx, vy, vw, vh = scene["view"]
    frame, fw = scene["frame"], scene["frame_width"]
    hd_map, hd_map_width, hd_scale = scene["hd_map"], scene["hd_map_width"], scene["hd_map_scale"]
    px, py, pw, ph = scene["picture_rect"]
    picture, picture_tag = scene["picture"], scene["picture_tag"]
    hd_picture, o = scene["hd_picture"], scene["picture_scale"]
    n = scene["n"]

    def colour(i):
        return bytes([pal[3 * i], pal[3 * i + 1], pal[3 * i + 2]])

    marked = [[False] * w for _ in range(h)]
    canvas = bytearray()
    for y in range(h):
        for x in range(w):
            c, t = screen[y * w + x], tags[y * w + x]
            if t == 1 and vx <= x < vx + vw and vy <= y < vy + vh:
                marked[y][x] = frame[(y - vy) * fw + (x - vx)] == c
            elif t == picture_tag and px <= x < px + pw and py <= y < py + ph:
                marked[y][x] = picture[(y - py) * pw + (x - px)] == c
            canvas += colour(c) + bytes([0 if marked[y][x] else 255])
    open(sys.argv[2], "wb").write(bytes(canvas))

    km = max(1, n * 1 // hd_scale)
    kp = max(1, n // o)
    out = bytearray()
    for big_y in range(n * h):
        for big_x in range(n * w):
            x, y = big_x // n, big_y // n
            if not marked[y][x]:
                out += canvas[4 * (y * w + x):4 * (y * w + x) + 4]
                continue
            lx, ly = big_x // kp, big_y // kp  # picture layer pixel
            sx, sy = lx // o, ly // o          # the canvas pixel it belongs to
            if tags[sy * w + sx] == picture_tag and px <= sx < px + pw and py <= sy < py + ph:
                hx, hy = lx - o * px, ly - o * py
                out += colour(hd_picture[hy * (o * pw) + hx]) + b"\xff"
            elif n * vx <= big_x < n * (vx + vw) and n * vy <= big_y < n * (vy + vh):
                mx, my = (big_x - n * vx) // km, (big_y - n * vy) // km
                out += colour(hd_map[my * hd_map_width + mx]) + b"\xff"
            else:
                out += b"\x00\x00\x00\xff"
    open(sys.argv[3], "wb").write(bytes(out))


if __name__ == "__main__":
    main()
