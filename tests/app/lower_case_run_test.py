#!/usr/bin/env python3
"""Plays the generated game from a game folder whose names are all in lower case, as copies of the
game on other file systems often have them, and from one whose map is named in the game's code page:

  lower_case_run_test.py VELMORA_TWIN VELMORA_CLI GAME_FOLDER

A new game on the lower-case folder starts and shows the map screen pixel for pixel, and the stock
exchange with its prices, as on the folder with the names in capitals, on 640 x 480 and on a larger
canvas.
A map named ÄRGER is chosen by --new-game and listed by the game and by `import` under that name.
"""
import json
import os
import re
import subprocess
import shutil
import sys
import tempfile

from png_pixels import colour_palettes, read_rgba
from twin_runs import check, finish, home_inside, run_twin, script

TWIN, CLI, GAME = sys.argv[1:4]
LEVELS = "warn,app=info,game_script=info"


def game_files():
    """The generated game's own folder of game files, as an installation holds them."""
    return os.path.join(GAME, "editions", "de-twin", "files")


def lower_case_copy(source, target):
    """A copy of the folder with every file and folder name below it in lower case."""
    shutil.copytree(source, target)
    for folder, folders, files in os.walk(target, topdown=False):
        for name in files + folders:
            if name != name.lower():
                os.rename(os.path.join(folder, name), os.path.join(folder, name.lower()))


def shots(work, folder, label, window):
    """A new game on the first map: the map screen, then the stock exchange opened on it; the run
    and the two pictures' pixels."""
    user = os.path.join(work, "user-" + label)
    os.makedirs(user)
    map_shot, stock_shot = os.path.join(user, "map.png"), os.path.join(user, "stock.png")
    # The exchange opens on a working day within office hours, which the new game starts before.
    steps = [{"do": "frames", "n": 3}, {"do": "shot", "file": map_shot}, {"do": "speed", "value": 80},
             {"do": "frames", "n": 45}, {"do": "speed", "value": 0},
             {"do": "open_window", "name": "stock_market"}, {"do": "frames", "n": 3},
             {"do": "shot", "file": stock_shot}]
    path = script(user, "shots.jsonl", steps)
    result = run_twin(TWIN, folder, user, LEVELS, "--new-game", "1", "--game-script", path, window=window)
    pictures = [read_rgba(p) if os.path.exists(p) else None for p in (map_shot, stock_shot)]
    return result, pictures


def same_game(work):
    upper = os.path.join(work, "upper")
    lower = os.path.join(work, "lower")
    shutil.copytree(game_files(), upper)
    colour_palettes(upper)
    lower_case_copy(upper, lower)
    check(os.path.exists(os.path.join(lower, "tile.dat")) and os.path.exists(os.path.join(lower, "map01", "av.dat"))
          and not os.path.exists(os.path.join(lower, "TILE.DAT")), "the copy's names are in lower case")
    for window in ("640x480", "1024x768"):
        upper_run, upper_shots = shots(work, upper, "upper-" + window, window)
        lower_run, lower_shots = shots(work, lower, "lower-" + window, window)
        for label, run in (("capitals", upper_run), ("lower case", lower_run)):
            check(run.returncode == 0, "%s, %s: a new game starts (%d) %r" % (label, window, run.returncode,
                                                                                run.stderr[-600:]))
            check("stock base prices" not in run.stderr, "%s, %s: every base price is read: %r" %
                  (label, window, run.stderr[-600:]))
        for what, a, b in zip(("map screen", "stock exchange"), upper_shots, lower_shots):
            check(a is not None and a == b, "%s, %s: the lower-case folder shows what the capitals' shows" %
                  (window, what))
        # The exchange's opening line sums the companies' prices.
        opened = [re.findall(r"stock exchange open: .*", run.stderr) for run in (upper_run, lower_run)]
        check(len(opened[0]) == 1 and opened[0] == opened[1],
              "%s: the exchange opens with the same prices: %r" % (window, opened))


def named_map(work):
    """The first map named ÄRGER (its Ä the code page's 0x66) is chosen by --new-game in UTF-8, in
    small letters or in capitals, and not by its bytes."""
    folder = os.path.join(work, "named")
    shutil.copytree(game_files(), folder)
    av = os.path.join(folder, "MAP01", "AV.DAT")
    data = bytearray(open(av, "rb").read())
    data[32:48] = b"fRGER".ljust(16, b" ")
    open(av, "wb").write(bytes(data))
    for text, found in (("ÄRGER", True), ("ärger", True), ("Ärg", True), ("rger", True), ("frger", False),
                        ("fRGER", False), ("ÄRGER!", False), ("Ärgér", False)):
        user = os.path.join(work, "user-named-%d" % len(os.listdir(work)))
        run = run_twin(TWIN, folder, user, LEVELS, "--new-game", text, "--frames", "2")
        if found:
            check(run.returncode == 0 and "no such map" not in run.stderr,
                  "--new-game %s starts the map ÄRGER (%d) %r" % (text, run.returncode, run.stderr[-400:]))
        else:
            check(run.returncode == 1 and "--new-game %s: no such map in the data folder" % text in run.stderr,
                  "--new-game %s names no map (%d) %r" % (text, run.returncode, run.stderr[-400:]))
    # The import's list of maps, on the terminal and in import.json.
    editions = os.path.join(work, "named-editions")
    os.makedirs(editions)
    made = subprocess.run([CLI, "make-manifest", folder, "twin", "--name", "N", "--language", "de", "--out",
                           os.path.join(editions, "twin.tsv")], capture_output=True, text=True, timeout=300)
    check(made.returncode == 0, "make-manifest of the named map's folder: %r" % made.stderr[-400:])
    target = os.path.join(work, "named-import")
    imported = subprocess.run([CLI, "import", "--source", folder, "--target", target, "--no-audio", "--editions",
                               editions], capture_output=True, text=True, timeout=300)
    check(imported.returncode == 0 and re.search(r"\n  twin/MAP01 +ÄRGER *\n", imported.stdout) is not None,
          "import lists the map as ÄRGER: %r" % imported.stdout[-800:])
    index = json.load(open(os.path.join(target, "import.json"), encoding="utf-8")) if imported.returncode == 0 else {}
    names = [m["name"] for m in index.get("maps", []) if m["folder"] == "MAP01"]
    check(names == ["ÄRGER"], "import.json names the map ÄRGER: %r" % names)
    listed = run_twin(TWIN, folder, os.path.join(work, "user-named-list"), LEVELS, "--new-game", "1", "--frames", "1")
    check("map 01: 'ÄRGER' in " in listed.stderr, "the map is listed by its name: %r" % listed.stderr[-600:])


def main():
    work = tempfile.mkdtemp(prefix="velmora-lower-case-")
    home_inside(work)
    try:
        same_game(work)
        named_map(work)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    finish()


main()
