#!/usr/bin/env python3
"""A full-screen picture that covers only part of the canvas, as the test twin of velmora shows it
in the window: that part alone, enlarged by a whole factor, and clicks that reach the game pixel
under the pointer; on the canvas, the picture's mirrored edges around it. (A video needs a window
that shows, where no game script runs: app_test plays one in the program's frames.)

  hd_view_run_test.py VELMORA_TWIN GAME_FOLDER
"""
import json
import os
import re
import shutil
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "support"))

from png_pixels import coloured_copy, read_rgba  # noqa: E402
from twin_runs import check, finish, run_twin  # noqa: E402

TWIN, GAME = sys.argv[1:3]
FILES = os.path.join("editions", "de-twin", "files")


def news_data(work):
    """The generated game folder with the first game's news page, 640 x 480, every pixel telling its
    column and row apart from its neighbours' through a palette of many colours; with the message
    boxes off a new game opens on it."""
    data = coloured_copy(GAME, os.path.join(work, "news-data"))
    width, height = 640, 480
    header = bytearray(32)
    header[0:8] = b"NEWS0056"
    header[26:30] = bytes([height & 255, height >> 8, width & 255, width >> 8])
    pixels = bytes(20 + (x * 7 + y * 13) % 200 for y in range(height) for x in range(width))
    with open(os.path.join(data, FILES, "NEWS0056.256"), "wb") as out:
        out.write(bytes(header) + pixels)
    return data


def play(work, name, data, window, steps, *options, messages=False):
    """Runs the steps as a game script on a new game in a window of that size, the message boxes on
    or off; the finished process and the user folder."""
    user = os.path.join(work, name)
    os.makedirs(user, exist_ok=True)
    with open(os.path.join(user, "velmora.json"), "w") as out:
        json.dump({"messages": messages}, out)
    path = os.path.join(user, "steps.jsonl")
    with open(path, "w") as out:
        out.write("".join(json.dumps(step) + "\n" for step in steps))
    result = run_twin(TWIN, data, user, "warn,app=info,game_script=info,ui=trace", "--new-game", "1",
                      "--game-script", path, *options, window=window)
    check(result.returncode == 0, "%s: the run exits 0 (%d): %r" % (name, result.returncode, result.stderr[-800:]))
    return result, user


def shots(user, name):
    """The script's steps that take the canvas and the window of the same frame."""
    return [{"do": "shot", "file": os.path.join(user, name + "-canvas.png")},
            {"do": "shot", "file": os.path.join(user, name + "-window.png"), "window": True}]


def pixel(picture, x, y):
    width, _, pixels = picture
    return pixels[4 * (y * width + x):4 * (y * width + x) + 3]


def lit_columns(picture):
    """The first and last column in which a pixel is not black."""
    width, height, pixels = picture
    lit = [x for x in range(width) if any(pixels[4 * (y * width + x):4 * (y * width + x) + 3] != b"\0\0\0"
                                          for y in range(0, height, 7))]
    return (lit[0], lit[-1]) if lit else (None, None)


def shown_at_scale(canvas, window, area, dest, scale):
    """Whether the window shows the canvas area enlarged scale times from dest's corner: every pixel of
    a grid over the area, each of its scale x scale window pixels."""
    ax, ay, aw, ah = area
    for j in range(0, ah, 17):
        for i in range(0, aw, 13):
            want = pixel(canvas, ax + i, ay + j)
            for k in range(scale):
                for m in range(scale):
                    if pixel(window, dest[0] + scale * i + k, dest[1] + scale * j + m) != want:
                        return False
    return True


def picture_at(result):
    """Where the news page opened on the canvas: the place whose background it saved."""
    found = re.search(r"background saved: id=\d+ rect=(\d+),(\d+) 640x480", result.stderr)
    return (int(found.group(1)), int(found.group(2))) if found else None


def news_page(work, data):
    """A new game's first news page in a 2560 x 1440 window: the 1280 x 720 canvas at scale 2, whose
    map area the window shows alone at 3x, 1920 x 1440; a click reaches the game pixel under it. At
    640 x 480 the page fills the canvas and is shown as the canvas is."""
    for window, scale, dest in (("2560x1440", 3, (320, 0)), ("640x480", 1, (0, 0))):
        name = "news-" + window
        user = os.path.join(work, name)
        # A click on the page 100 pixels right of and 50 below its corner, once the corner is known.
        probe, _ = play(work, name + "-probe", data, window, [{"do": "frames", "n": 6}])
        corner = picture_at(probe)
        check(corner is not None, "%s: the news page opens: %r" % (name, probe.stderr[-600:]))
        if corner is None:
            continue
        click = (corner[0] + 100, corner[1] + 50)
        result, user = play(work, name, data, window,
                            [{"do": "frames", "n": 4}] + shots(user, name) +
                            [{"do": "click", "x": click[0], "y": click[1]}, {"do": "frames", "n": 3}])
        canvas = read_rgba(os.path.join(user, name + "-canvas.png"))
        shown = read_rgba(os.path.join(user, name + "-window.png"))
        width, height = map(int, window.split("x"))
        check(shown[:2] == (width, height), "%s: the window shot is the window: %r" % (name, shown[:2]))
        if window == "640x480":
            check(shown == canvas, "%s: the window shows the canvas as it is" % name)
        else:
            check(canvas[:2] == (1280, 720), "%s: the canvas is 1280 x 720: %r" % (name, canvas[:2]))
            check(lit_columns(shown) == (320, 2239), "%s: the lit part is 1920 pixels wide, in the middle: %r" %
                  (name, lit_columns(shown)))
        check(shown_at_scale(canvas, shown, (corner[0], corner[1], 640, 480), dest, scale),
              "%s: the page is shown at %dx from (%d, %d)" % (name, scale, dest[0], dest[1]))
        check(re.search(r"event 0x20 at %d,%d " % click, result.stderr),
              "%s: the click lands on canvas pixel %r: %r" % (name, click, re.findall(r"event 0x20 at \S+", result.stderr)))


