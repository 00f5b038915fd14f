#!/usr/bin/env python3
"""Writes a small window-description file and the four game fonts, and draws windows of it the way
the game does, as an independent reference for the window drawing.

  window_reference.py fixture DIR
  window_reference.py draw DIR ID X Y CORNER_STYLE FIRST_ID CLIP LIMITS ORIGIN OUT
      CLIP is l,t,r,b or -, LIMITS l,r or -, ORIGIN x,y or -. Writes OUT.bin (the 640 x 480
      frame, cleared to 0) and OUT.hits (one hit entry per line: kind id x0 y0 x1 y1 flags, then a
      line "skipped N").
"""
import gzip
import os
import sys

WIDTH, HEIGHT = 640, 480
FONTS = [  # file name, console font, rows
    ("ASC16L.M16", "Lat15-VGA16", 16),
    ("ASC16S.M16", "Lat15-Fixed16", 16),
    ("ASC08L.M08", "Lat15-VGA8", 8),
    ("ASC08S.M08", "Uni2-VGA8", 8),
]
GLYPHS = 96  # codes 32..127


def psf_glyphs(name):
    data = gzip.open("/usr/share/consolefonts/%s.psf.gz" % name).read()
    assert data[0:2] == b"\x36\x04", name
    size = data[3]
    return [data[4 + c * size:4 + (c + 1) * size] for c in range(32, 32 + GLYPHS)], size


