#!/usr/bin/env python3
"""Writes a small plain data folder for the title screen, and draws what the title screen must show,
as an independent reference.

  title_data.py folder DIR
      R9.FMT (list windows 0-2 with ten "b" rows, window 24 and small others), the four fonts,
      OVER05.256, MENUSYS2.256 (the eight German labels in block letters of our own), F071.256,
      DIALH.TXT, PNAME.TXT, PLT1.COL and GAME.EXE (a program file with a pointer image and clock
      name tables where an unknown build keeps them).
  title_data.py menu DIR LABEL OUT
      OUT.bin: MENUSYS2.256 with one added row LABEL before row 164, 144 x 212 pixels.
  title_data.py list DIR X Y ENTRIES OUT
      OUT.bin: list window 1 drawn at X,Y on a cleared 640 x 480 frame with the entries (one per
      line of the file ENTRIES) written into its row boxes.
"""
import os
import struct
import sys

import window_reference as ref

MENU_W, MENU_H = 144, 192
MENU_HEAD_COLOUR, ROW_COLOUR, TEXT_COLOUR = 50, 40, 187
LABELS = ["NEUES SPIEL", "SPIEL LADEN", "SPIEL SICHERN", "OPTIONEN", "SPIELINFO", "SPIELTAKT", "PAUSE PROG.",
          "BEENDEN"]
LETTER_GAP, WORD_SPACE = 1, 5

# 5 x 7 block letters, scaled to 13 rows; every column of a letter holds a pixel, so each letter
# is one run of columns.
PATTERNS = {
    "A": [".XXX.", "X...X", "X...X", "XXXXX", "X...X", "X...X", "X...X"],
    "B": ["XXXX.", "X...X", "X...X", "XXXX.", "X...X", "X...X", "XXXX."],
    "C": [".XXXX", "X....", "X....", "X....", "X....", "X....", ".XXXX"],
    "D": ["XXXX.", "X...X", "X...X", "X...X", "X...X", "X...X", "XXXX."],
    "E": ["XXXXX", "X....", "X....", "XXXX.", "X....", "X....", "XXXXX"],
    "F": ["XXXXX", "X....", "X....", "XXXX.", "X....", "X....", "X...."],
    "G": [".XXX.", "X...X", "X....", "X.XXX", "X...X", "X...X", ".XXX."],
    "H": ["X...X", "X...X", "X...X", "XXXXX", "X...X", "X...X", "X...X"],
    "I": ["XXX", ".X.", ".X.", ".X.", ".X.", ".X.", "XXX"],
    "K": ["X...X", "X..X.", "X.X..", "XX...", "X.X..", "X..X.", "X...X"],
    "L": ["X....", "X....", "X....", "X....", "X....", "X....", "XXXXX"],
    "N": ["X...X", "XX..X", "X.X.X", "X..XX", "X...X", "X...X", "X...X"],
    "O": [".XXX.", "X...X", "X...X", "X...X", "X...X", "X...X", ".XXX."],
    "P": ["XXXX.", "X...X", "X...X", "XXXX.", "X....", "X....", "X...."],
    "R": ["XXXX.", "X...X", "X...X", "XXXX.", "X.X..", "X..X.", "X...X"],
    "S": [".XXXX", "X....", "X....", ".XXX.", "....X", "....X", "XXXX."],
    "T": ["XXXXX", "..X..", "..X..", "..X..", "..X..", "..X..", "..X.."],
    "U": ["X...X", "X...X", "X...X", "X...X", "X...X", "X...X", ".XXX."],
}
STOP = [[0] * 2 for _ in range(11)] + [[1, 1], [1, 1]]  # on the baseline only


