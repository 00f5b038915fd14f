#!/usr/bin/env python3
"""An independent model of the map view, byte for byte, for maps without ground art.

Reads a folder with the map layers (MB.DAT, MR.DAT, MH.DAT, DB.DAT, DR.DAT), the sprites
(TILE.DAT, T01.X32 .. T08.X32), TV.DAT, WIDE.DAT and TABLES.BIN (256 signed track classes, 256
class flags, 244 codes of the turned view) and writes the 8-bit picture of one view. The tables
hold no ground shapes, so the ground stays invisible; the cut-face rule still decides which levels
are drawn. Maps for it avoid the codes with drawing rules of their own (multi-level buildings,
ground cuts, lifts, the replaced codes of the deepest level, scatter variants).
"""
import argparse
import struct

SIDE = 128
PREFERRED = {0x2E, 0x2F, 0x3E, 0x3F, 0x4E, 0x4F, 0x5E, 0x5F, 0xE6, 0xE7}


def tdiv(a, b):
    q = abs(a) // abs(b)
    return q if (a >= 0) == (b >= 0) else -q


def load_sprites(folder):
    tile = open(f"{folder}/TILE.DAT", "rb").read()
    sprites = []
    for n in range(8):
        sheet = open(f"{folder}/T0{n + 1}.X32", "rb").read()
        for k in range(64):
            s = 64 * n + k
            offset = struct.unpack_from("<I", tile, 4 * s)[0]
            aux, height = struct.unpack_from("<H", tile, 2048 + 2 * s)[0], struct.unpack_from("<H", tile, 3072 + 2 * s)[0]
            sprites.append((32, height, aux, sheet[offset:offset + 32 * height]))
    return sprites


