#!/usr/bin/env python3
"""Plays game scripts with the test twin of velmora on the generated game folder:

  game_script_run_test.py VELMORA_TWIN GAME_FOLDER

Every run is headless at 640 x 480 with a new game on the first map, so the runs are tick-exact.
"""
import json
import os
import re
import shutil
import stat
import subprocess
import sys
import tempfile

from png_pixels import coloured_copy, read_rgba
from twin_runs import check, finish, home_inside, script

TWIN, GAME = sys.argv[1:3]


def play(user, *args, timeout=300, settings=None, data=GAME):
    if settings is not None:
        os.makedirs(user, exist_ok=True)
        # The message boxes off, as the generated DIP.DAT has them: the intro would hold the map screen.
        with open(os.path.join(user, "velmora.json"), "w") as out:
            json.dump(dict({"messages": False}, **settings), out)
    env = dict(os.environ)
    env.pop("VELMORA_LOG", None)
    command = [TWIN, "--headless", "--window", "640x480", "--data", data, "--user-dir", user, "--new-game", "1",
               "--log-level", "warn,app=info,game_script=info,cmd=debug"]
    return subprocess.run(command + list(args), capture_output=True, text=True, env=env, timeout=timeout)


# The middle button drags the map when the settings let it.
DRAGGING = {"extras": {"drag_scrolling": True}}

# The steps that move the main view (a middle drag, a held arrow, the wheel out and in again),
# each followed by the camera's query, before the script works on map cells.
CAMERA_STEPS = [
    {"do": "query", "of": "camera"},
    {"do": "move", "x": 200, "y": 200},
    {"do": "drag", "x": 330, "y": 280, "to_x": 200, "to_y": 200, "button": "middle", "steps": 3},
    {"do": "query", "of": "camera"},
    {"do": "key", "name": "right", "action": "down"},
    {"do": "frames", "n": 10},
    {"do": "key", "name": "right", "action": "up"},
    {"do": "query", "of": "camera"},
    {"do": "wheel", "dy": -1},
    {"do": "query", "of": "camera"},
    {"do": "wheel", "dy": 1},
]


def visible_cell(work):
    """A map cell whose pixel lies well inside the main view after the camera steps, as the cell
    query reports it."""
    user = os.path.join(work, "probe")
    cells = [(x, y) for y in range(0, 64, 4) for x in range(0, 64, 4)]
    path = script(work, "probe.jsonl",
                  CAMERA_STEPS + [{"do": "query", "of": "cell", "cell_x": x, "cell_y": y} for x, y in cells])
    result = play(user, "--game-script", path, settings=DRAGGING)
    for match in re.finditer(r"cell \((\d+), (\d+)\) in view 0: canvas pixel \((\d+), (\d+)\) visible", result.stderr):
        x, y, px, py = map(int, match.groups())
        if 120 <= px < 400 and 120 <= py < 360:
            return x, y
    check(False, "no cell of the probe lies inside the view: %r" % result.stderr[-400:])
    return 10, 10


