#!/usr/bin/env python3
"""Drives the rail tool, questions and a placeholder window over MAP01 of the generated game folder:

  play_probe_test.py APP_PROBE GAME
"""
import json
import os
import subprocess
import sys
import tempfile

failures = []


def expect(condition, what):
    if not condition:
        failures.append(what)
        print("FAILED: " + what)


# The rail tool's drag as the player's hands compute it (Classic, no best fit), over screen cells:
# cells are 32 pixels apart, odd rows shifted by 16, rows 8 pixels apart.
ROW_STEP = (-2, -1, 0, 1, 2, 1, 0, -1)
EVEN_COLUMN_STEP = (0, -1, -1, -1, 0, 0, 1, 0)
ODD_COLUMN_STEP = (0, 0, -1, 0, 0, 1, 1, 1)


def point(cell):
    return cell[0] * 32 + (16 if cell[1] % 2 else 0), cell[1] * 8


def step_cell(cell, d):
    d %= 8
    column = (ODD_COLUMN_STEP if cell[1] % 2 else EVEN_COLUMN_STEP)[d]
    return cell[0] + column, cell[1] + ROW_STEP[d]


def direction_to(a, b):
    if a == b:
        return -1
    (ax, ay), (bx, by) = point(a), point(b)
    dx = (bx - ax) or 1
    s = int(100 * (ay - by) / dx)
    s = (s + 32768) % 65536 - 32768
    if dx >= 0:
        return 0 if s > 150 else 7 if s > 25 else 6 if s > -25 else 5 if s > -150 else 4
    return 4 if s > 150 else 3 if s > 25 else 2 if s > -25 else 1 if s > -150 else 0


def grid_distance(a, b):
    if a == b:
        return -1
    (ax, ay), (bx, by) = point(a), point(b)
    dx, dy = abs(ax - bx), abs(ay - by)
    return max(dx, dy) + min(dx, dy) // 2


def steps_toward(start, to):
    if start == to:
        return -1, 0
    d = direction_to(start, to)
    i, last, c = 0, 32767, start
    while grid_distance(to, c) < last and i < 1024:
        last = grid_distance(to, c)
        c = step_cell(c, d)
        i += 1
    return d, i - 1 if i >= 2 else 0


def play_env(log_env):
    """With `log_env` the debug log is asked for through VELMORA_LOG; without, the play shows it anyway."""
    env = dict(os.environ)
    env.pop("VELMORA_LOG", None)
    if log_env:
        env["VELMORA_LOG"] = "debug"
    return env


def play(probe, files, steps, *options, log_env=True):
    with tempfile.TemporaryDirectory() as scratch:
        path = os.path.join(scratch, "steps.jsonl")
        journal = os.path.join(scratch, "journal.json")
        with open(path, "w") as out:
            for step in steps:
                out.write(json.dumps(step).replace("@", scratch) + "\n")
        r = subprocess.run([probe, "play", "--game", files, "--map", "MAP01", "--journal", journal, *options, path],
                           capture_output=True, text=True, env=play_env(log_env))
        shots = {}
        for name in os.listdir(scratch):
            if name.endswith(".shot"):
                shots[name[:-5]] = open(os.path.join(scratch, name), "rb").read()
        drags = [c for c in json.load(open(journal))["commands"] if c["cmd"] == "track_drag"] \
            if os.path.exists(journal) else []
        return r, shots, drags


