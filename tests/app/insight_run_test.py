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
from twin_runs import check, finish, home_inside

TWIN, GAME = sys.argv[1:3]


def play(user, steps):
    """Runs the steps as a script in the user folder; the finished process."""
    os.makedirs(user, exist_ok=True)
    # The message boxes off, as the generated DIP.DAT has them: the intro would hold the map screen.
    with open(os.path.join(user, "velmora.json"), "w") as out:
        json.dump({"messages": False}, out)
    path = os.path.join(user, "s.jsonl")
    with open(path, "w") as out:
        for step in steps:
            out.write(json.dumps(step) + "\n")
    env = dict(os.environ)
    env.pop("VELMORA_LOG", None)
    command = [TWIN, "--headless", "--window", "640x480", "--data", GAME, "--user-dir", user, "--new-game", "1",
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


def main():
    work = tempfile.mkdtemp(prefix="velmora-insight-")
    home_inside(work)
    try:
        vehicle_list(work)
        pages_replace_each_other(work)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    finish()


if __name__ == "__main__":
    sys.exit(main())