def all_verbs(work):
    user = os.path.join(work, "verbs")
    os.makedirs(user)
    x, y = visible_cell(work)
    shot = os.path.join(user, "s.png")
    steps = ["# every verb once", {"do": "speed", "value": 40}, {"do": "frames", "n": 2}] + CAMERA_STEPS + [
        {"do": "move_cell", "cell_x": x, "cell_y": y},
        {"do": "open_window", "name": "tool_rail"},
        {"do": "expect", "window": "tool_rail", "magnify": 1},
        {"do": "drag_cells", "cell_x": x, "cell_y": y, "to_cell_x": x + 3, "to_cell_y": y},
        {"do": "click_cell", "cell_x": x, "cell_y": y, "button": "right"},
        {"do": "query", "of": "cell", "cell_x": x, "cell_y": y},
        {"do": "query", "of": "vehicle", "slot": 0},
        {"do": "query", "of": "pieces", "cell_x": 0, "cell_y": 0, "w": 128, "h": 128},
        {"do": "click", "x": 300, "y": 300, "button": "right"},
        {"do": "key", "name": "F5"},
        {"do": "mark"},
        {"do": "wait_days", "n": 1},
        {"do": "expect", "cash_change": "decrease", "screen": "map", "speed": 40, "views": 1, "day": 2},
        {"do": "save", "slot": 2},
        {"do": "load", "slot": 2},
        {"do": "press", "code": 128},
        {"do": "shot", "file": shot},
    ]
    path = script(user, "s.jsonl", steps)
    coloured = coloured_copy(GAME, os.path.join(work, "verbs-coloured"))
    result = play(user, "--game-script", path, settings=DRAGGING, data=coloured)
    count = sum(1 for s in steps if not isinstance(s, str))
    check(result.returncode == 0, "the script of every verb runs (%d): %r" % (result.returncode, result.stderr[-800:]))
    check(re.search(r"s\.jsonl: all %d steps ran" % count, result.stderr), "all %d steps ran" % count)
    logged = [int(n) for n in re.findall(r"\[game_script\].*: s\.jsonl:(\d+): \{", result.stderr)]
    check(logged == list(range(2, count + 2)), "each step is logged with its line: %r" % logged)
    verbs = {step["do"] for step in steps if not isinstance(step, str)}
    check(len(verbs) == 19, "the script holds all 19 verbs: %s" % sorted(verbs))
    cameras = re.findall(r"camera view 0: (.*)", result.stderr)
    check(len(cameras) == 4 and all(cameras[i] != cameras[i + 1] for i in range(3)),
          "the middle drag, the held arrow and the wheel each move the view: %r" % cameras)
    check(re.search(r"\[cmd\].*track_drag", result.stderr), "the rail tool's cell drag issues a track drag")
    check(len(re.findall(r"press 0x80\b", result.stderr)) == 1, "the press step presses 0x80 once")
    check(re.search(r"quick save written", result.stderr), "F5 writes the quick save")
    check(re.search(r"save written atomically to .*SAV02", result.stderr) and
          re.search(r"loaded 'TWINTON' \(scenario 1\) from .*SAV02", result.stderr), "the script saves and loads slot 2")
    check(re.search(r"cell \(%d, %d\) in view 0: canvas pixel \(\d+, \d+\) visible water (true|false) height" %
                    (x, y), result.stderr), "the cell query reports the visible cell with its details")
    check(re.search(r"vehicle 0: (empty slot|model)", result.stderr), "the vehicle query describes slot 0")
    check(re.search(r"pieces in 128x128 cells from \(0, 0\): \d+", result.stderr), "the pieces query counts")
    check(os.path.exists(shot) and read_rgba(shot)[:2] == (640, 480), "the shot is a 640 x 480 PNG")


def presses(work):
    user = os.path.join(work, "press")
    result = play(user, "--frames", "5", "--press", "trains")
    check(result.returncode == 0, "--press trains runs (%d): %r" % (result.returncode, result.stderr[-300:]))
    check(len(re.findall(r"press 0x80\b", result.stderr)) == 1, "--frames 5 --press trains presses 0x80 once")
    result = play(user, "--frames", "5", "--press", "tool_rail")
    check(result.returncode == 0 and re.search(r"window 'tool_rail' open", result.stderr),
          "--press tool_rail opens the rail tool: %r" % result.stderr[-300:])
    # The first frame's canvas builds the screen: a press or a script's step in that frame finds it.
    result = play(user, "--frames", "2", "--press", "help")
    check(result.returncode == 0 and re.search(r"press 0x1f3\b", result.stderr) and "help opened" in result.stderr,
          "--frames 2 --press help opens the help: %r" % result.stderr[-300:])
    os.makedirs(user, exist_ok=True)
    first = script(user, "first.jsonl", [{"do": "open_window", "name": "tool_rail"}])
    result = play(user, "--game-script", first)
    check(result.returncode == 0 and re.search(r"window 'tool_rail' open", result.stderr) and
          re.search(r"first\.jsonl: all 1 steps ran", result.stderr),
          "a script's first step opens its window: %r" % result.stderr[-300:])


