#!/usr/bin/env python3
"""The player's input on the map screen, played by game scripts with the test twin of velmora on the
generated game folder:

  game_input_run_test.py VELMORA_TWIN GAME_FOLDER

Every run is headless, at 640 x 480 unless a run asks for a larger window, with a new game on the
first map; the scripts' events take the road of the window's own, so the view, the tools and the
keys answer as they do for a player. The rail tool builds along each of the grid's eight directions.
"""
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "support"))

from game_data import grid_step  # noqa: E402
from png_pixels import coloured_copy, read_rgba  # noqa: E402
from twin_runs import check, finish, home_inside  # noqa: E402

TWIN, GAME = sys.argv[1:3]


def play(user, steps, *args, window="640x480", data=GAME, levels="warn,app=info,game_script=info,cmd=debug"):
    """Runs the steps as a script in the user folder, in a window of that size, on the game folder
    `data`; the finished process."""
    os.makedirs(user, exist_ok=True)
    path = os.path.join(user, "s.jsonl")
    with open(path, "w") as out:
        for step in steps:
            out.write(json.dumps(step) + "\n")
    env = dict(os.environ)
    env.pop("VELMORA_LOG", None)
    command = [TWIN, "--headless", "--window", window, "--data", data, "--user-dir", user, "--new-game", "1",
               "--log-level", levels, "--game-script", path]
    return subprocess.run(command + list(args), capture_output=True, text=True, env=env, timeout=300)


def with_settings(user, settings):
    os.makedirs(user, exist_ok=True)
    # The message boxes off, as the generated DIP.DAT has them: the intro would hold the map screen.
    with open(os.path.join(user, "velmora.json"), "w") as out:
        json.dump(dict({"messages": False}, **settings), out)
    return user


CAMERA = {"do": "query", "of": "camera"}


def cameras(result):
    return re.findall(r"camera view 0: (cell .*)", result.stderr)


def the_view_moves(work):
    # Each of a middle drag, a held arrow and a wheel step moves the main view.
    user = with_settings(os.path.join(work, "moves"), {"extras": {"drag_scrolling": True}})
    steps = [
        {"do": "frames", "n": 2},
        CAMERA,
        {"do": "drag", "x": 330, "y": 280, "to_x": 200, "to_y": 200, "button": "middle", "steps": 3},
        CAMERA,
        {"do": "key", "name": "right", "action": "down"},
        {"do": "frames", "n": 10},
        {"do": "key", "name": "right", "action": "up"},
        CAMERA,
        {"do": "wheel", "x": 300, "y": 200, "dy": -1},
        CAMERA,
    ]
    result = play(user, steps)
    seen = cameras(result)
    check(result.returncode == 0 and len(seen) == 4, "the moves run (%d): %r" % (result.returncode, seen))
    if len(seen) == 4:
        for what, before, after in (("a middle drag", seen[0], seen[1]), ("a held arrow", seen[1], seen[2]),
                                    ("a wheel step", seen[2], seen[3])):
            check(before != after, "%s moves the view: %s -> %s" % (what, before, after))
        check("zoom 2" in seen[3], "the wheel's step back shows the map at half size: %s" % seen[3])

    # Without the drag setting the middle button leaves the view; in Classic the wheel scrolls and
    # never zooms.
    result = play(os.path.join(work, "still"), steps[:4])
    seen = cameras(result)
    check(len(seen) == 2 and seen[0] == seen[1], "no drag without the setting: %r" % seen)
    wheel = [{"do": "frames", "n": 2}, CAMERA, {"do": "wheel", "x": 300, "y": 200, "dy": -2}, CAMERA]
    result = play(os.path.join(work, "classic"), wheel, "--classic")
    seen = cameras(result)
    check(len(seen) == 2 and seen[0] != seen[1] and "zoom 1" in seen[1],
          "the Classic wheel scrolls without zooming: %r" % seen)