def main():
    probe, game = sys.argv[1:3]
    files = os.path.join(game, "editions", "de-twin", "files")
    # The loop's west side is x = 10; the land west of it is open. Over the loop the piece is
    # there already and the ghost shows nothing; over open land it shows the piece.
    on_window = [40, 26]
    tool = [{"centre": [12, 15]}, {"open": "tool_rail"}, {"move": on_window}, {"shot": "@/a.shot"},
            {"cell": [6, 15, "move"]}, {"shot": "@/b.shot"}, {"move": on_window}, {"shot": "@/c.shot"}]
    drag = [{"cell": [10, 15, "press"]}, {"cell": [6, 15, "release"]}]

    r, shots, drags = play(probe, files, tool + drag)
    expect(r.returncode == 0, "play exits 0: " + r.stderr[-400:])
    expect("window 'tool_rail' open (modal 30, 1 open)" in r.stderr, "the rail tool opens as modal window 30")
    a, b, c = shots.get("a", b""), shots.get("b", b""), shots.get("c", b"missing")
    header = b"640 480\n"
    expect(a.startswith(header) and len(a) == len(header) + 640 * 480, "a shot is the header and 640 x 480 pixels")
    body_a, body_b = a[len(header):], b[len(header):]
    changed = [i for i in range(min(len(body_a), len(body_b))) if body_a[i] != body_b[i]]
    expect(len(body_a) == len(body_b) and changed, "the pointer on an open cell shows the ghost of a piece")
    expect(all(i // 640 < 448 for i in changed), "the ghost stays inside the view")
    expect(a == c, "back on the tool window the screen is as before, byte for byte")
    cmds = [line for line in r.stdout.splitlines() if line.startswith("cmd ")]
    expect(len(cmds) == 1 and cmds[0].startswith("cmd track_drag ") and cmds[0].endswith(" -> ok"),
           "one track_drag, ok: %s" % cmds)
    # The tool's rows are the map's less the ground level's two rows a level (level 3).
    start, end = (10, 15 - 6), (6, 15 - 6)
    expected = [start[0], start[1], *steps_toward(start, end)]
    expect(len(drags) == 1 and [drags[0][k] for k in ("x", "ys", "dir", "steps")] == expected,
           "the journal's drag is the hands' steps toward the release cell %s: %s" % (expected, drags))
    expect(r.stdout.splitlines()[-1].startswith("hash "), "the last line is the state hash")

    r, _, drags = play(probe, files, tool + drag, "--cash", "0")
    lines = r.stdout.splitlines()
    cmds = [i for i, line in enumerate(lines) if line.startswith("cmd track_drag ")]
    expect(len(cmds) == 1 and not lines[cmds[0]].endswith(" -> ok") and len(drags) == 1,
           "without money one track_drag, refused: %s" % lines)
    expect(len(cmds) == 1 and cmds[0] + 1 < len(lines) and lines[cmds[0] + 1].startswith("message ")
           and lines[cmds[0] + 1] != "message 0 0", "the refusal is explained by a message: %s" % lines)

    # The tool window's buttons by their codes: 1001 is the remove mode, 1000 the build mode.
    r, _, _ = play(probe, files, [{"open": "tool_rail"}, {"click_code": 1001}, {"click_code": 1000}])
    expect(r.returncode == 0 and r.stderr.find("tool 0: mode 1") < r.stderr.find("tool 0: mode 0") and
           "tool 0: mode 1" in r.stderr, "clicks on the codes switch the tool to removal and back: " + r.stderr[-400:])
    r, _, _ = play(probe, files, [{"open": "tool_rail"}, {"click_code": 4321}])
    expect(r.returncode != 0 and "no hit area for code 4321" in r.stderr, "a code the window lacks is an error")

    r, _, _ = play(probe, files, [{"question": ["BUILD?"]}, {"key": "j"}, {"question": ["BUILD?"]}, {"key": "escape"},
                                  {"open": "question"}, {"open": "info_name_bar"}, {"frames": 1}])
    expect(r.stdout.count("question answered") == 1 and "question answered yes" in r.stdout,
           "j answers yes, Escape answers nothing: " + r.stdout)
    expect("window 'question' opened without a request_question(); nothing to ask" in r.stderr
           and "window 'question' closed at once" in r.stderr, "a bare question window says so and closes")
    expect("text message 'STADT / BAHN-NAME: NOCH NICHT UMGESETZT'" in r.stdout, "the name bar's placeholder text")

    # Without VELMORA_LOG a play still writes its debug log to standard error.
    r, _, _ = play(probe, files, [{"open": "question"}, {"frames": 1}], log_env=False)
    expect("window 'question' closed at once" in r.stderr, "the debug lines without VELMORA_LOG: " + r.stderr[-400:])

    # Any key of the settings file, with its value as the file writes it.
    for setting, error in ((["picture_format", "png"], None), (["hour12", True], None),
                           (["ghost_preview", False], None), (["hour12", 1], "the settings write 'hour12' as false"),
                           (["no_such_key", 1], "'no_such_key' is no key of the settings")):
        r, _, _ = play(probe, files, [{"setting": setting}, {"frames": 1}])
        if error is None:
            expect(r.returncode == 0, "setting %s is taken: %s" % (setting, r.stderr[-400:]))
        else:
            expect(r.returncode != 0 and error in r.stderr, "setting %s is refused: %s" % (setting, r.stderr[-400:]))

    if failures:
        sys.exit("%d check(s) of app_probe play failed" % len(failures))
    print("app_probe play checks out")


if __name__ == "__main__":
    main()