def failures_and_errors(work):
    user = os.path.join(work, "errors")
    os.makedirs(user)
    cases = [
        ("f.jsonl", ["# speed", "", {"do": "speed", "value": 20}, {"do": "expect", "speed": 13}],
         "velmora: game script failed: f.jsonl:4: expected speed 13, it is 20\n", True),
        ("p.jsonl", [{"do": "frames", "n": 1}, "", "[1]"],
         "velmora: game script: p.jsonl:3: an object with a \"do\" string is expected\n", False),
        ("u.jsonl", [{"do": "click", "x": 1}],
         "velmora: game script failed: u.jsonl:1: give \"x\" and \"y\", or \"cell_x\" and \"cell_y\"\n", True),
        ("w.jsonl", [{"do": "frames", "n": 1}, {"do": "wait_days", "n": 1, "days": 2}],
         "velmora: game script failed: w.jsonl:2: unknown field \"days\"\n", True),
    ]
    for name, steps, message, framed in cases:
        result = play(user, "--game-script", script(user, name, steps))
        check(result.returncode == 1, "%s ends with exit 1 (%d)" % (name, result.returncode))
        check(result.stderr.endswith(message) or message in result.stderr, "%s: %r" % (name, result.stderr[-300:]))
        check(bool(re.search(r"map screen: ", result.stderr)) == framed,
              "%s: %s" % (name, "the game ran" if framed else "no frame ran"))

    missing = os.path.join(user, "missing.jsonl")
    result = play(user, "--game-script", missing)
    check(result.returncode == 1 and "velmora: cannot read the game script: %s: " % missing in result.stderr,
          "a missing script is named (%d): %r" % (result.returncode, result.stderr[-300:]))
    big = os.path.join(user, "big.jsonl")
    with open(big, "wb") as out:
        out.truncate(17 * 1024 * 1024)
    result = play(user, "--game-script", big)
    check(result.returncode == 1 and
          "velmora: cannot read the game script: %s: 17825792 bytes, more than the limit of 16777216\n" % big
          in result.stderr, "a 17 MiB script is refused by its size (%d): %r" % (result.returncode,
                                                                               result.stderr[-300:]))
    check(not re.search(r"map screen: ", result.stderr), "an unreadable script runs no frame")


def failing_line(result, prefix):
    """The last line of stderr that holds the prefix, empty when none does."""
    lines = [line for line in result.stderr.splitlines() if prefix in line]
    return lines[-1] if lines else ""


def shot_and_cash_refusals(work):
    """Shots that cannot be written and cash changes asked for without a mark: each run fails with
    one clear text that names the script's line and the file once."""
    user = os.path.join(work, "refusals")
    os.makedirs(user)
    nowhere = os.path.join(user, "missing", "a.png")
    first = os.path.join(user, "first.png")
    rows = [  # name, steps, the text the failure holds, the path it names once (or None)
        ("nodir", [{"do": "frames", "n": 2}, {"do": "shot", "file": nowhere}],
         "r.jsonl:2: %s: cannot create file: " % nowhere, nowhere),
        ("nodir-window", [{"do": "frames", "n": 2}, {"do": "shot", "file": nowhere, "window": True}],
         "r.jsonl:2: %s: cannot create file: " % nowhere, nowhere),
        ("empty", [{"do": "frames", "n": 2}, {"do": "shot", "file": ""}], 'r.jsonl:2: "file" must name a file', None),
        ("first", [{"do": "shot", "file": first}], "r.jsonl:1: %s: no frame has been drawn yet" % first, first),
        ("first-window", [{"do": "shot", "file": first, "window": True}],
         "r.jsonl:1: %s: no frame has been drawn yet" % first, first),
        ("delta-member", [{"do": "frames", "n": 2}, {"do": "expect", "cash_delta": {"min": 0, "step": 1}}],
         'r.jsonl:2: "cash_delta" needs a {"do":"mark"} step before', None),
        ("delta-text", [{"do": "frames", "n": 2}, {"do": "expect", "cash_delta": "5"}],
         'r.jsonl:2: "cash_delta" needs a {"do":"mark"} step before', None),
    ]
    for name, steps, text, path in rows:
        result = play(os.path.join(user, "user-" + name), "--game-script", script(user, "r.jsonl", steps))
        line = failing_line(result, "velmora: game script failed: ")
        check(result.returncode == 1 and line.startswith("velmora: game script failed: " + text),
              "%s (%d): %r" % (name, result.returncode, line or result.stderr[-300:]))
        if path:
            check(line.count(path) == 1 and not os.path.exists(path), "%s: the path is named once: %r" % (name, line))
    result = play(os.path.join(user, "user-option"), "--frames", "2", "--shot", nowhere)
    line = failing_line(result, "cannot create file")
    check(result.returncode == 1 and line.count(nowhere) == 1,
          "--shot into a missing folder names the path once (%d): %r" % (result.returncode, line))