def write_fonts(folder):
    for file_name, source, rows in FONTS:
        glyphs, size = psf_glyphs(source)
        assert size == rows
        if rows == 8:
            out = b"".join(glyphs)
        else:
            # 32-byte blocks of two glyphs side by side: even bytes the left glyph, odd the right.
            out = bytearray(16 * GLYPHS)
            for g, glyph in enumerate(glyphs):
                for r in range(16):
                    out[g % 2 + 32 * (g // 2) + 2 * r] = glyph[r]
        open(os.path.join(folder, file_name), "wb").write(bytes(out))


def load_fonts(folder):
    fonts = {}
    for file_name, _, rows in FONTS:
        data = open(os.path.join(folder, file_name), "rb").read()
        count = len(data) // rows
        if rows == 8:
            glyphs = [data[g * 8:(g + 1) * 8] for g in range(count)]
        else:
            glyphs = [bytes(data[g % 2 + 32 * (g // 2) + 2 * r] for r in range(16)) for g in range(count)]
        small = file_name[5] == "S"
        fonts[file_name] = (glyphs, rows, small)
    return fonts


MAIN_WINDOW = [
    "A,010,010,080,020,Alpha,",
    "B,010,040,100,020,Bravo,",
    "C,010,070,090,024,Charl,",
    "D,120,010,070,030,Delta,",
    "E,120,050,070,030,Echo,",
    "b,120,090,060,020,lower,",
    "c,200,090,060,020,cc,",
    "d,200,010,060,020,dd,",
    "e,200,040,060,020,ee,",
    "B,010,100,000,020,Zero,",
    "A,230,120,020,016,TOOLONG,",
    "L,010,130,100,150,005,000,",
    "L,120,130,180,160,003,001,",
    "L,190,130,230,160,005,007,",
    "l,240,130,290,135,200,002,",
    "M,250,170,030,010,",
    "M,260,180,000,010,",
    "I,010,160,040,030,001,002,003,004,005,006,007,",
    "J,060,160,040,030,001,",
    "0,150,165,Zero label,",
    "1,150,178,One,",
    "3,110,112,Small sixteen p stops,",
    "4,010,178,Large p,",
    "5,150,190,Mfhle gMg,",
    "6,060,190,Large eight,",
    "7,010,192,Overprint,",
    "P,001,002,003,",
    "K,001,002,",
    "B,01x,040,100,020,Damaged,",
    "C,240,170,040,020,Last,",
]

SCROLL_WINDOW = [
    "0,005,005,Left of the clip,",
    "0,250,005,Right of the clip and beyond,",
    "4,250,030,Refused glyph by glyph,",
    "B,005,050,300,030,Wide button,",
    "C,000,090,020,020,X,",
    "C,330,090,020,020,Y,",
    "M,010,120,040,020,",
    "L,000,000,399,199,005,000,",
    "6,030,150,Inside,",
]


def build_windows():
    windows = []
    for number in range(86):
        if number == 0:
            windows.append((300, 200, MAIN_WINDOW))
        elif number == 1:
            windows.append((0, 50, ["B,001,001,010,010,Never,"]))
        elif number == 70:
            windows.append((400, 200, SCROLL_WINDOW))
        else:
            windows.append((40 + number, 30, ["B,002,002,020,010,W%d," % number]))
    return windows


def write_fixture(folder):
    os.makedirs(folder, exist_ok=True)
    write_fonts(folder)
    windows = build_windows()
    text = ""
    for number, (w, h, records) in enumerate(windows):
        text += "@%03d,%03d,%03d,\r\n" % (number, w, h)
        for r in records:
            text += r + "\r\n"
    open(os.path.join(folder, "R9.FMT"), "wb").write(text.encode("latin-1"))


class Canvas:
    def __init__(self):
        self.pixels = bytearray(WIDTH * HEIGHT)
        self.reset_clip()

    def reset_clip(self):
        self.clip = (0, 0, WIDTH - 1, HEIGHT - 1)
        self.text = (0, WIDTH - 1)

    def set_clip(self, l, t, r, b):
        self.clip = (max(0, l), max(0, t), min(WIDTH - 1, r), min(HEIGHT - 1, b))

    def put(self, x, y, c):
        l, t, r, b = self.clip
        if l <= x <= r and t <= y <= b:
            self.pixels[y * WIDTH + x] = c

    def fill(self, x0, y0, x1, y1, c):
        for y in range(min(y0, y1), max(y0, y1) + 1):
            for x in range(min(x0, x1), max(x0, x1) + 1):
                self.put(x, y, c)

    def line(self, x0, y0, x1, y1, c):
        dx, dy = abs(x1 - x0), abs(y1 - y0)
        sx, sy = (1 if x0 < x1 else -1), (1 if y0 < y1 else -1)
        err, x, y = dx - dy, x0, y0
        self.put(x, y, c)
        while (x, y) != (x1, y1):
            e2 = 2 * err
            if e2 >= -dy:
                err -= dy
                x += sx
            if e2 <= dx:
                err += dx
                y += sy
            self.put(x, y, c)

    def frame(self, x0, y0, x1, y1, c):
        l, r, t, b = min(x0, x1), max(x0, x1), min(y0, y1), max(y0, y1)
        self.line(l, t, r, t, c)
        if b > t:
            self.line(l, b, r, b, c)
        if b - t >= 2:
            self.line(l, t + 1, l, b - 1, c)
            if r > l:
                self.line(r, t + 1, r, b - 1, c)

    def shape(self, x0, y0, x1, y1, c, kind):
        [self.line, self.frame, self.fill][kind](x0, y0, x1, y1, c)

    def glyph8(self, font, code, x, y, c):
        glyphs, rows, _ = font
        if code < 32 or code - 32 >= len(glyphs) or x < self.text[0] or x + 7 > self.text[1]:
            return
        for i, bits in enumerate(glyphs[code - 32][:rows]):
            for k in range(8):
                if bits & (0x80 >> k):
                    self.put(x + k, y + i, c)

    def text8(self, font, text, x, y, c, stop_at_p):
        for code in text:
            if code < 32 or (stop_at_p and code == 0x70) or x > self.text[1]:
                return
            self.glyph8(font, code, x, y, c)
            x += 8

    def text_spaced(self, font, text, x, y, c, no_advance):
        small = font[2]
        character, blank, dot1, dot2 = (6, 3, 1, 3) if small else (9, 4, 2, 5)
        for code in text:
            if code < 32 or x > self.text[1]:
                return
            if 102 <= code <= 104:
                self.glyph8(font, b"AOU"[code - 102], x, y, c)
                self.put(x + dot1, y - 2, c)
                self.put(x + dot2, y - 2, c)
            else:
                self.glyph8(font, code, x, y, c)
            if not no_advance:
                x += blank if code == 32 else character


def label_offset(width, length):
    t = (width - 8 * length - 1) % 65536
    t >>= 1
    return (t - 1) % 65536


LINE_COLOURS = [11, 193, 2, 3, 144, 187, 6, 144, 15, 9, 11, 203, 204, 15, 183, 191]


def parse(record):
    """Letter, numbers and text of a sound record line, or None for a damaged or unknown one."""
    letter = record[0]
    fields = record[2:].split(",")
    counts = {"A": 4, "B": 4, "C": 4, "b": 4, "c": 4, "D": 4, "E": 4, "d": 4, "e": 4, "L": 6, "l": 6, "M": 4,
              "P": 3, "0": 2, "1": 2, "3": 2, "4": 2, "5": 2, "6": 2, "7": 2}
    if letter in "IJ":
        return letter, [int(f) for f in fields if f], b""
    if letter not in counts:
        return None
    n = counts[letter]
    if not all(len(f) == 3 and f.isdigit() for f in fields[:n]):
        return None
    text = fields[n].encode("latin-1") if letter not in "LlMP" else b""
    return letter, [int(f) for f in fields[:n]], text


def draw(windows, fonts, wid, x, y, corner_style, first_id, clip, limits, origin):
    cv = Canvas()
    w, h, records = windows[wid]
    hits, skipped = [], 0
    if w <= 0 or h <= 0:
        return cv, [], 0
    large16, small16 = fonts["ASC16L.M16"], fonts["ASC16S.M16"]
    large8, small8 = fonts["ASC08L.M08"], fonts["ASC08S.M08"]
    if 70 <= wid <= 72:
        if clip:
            cv.set_clip(*clip)
        if limits:
            cv.text = limits
    cv.frame(x, y, x + w - 1, y + h - 1, 187)
    cv.fill(x + 1, y + 1, x + w - 2, y + h - 2, 15)
    cv.put(x + 1, y + 1, 144)
    if not 70 <= wid <= 72 and corner_style >= 2:
        cv.put(x + w - 2, y + 1, 144)
    if wid not in (6, 7, 9) and not 70 <= wid <= 84:
        cv.put(x + 1, y + h - 2, 144)
        cv.put(x + w - 2, y + h - 2, 144)
    cl, cr = cv.clip[0], cv.clip[2]
    ox, oy = origin if origin else (x, y)
    next_id = 1000 + first_id

    def hit(n0, n1, n2, n3, flags):
        nonlocal next_id
        hits.append((2, next_id, n0 + x - ox, n1 + y - oy, n0 + n2 - 1 + x - ox, n1 + n3 - 1 + y - oy, flags))
        next_id += 1

    for record in records:
        parsed = parse(record)
        if parsed is None:
            continue
        letter, n, text = parsed
        n += [0] * (8 - len(n))
        up = letter.upper()
        if up in "ABCDEIJ":
            inset = 1 if up in "CDEJ" else 0
            fill = 191 if up in "DE" else 11
            bx, by = x + n[0], y + n[1]
            if not (bx + n[2] - 1 < cl or bx > cr):
                if up not in "AJ" and n[2] - 2 * inset > 0 and n[3] - 2 * inset > 0:
                    cv.fill(bx + inset, by + inset, bx + n[2] - 1 - inset, by + n[3] - 1 - inset, fill)
                if inset and n[2] > 0 and n[3] > 0:
                    cv.frame(bx, by, bx + n[2] - 1, by + n[3] - 1, 11)
                if up in "IJ":
                    skipped += 1
                if up in "ABCDE":
                    offset = 0 if letter.islower() else label_offset(n[2], len(text))
                    cv.text8(large16, text, bx + 1 + offset, by + inset + 3, 187, False)
            if n[2] > 0 and up in "ABCI":
                hit(n[0], n[1], n[2], n[3], 0 if up == "I" else 0x2000)
        elif up == "L":
            colour = LINE_COLOURS[n[4]] if n[4] < 16 else n[4] & 0xFF
            cv.shape(x + n[0], y + n[1], x + n[2], y + n[3], colour, min(max(n[5], 0), 2))
        elif letter == "M":
            hit(n[0], n[1], n[2], n[3], 0)
        elif letter in "01":
            if x + n[0] + 8 * len(text) - 1 >= cl and x + n[0] <= cr:
                cv.text8(large16, text, x + n[0], y + n[1] + 2, 187, False)
        elif letter == "3":
            cv.text8(small16, text, x + n[0], y + n[1], 187, True)
        elif letter == "4":
            cv.text8(large16, text, x + n[0], y + n[1], 187, True)
        elif letter in "57":
            cv.text_spaced(small8, text, x + n[0], y + n[1], 187, letter == "7")
        elif letter == "6":
            cv.text_spaced(large8, text, x + n[0], y + n[1], 187, False)
        elif letter == "P":
            skipped += 1
    return cv, hits, skipped


def pair(text, count):
    return None if text == "-" else tuple(int(v) for v in text.split(","))[:count]


def main():
    if sys.argv[1] == "fixture":
        write_fixture(sys.argv[2])
        return
    folder = sys.argv[2]
    windows = build_windows()
    fonts = load_fonts(folder)
    wid, x, y, corner, first = (int(v) for v in sys.argv[3:8])
    cv, hits, skipped = draw(windows, fonts, wid, x, y, corner, first, pair(sys.argv[8], 4),
                             pair(sys.argv[9], 2), pair(sys.argv[10], 2))
    out = sys.argv[11]
    open(out + ".bin", "wb").write(bytes(cv.pixels))
    with open(out + ".hits", "w") as f:
        for h in hits:
            f.write(" ".join(str(v) for v in h) + "\n")
        f.write("skipped %d\n" % skipped)


if __name__ == "__main__":
    main()
