#!/usr/bin/env python3
"""Clicks the title's System menu of a game folder whose menu picture is one column too narrow to
take the game's own rows:

  small_menu_run_test.py VELMORA_TWIN GAME_FOLDER

The picture is drawn as it stands, so each of its eight rows answers a click as drawn: OPTIONEN
opens the options, BEENDEN asks to quit, and SPIELINFO, which the title does not offer, opens
nothing; in a 640 x 480 window and in a larger one.
"""
import os
import re
import shutil
import struct
import sys
import tempfile

from twin_runs import check, finish, home_inside, run_twin, script

TWIN, GAME = sys.argv[1:3]
LEVELS = "warn,app=debug,ui=info,game_script=info"

# The menu stands at x 248 of the title; row r of the picture spans y 13 + 20 r to 30 + 20 r.
MENU_X = 248
ROWS = ["NEUES SPIEL", "SPIEL LADEN", "SPIEL SICHERN", "OPTIONEN", "SPIELINFO", "SPIELTAKT", "PAUSE PROG.", "BEENDEN"]


def narrow_copy(target):
    """A plain game folder: the generated game's files with MENUSYS2.256 cut to 143 x 192."""
    shutil.copytree(os.path.join(GAME, "editions", "de-twin", "files"), target)
    path = os.path.join(target, "MENUSYS2.256")
    with open(path, "rb") as source:
        data = source.read()
    height, width = struct.unpack_from("<HH", data, 26)
    assert (width, height) == (144, 192), (width, height)
    pixels = data[32:]
    header = bytearray(data[:32])
    struct.pack_into("<H", header, 28, width - 1)
    with open(path, "wb") as out:
        out.write(bytes(header) + b"".join(pixels[y * width:y * width + width - 1] for y in range(height)))


def opened_windows(log):
    """The names of the windows the run opened: the program's windows and the rule pages' alike."""
    return re.findall(r"window '([^']+)' open(?:ed$| \()", log, re.M)


def main():
    work = tempfile.mkdtemp(prefix="small-menu-")
    try:
        home_inside(work)
        game = os.path.join(work, "game")
        narrow_copy(game)
        cases = [("OPTIONEN", ["options"]), ("BEENDEN", ["quit"]), ("SPIELINFO", [])]
        for window in ("640x480", "1280x960"):
            for label, expected in cases:
                what = "%s in %s" % (label, window)
                user = os.path.join(work, "user-%s-%s" % (label, window))
                os.makedirs(user)
                y = 13 + 20 * ROWS.index(label) + 5
                path = script(user, "click.jsonl", [{"do": "frames", "n": 5},
                                                    {"do": "click", "x": MENU_X + 70, "y": y},
                                                    {"do": "frames", "n": 5}])
                result = run_twin(TWIN, game, user, LEVELS, "--no-intro", "--game-script", path, window=window)
                log = result.stderr + result.stdout
                check(result.returncode == 0, "%s: the run ends well (%d): %s" % (what, result.returncode, log[-2000:]))
                check("menu picture 143x192 is too small to compose" in log, "%s: the picture's own rows are named" % what)
                check(opened_windows(log) == expected, "%s opens %s, not %s" % (what, expected, opened_windows(log)))
    finally:
        shutil.rmtree(work, ignore_errors=True)
    finish()


if __name__ == "__main__":
    main()