def area_edges(work):
    """Pieces counted over areas that reach past the map's edges, up to the ends of 64 bits, count
    what their cells inside the map hold, in the query and in the expectation alike."""
    user = os.path.join(work, "edges")
    os.makedirs(user)
    big, small = 2 ** 63 - 1, -2 ** 63
    rows = [  # the area asked for (x, y, w, h), the area inside the map that it covers
        ((big, 0, 128, 1), None),
        ((big - 5, big - 5, 128, 128), None),
        ((small, small, 128, 128), None),
        ((small, 0, 128, 128), None),
        ((-6, 0, 10, 128), (0, 0, 4, 128)),
        ((0, -100, 128, 128), (0, 0, 128, 28)),
        ((100, 0, 128, 128), (100, 0, 28, 128)),
        ((127, 127, 128, 128), (127, 127, 1, 1)),
    ]
    def query(area):
        return {"do": "query", "of": "pieces", "cell_x": area[0], "cell_y": area[1], "w": area[2], "h": area[3]}
    steps = [{"do": "frames", "n": 2}, query((0, 0, 128, 128))]
    for asked, inside in rows:
        steps += [query(asked)] + ([query(inside)] if inside else [])
    result = play(user, "--game-script", script(user, "e.jsonl", steps))
    check(result.returncode == 0, "the edge queries run (%d): %r" % (result.returncode, result.stderr[-400:]))
    counts = {}
    for match in re.finditer(r"pieces in (\d+)x(\d+) cells from \((-?\d+), (-?\d+)\): (\d+)(.*)", result.stderr):
        w, h, x, y, n = map(int, match.groups()[:5])
        counts[(x, y, w, h)] = (n, match.group(6))
    whole = counts.get((0, 0, 128, 128), (0, ""))
    check(whole[0] > 0, "the map holds track to count: %r" % (whole,))
    for asked, inside in rows:
        want = counts.get(inside) if inside else (0, "")
        check(asked in counts and counts[asked] == want,
              "the area %r counts as %r: %r" % (asked, inside, counts.get(asked)))
    expects = [{"do": "frames", "n": 2}] + [
        {"do": "expect", "x": a[0], "y": a[1], "w": a[2], "h": a[3], "pieces": counts.get(i, (0, ""))[0] if i else 0}
        for a, i in rows]
    result = play(user, "--game-script", script(user, "x.jsonl", expects))
    check(result.returncode == 0 and re.search(r"x\.jsonl: all %d steps ran" % len(expects), result.stderr),
          "the edge expectations pass (%d): %r" % (result.returncode, result.stderr[-400:]))


def slot_leftovers(work):
    """What stands at a slot's SAVnn.new or SAVnn.old when the script saves into it: a regular file
    is a leftover that the save removes, a pipe is the user's and keeps the save out."""
    rows = [  # name, what stands there, whether the save is written
        ("SAV02.new", "file", True),
        ("SAV02.old", "file", True),
        ("SAV02.new", "pipe", False),
    ]
    for name, kind, written in rows:
        what = "a %s at %s" % (kind, name)
        user = os.path.join(work, "leftover-%s-%s" % (name, kind))
        saves = os.path.join(user, "saves")
        os.makedirs(saves)
        path = os.path.join(saves, name)
        if kind == "file":
            with open(path, "w") as out:
                out.write("junk\n")
        else:
            os.mkfifo(path, 0o600)
        steps = [{"do": "frames", "n": 3}, {"do": "save", "slot": 2}]
        result = play(user, "--game-script", script(user, "s.jsonl", steps))
        left = sorted(e for e in os.listdir(saves) if e.startswith("SAV02") and e != "SAV02.lock")
        if written:
            check(result.returncode == 0 and re.search(r"save written atomically to \S*SAV02\b", result.stderr),
                  "%s: the save is written (%d): %r" % (what, result.returncode, result.stderr[-400:]))
            check(left == ["SAV02"] and os.path.isfile(os.path.join(saves, "SAV02", "AV.DAT")),
                  "%s: only the slot stays, holding the save: %r" % (what, left))
        else:
            check(result.returncode == 1 and "%s is in the way" % name in result.stderr,
                  "%s: the save is refused (%d): %r" % (what, result.returncode, result.stderr[-400:]))
            check(stat.S_ISFIFO(os.lstat(path).st_mode), "%s: the pipe stays" % what)