def glyph(c):
    """13 rows of 0/1 columns."""
    if c == ".":
        return STOP
    rows = PATTERNS[c]
    return [[1 if ch == "X" else 0 for ch in rows[min(r * 7 // 13, 6)]] for r in range(13)]


def word_layout(label, gap=LETTER_GAP, space=WORD_SPACE):
    """(x offset, glyph) of each letter; a stop touches the letter before it."""
    out, x, first, blank = [], 0, True, False
    for c in label:
        if c == " ":
            blank = True
            continue
        if not first:
            x += 0 if c == "." else (space if blank else gap)
        out.append((x, c))
        x += len(glyph(c)[0])
        first, blank = False, False
    return out, x


def write_256(path, width, height, pixels, name=b"PICTURE"):
    header = bytearray(32)
    header[0:len(name)] = name
    struct.pack_into("<HHH", header, 24, 0, height, width)
    open(path, "wb").write(bytes(header) + bytes(pixels))


def menu_picture():
    px = bytearray([ROW_COLOUR] * (MENU_W * MENU_H))
    for y in range(13):
        for x in range(MENU_W):
            px[y * MENU_W + x] = MENU_HEAD_COLOUR
    for y in range(173, MENU_H):
        for x in range(MENU_W):
            px[y * MENU_W + x] = MENU_HEAD_COLOUR + 1
    for r, label in enumerate(LABELS):
        top = 20 * r + 13 + 3
        layout, width = word_layout(label)
        x0 = (128 - width) // 2 + 8
        for dx, c in layout:
            for gy, row in enumerate(glyph(c)):
                for gx, bit in enumerate(row):
                    if bit:
                        px[(top + gy) * MENU_W + x0 + dx + gx] = TEXT_COLOUR
    return px


def list_window(number):
    rows = ["b,070,%03d,200,018,," % (30 + 19 * i) for i in range(10)]
    return (300, 240, ["1,010,008,List %d," % number, "B,010,214,050,020,C,"] + rows)


def build_windows():
    windows = []
    for number in range(26):
        if number <= 2:
            windows.append(list_window(number))
        elif number == 24:
            windows.append((416, 144, ["L,100,140,400,140,005,000,"]))
        else:
            windows.append((40 + number, 30, ["B,002,002,020,010,W%d," % number]))
    return windows


def records(size, rows):
    out = b""
    for digits, text in rows:
        body = (digits + text).encode("latin-1") + b"\0"
        out += body.ljust(size - 2, b"\0") + b"\r\n"
    return out


def program_file():
    data = bytearray(450000)
    offset, base = 158967, 0x6A240
    for r in range(16):
        for c in range(16):
            inside = c <= r and r < 12  # a triangle pointing up-left
            data[offset + r * 16 + c] = 0x00 if inside else 0xFF
            data[offset + 256 + r * 16 + c] = 15 if c == r or c == 0 else 187
    weekdays, months = 0x3000, 0x3020
    struct.pack_into("<H", data, base + 0x1ED4, weekdays)
    struct.pack_into("<H", data, base + 0x1F04, months)
    names_w = b"MONDIEMITDONFRESAMSON"
    names_m = b"JANFEBMRZAPRMAIJUNJULAUGSEPOKTNOVDEZ"
    data[base + weekdays:base + weekdays + len(names_w)] = names_w
    data[base + months:base + months + len(names_m)] = names_m
    return bytes(data)


def write_folder(folder):
    os.makedirs(folder, exist_ok=True)
    ref.write_fonts(folder)
    text = ""
    for number, (w, h, recs) in enumerate(build_windows()):
        text += "@%03d,%03d,%03d,\r\n" % (number, w, h)
        for r in recs:
            text += r + "\r\n"
    open(os.path.join(folder, "R9.FMT"), "wb").write(text.encode("latin-1"))
    write_256(os.path.join(folder, "OVER05.256"), 640, 480,
              bytes((x * 3 + y * 7) % 200 + 20 for y in range(480) for x in range(640)), b"OVER05")
    write_256(os.path.join(folder, "MENUSYS2.256"), MENU_W, MENU_H, menu_picture(), b"MENUSYS2")
    write_256(os.path.join(folder, "F071.256"), 96, 120, bytes((x + 2 * y) % 90 + 100 for y in range(120)
                                                                for x in range(96)), b"F071")
    dialogs = [("00", "Dialog %d" % i) for i in range(60)]
    dialogs[42] = ("01", "Die Bahn ist fertig. Jetzt fahren die Zuege in die Stadt.")
    open(os.path.join(folder, "DIALH.TXT"), "wb").write(records(82, dialogs))
    names = [("00", "Niemand %d" % i) for i in range(10)]
    names[5] = ("07", "Hans Ober")
    names[6] = ("17", "Frau Kern")
    open(os.path.join(folder, "PNAME.TXT"), "wb").write(records(36, names))
    open(os.path.join(folder, "PLT1.COL"), "wb").write(bytes(i % 64 for i in range(768 * 2)))
    open(os.path.join(folder, "GAME.EXE"), "wb").write(program_file())


def draw_menu_item(folder, label, out):
    fonts = ref.load_fonts(folder)
    small = fonts["ASC16S.M16"]
    picture = menu_picture()
    rows = [160, 161, 162, 163, 168, 164, 165, 166, 167]
    height = MENU_H + 20
    px = bytearray(MENU_W * height)
    px[0:13 * MENU_W] = picture[0:13 * MENU_W]
    px[(13 + 20 * 9) * MENU_W:] = picture[173 * MENU_W:]
    for p, code in enumerate(rows):
        top = 20 * p + 13
        source = 20 * (code - 160 if code < 168 else 3) + 13
        px[top * MENU_W:(top + 20) * MENU_W] = picture[source * MENU_W:(source + 20) * MENU_W]
        if code != 168:
            continue
        for y in range(top + 3, top + 16):
            for x in range(11, 134):
                px[y * MENU_W + x] = px[y * MENU_W + 10]
        # letters the picture lacks are 8 pixels wide and come from the small font, one row lower
        x, first, blank = 0, True, False
        placed = []
        for c in label:
            if c == " ":
                blank = True
                continue
            if not first:
                x += WORD_SPACE if blank else LETTER_GAP
            placed.append((x, c))
            x += len(glyph(c)[0]) if c in PATTERNS else 8
            first, blank = False, False
        x0 = (128 - x) // 2 + 8
        for dx, c in placed:
            if c in PATTERNS:
                for gy, row in enumerate(glyph(c)):
                    for gx, bit in enumerate(row):
                        if bit:
                            px[(top + 3 + gy) * MENU_W + x0 + dx + gx] = TEXT_COLOUR
            else:
                glyphs = small[0]
                for gy, bits in enumerate(glyphs[ord(c) - 32][:10]):
                    for k in range(8):
                        if bits & (0x80 >> k):
                            px[(top + 4 + gy) * MENU_W + x0 + dx + k] = TEXT_COLOUR
    open(out + ".bin", "wb").write(bytes(px))


def draw_list(folder, x, y, entries, out):
    fonts = ref.load_fonts(folder)
    cv, hits, _ = ref.draw(build_windows(), fonts, 1, x, y, 3, 0, None, None, None)
    large = fonts["ASC16L.M16"]
    boxes = [h for h in hits if h[0] == 2 and 1001 <= h[1] <= 1010]
    for i, (_, _, x0, y0, x1, y1, _) in enumerate(boxes):  # relative to the window
        cv.fill(x + x0, y + y0, x + x1, y + y1, 11)
        if i < len(entries):
            cv.text8(large, entries[i].encode("latin-1"), x + x0 + 9, y + y0 + 3, 187, False)
    open(out + ".bin", "wb").write(bytes(cv.pixels))


def main():
    command, folder = sys.argv[1], sys.argv[2]
    if command == "folder":
        write_folder(folder)
    elif command == "menu":
        draw_menu_item(folder, sys.argv[3], sys.argv[4])
    elif command == "list":
        entries = open(sys.argv[5], encoding="latin-1").read().splitlines()
        draw_list(folder, int(sys.argv[3]), int(sys.argv[4]), entries, sys.argv[6])


if __name__ == "__main__":
    main()