def fmt_record(data, window, index):
    """(x, y, width, height) of a record of a window of the game folder's R9.FMT."""
    text = open(os.path.join(data, FILES, "R9.FMT"), "rb").read().decode("latin-1")
    records = text[text.index("@%03d," % window):].split("\r\n")[1:]
    fields = records[index].split(",")
    return tuple(int(value) for value in fields[1:5])


def stock_market(work, data):
    """The stock exchange's window over the map area: shown alone at 3x in a 2560 x 1440 window, and a
    click on a company's row reaches it; at 640 x 480 the map screen is shown as the canvas is."""
    for window, scale in (("2560x1440", 3), ("640x480", 1)):
        name = "stock-" + window
        user = os.path.join(work, name)
        # The news page goes first; the exchange opens on a working day within office hours.
        steps = [{"do": "frames", "n": 2}, {"do": "key", "name": "escape"}, {"do": "speed", "value": 80},
                 {"do": "frames", "n": 45}, {"do": "speed", "value": 0},
                 {"do": "open_window", "name": "stock_market"}, {"do": "frames", "n": 3},
                 {"do": "expect", "window": "stock_market"}]
        probe, _ = play(work, name + "-probe", data, window, steps)
        placed = re.search(r"background saved: id=81 rect=(\d+),(\d+) ", probe.stderr)
        check(placed and "stock exchange open" in probe.stderr,
              "%s: the exchange opens: %r" % (name, probe.stderr[-600:]))
        if not placed:
            continue
        # The second company's row (record 4 of its window, event 1004), clicked in its middle.
        x, y, w, h = fmt_record(data, 81, 4)
        row = (int(placed.group(1)) + x + w // 2, int(placed.group(2)) + y + h // 2)
        result, user = play(work, name, data, window, steps + shots(user, name) +
                            [{"do": "click", "x": row[0], "y": row[1]}, {"do": "frames", "n": 2}])
        check(re.search(r"event 0x3ec at %d,%d " % row, result.stderr),
              "%s: the click lands on the row at %r: %r" % (name, row, re.findall(r"event 0x3ec at \S+", result.stderr)))
        canvas = read_rgba(os.path.join(user, name + "-canvas.png"))
        shown = read_rgba(os.path.join(user, name + "-window.png"))
        if window == "640x480":
            check(shown == canvas, "%s: the window shows the canvas as it is" % name)
            continue
        check(lit_columns(shown) == (320, 2239), "%s: the lit part is 1920 pixels wide: %r" % (name, lit_columns(shown)))
        # The map area of the 1280 x 720 canvas, where the news page was.
        check(shown_at_scale(canvas, shown, (320, 120, 640, 480), (320, 0), scale),
              "%s: the window shows the map area at %dx" % (name, scale))


def canvas_row(canvas, y, first, last):
    """The pixels of a canvas row from column first to column last."""
    width, _, pixels = canvas
    return pixels[4 * (y * width + first):4 * (y * width + last + 1)]


def intro_cover(work):
    """A new game's intro picture with the message boxes on, on the 1280 x 960 canvas of a window of
    that size at zoom 1: the picture lies at (320, 240), and the canvas above it repeats the picture's
    top 96 rows mirrored outwards, its row 95 at the canvas's top; below it the bottom 96 rows."""
    name = "intro-cover"
    data = coloured_copy(GAME, os.path.join(work, "intro-data"))
    user = os.path.join(work, name)
    # The pointer waits over the picture, below the rows the cover repeats.
    result, user = play(work, name, data, "1280x960",
                        [{"do": "frames", "n": 2}, {"do": "move", "x": 640, "y": 600}, {"do": "frames", "n": 4},
                         {"do": "shot", "file": os.path.join(user, "canvas.png")}],
                        "--zoom", "1", messages=True)
    if result.returncode != 0:
        return
    canvas = read_rgba(os.path.join(user, "canvas.png"))
    check(canvas[:2] == (1280, 960), "%s: the canvas is 1280 x 960: %r" % (name, canvas[:2]))
    if canvas[:2] != (1280, 960):
        return
    # Each canvas row is matched to the picture row nearest the edge that it equals. The greeting's
    # box lies over the picture's lower right: the bottom band is compared in the picture's first
    # 200 columns, left of it.
    for first, last, rows, outermost, nearest in ((320, 959, range(240), 95, range(480)),
                                                  (320, 519, range(959, 719, -1), 479 - 95, range(479, -1, -1))):
        picture = {}
        for row in nearest:
            picture.setdefault(canvas_row(canvas, 240 + row, first, last), row)
        repeated = [picture.get(canvas_row(canvas, y, first, last)) for y in rows]
        check(None not in repeated, "%s: every row outside repeats a picture row: %r" % (name, repeated))
        check(repeated[0] == outermost, "%s: canvas row %d repeats picture row %d, not %r" %
              (name, rows[0], outermost, repeated[0]))
        check(len(set(repeated)) == 96, "%s: %d picture rows repeated from canvas row %d on, not 96" %
              (name, len(set(repeated)), rows[0]))


def main():
    work = tempfile.mkdtemp(prefix="vlm-hd-view-")
    try:
        data = news_data(work)
        news_page(work, data)
        stock_market(work, data)
        intro_cover(work)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    finish()


if __name__ == "__main__":
    main()