def the_arrows_scroll_the_open_log(work):
    # The message log keeps the arrow keys while it is open: Down scrolls its lines and the map stays
    # where it was, also with smooth scrolling; once the log is closed the same key moves the map.
    # A ui mod fills the log beyond its 21 rows when the map screen opens.
    for smooth in (False, True):
        user = with_settings(os.path.join(work, "log-arrows-%s" % smooth), {"extras": {"smooth_scrolling": smooth}})
        write_talking_mod(user)
        steps = [{"do": "frames", "n": 2}]
        for _ in range(TALKS):
            steps += [{"do": "key", "name": "enter"}, {"do": "frames", "n": 2}]
        steps += [CAMERA, {"do": "key", "name": "l"}, {"do": "frames", "n": 2},
                  {"do": "key", "name": "down", "action": "down"}, {"do": "frames", "n": 10},
                  {"do": "key", "name": "down", "action": "up"}, {"do": "frames", "n": 2}, CAMERA,
                  {"do": "key", "name": "l"}, {"do": "frames", "n": 2},
                  {"do": "key", "name": "down", "action": "down"}, {"do": "frames", "n": 10},
                  {"do": "key", "name": "down", "action": "up"}, {"do": "frames", "n": 2}, CAMERA]
        name = "smooth scrolling %s" % ("on" if smooth else "off")
        result = play(user, steps, levels="warn,app=trace,game_script=info")
        opened = re.search(r"message log opened \((\d+) entries, (\d+) lines, (\d+) visible\)", result.stderr)
        seen = cameras(result)
        check(result.returncode == 0 and opened and int(opened.group(2)) > int(opened.group(3)) and len(seen) == 3,
              "%s: the log opens with more lines than rows (%d): %r" % (name, result.returncode, result.stderr[-800:]))
        if len(seen) != 3:
            continue
        check("message log scrolled to line 1 of " in result.stderr, "%s: Down scrolls the open log" % name)
        check(seen[0] == seen[1], "%s: the map stays under the open log: %r" % (name, seen))
        check(seen[1] != seen[2], "%s: after the log closed, Down moves the map: %r" % (name, seen))


def across(camera):
    """The camera's left edge in map pixels across, from a camera query's "cell (x, y) offset (x, y)"."""
    found = re.match(r"cell \((-?\d+), (-?\d+)\) offset \((-?\d+), (-?\d+)\)", camera)
    return int(found.group(1)) * 32 + int(found.group(3)), found.group(0)


def smooth_scrolling_is_modern(work):
    # With smooth scrolling stored from a Modern session, Right Shift + Right moves the Classic map
    # one whole cell, as with the setting off; the Modern map moves by pixels and stands between
    # cells.
    steps = [{"do": "frames", "n": 2}, CAMERA, {"do": "key", "name": "rshift", "action": "down"},
             {"do": "key", "name": "right"}, {"do": "key", "name": "rshift", "action": "up"},
             {"do": "frames", "n": 3}, CAMERA]
    for classic, smooth in ((True, True), (True, False), (False, True)):
        name = "%s, smooth scrolling %s" % ("Classic" if classic else "Modern", "on" if smooth else "off")
        user = with_settings(os.path.join(work, "shift-right-%s-%s" % (classic, smooth)),
                             {"extras": {"smooth_scrolling": smooth}})
        result = play(user, steps, *(["--classic"] if classic else []))
        seen = cameras(result)
        check(result.returncode == 0 and len(seen) == 2, "%s: the run (%d): %r" % (name, result.returncode, seen))
        if len(seen) != 2:
            continue
        (before, _), (after, shown) = across(seen[0]), across(seen[1])
        if classic:
            check(after - before == 32 and "offset (0, 0)" in shown,
                  "%s: one whole cell to the right: %s -> %s" % (name, seen[0], seen[1]))
        else:
            check(0 < after - before < 32 and "offset (0, 0)" not in shown,
                  "%s: a few pixels to the right: %s -> %s" % (name, seen[0], seen[1]))


def smooth_scrolling_keeps_to_the_clock(work):
    # A held arrow scrolls smoothly at 480 pixels a second: 60 headless frames of 1/60 s each
    # (16.667 ms, not a whole number of milliseconds) are one second.
    user = with_settings(os.path.join(work, "second"), {"extras": {"smooth_scrolling": True}})
    steps = [{"do": "frames", "n": 2}, CAMERA, {"do": "key", "name": "right", "action": "down"},
             {"do": "frames", "n": 59}, {"do": "key", "name": "right", "action": "up"}, CAMERA]
    result = play(user, steps)
    seen = cameras(result)
    check(result.returncode == 0 and len(seen) == 2, "the held arrow runs (%d): %r" % (result.returncode, seen))
    if len(seen) == 2:
        moved = across(seen[1])[0] - across(seen[0])[0]
        check(abs(moved - 480) <= 8, "a second of a held arrow moves 480 pixels, not %d: %r" % (moved, seen))