def fmt_buttons(number):
    """The buttons of window `number` of the game folder's R9.FMT (by position), in file order, as
    (x, y, width, height): button n answers 1000 + n."""
    path = os.path.join(GAME, "editions", "de-twin", "files", "R9.FMT")
    blocks = open(path, "rb").read().decode("latin-1").split("@")[1:]
    buttons = []
    for line in blocks[number].split("\r\n")[1:]:
        fields = line.split(",")
        if fields[0] in ("A", "B", "C", "I", "b", "c") and len(fields) > 4 and int(fields[3]) > 0:
            buttons.append(tuple(int(f) for f in fields[1:5]))
    return buttons


def click_button(window, code, origin):
    x, y, w, h = fmt_buttons(window)[code - 1000]
    return {"do": "click", "x": origin[0] + x + w // 2, "y": origin[1] + y + h // 2}


def six_bit(component):
    """The 6-bit level a palette component came from, as the BMP export writes it back."""
    for v in range(64):
        if (v * 255 + 31) // 63 == component:
            return v
    return component // 4


def info_page_export(work):
    user = os.path.join(work, "info")
    os.makedirs(user)
    shot = os.path.join(user, "page.png")
    path = script(user, "i.jsonl", [
        {"do": "frames", "n": 2},
        {"do": "open_window", "name": "info_overview"},
        click_button(6, 1002, (32, 96)),
        click_button(29, 1001, (440, 16)),
        {"do": "shot", "file": shot},
    ])
    result = play(user, "--game-script", path, data=coloured_copy(GAME, os.path.join(work, "info-coloured")))
    check(result.returncode == 0, "the overview is exported (%d): %r" % (result.returncode, result.stderr[-600:]))
    bmp_path = os.path.join(user, "export", "R9.BMP")
    if not os.path.exists(bmp_path) or not os.path.exists(shot):
        check(False, "U/export/R9.BMP and the shot are written: %r" % result.stderr[-600:])
        return
    bmp = open(bmp_path, "rb").read()
    check(len(bmp) == 198198, "R9.BMP holds 198,198 bytes: %d" % len(bmp))
    width, height = int.from_bytes(bmp[18:22], "little"), int.from_bytes(bmp[22:26], "little")
    check((width, height) == (560, 352), "R9.BMP is 560 x 352: %r" % ((width, height),))
    palette = [tuple(bmp[54 + 4 * i:54 + 4 * i + 3][::-1]) for i in range(256)]
    shot_width, _, rgba = read_rgba(shot)
    wrong = []
    for y in range(352):
        row = 1078 + (351 - y) * 560
        for x in range(560):
            at = 4 * ((96 + y) * shot_width + 32 + x)
            expected = tuple(six_bit(c) * 4 + 2 for c in rgba[at:at + 3])
            if palette[bmp[row + x]] != expected:
                wrong.append((x, y))
    check(not wrong, "every pixel of R9.BMP is the shot's at (32 + x, 96 + y): %d differ, first %r" %
          (len(wrong), wrong[:3]))
    # The page itself went into the file: its map field, grid and scroll knob.
    indices = set(bmp[1078:])
    check({11, 15, 191} <= indices, "R9.BMP shows the page's colours 11, 15 and 191: %r" % sorted(indices)[:20])


def page_example(work):
    """The example of the game scripts' page, run as the page says, in a folder of its own."""
    page = open(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "docs", "game-scripts.md"),
                encoding="utf-8").read()
    example = re.search(r"## Example\n[^`]*```\n([^`]*)```", page)
    check(example is not None, "the game scripts' page has its example")
    if not example:
        return
    folder = os.path.join(work, "page")
    os.makedirs(folder)
    open(os.path.join(folder, "week.jsonl"), "w").write(example.group(1))
    env = dict(os.environ)
    env.pop("VELMORA_LOG", None)
    result = subprocess.run([TWIN, "--headless", "--data", GAME, "--user-dir", os.path.join(work, "page-user"),
                             "--new-game", "1", "--game-script", "week.jsonl"], cwd=folder, capture_output=True,
                            text=True, env=env, timeout=300)
    check(result.returncode == 0, "the page's example: exit 0 (%d) %r" % (result.returncode, result.stderr[-400:]))
    check(os.path.isfile(os.path.join(folder, "week.png")), "the page's example writes week.png")


def main():
    work = tempfile.mkdtemp(prefix="velmora-scripts-")
    home_inside(work)
    try:
        page_example(work)
        all_verbs(work)
        presses(work)
        failures_and_errors(work)
        shot_and_cash_refusals(work)
        area_edges(work)
        info_page_export(work)
        slot_leftovers(work)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    finish()


if __name__ == "__main__":
    sys.exit(main())
