#!/usr/bin/env python3
"""The map overlays as the test twin of velmora shows them on the generated game folder:

  overlay_run_test.py VELMORA_TWIN GAME_FOLDER

Every run is headless at 640 x 480 with a new game on the first map. The generated palettes are one
colour each, so the runs use a copy of the folder whose map palette tells colours apart.
"""
import json
import os
import shutil
import sys
import tempfile

from png_pixels import read_rgba
from twin_runs import check, finish, home_inside, run_twin

TWIN, GAME = sys.argv[1:3]
# Well inside the main view at 640 x 480, clear of the panel and the lower bar.
MAIN_VIEW = (40, 24, 470, 370)


def play(data, user, *args, log="warn,app=info"):
    return run_twin(TWIN, data, user, log, "--new-game", "1", "--frames", "3", *args)


def coloured_copy(work):
    """The game folder with a map palette of many colours in all eight banks."""
    data = os.path.join(work, "game")
    shutil.copytree(GAME, data)
    bank = bytearray()
    for i in range(256):
        bank += bytes([i % 64, i * 5 % 64, i * 11 % 64])
    with open(os.path.join(data, "editions", "de-twin", "files", "PLT1.COL"), "wb") as out:
        out.write(bytes(bank) * 8)
    return data


def main_view_changes(a, b):
    width, _, first = read_rgba(a)
    _, _, second = read_rgba(b)
    x0, y0, x1, y1 = MAIN_VIEW
    changed = 0
    for y in range(y0, y1):
        row = y * width * 4
        changed += sum(first[row + 4 * x:row + 4 * x + 4] != second[row + 4 * x:row + 4 * x + 4]
                       for x in range(x0, x1))
    return changed


def overlays(work):
    data = coloured_copy(work)
    user = os.path.join(work, "user")
    result = play(data, user, "--press", "overlay")
    check(result.returncode == 0, "one press runs: %r" % result.stderr[-400:])
    check("map overlay of view 0: land_value" in result.stderr, "the first press shows the land value")

    station = json.load(open(os.path.join(GAME, "layout.json")))["stations"][0]
    view = "%d,%d" % tuple(station)
    shots = {}
    for name, presses in (("plain", []), ("catchment", ["--press", "overlay4"]),
                          ("round", ["--press", "overlay5", "--press", "overlay"])):
        shots[name] = os.path.join(work, name + ".png")
        result = play(data, user, "--view", view, *presses, "--shot", shots[name])
        check(result.returncode == 0 and os.path.exists(shots[name]), "%s: the shot is written" % name)
        if name == "round":
            check("map overlay of view 0: material" in result.stderr, "the fifth press shows the material")
            check("map overlay of view 0: none" in result.stderr, "the sixth press turns the overlay off")
    check(main_view_changes(shots["plain"], shots["catchment"]) > 0,
          "the catchment around the station colours the main view")
    check(main_view_changes(shots["plain"], shots["round"]) == 0, "six presses give the plain map again")
    check(read_rgba(shots["round"])[2] == read_rgba(shots["plain"])[2], "six presses give the plain shot again, button included")

    result = play(data, user, "--classic", "--press", "overlay", log="warn,app=debug")
    check("map overlay not changed (classic true" in result.stderr, "Classic refuses the press: %r" %
          result.stderr[-400:])
    check("map overlay of view" not in result.stderr, "Classic shows no overlay")


def main():
    work = tempfile.mkdtemp(prefix="velmora-overlays-")
    home_inside(work)
    try:
        overlays(work)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    finish()


if __name__ == "__main__":
    main()
