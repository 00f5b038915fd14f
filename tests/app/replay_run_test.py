#!/usr/bin/env python3
"""Records a game and watches it again with the test twin of velmora on the generated game folder:

  replay_run_test.py VELMORA_TWIN VELMORA_CLI GAME_FOLDER

Every run is headless at 640 x 480, so each frame hands the game exactly 16,667 microseconds and
the runs are tick-exact.
"""
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile

from twin_runs import check, finish, home_inside, run_twin, script

TWIN, CLI, GAME = sys.argv[1:4]


def play(user, *args):
    return run_twin(TWIN, GAME, user, "warn,app=info,game_script=info,cmd=debug", *args)


def rail_drag(x, y):
    """The rail tool opened, a drag of two cells to the east and the tool closed again. The drag ends
    on the map: one released past the view's edge, over the right panel, would stay open."""
    return [{"do": "move_cell", "cell_x": x, "cell_y": y}, {"do": "open_window", "name": "tool_rail"},
            {"do": "drag_cells", "cell_x": x, "cell_y": y, "to_cell_x": x + 2, "to_cell_y": y},
            {"do": "click_cell", "cell_x": x, "cell_y": y, "button": "right"}]


def watched_to_the_end(work, user, folder, ticks, end):
    """The replay of the folder watched with the End key and enough frames for its jump."""
    steps = [{"do": "key", "name": "end"}, {"do": "frames", "n": ticks // 64 + 60},
             {"do": "expect", "year": end["year"], "month": end["month"], "day": end["day"]}]
    return play(user, "--replay", folder, "--game-script", script(work, "end.jsonl", steps))


def end_of(result):
    """The date and ticks of the run's end line."""
    found = re.search(r"end: '[^']*' (\d{3}-\d\d-\d\d) \d\d:\d{3}, (\d+) ticks", result.stderr)
    return (found.group(1), int(found.group(2))) if found else None


def replay_copy(work, source, name, change):
    """A copy of the replay folder whose REPLAY.JSON went through `change`; its path."""
    folder = os.path.join(work, name)
    shutil.copytree(source, folder)
    path = os.path.join(folder, "REPLAY.JSON")
    document = json.load(open(path, encoding="utf-8"))
    change(document)
    with open(path, "w", encoding="utf-8") as out:
        out.write(json.dumps(document, separators=(",", ":"), ensure_ascii=False))
    return folder


def main():
    work = tempfile.mkdtemp(prefix="vlm-replay-run-")
    home_inside(work)
    try:
        user = os.path.join(work, "user")
        # A rail drag, two days at full speed and slot 1: the save records the game.
        x, y = 12, 12
        steps = [{"do": "frames", "n": 2}] + \
            [{"do": "query", "of": "cell", "cell_x": c, "cell_y": y} for c in (x, x + 2)] + \
            rail_drag(x, y) + [{"do": "wait_days", "n": 2}, {"do": "save", "slot": 1}, {"do": "frames", "n": 30}]
        result = play(user, "--new-game", "1", "--speed", "80", "--game-script", script(work, "record.jsonl", steps))
        check(result.returncode == 0 and re.search(r"record\.jsonl: all %d steps ran" % len(steps), result.stderr),
              "the recorded game runs: %r" % result.stderr[-600:])
        visible = r"cell \(%d, %d\) in view 0: canvas pixel \(\d+, \d+\) visible"
        check(all(re.search(visible % (c, y), result.stderr) for c in (x, x + 2)),
              "the dragged cells are on the screen")
        replays = os.path.join(user, "replays")
        folders = sorted(os.listdir(replays)) if os.path.isdir(replays) else []
        check(len(folders) == 1 and re.fullmatch(r"TWINTON-\d{14}", folders[0] if folders else ""),
              "one replay folder NAME-DDDDDDDDDDDDDD: %r" % folders)
        if len(folders) != 1:
            return
        recorded = os.path.join(replays, folders[0])
        check(sorted(os.listdir(recorded)) == ["REPLAY.JSON", "START"], "the folder holds REPLAY.JSON and START only")
        text = open(os.path.join(recorded, "REPLAY.JSON"), encoding="utf-8").read()
        document = json.loads(text)
        check(text == json.dumps(document, separators=(",", ":"), ensure_ascii=False), "REPLAY.JSON is compact")
        check(list(document) == ["format", "version", "release", "map", "modern", "from_save", "scenario",
                                 "first_of_run", "day_night", "rules", "ticks", "end", "final_hash", "checkpoints",
                                 "journal"], "the members keep their order: %r" % list(document))
        ticks = document.get("ticks", 0)
        check(document.get("format") == "velmora-replay" and document.get("version") == 1 and ticks > 0,
              "format, version and ticks: %r" % {k: document.get(k) for k in ("format", "version", "ticks")})
        final_hash = document.get("final_hash", "")
        check(re.fullmatch(r"[0-9a-f]{64}", final_hash), "a 64-digit final hash: %r" % final_hash)
        commands = [c.get("cmd") for c in document.get("journal", {}).get("commands", [])]
        check("track_drag" in commands, "the journal holds the rail drag: %r" % commands)
        info = subprocess.run([CLI, "save", "info", os.path.join(recorded, "START")], capture_output=True, text=True,
                              timeout=60)
        check(info.returncode == 0 and "name 'TWINTON'" in info.stdout, "save info reads START: %r" % info.stdout)
        end = document["end"]
        end_date = "%04d-%02d-%02d" % (end["year"], end["month"], end["day"])

        # Watched to its end: every step ran and the new run agrees.
        result = watched_to_the_end(work, user, recorded, ticks, end)
        check(result.returncode == 0 and re.search(r"end\.jsonl: all 3 steps ran", result.stderr),
              "the replay is watched to its end date: %r" % result.stderr[-600:])
        check("replay %s opened: %d ticks" % (recorded, ticks) in result.stderr, "the replay opens with its ticks")
        check("replay desync" not in result.stderr, "no desync: %r" % re.findall(r"replay desync.*", result.stderr))
        check(end_of(result) and end_of(result)[1] == ticks, "it ends on the last tick: %r" % (end_of(result),))

        # A changed final hash, and a recording that claims 100 more ticks: the desync at the end.
        other = ("0" if final_hash[0] != "0" else "1") + final_hash[1:]
        for name, change, tick, recorded_hash in (
                ("hash", lambda d: d.update(final_hash=other), ticks, other),
                ("longer", lambda d: d.update(ticks=ticks + 100), ticks + 100, final_hash)):
            folder = replay_copy(work, recorded, name, change)
            result = watched_to_the_end(work, user, folder, ticks + 100, end)
            found = re.search(r"replay desync at the end \(tick (\d+)\): state hash ([0-9a-f]{64}) but the recording "
                              r"has ([0-9a-f]{64})", result.stderr)
            check(found and int(found.group(1)) == tick and found.group(3) == recorded_hash and
                  found.group(2) != recorded_hash, "%s: the desync at tick %d: %r" % (name, tick, found and found.group(0)))
            if name == "hash":
                check(found and found.group(2) == final_hash, "hash: the replayed state is the recorded one")

        # The player's own rail drag is refused while the replay runs.
        steps = [{"do": "frames", "n": 2}] + rail_drag(x, y + 2) + [{"do": "frames", "n": 2}]
        result = play(user, "--replay", recorded, "--game-script", script(work, "drag.jsonl", steps))
        check(result.returncode == 0 and re.search(r"replay: command track_drag .* refused", result.stderr),
              "a rail drag is refused during the replay: %r" % result.stderr[-600:])

        # Sought to the end date at once; two frames later it is still that day. A date past the
        # end stops there too, and says so.
        past = "%04d-%02d-%02d" % (end["year"] + 1, end["month"], end["day"])
        for date, warned in ((end_date, False), (past, True)):
            result = play(user, "--replay", recorded, "--replay-at", date, "--frames", "2")
            check(result.returncode == 0 and end_of(result) and end_of(result)[0] == end_date[1:],
                  "--replay-at %s ends on the end date: %r" % (date, end_of(result)))
            check(bool(re.search(r"WARN  \[app\] .*: --replay-at %s lies past the replay's end \(%s\); it is shown at "
                                 r"its end\n" % (date, end_date), result.stderr)) == warned,
                  "--replay-at %s: %s" % (date, "the date lies past the end" if warned else "no warning"))

        # What is no replay, and Classic, end the run with exit 1.
        none = os.path.join(work, "none")
        os.makedirs(os.path.join(none, "START"))
        result = play(user, "--replay", none, "--frames", "2")
        check(result.returncode == 1 and "replay %s cannot be opened: %s is not a replay: REPLAY.JSON is missing" %
              (none, none) in result.stderr, "a folder without REPLAY.JSON: exit %d" % result.returncode)
        result = play(user, "--classic", "--replay", recorded, "--frames", "2")
        check(result.returncode == 1 and "replay %s not opened: Classic has no replay viewer" % recorded in
              result.stderr, "Classic: exit %d %r" % (result.returncode, result.stderr[-300:]))
    finally:
        shutil.rmtree(work, ignore_errors=True)


main()
finish()