def shrink(sprite, parity):
    width, height, aux, pixels = sprite
    out = bytearray()
    first = 0 if parity & 1 else 1
    for i in range(height // 2):
        line = 2 * i + first
        row = pixels[32 * line:32 * line + 32]
        for j in range(16):
            odd = row[2 * j + 1]
            out.append(odd if line % 4 != 0 and odd in PREFERRED else row[2 * j])
    return (16, height // 2, (aux + 1) // 2, bytes(out))


def main():
    p = argparse.ArgumentParser()
    p.add_argument("folder")
    p.add_argument("--cell", type=int, nargs=2)
    p.add_argument("--origin", type=int, nargs=2)
    p.add_argument("--screen", type=int, nargs=4)
    p.add_argument("--offset", type=int, nargs=2, default=[0, 0])
    p.add_argument("--level", type=int, default=15)
    p.add_argument("--zoom", type=int, default=1)
    p.add_argument("--rotated", action="store_true")
    p.add_argument("--size", type=int, nargs=2, default=[640, 480])
    # The grid-line choice: added to the catalogue codes 0 and 1.
    p.add_argument("--code-base", type=int, default=0)
    p.add_argument("--out")
    a = p.parse_args()
    f = a.folder
    mb, mr, mh = (open(f"{f}/{n}", "rb").read() for n in ("MB.DAT", "MR.DAT", "MH.DAT"))
    db, dr, tv, wide = (open(f"{f}/{n}", "rb").read() for n in ("DB.DAT", "DR.DAT", "TV.DAT", "WIDE.DAT"))
    tables = open(f"{f}/TABLES.BIN", "rb").read()
    classes = [struct.unpack_from("b", tables, i)[0] for i in range(256)]
    flags, rotation = tables[256:512], tables[512:756]
    sprites = load_sprites(f)
    half = a.zoom == 2
    if half:
        sprites = [shrink(s, wide[i] & 1) if s[1] else s for i, s in enumerate(sprites)]
    W, H = a.size
    fb = bytearray(W * H)
    cx0, cy0 = a.cell
    ox, oy = a.origin
    sx, sy, sw, sh = a.screen
    D, zoom, turned = a.level, a.zoom, a.rotated
    x0, x1, y0, y1 = max(sx, 0), min(W, sx + sw), max(sy, 0), min(H, sy + sh)
    top, bottom = (2 * sy - oy, 2 * (sy + sh) - oy) if half else (sy, sy + sh)

    def index(x, y):
        return (127 - y) * SIDE + (127 - x) if turned else y * SIDE + x

    def height(x, y):
        i = index(min(max(x, 0), 127), min(max(y, 0), 127))
        return ((mh[i + 1] if i + 1 < len(mh) else 0) if turned else mh[i]) & 63

    def blit(code, x, y):
        if turned:
            if 18 <= code <= 27 or code in (29, 198):
                return
            if code < 224:
                code = rotation[code]
        mirror = code < 512 and tv[code] != 255
        sid = (code & ~63) + tv[code] if mirror else code
        w, h, aux, pixels = sprites[sid]
        y += aux
        for r in range(h):
            if not y0 <= y + r < y1:
                continue
            for j in range(w):
                if x0 <= x + j < x1:
                    v = pixels[r * w + (w - 1 - j if mirror else j)]
                    if v:
                        fb[(y + r) * W + x + j] = v

    def catalogue_code(c):
        return c + a.code_base if c in (0, 1) else c

    def code_at(code, level, base, X):
        if level > D:
            return
        if half:
            blit(code, ox + tdiv(X - ox, 2), oy + tdiv(base - oy - 16, 2))
        else:
            blit(code, X, base - 16)

    xa = cx0 + tdiv(sx - ox + 32, 32) - 1
    xb = min(127, cx0 + (1 if a.offset[0] else 0) + zoom * tdiv(sx + sw - ox + 32, 32) + 1)
    ya = cy0 + tdiv(sy - oy + 16, 8) - 3
    yb = min(127, cy0 + zoom * tdiv(sy + sh - oy + 16, 8) + 30)
    for y in range(max(ya, 0), yb):
        for x in range(max(xa, 0), xb):
            i = index(x, y)
            word = mr[2 * i] | mr[2 * i + 1] << 8
            ctype = mb[i] + 256 * ((word >> 12) & 3)
            if ctype >= len(db) // 16:
                continue
            entry = word & 0x3FF
            orient = mh[i] >> 6
            odd = y % 2
            corners = [height(x + odd, y - 1), height(x, y), height(x + 1, y), height(x + odd, y + 1)]
            lo, hi = min(corners), max(corners)
            E = lo // 4
            C = min(D, E)
            X = (2 * (x - cx0) + odd) * 16 + ox - a.offset[0] - 16
            Y = oy + (y - cy0) * 8 - a.offset[1] - 8
            base = Y
            for lv in range(16):
                c = db[16 * ctype + lv]
                k = dr[12 * entry + lv] if lv < 12 else 255
                t = classes[k] if entry and lv < 12 else -1
                draw = False
                if t == -3 or c == 54 or lv < C or (D < 3 and lo != hi and D < C):
                    draw = lv >= 3
                if not draw:
                    if lv != C:
                        draw = True
                    else:
                        # The cut face: no ground art here, only its answer and its code.
                        cl = [min(v, 4 * D) for v in corners]
                        flat = len(set(cl)) == 1 and cl[0] % 4 == 0
                        fallback = t in (5, 7)
                        cut = any(v % 4 == 0 and cl.count(v) >= 3 for v in cl)
                        if flat and (c != 255 or (lv > 2 and max(corners) <= 12)) and c != 0:
                            draw = True
                        elif cut and lv >= E:
                            if c < 255 and ctype != 0:
                                code_at(catalogue_code(c), lv, base, X)
                            draw = fallback
                        else:
                            draw = flags[(t + 128) & 255] == 1 or 32 <= c <= 47 or fallback
                if draw:
                    if base < top - 16:
                        break
                    if base < bottom + 16:
                        if ctype != 0 and c < 255:
                            code_at(catalogue_code(c), lv, base, X)
                        if lv < 12 and entry and t != 0:
                            if lv < 3 and lv < D and t in (4, 8):
                                code_at(57 if k & 2 else 58, lv, base, X)
                                if orient == 3 and not k & 1:
                                    code_at(58 if k & 3 else 57, lv, base, X)
                                if orient == 0 and k & 3 in (1, 3):
                                    code_at(3 if k & 3 == 1 else 7, lv, base, X)
                            if t in (5, 7, 9, 10, 12, 13):
                                code_at(k - 1, lv, base, X)
                            code_at(k, lv, base, X)
                base -= 16
    open(a.out, "wb").write(bytes(fb))


main()
