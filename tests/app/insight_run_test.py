#!/usr/bin/env python3
"""The insight pages played by game scripts with the test twin of velmora on the generated game folder:

  insight_run_test.py VELMORA_TWIN GAME_FOLDER

Every run is headless at 640 x 480 with a new game on the first map.
"""
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
from png_pixels import coloured_copy, read_rgba
from twin_runs import check, finish, home_inside

TWIN, GAME = sys.argv[1:3]


def play(user, steps, start=("--new-game", "1"), window="640x480", language=None, data=GAME):
    """Runs the steps as a script in the user folder, on a new game or `start`; the finished process."""
    os.makedirs(user, exist_ok=True)
    # The message boxes off, as the generated DIP.DAT has them: the intro would hold the map screen.
    settings = {"messages": False}
    if language:
        settings["language"] = language
    with open(os.path.join(user, "velmora.json"), "w") as out:
        json.dump(settings, out)
    path = os.path.join(user, "s.jsonl")
    with open(path, "w") as out:
        for step in steps:
            out.write(json.dumps(step) + "\n")
    env = dict(os.environ)
    env.pop("VELMORA_LOG", None)
    command = [TWIN, "--headless", "--window", window, "--data", data, "--user-dir", user, *start,
               "--log-level", "warn,app=debug,game_script=info", "--game-script", path]
    return subprocess.run(command, capture_output=True, text=True, env=env, timeout=300)


