#!/usr/bin/env python3
"""An independent model of one presented frame, byte for byte.

Given the 8-bit canvas, its palette, the window size and display settings, the edge band and the
game pointer (mask, colours, canvas position), writes the RGBA frame that the window shows:
the mirrored edge fill around the canvas, the canvas scaled into its destination (nearest
neighbour) and the pointer over both. The render tests and the window's frame capture are both
compared with it.
"""
import argparse
import sys

MODES = {"native": 0, "ratio": 1, "fixed": 2, "fit": 3}


def floor_div(a, b):
    return a // b  # Python's // is the mathematical floor, also for negative values


def trunc_div(a, b):
    q = abs(a) // abs(b)
    return q if (a >= 0) == (b >= 0) else -q


def layout(window_w, window_h, mode, max_scale, aspect, base, min_canvas):
    base = base if base[0] > 0 and base[1] > 0 else (640, 480)
    minimum = (max(min_canvas[0], 1), max(min_canvas[1], 1))
    if window_w <= 0 or window_h <= 0:
        return (minimum if mode in (0, 1) else base), (0, 0, 0, 0), 1, False

    def centred(w, h):
        return (floor_div(window_w - w, 2), floor_div(window_h - h, 2), w, h)

    if mode == 2:
        k = max(1, min(window_w // base[0], window_h // base[1]))
        if max_scale > 0:
            k = min(k, max_scale)
        return base, centred(base[0] * k, base[1] * k), k, False
    if mode == 3:
        if base[1] * window_w > base[0] * window_h:
            dest = centred(base[0] * window_h // base[1], window_h)
        else:
            dest = centred(window_w, base[1] * window_w // base[0])
        return base, dest, 0, True
    use_aspect = mode == 1 and aspect[0] > 0 and aspect[1] > 0

    def canvas_at(n):
        w, h = window_w // n, window_h // n
        if not use_aspect:
            return w, h
        g = h * aspect[0] // aspect[1]
        return (g, h) if g <= w else (w, w * aspect[1] // aspect[0])

    n = max_scale if max_scale > 0 else max(1, window_h // 540)
    canvas = canvas_at(n)
    while n > 1 and (canvas[0] < minimum[0] or canvas[1] < minimum[1]):
        n -= 1
        canvas = canvas_at(n)
    canvas = (max(canvas[0], minimum[0]), max(canvas[1], minimum[1]))
    return canvas, centred(canvas[0] * n, canvas[1] * n), n, False


def band_index(x, m, d, u, t):
    if m * u > 2 * d * t:
        f = trunc_div(((2 * d * t - m * u) * x + m * m * u) * x, 2 * m * m * d)
    else:
        f = trunc_div(x * u, 2 * d)
    return min(f, t - 1)


def edge_indices(n, s, o, d, u, c):
    result = [0] * max(n, 0)
    if s <= 0 or d <= 0 or u <= 0:
        return result
    t = min(max(c, 1), s)
    a = o + trunc_div(s * d, u)
    for i in range(max(n, 0)):
        if i < o:
            result[i] = band_index(2 * (o - i) - 1, 2 * o - 1, d, u, t)
        elif i >= a:
            result[i] = s - 1 - band_index(2 * (i - a) + 1, 2 * (n - a) - 1, d, u, t)
        else:
            result[i] = min(s - 1, trunc_div((i - o) * u, d))
    return result


def outside_rects(w, h, dest):
    hc, wc = max(h, 0), max(w, 0)
    y0 = min(max(dest[1], 0), hc)
    y1 = min(max(dest[1] + dest[3], y0), hc)
    x0 = min(max(dest[0], 0), wc)
    x1 = min(max(dest[0] + dest[2], x0), wc)
    rects = [(0, 0, w, y0), (0, y1, w, h - y1), (0, y0, x0, y1 - y0), (x1, y0, w - x1, y1 - y0)]
    return [r for r in rects if r[2] > 0 and r[3] > 0]


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--canvas", required=True, help="file of width x height palette indices")
    parser.add_argument("--canvas-size", type=int, nargs=2, required=True)
    parser.add_argument("--palette", required=True, help="file of 768 bytes (red, green, blue)")
    parser.add_argument("--window", type=int, nargs=2, required=True)
    parser.add_argument("--mode", choices=MODES, default="native")
    parser.add_argument("--max-scale", type=int, default=0)
    parser.add_argument("--aspect", type=int, nargs=2, default=(4, 3))
    parser.add_argument("--base", type=int, nargs=2, default=(640, 480))
    parser.add_argument("--min-canvas", type=int, nargs=2, default=(640, 480))
    parser.add_argument("--band", type=int, nargs=2, default=(179, 96))
    parser.add_argument("--pointer", type=int, nargs=2, help="canvas position of the game pointer")
    parser.add_argument("--mask", help="file of 256 mask bytes (0 = drawn)")
    parser.add_argument("--colours", help="file of 256 palette indices")
    parser.add_argument("--out", required=True, help="file for the window's RGBA bytes")
    args = parser.parse_args()

    cw, ch = args.canvas_size
    with open(args.canvas, "rb") as f:
        indices = f.read()
    with open(args.palette, "rb") as f:
        palette = f.read()
    if len(indices) != cw * ch or len(palette) != 768:
        sys.exit("canvas or palette has the wrong size")
    rgba = [bytes((palette[3 * i], palette[3 * i + 1], palette[3 * i + 2], 255)) for i in range(256)]
    ww, wh = args.window

    canvas, dest, scale, smooth = layout(ww, wh, MODES[args.mode], args.max_scale, tuple(args.aspect),
                                         tuple(args.base), tuple(args.min_canvas))
    if canvas != (cw, ch):
        sys.exit(f"the layout wants a canvas of {canvas[0]}x{canvas[1]}, not {cw}x{ch}")

    frame = bytearray(ww * wh * 4)
    for i in range(3, len(frame), 4):
        frame[i] = 255

    # The edge fill around the destination.
    bands = outside_rects(ww, wh, dest)
    if dest[2] > 0 and dest[3] > 0 and bands and 1 <= ww <= 16384 and 1 <= wh <= 16384 and min(args.band) >= 1:
        if not smooth and scale >= 1:
            column_ratio = row_ratio = (scale, 1)
        else:
            column_ratio, row_ratio = (dest[2], cw), (dest[3], ch)
        cols = edge_indices(ww, cw, dest[0], column_ratio[0], column_ratio[1], args.band[0])
        rows = edge_indices(wh, ch, dest[1], row_ratio[0], row_ratio[1], args.band[1])
        for bx, by, bw, bh in bands:
            for y in range(by, by + bh):
                row = indices[rows[y] * cw:(rows[y] + 1) * cw]
                frame[(y * ww + bx) * 4:(y * ww + bx + bw) * 4] = b"".join(rgba[row[cols[x]]] for x in range(bx, bx + bw))

    # The canvas, nearest neighbour into the destination.
    if dest[2] > 0 and dest[3] > 0:
        x0, x1 = max(dest[0], 0), min(ww, dest[0] + dest[2])
        y0, y1 = max(dest[1], 0), min(wh, dest[1] + dest[3])
        source_columns = [(x - dest[0]) * cw // dest[2] for x in range(x0, x1)]
        for y in range(y0, y1):
            sy = (y - dest[1]) * ch // dest[3]
            row = indices[sy * cw:(sy + 1) * cw]
            frame[(y * ww + x0) * 4:(y * ww + x1) * 4] = b"".join(rgba[row[sx]] for sx in source_columns)

    # The pointer: 16 x 16 cells, each scale x scale window pixels, drawn where its mask byte is 0.
    if args.pointer and not smooth and scale >= 1:
        with open(args.mask, "rb") as f:
            mask = f.read()
        with open(args.colours, "rb") as f:
            colours = f.read()
        px = scale * (args.pointer[0] - 1) + dest[0]
        py = scale * (args.pointer[1] - 1) + dest[1]
        for i in range(16 * scale):
            for j in range(16 * scale):
                cell = (i // scale) * 16 + j // scale
                x, y = px + j, py + i
                if mask[cell] == 0 and 0 <= x < ww and 0 <= y < wh:
                    frame[(y * ww + x) * 4:(y * ww + x + 1) * 4] = rgba[colours[cell]]

    with open(args.out, "wb") as f:
        f.write(frame)


if __name__ == "__main__":
    main()