# The mod's messages, two lines of the message log each: twelve fill more than its 21 rows.
TALKS = 12
TALK_TEXTS = json.dumps({"mod": {"talk": "THE TRAINS RUN ON TIME. THE TOWNS GROW ALONG THE LINES. THE BANK WAITS."}})


def write_talking_mod(user):
    folder = os.path.join(user, "mods", "talk")
    os.makedirs(os.path.join(folder, "texts"), exist_ok=True)
    with open(os.path.join(folder, "mod.json"), "w") as out:
        json.dump({"manifest": 1, "id": "talk", "name": "TALK", "version": "1.0.0", "authors": ["A"], "license": "MIT",
                   "game": "*", "api": "1.0", "contents": {"texts": "texts", "scripts": {"ui": "ui.lua"}}}, out)
    with open(os.path.join(folder, "ui.lua"), "w") as out:
        out.write("vlm.on('ui.screen_opened', function(ev)\n"
                  "  if ev.name == 'map' then for _ = 1, %d do vlm.ui.message('talk') end end\nend)\n" % TALKS)
    for language in ("de", "en"):
        with open(os.path.join(folder, "texts", language + ".json"), "w") as out:
            out.write(TALK_TEXTS)


def the_rail_tool_builds(work):
    # A cell in the middle of the view, as the cell query reports it at the start of the game.
    user = os.path.join(work, "rail")
    cells = [(x, y) for y in range(4, 40, 4) for x in range(4, 40, 4)]
    result = play(user, [{"do": "frames", "n": 1}] +
                  [{"do": "query", "of": "cell", "cell_x": x, "cell_y": y} for x, y in cells])
    visible = [(int(x), int(y)) for x, y, px, py in
               re.findall(r"cell \((\d+), (\d+)\) in view 0: canvas pixel \((\d+), (\d+)\) visible", result.stderr)
               if 120 <= int(px) < 400 and 120 <= int(py) < 360]
    check(visible, "a cell lies in the middle of the view: %r" % result.stderr[-300:])
    if not visible:
        return
    x, y = visible[0]
    result = play(user, [
        {"do": "frames", "n": 2},
        {"do": "open_window", "name": "tool_rail"},
        {"do": "drag_cells", "cell_x": x, "cell_y": y, "to_cell_x": x + 3, "to_cell_y": y},
        {"do": "frames", "n": 2},
    ])
    check(result.returncode == 0 and re.search(r"\[cmd\].*track_drag tool=0 .*-> ok", result.stderr),
          "the rail tool's drag over the cells builds track (%d): %r" % (result.returncode, result.stderr[-600:]))


# The straight rail piece that a drag lays along each direction of the grid: up and down, left and
# right have pieces of their own beside the loops' east-west (1, 5) and north-south (3, 7) ones.
RAIL_STRAIGHTS = [68, 10, 66, 11, 68, 10, 66, 11]


