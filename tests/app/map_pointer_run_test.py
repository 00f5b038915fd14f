#!/usr/bin/env python3
"""The game's pointer on the map screen as the test twin of velmora draws it into the canvas, on the
game's own canvas and on larger ones, where the map screen gets a canvas of its own when the game
starts.

  map_pointer_run_test.py VELMORA_TWIN GAME_FOLDER
"""
import json
import os
import shutil
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "support"))

from png_pixels import coloured_copy, read_rgba  # noqa: E402
from twin_runs import check, finish, run_twin, script  # noqa: E402

TWIN, GAME = sys.argv[1:3]
FILES = os.path.join("editions", "de-twin", "files")
# Where the program file keeps the pointer: 256 mask bytes (0 where the pointer is drawn), then
# 256 colours, 16 x 16 cells row by row.
POINTER_AT = 158967
SIDE = 16
FIRST, SECOND = (300, 200), (560, 400)


def pointer_image(data):
    """The mask and the colour indices of the generated program file's pointer."""
    program = open(os.path.join(data, FILES, "_.EXE"), "rb").read()
    return program[POINTER_AT:POINTER_AT + 256], program[POINTER_AT + 256:POINTER_AT + 512]


def palette_colour(data, index):
    """The 8-bit red, green and blue of PLT1.COL's first bank at that index."""
    values = open(os.path.join(data, FILES, "PLT1.COL"), "rb").read()[3 * index:3 * index + 3]
    return bytes((value * 255 + 31) // 63 for value in values)


def spot(shot, at):
    """The 16 x 16 pixels whose cell (1, 1) lies at `at`, row by row."""
    width, _, pixels = shot
    x0, y0 = at[0] - 1, at[1] - 1
    return [pixels[4 * ((y0 + j) * width + x0 + i):4 * ((y0 + j) * width + x0 + i) + 3]
            for j in range(SIDE) for i in range(SIDE)]


def pointer_shown(work, data, folder, name, window, extra):
    """A new game with the message boxes off; the pointer moved to FIRST, the canvas taken, moved on
    to SECOND, taken again: the 16 x 16 spot at FIRST differs between the shots exactly in the
    pointer's drawn cells, which show the pointer's colours."""
    user = os.path.join(work, folder)
    os.makedirs(user)
    with open(os.path.join(user, "velmora.json"), "w") as out:
        json.dump({"messages": False}, out)
    shots = [os.path.join(user, "first.png"), os.path.join(user, "second.png")]
    steps = [{"do": "frames", "n": 3}]
    for at, shot in zip((FIRST, SECOND), shots):
        steps += [{"do": "move", "x": at[0], "y": at[1]}, {"do": "frames", "n": 3}, {"do": "shot", "file": shot}]
    result = run_twin(TWIN, data, user, "warn,app=info,game_script=info", "--new-game", "1", "--game-script",
                      script(user, "steps.jsonl", steps), *extra, window=window)
    check(result.returncode == 0, "%s: the run exits 0 (%d): %r" % (name, result.returncode, result.stderr[-800:]))
    check("map screen" in result.stderr, "%s: the game reaches the map screen: %r" % (name, result.stderr[-600:]))
    if result.returncode != 0:
        return
    mask, colours = pointer_image(data)
    first, second = (spot(read_rgba(shot), FIRST) for shot in shots)
    drawn = [cell for cell in range(SIDE * SIDE) if mask[cell] == 0]
    check(len(drawn) > 20, "%s: the program file's pointer has drawn cells: %d" % (name, len(drawn)))
    differing = [cell for cell in range(SIDE * SIDE) if first[cell] != second[cell]]
    check(differing == drawn, "%s: the spot changes in the pointer's %d cells, not in %d: %r" %
          (name, len(drawn), len(differing), differing[:12]))
    wrong = [cell for cell in drawn if first[cell] != palette_colour(data, colours[cell])]
    check(not wrong, "%s: the pointer's cells show its colours, not in %d of them: %r" % (name, len(wrong), wrong[:12]))


def main():
    work = tempfile.mkdtemp(prefix="vlm-map-pointer-")
    try:
        data = coloured_copy(GAME, os.path.join(work, "data"))
        # name, window, further options
        cases = [
            ("the game's own canvas", "640x480", []),
            ("an 800 x 600 canvas", "800x600", []),
            ("a 1024 x 768 canvas", "1024x768", []),
            ("Classic in a 1024 x 768 window", "1024x768", ["--classic"]),
            ("the game's canvas magnified twice", "1280x960", ["--zoom", "2"]),
            ("the game's canvas magnified three times", "1920x1440", ["--zoom", "3"]),
        ]
        for number, (name, window, extra) in enumerate(cases):
            pointer_shown(work, data, "run-%d" % number, name, window, extra)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    finish()


if __name__ == "__main__":
    main()
