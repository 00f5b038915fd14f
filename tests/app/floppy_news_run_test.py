#!/usr/bin/env python3
"""A new game of the test twin of velmora on a game folder laid out as a floppy edition: its first
news page has no picture of its own, only a page background, a title and a photo, which the game
composes into the page it shows:

  floppy_news_run_test.py VELMORA_TWIN GAME_DATA_SCRIPT FILES_WRITER

The folder is the generated one with coloured palettes, the news parts and their palette added,
written into a temporary folder of its own.
"""
import os
import shutil
import struct
import subprocess
import sys
import tempfile

from png_pixels import read_rgba
from twin_runs import check, finish, run_twin

TWIN, GAME_DATA, FILES_WRITER = sys.argv[1:4]

PAGE = (640, 480)
# A title wider than the page right of column 17, a photo taller than the page below row 243:
# both are cut at the page's edges.
TITLE = (660, 90)
PHOTO = (300, 260)


def page_pixel(x, y):
    return 20 + (x + 2 * y) % 60


def title_pixel(x, y):
    return 100 + (x + y) % 50


def photo_pixel(x, y):
    return 0 if x % 7 == 0 else 160 + (3 * x + y) % 60


def composed_pixel(x, y):
    """The page as its parts compose it: the title at (17, 111), the photo at (17, 243) over it."""
    if 17 <= x < 17 + PHOTO[0] and 243 <= y < 243 + PHOTO[1]:
        return photo_pixel(x - 17, y - 243)
    if 17 <= x < 17 + TITLE[0] and 111 <= y < 111 + TITLE[1]:
        return title_pixel(x - 17, y - 111)
    return page_pixel(x, y)


def write_256(path, size, pixel):
    header = bytearray(32)
    name = os.path.splitext(os.path.basename(path))[0].encode()[:8]
    header[:len(name)] = name
    struct.pack_into("<HHH", header, 24, 0, size[1], size[0])
    body = bytes(pixel(x, y) for y in range(size[1]) for x in range(size[0]))
    open(path, "wb").write(bytes(header) + body)


def news_palette(index):
    """The 6-bit colour of an index in the first bank of PLTJ.COL, the floppy pages' palette."""
    return (index % 64, (index * 3) % 64, (index // 4) % 64)


def widen(six_bit):
    return (six_bit * 255 + 31) // 63


def main():
    work = tempfile.mkdtemp(prefix="vlm-floppy-news-")
    try:
        run(work)
    finally:
        shutil.rmtree(work, ignore_errors=True)


def run(work):
    game = os.path.join(work, "game")
    subprocess.run([sys.executable, GAME_DATA, game, "--files-writer", FILES_WRITER, "--coloured-palettes"],
                   check=True, capture_output=True)
    files = os.path.join(game, "editions", "de-twin", "files")
    check(not any(name.startswith("NEWS") for name in os.listdir(files)), "the folder has no news pictures")
    write_256(os.path.join(files, "JOURNAL0.256"), PAGE, page_pixel)
    write_256(os.path.join(files, "TITRE56.256"), TITLE, title_pixel)
    write_256(os.path.join(files, "PHOTO56.256"), PHOTO, photo_pixel)
    with open(os.path.join(files, "PLTJ.COL"), "wb") as out:
        out.write(bytes(c for i in range(256) for c in news_palette(i)) * 2)

    for window, canvas in (("640x480", (640, 480)), ("1280x960", (1280, 960))):
        user = os.path.join(work, "user-" + window)
        shot = os.path.join(user, "news.png")
        result = run_twin(TWIN, game, user, "warn,app=debug", "--window", window, "--new-game", "1",
                          "--frames", "5", "--shot", shot)
        check(result.returncode == 0, "%s: exit %d: %s" % (window, result.returncode, result.stderr[-2000:]))
        check("news page JOURNAL0+TITRE56+PHOTO56.256 composed (640 x 480)" in result.stderr,
              "%s: the first news page is composed from its three parts" % window)
        check("news page JOURNAL0+TITRE56+PHOTO56.256: " not in result.stderr,
              "%s: no part of the page is missing or broken" % window)
        check("import a CD edition for the news pictures" not in result.stderr,
              "%s: the news has its picture" % window)
        if not os.path.exists(shot):
            check(False, "%s: the shot is written" % window)
            continue
        width, height, pixels = read_rgba(shot)
        check((width, height) == canvas, "%s: the canvas is %dx%d" % (window, width, height))
        # The page takes the original screen, which a larger canvas centres.
        left, top = (width - PAGE[0]) // 2, (height - PAGE[1]) // 2
        unlike = 0
        for y in range(PAGE[1]):
            for x in range(PAGE[0]):
                at = 4 * ((top + y) * width + left + x)
                wanted = tuple(widen(c) for c in news_palette(composed_pixel(x, y)))
                if tuple(pixels[at:at + 3]) != wanted:
                    unlike += 1
        check(unlike == 0, "%s (canvas %dx%d): the shot shows the composed page in its palette, %d pixel(s) unlike"
              % (window, width, height, unlike))


main()
finish()