def the_rail_tool_builds_every_direction(work):
    # On the open land that the first view shows in and beside the rail loop, clear of its track, the
    # tool's window and the menu bar, a drag of two steps in each of the eight directions from a start
    # of its own: each lays its three cells and books them, and the shot shows them changed where
    # cells whose neighbours no line reaches stay as they were. The generated palettes are one grey
    # each, so the runs use a copy of the folder whose map palette tells colours apart.
    data = coloured_copy(GAME, os.path.join(work, "coloured-game"))
    starts = [(5, 19), (6, 38), (9, 20), (13, 17), (7, 40), (5, 23), (7, 23), (11, 28)]
    lines = []
    for d, start in enumerate(starts):
        cells = [list(start)]
        for _ in range(2):
            cells.append(grid_step(cells[-1], d))
        lines.append(cells)
    # Cells whose own and neighbours' pieces no line lays and no train passes.
    between = [(4, 18), (4, 32), (9, 26)]
    level = 3
    queries = [{"do": "query", "of": "cell", "cell_x": x, "cell_y": y, "level": level}
               for x, y in [cell for cells in lines for cell in cells] + between]
    plain_shot, built_shot = os.path.join(work, "plain.png"), os.path.join(work, "built.png")
    free = [{"do": "expect", "x": x, "y": y, "level": level, "piece": 255} for cells in lines for x, y in cells]
    result = play(os.path.join(work, "plain"), [{"do": "frames", "n": 2}] + queries + free, "--shot", plain_shot,
                  data=data)
    pixels = {(int(x), int(y)): (int(px), int(py)) for x, y, px, py in
              re.findall(r"cell \((\d+), (\d+)\) in view 0: canvas pixel \((-?\d+), (-?\d+)\) visible", result.stderr)}
    check(result.returncode == 0 and len(pixels) == len(queries),
          "every cell of the lines is in view and free (%d): %r" % (result.returncode, result.stderr[-600:]))
    steps = [{"do": "frames", "n": 2}, {"do": "open_window", "name": "tool_rail"}]
    for d, cells in enumerate(lines):
        (fx, fy), (tx, ty) = cells[0], cells[-1]
        steps += [{"do": "mark"},
                  {"do": "drag_cells", "cell_x": fx, "cell_y": fy, "to_cell_x": tx, "to_cell_y": ty, "level": level},
                  {"do": "expect", "cash_change": "decrease"}]
        steps += [{"do": "expect", "x": x, "y": y, "level": level, "piece": RAIL_STRAIGHTS[d]} for x, y in cells]
    # The tool's window closed, so that the shot shows the map where it stood.
    steps += [{"do": "key", "name": "escape"}, {"do": "frames", "n": 2}]
    result = play(os.path.join(work, "built"), steps, "--shot", built_shot, data=data,
                  levels="warn,app=info,game_script=info,cmd=debug,transport=debug")
    check(result.returncode == 0 and os.path.exists(built_shot),
          "the eight drags lay their pieces and book them (%d): %r" % (result.returncode, result.stderr[-900:]))
    for d, cells in enumerate(lines):
        (fx, fy) = cells[0]
        built = re.search(r"drag tool 0 build from \(%d, %d\) L3 dir %d steps 2: built 3 of 3 cells" % (fx, fy, d),
                          result.stderr)
        # The command the release gives, as the simulation ran it (the script saw the cash go down).
        booked = re.search(r"\[cmd\].* track_drag tool=0 remove=0 x=%d ys=%d .* dir=%d steps=2 .*-> ok .* amount (\d+)"
                           % (fx, fy - 2 * level, d), result.stderr)
        check(built is not None and booked is not None and int(booked.group(1)) > 0,
              "direction %d: the drag builds its three cells and books them: %r" %
              (d, booked.group(0) if booked else result.stderr[-300:]))
    if len(pixels) != len(queries) or not os.path.exists(plain_shot) or not os.path.exists(built_shot):
        return
    width, _, before = read_rgba(plain_shot)
    _, _, after = read_rgba(built_shot)

    def changed_around(cell):
        # Where the cell's piece is drawn above the pixel the pointer picks the cell at: a piece is 32
        # pixels wide and stands in the 16 rows of its level; no other cell but a neighbour draws there.
        px, py = pixels[tuple(cell)]
        spots = [4 * ((py + dy) * width + px + dx) for dy in range(-24, -8) for dx in range(-16, 16)]
        return sum(before[i:i + 4] != after[i:i + 4] for i in spots)

    for d, cells in enumerate(lines):
        for cell in cells:
            check(changed_around(cell) > 0, "direction %d: the shot shows the piece on %s" % (d, cell))
    for cell in between:
        check(changed_around(cell) == 0, "the shot shows %s, between the lines, as before" % (cell,))


def the_full_hd_window_is_in_reach(work):
    # A 1920 x 1080 window shows a 960 x 540 canvas at twice its size; the main panel's fast-forward
    # button lies at its right edge, far beyond the original screen's 638, 462. One click starts
    # fast forward, the next raises it one step, however long the button is held.
    button = {"do": "click", "x": 952, "y": 403}
    steps = [
        {"do": "frames", "n": 2},
        button,
        {"do": "frames", "n": 2},
        {"do": "expect", "fast_forward": True, "turbo": 0},
        dict(button, hold=30),
        {"do": "frames", "n": 2},
        {"do": "expect", "fast_forward": True, "turbo": 1},
    ]
    result = play(with_settings(os.path.join(work, "full-hd"), {}), steps, window="1920x1080")
    check(result.returncode == 0 and "canvas 960x540 (map screen)" in result.stderr,
          "fast forward from its button in a full-HD window (%d): %r" % (result.returncode, result.stderr[-600:]))


def main():
    work = tempfile.mkdtemp(prefix="velmora-input-")
    home_inside(work)
    try:
        the_view_moves(work)
        the_arrows_scroll_the_open_log(work)
        smooth_scrolling_is_modern(work)
        smooth_scrolling_keeps_to_the_clock(work)
        the_rail_tool_builds(work)
        the_rail_tool_builds_every_direction(work)
        the_full_hd_window_is_in_reach(work)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    finish()


if __name__ == "__main__":
    sys.exit(main())
