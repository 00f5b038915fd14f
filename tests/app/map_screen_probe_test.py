#!/usr/bin/env python3
"""The map screen's views, panel buttons, fast forward and the view request over MAP01, driven
through `app_probe play`; the view rectangles are checked against a transcription of the split
rules."""
import json
import os
import re
import struct
import subprocess
import sys
import tempfile

failures = []


def expect(ok, what):
    if not ok:
        failures.append(what)


def play(probe, files, steps, *options):
    with tempfile.TemporaryDirectory() as scratch:
        path = os.path.join(scratch, "steps.jsonl")
        with open(path, "w") as out:
            for step in steps:
                out.write(json.dumps(step) + "\n")
        return subprocess.run([probe, "play", "--game", files, "--map", "MAP01", "--modern", *options, path],
                              capture_output=True, text=True, env=dict(os.environ, VELMORA_LOG="debug"))


def panel_width(stage):
    return (48, 96, 160)[min(max(stage, 1), 3) - 1]


def expected_views(W, top, height, stages, dual, third, ratio=0.5):
    """The view rectangles (x, y, w, h) in index order, from the split rules."""
    c1, c2 = panel_width(stages[1]), panel_width(stages[2])
    q = (W - 32 - c1 - c2) // 3
    fits = q >= 320
    if third and fits:
        split = 32 + c1 + c2 + 2 * q
    else:
        hi = W - 128 - c1
        if hi < 160:
            split = 32 + c1 + (W - 32 - c1) // 2
        else:
            e = int((W - 32) * ratio + 32.0 + 0.5) - c1 // 2
            split = c1 + min(max(e, 160), hi)
    third_right = (32 + c2 + q) if fits else 32 + c2
    views = [(split, top, W - split, height) if dual else (32, top, W - 32, height)]
    if dual:
        x1 = third_right if third else 32
        views.append((x1, top, split - c1 - x1, height))
    if third:
        views.append((32, top, third_right - c2 - 32, height))
    return views


def view_lines(stdout):
    rows = []
    for line in stdout.splitlines():
        if line.startswith("view "):
            parts = line.split()
            rows.append(tuple(int(p) for p in parts[1:]))
    return rows