def first_row_pixel(vehicles):
    """Where the vehicle list's first row lies on a 640 x 480 canvas: the list gets a row slot per
    vehicle (6 at least, as many as fit), and the window is centred."""
    visible = min(max(1, (480 - 130) // 16), max(6, vehicles))
    height = 16 * visible + 98
    x, y = (640 - 616) // 2, max(16, (480 - height) // 2)
    return x + 40, y + 54 + 8


def vehicle_list(work):
    probe = play(os.path.join(work, "probe"), [{"do": "frames", "n": 2}] +
                 [{"do": "query", "of": "vehicle", "slot": slot} for slot in range(62)])
    vehicles = len(re.findall(r"vehicle \d+: model", probe.stderr))
    check(probe.returncode == 0 and vehicles > 0, "MAP01 has a vehicle (%d): %r" % (vehicles, probe.stderr[-300:]))
    x, y = first_row_pixel(vehicles)
    steps = [{"do": "frames", "n": 2}, {"do": "press", "code": 503}] + [{"do": "key", "name": "4"}] * 3 + [
        {"do": "click", "x": x, "y": y}, {"do": "frames", "n": 2}]
    result = play(os.path.join(work, "list"), steps)
    log = result.stderr
    check(result.returncode == 0, "the script runs (%d): %r" % (result.returncode, log[-600:]))
    sorts = re.findall(r"insight list sorted by column 3 (\w+)", log)
    check(sorts == ["ascending", "descending", "ascending"], "the key 4 sorts by profit and flips: %r" % sorts)
    order = [log.find(text) for text in ("insight window 0 opened", "insight list sorted by column 3",
                                         "insight list: jump to 0 ", "map view moved to the site (")]
    check(all(at >= 0 for at in order) and order == sorted(order),
          "opened, sorted, the row chosen and the view moved, in this order: %r" % order)
    jump = re.search(r"insight list: jump to 0 \d+ at \((\d+), (\d+)\) level (\d+)", log)
    moved = re.search(r"map view moved to the site \((\d+), (\d+)\) level (\d+)", log)
    check(jump and moved and jump.groups() == moved.groups(), "the view moves to the row's place")


def pages_replace_each_other(work):
    steps = [{"do": "frames", "n": 2}, {"do": "press", "code": 505}, {"do": "press", "code": 504},
             {"do": "key", "name": "escape"}, {"do": "frames", "n": 2}]
    log = play(os.path.join(work, "pages"), steps).stderr
    check(re.findall(r"insight window (\d) (opened|closed)", log) ==
          [("2", "opened"), ("2", "closed"), ("1", "opened"), ("1", "closed")],
          "the station list replaces the history page and Escape closes it: %r" %
          re.findall(r"insight window .*", log))


def coloured_game(work):
    """The game folder with a palette of many colours, so that a shot tells a page's texts apart."""
    return coloured_copy(GAME, os.path.join(work, "coloured"))


def history_labels(work, data):
    """The history page's value labels end before the plot's box (window x 88) and its last date
    label at the plot's end (x 592), in both languages and on a small and a large canvas."""
    for window, language in (("640x480", "de"), ("640x480", "en"), ("1024x768", "de"), ("1024x768", "en")):
        user = os.path.join(work, "labels-%s-%s" % (window, language))
        shot = os.path.join(user, "history.png")
        steps = [{"do": "frames", "n": 2}, {"do": "key", "name": "g"}, {"do": "frames", "n": 2},
                 {"do": "shot", "file": shot}]
        result = play(user, steps, window=window, language=language, data=data)
        check(result.returncode == 0 and "insight window 2 opened" in result.stderr,
              "the history page opens (%s %s): %r" % (window, language, result.stderr[-400:]))
        width, height, pixels = read_rgba(shot)
        x, y = (width - 616) // 2, max(16, (height - 344) // 2)

        def inked(left, right, top, bottom, background):
            return [(c - x, r - y) for r in range(y + top, y + bottom) for c in range(x + left, x + right)
                    if pixels[4 * (r * width + c):4 * (r * width + c) + 3] != background]

        def at(c, r):
            return pixels[4 * ((y + r) * width + x + c):4 * ((y + r) * width + x + c) + 3]

        # The top value label's rows 92..107 and the date labels' rows 272..287.
        background = at(86, 90)
        check(inked(16, 85, 92, 108, background), "a value label is drawn (%s %s)" % (window, language))
        check(not inked(85, 88, 92, 108, background),
              "the top value label ends by x 84 (%s %s): %r" % (window, language, inked(85, 88, 92, 108, background)))
        background = at(596, 270)
        check(inked(500, 593, 272, 288, background), "the last date is drawn (%s %s)" % (window, language))
        check(not inked(593, 604, 272, 288, background),
              "the last date ends by x 592 (%s %s): %r" % (window, language, inked(593, 604, 272, 288, background)))


def large_load_counts(work, data):
    """A history record's load counts near the 64-bit limit are kept as read: the vehicle page shows
    their average as it shows the same average of small counts, and a save writes them back."""
    user = os.path.join(work, "counts")
    made = play(user, [{"do": "frames", "n": 2}, {"do": "save", "slot": 1}], data=data)
    check(made.returncode == 0, "the first save is made (%d): %r" % (made.returncode, made.stderr[-400:]))
    saves = os.path.join(user, "saves")
    with open(os.path.join(saves, "SAV01", "VELMORA.JSON")) as f:
        sidecar = json.load(f)
    records = sidecar["history"]["vehicles"]
    check(len(records) > 0, "the save has a vehicle record: %r" % sidecar["history"])
    large, small = 2 ** 62, 2 ** 53
    # 512 per mille either way; the few empty readings of the frames played take it to 511, "51%".
    for slot, (load_sum, load_count) in ((1, (large, small)), (3, (512 * 10 ** 6, 10 ** 6))):
        if slot != 1:
            shutil.copytree(os.path.join(saves, "SAV01"), os.path.join(saves, "SAV%02d" % slot))
        records[0][8:10] = [load_sum, load_count]
        with open(os.path.join(saves, "SAV%02d" % slot, "VELMORA.JSON"), "w") as f:
            json.dump(sidecar, f)
    shots = []
    for slot in (1, 3):
        shot = os.path.join(work, "load%d.png" % slot)
        steps = [{"do": "frames", "n": 2}, {"do": "key", "name": "v"}, {"do": "frames", "n": 2},
                 {"do": "shot", "file": shot, "window": True}, {"do": "key", "name": "escape"},
                 {"do": "save", "slot": slot + 1}]
        result = play(user, steps, ("--load", str(slot)), data=data)
        check(result.returncode == 0 and "insight window 0 opened" in result.stderr,
              "the vehicle page opens on save %d: %r" % (slot, result.stderr[-400:]))
        with open(shot, "rb") as f:
            shots.append(f.read())
    check(shots[0] == shots[1], "the large counts show the same average load as the small ones")
    with open(os.path.join(saves, "SAV02", "VELMORA.JSON")) as f:
        saved = json.load(f)["history"]["vehicles"]
    first = [r for r in saved if r[0] == records[0][0]]
    check(len(first) == 1 and first[0][8] >= large and first[0][9] >= small,
          "the next save keeps the counts: %r" % first)


def main():
    work = tempfile.mkdtemp(prefix="velmora-insight-")
    home_inside(work)
    try:
        vehicle_list(work)
        pages_replace_each_other(work)
        data = coloured_game(work)
        large_load_counts(work, data)
        history_labels(work, data)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    finish()


if __name__ == "__main__":
    sys.exit(main())