def main():
    probe, game = sys.argv[1:3]
    files = os.path.join(game, "editions", "de-twin", "files")
    canvas = ["--canvas", "1920x1080"]

    # Dual, then three views on a wide canvas; the third's own button closes it.
    r = play(probe, files, [{"views": 1}, {"panel": 154}, {"views": 1}, {"panel": 207}, {"views": 1},
                            {"panel": 1946}, {"views": 1}, {"panel": 147}, {"panel": 148}, {"panel": 148}], *canvas)
    expect(r.returncode == 0, "play exits 0: " + r.stderr[-400:])
    shown = view_lines(r.stdout)
    expect(len(shown) == 1 + 2 + 3 + 2, "views printed for each layout: " + r.stdout)
    if len(shown) == 8:
        top, height = shown[0][2], shown[0][4]
        W = shown[0][1] + shown[0][3]
        expect(W == 1760, "the map right edge at 1920 wide is 1760: %d" % W)
        stages = [3, 3, 3]
        for rows, dual, third in ((shown[0:1], False, False), (shown[1:3], True, False), (shown[3:6], True, True),
                                  (shown[6:8], True, False)):
            want = expected_views(W, top, height, stages, dual, third)
            got = [row[1:5] for row in rows]
            expect(got == want, "views %s (dual %s, third %s) follow the split rules: %s" % (got, dual, third, want))
            expect([row[0] for row in rows] == list(range(len(rows))), "views in index order")
    for line in ("dual view on", "third map view on", "third map view off: window 2 closes",
                 "satellite of map window 0: stage 2", "satellite of map window 0: stage 1"):
        expect(line in r.stderr, "logged: " + line)
    expect(r.stderr.count("satellite of map window 0: stage 2") == 2, "the toggle returns to stage 2")
    expect("(#" not in r.stderr, "log lines carry no issue marks")

    # Fast forward: five raises, a sixth only logs; Escape waits for the next frame's poll.
    r = play(probe, files, [{"panel": 156}] + [{"panel": 156}] * 6 + [{"key": "escape"}, {"frames": 1}], *canvas)
    expect(r.returncode == 0, "fast forward play exits 0: " + r.stderr[-400:])
    expect("cmd set_fast_forward on=1 -> ok" in r.stdout and "cmd set_fast_forward on=0 -> ok" in r.stdout,
           "fast forward on and off reach the game: " + r.stdout)
    expect("SCHNELLGANG on (speed 2 -> 80)" in r.stderr, "fast forward starts at speed 80")
    for label in ("X1.5", "X2", "X3", "X4", "X5"):
        expect("SCHNELLGANG: time multiplier %s " % label in r.stderr, "multiplier " + label)
    expect("SCHNELLGANG: already at X5" in r.stderr, "a sixth raise only logs")
    expect("SCHNELLGANG off (speed 2)" in r.stderr, "ending restores the speed")

    # The view request: a good one logs the change, the bad ones change nothing.
    r = play(probe, files, [{"view": "100,200,half,3"}, {"view": "100"}, {"view": "1,2,,x"}])
    expect(r.returncode == 0, "view play exits 0: " + r.stderr[-400:])
    expect("map window 0: zoom 1 -> 2, 180 degrees false -> false, level 15 -> 3" in r.stderr,
           "the view request sets half size and level 3")
    expect("--view expects x,y[,zoom[,level]], got '100'" in r.stderr, "one field is refused")
    expect("--view: bad level 'x'" in r.stderr, "a bad level is refused")
    expect(r.stderr.count("map window 0: zoom") == 1, "the refusals change nothing")

    # The System menu's speed and quit windows.
    r = play(probe, files, [{"open": "speed"}, {"click_code": 1000}, {"click_code": 1000}, {"click_code": 1001},
                            {"click_code": 1001}, {"click_code": 1001}, {"key": "escape"},
                            {"open": "quit"}, {"click_code": 1000}])
    expect(r.returncode == 0, "system windows play exits 0: " + r.stderr[-400:])
    speeds = [line for line in r.stdout.splitlines() if line.startswith("game speed ")]
    expect(speeds == ["game speed %d" % s for s in (78, 76, 78, 80, 80)], "the buttons step by 2 up to 80: %s" % speeds)
    expect("quit confirmed" in r.stderr and "quit requested" in r.stdout, "quit confirmed and requested")

    # The main panel's map-window buttons: display size, level and the codes window.
    r = play(probe, files, [{"panel": 150}, {"click_code": 1001}, {"panel": 152}, {"click_code": 569},
                            {"key": "escape"}, {"panel": 153}, {"click_code": 9}])
    expect(r.returncode == 0, "map window play exits 0: " + r.stderr[-400:])
    expect("map window 0: zoom 1 -> 2, 180 degrees false -> false, level 15 -> 15" in r.stderr,
           "the display window sets half size: " + r.stderr[-600:])
    expect("map window 0: zoom 2 -> 2, 180 degrees false -> false, level 15 -> 2" in r.stderr,
           "the level window's row sets level 2")
    expect(re.search(r"CODES: I\.D\. \d{5}, code \d{8}", r.stderr) is not None, "the codes window shows both codes")

    # The options page on a tall screen shows every row; its changes and the speed's reach the
    # settings file at once.
    with tempfile.TemporaryDirectory() as user:
        settings_path = os.path.join(user, "velmora.json")
        with open(settings_path, "w") as out:
            json.dump({"speed": 40}, out)
        r = play(probe, files, [{"open": "options"}, {"click_code": 1000}, {"click_code": 1052}, {"key": "escape"},
                                {"open": "speed"}, {"click_code": 1001}, {"key": "escape"},
                                {"open": "quit"}, {"click_code": 1000}], *canvas, "--user-dir", user)
        expect(r.returncode == 0, "options play exits 0: " + r.stderr[-400:])
        expect(re.search(r"options: remake window 408x737 at \(\d+, 16\), 1 scroll stops", r.stderr) is not None,
               "the whole page fits a 1080-row screen: " + r.stderr[-600:])
        stored = json.load(open(settings_path)) if os.path.exists(settings_path) else {}
        expect(stored.get("hour12") is True and stored.get("autosave") == "monthly",
               "the clock and autosave choices are saved: %s" % stored)
        expect("game speed 42" in r.stdout.splitlines() and stored.get("speed") == 42,
               "the faster speed is saved: %s" % stored)
        expect("quit confirmed" in r.stderr and "quit requested" in r.stdout, "quit after the options")

    # Better pictures on: the whole map on a worker, a second click meanwhile ignored.
    with tempfile.TemporaryDirectory() as user:
        r = play(probe, files, [{"picture_mode": 2}, {"panel": 66}, {"panel": 66}, {"wait_picture": 120000}],
                 "--user-dir", user)
        expect(r.returncode == 0, "map picture play exits 0: " + r.stderr[-400:])
        started = re.search(r"map picture: (\S+/export/R9MAP-\d{8}-\d{6}\.PNG) at 1x \(original art\)", r.stderr)
        expect(started is not None, "the map picture starts in the export folder: " + r.stderr[-800:])
        expect("map picture: one is being written already (" in r.stderr, "a second click is ignored")
        if started:
            path = started.group(1)
            expect("map picture written: %s (4144x1280)" % path in r.stderr, "the map picture is written")
            name = os.path.basename(path)
            expect("text message 'BILD GESPEICHERT: %s IM ORDNER EXPORT'" % name in r.stdout,
                   "the player hears of it: " + r.stdout)
            head = open(path, "rb").read(24) if os.path.exists(path) else b""
            expect(head[:8] == b"\x89PNG\r\n\x1a\n" and struct.unpack(">II", head[16:24]) == (4144, 1280),
                   "a PNG of 4144 x 1280")

    # Better pictures off: the screen through the export dialog, named by the player.
    with tempfile.TemporaryDirectory() as user:
        shot = os.path.join(user, "screen.shot")
        r = play(probe, files, [{"shot": shot}, {"panel": 66}, {"click_code": 1000}, {"key": "backspace"},
                                {"key": "backspace"}] + [{"key": c} for c in "A B.1"] +
                 [{"click_code": 1000}, {"click_code": 1001}, {"click_code": 1002}, {"frames": 1}],
                 "--user-dir", user)
        expect(r.returncode == 0, "screen export play exits 0: " + r.stderr[-400:])
        expect("BMP button: window 29 at (440, 232), picture 640x480" in r.stderr, "the dialog over the button")
        expect("BMP export to 'A B.1.BMP'" in r.stderr, "the typed name")
        bmp_path = os.path.join(user, "export", "A@B@1.BMP")
        bmp = open(bmp_path, "rb").read() if os.path.exists(bmp_path) else b""
        expect(len(bmp) == 308278, "a BMP of 308,278 bytes: %d" % len(bmp))
        if len(bmp) == 308278 and os.path.exists(shot):
            data = open(shot, "rb").read()
            pixels = data[data.index(b"\n") + 1:]
            rows = [bmp[1078 + 640 * (479 - y):1078 + 640 * (480 - y)] for y in range(480)]
            expect(b"".join(rows) == pixels, "rows bottom-up equal the shot")
            palette = bmp[54:1078]
            expect(all(palette[4 * i + 3] == 0 and all((palette[4 * i + k] - 2) % 4 == 0 for k in range(3))
                       for i in range(256)), "palette components are 4v + 2")
            # The screen's palette of the game's date, from its file and bank in the data folder.
            chosen = re.search(r"BMP export: screen palette (\S+) bank (\d+)", r.stderr)
            expect(chosen is not None, "the export takes the screen palette")
            if chosen:
                col = open(os.path.join(files, chosen.group(1)), "rb").read()
                bank = col[768 * int(chosen.group(2)):768 * (int(chosen.group(2)) + 1)]
                expect(all(palette[4 * i:4 * i + 3] == bytes(bank[3 * i + 2 - k] * 4 + 2 for k in range(3))
                           for i in range(256)), "the palette is the screen's, in blue, green, red order")
        expect("window 'bmp_export' closed (0 open)" in r.stderr, "1002 closes the dialog")

    r = play(probe, files, [{"views": 1}], "--canvas", "12x3")
    expect(r.returncode == 2, "a canvas below 640 x 480 is refused")

    for f in failures:
        print("FAIL:", f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
