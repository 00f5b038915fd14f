#!/usr/bin/env python3
"""Plays games with the test twin of velmora on the generated game folder:

  game_run_test.py VELMORA_TWIN VELMORA_CLI GAME_FOLDER

Every run is headless at 640 x 480, so each frame hands the game exactly 16,667 microseconds and
the runs are tick-exact.
"""
import json
import os
import re
import shutil
import stat
import struct
import subprocess
import sys
import tempfile
import threading
import time
import zlib

from av_money import set_cash
from png_pixels import coloured_copy, read_rgba, shot_bytes
from twin_runs import check, finish, home_inside, script

TWIN, CLI, GAME = sys.argv[1:4]
FILES = os.path.join(GAME, "editions", "de-twin", "files")


def play(user, *args, headless=True, env=None, timeout=120, data=GAME, log="warn,app=info", window="640x480"):
    full_env = dict(os.environ)
    full_env.pop("VELMORA_LOG", None)
    full_env.update(env or {})
    command = [TWIN, "--window", window, "--data", data, "--user-dir", user, "--log-level", log]
    if headless:
        command.insert(1, "--headless")
    return subprocess.run(command + list(args), capture_output=True, text=True, env=full_env, timeout=timeout)


def line(result, pattern):
    """The first match of the pattern in the run's log, or None."""
    return re.search(pattern, result.stderr)


def end_line(result):
    found = line(result, r"end: '[^']*' (\d{3}-\d\d-\d\d \d\d:\d{3}), (\d+) ticks, cash (-?\d+) units")
    return found.groups() if found else None


def widen(six_bit):
    """The nearest 8-bit value of a 6-bit one."""
    return (six_bit * 255 + 31) // 63


def picture_256(path):
    data = open(path, "rb").read()
    height, width = struct.unpack_from("<HH", data, 26)
    return width, height, data[32:32 + width * height]


def new_games(work):
    user = os.path.join(work, "new")
    coloured = coloured_copy(GAME, os.path.join(work, "new-coloured"))
    first = play(user, "--new-game", "1", "--speed", "70", "--frames", "1200", "--shot", os.path.join(user, "map.png"),
                 data=coloured)
    check(first.returncode == 0, "a new game runs 1200 frames (%d) %r" % (first.returncode, first.stderr[-600:]))
    check(line(first, r"map screen: '[^']+' 001-04-01 00:00, cash -?\d+ DM, view at cell \(\d+, \d+\)"),
          "the map screen line names the game, its start and the view")
    check(line(first, r"stopping after 1200 frames \(--frames\)"), "the frame limit is logged")
    # 1200 frames of 16,667 microseconds at 30,200 tenths of a microsecond a tick.
    check(end_line(first) and end_line(first)[:2] == ("001-04-01 21:070", "6622"),
          "speed 70 runs 6622 ticks in 1200 frames: %r" % (end_line(first),))
    width, height, _ = read_rgba(os.path.join(user, "map.png"))
    check((width, height) == (640, 480), "the map shot is 640 x 480: %dx%d" % (width, height))
    os.rename(os.path.join(user, "map.png"), os.path.join(user, "first.png"))
    again = play(user, "--new-game", "1", "--speed", "70", "--frames", "1200", "--shot", os.path.join(user, "map.png"),
                 data=coloured)
    check(end_line(again) == end_line(first), "the same run ends the same: %r" % (end_line(again),))
    check(shot_bytes(os.path.join(user, "map.png")) == shot_bytes(os.path.join(user, "first.png")),
          "the same run draws the same map")

    for speed, ticks in ((0, 44), (40, 87), (80, 4545)):
        result = play(user, "--new-game", "1", "--speed", str(speed), "--frames", "60")
        check(end_line(result) and end_line(result)[1] == str(ticks),
              "speed %d runs %d ticks in 60 frames: %r" % (speed, ticks, end_line(result)))

    for name in ("NOPE", "18446744073709551617"):
        shot = os.path.join(user, "none.png")
        result = play(user, "--new-game", name, "--frames", "10", "--shot", shot)
        check(result.returncode == 1 and line(result, r"--new-game %s: no such map in the data folder" % name),
              "--new-game %s matches no map (%d)" % (name, result.returncode))
        check(not os.path.exists(shot), "a failed start writes no shot (%s)" % name)

    result = play(user, "--classic", "--new-game", "1", "--frames", "2")
    check(line(result, r"Classic: original rules, no mods"), "--classic says what it changes")
    result = play(user, "--new-game", "1", "--frames", "3", "--window", "1280x960", "--zoom", "2", "--shot",
                  os.path.join(user, "canvas.png"), "--window-shot", os.path.join(user, "window.png"), data=coloured)
    check(read_rgba(os.path.join(user, "canvas.png"))[:2] == (640, 480), "zoom 2: the canvas shot stays 640 x 480")
    check(read_rgba(os.path.join(user, "window.png"))[:2] == (1280, 960), "zoom 2: the window shot is 1280 x 960")

    missing = os.path.join(user, "no", "such", "folder", "shot.png")
    result = play(user, "--frames", "2", "--shot", missing, "--window-shot", os.path.join(user, "still.png"))
    check(result.returncode == 1 and line(result, re.escape(missing) + r": \S"),
          "a shot into a missing folder names the path and the error (%d)" % result.returncode)
    check(os.path.exists(os.path.join(user, "still.png")), "the window shot is still written")

    result = play(user, "--new-game", "1", "--bench-frames", "300")
    out = result.stdout.splitlines()
    check(len(out) == 9 and out[0] == "bench: 300 frames, canvas 640x480 at zoom 1 -> 640x480 pixels, game speed 80",
          "the benchmark header: %r" % out[:1])
    check(out[1:2] == ["part         avg ms    p95 ms    max ms"], "the benchmark's column line")
    check([row.split()[0] for row in out[2:8]] == ["sim", "map", "ui", "convert", "present", "total"] and
          all(re.fullmatch(r"\S+ +\d+\.\d{3} +\d+\.\d{3} +\d+\.\d{3}", row) for row in out[2:8]),
          "six benchmark rows: %r" % out[2:8])
    check(out[8:] == ["HD layers: map off, pictures off, 0 canvas pixels from layers"], "the HD layers line")
    # The total runs from the frame's start: the first frame's new game, started before it, is no
    # part of it, and the total is the five parts with nothing else between them.
    result = play(user, "--new-game", "1", "--bench-frames", "1")
    rows = {row.split()[0]: float(row.split()[1]) for row in result.stdout.splitlines()[2:8]}
    parts = sum(rows[name] for name in ("sim", "map", "ui", "convert", "present"))
    check(abs(rows["total"] - parts) < 2.0, "the first frame's total is its parts: %r" % rows)


def view_requests(work):
    # The request zooms as the wheel would, around the view's corner, also where it changes the level
    # (a changed level takes the main view back to 1x first).
    user = os.path.join(work, "view")
    for request, scale in (("40,30,2x", 2), ("40,30,2x,9", 2), ("40,30,3x,12", 3)):
        result = play(user, "--new-game", "1", "--frames", "5", "--view", request, log="warn,app=debug")
        check(result.returncode == 0, "--view %s runs (%d) %r" % (request, result.returncode, result.stderr[-400:]))
        check("map zoom 1/1x -> 1/%dx around (0, 0)" % scale in result.stderr,
              "--view %s logs the map zoom: %r" % (request, [l for l in result.stderr.splitlines() if "zoom" in l]))


def loads(work):
    user = os.path.join(work, "load")
    saves = os.path.join(user, "saves")
    os.makedirs(saves)
    made = subprocess.run([CLI, "save", "newgame", os.path.join(FILES, "MAP01"), "--out", os.path.join(saves, "SAV01")],
                          capture_output=True, text=True)
    check(made.returncode == 0, "velmora-cli writes a slot: %r" % made.stderr[-300:])
    result = play(user, "--load", "1", "--frames", "10")
    check(result.returncode == 0 and line(result, r"map screen: '[^']+' 001-04-01 01:00, cash -?\d+ DM"),
          "a load resumes at the next hour: %r" % result.stderr[-400:])
    result = play(user, "--load", "2", "--frames", "10")
    check(result.returncode == 1 and line(result, r"load: \S+SAV02 \(slot 2\) is empty"), "an empty slot is refused")
    check(line(result, r"ERROR \[app\] .*: --load 2: \S+SAV02 is empty\n"),
          "the failed --load is an error with its reason: %r" % result.stderr[-400:])

    shutil.copytree(os.path.join(saves, "SAV01"), os.path.join(saves, "SAV03"))
    set_cash(os.path.join(saves, "SAV03", "AV.DAT"), -5)
    result = play(user, "--load", "3", "--frames", "600")
    lost = line(result, r"game lost: '[^']+' 001-04-01 02:00, cash -\d+ DM, reason 0 = bankrupt: cash <= 0")
    check(line(result, r"map screen: '[^']+' 001-04-01 01:00, cash -50 DM"), "a cash of -5 reads -50 DM")
    # The player is told why; the title screen waits until the box is closed, which no one does here.
    check(lost and "title screen" not in result.stderr[lost.end():] and end_line(result) and
          end_line(result)[0].startswith("001-04-01 02:"), "a bankrupt game holds with its message: %r" % result.stderr[-300:])


def saves(work):
    user = os.path.join(work, "save")
    result = play(user, "--new-game", "1", "--frames", "120", "--save-slot", "3")
    slot = os.path.join(user, "saves", "SAV03")
    check(result.returncode == 0 and line(result, r"save written atomically to \S+SAV03"),
          "--save-slot 3 saves after the frames: %d %r" % (result.returncode, result.stderr[-400:]))
    parts = ["AP", "AS", "AT", "AV", "CE", "CI", "CJ", "DB", "DC", "DR", "MA", "MB", "MH", "MR", "PB", "SB"]
    expected = sorted([p + ".DAT" for p in parts] + ["SAV", "VELMORA.JSON", "SLOT.JSON", "THUMB.PNG"])
    check(os.path.isdir(slot) and sorted(os.listdir(slot)) == expected,
          "the slot holds the 16 files, SAV, the sidecar, SLOT.JSON and THUMB.PNG: %r" %
          (sorted(os.listdir(slot)) if os.path.isdir(slot) else None,))
    if not os.path.isdir(slot):
        return
    meta = json.load(open(os.path.join(slot, "SLOT.JSON")))
    check(meta.get("label") == "" and meta.get("sequence") == 0 and
          re.fullmatch(r"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ", meta.get("saved_at", "")),
          "SLOT.JSON: no label, sequence 0, saved in UTC: %r" % meta)
    png = subprocess.run(["pngcheck", os.path.join(slot, "THUMB.PNG")], capture_output=True, text=True)
    check(png.returncode == 0 and "(64x60, 32-bit RGB+alpha" in png.stdout, "THUMB.PNG: %r" % png.stdout)
    info = subprocess.run([CLI, "save", "info", slot], capture_output=True, text=True)
    check(info.returncode == 0 and "  original loader would succeed" in info.stdout.splitlines(),
          "velmora-cli save info reads the slot: %r" % info.stdout[-400:])
    saved = end_line(result)
    resumed = play(user, "--load", "3", "--speed", "0", "--frames", "1")
    hour = int(saved[0][10:12]) + 1 if saved else -1
    check(saved and line(resumed, r"map screen: '[^']+' %s %02d:00" % (re.escape(saved[0][:9]), hour)),
          "the saved game resumes at the next full hour after %r" % (saved,))

    for args, message in ((["--save-slot", "4", "--frames", "2"], r"save: no game running or slot 4 outside 1\.\.40"),
                          (["--classic", "--new-game", "1", "--save-slot", "4", "--frames", "2"], None)):
        result = play(user, *args)
        if message:
            check(result.returncode == 1 and line(result, message), "--save-slot without a game fails: %d" %
                  result.returncode)
        else:
            files = sorted(os.listdir(os.path.join(user, "saves", "SAV04")))
            check(result.returncode == 0 and "SLOT.JSON" not in files and "THUMB.PNG" not in files and
                  "AV.DAT" in files, "a Classic save writes only the game's files: %r" % files)


def autosaves(work):
    user = os.path.join(work, "autosave")
    os.makedirs(user)
    with open(os.path.join(user, "velmora.json"), "w") as settings:
        # The message boxes off, as the generated DIP.DAT has them: the intro would hold the clock.
        settings.write('{"autosave": "monthly", "messages": false}')
    # Speed 80 crosses into May within 3000 frames; each run's autosave follows the last one.
    for run, slot in ((1, 1), (2, 2)):
        result = play(user, "--new-game", "1", "--speed", "80", "--frames", "3000")
        check(result.returncode == 0 and line(result, r"autosave 001-05-01 into AUTO%02d \(sequence %d\)" % (slot, run)),
              "run %d autosaves into AUTO%02d: %r" % (run, slot, result.stderr[-300:]))
        meta = os.path.join(user, "saves", "AUTO%02d" % slot, "SLOT.JSON")
        check(os.path.exists(meta) and json.load(open(meta)).get("sequence") == run,
              "AUTO%02d's SLOT.JSON says sequence %d" % (slot, run))
    result = play(user, "--classic", "--new-game", "1", "--speed", "80", "--frames", "3000")
    check(result.returncode == 0 and end_line(result) and end_line(result)[0] >= "001-05-01" and
          not line(result, r"autosave \d") and
          not os.path.exists(os.path.join(user, "saves", "AUTO03")), "Classic never autosaves")


def intro(work):
    user = os.path.join(work, "intro")
    os.makedirs(user)
    with open(os.path.join(user, "velmora.json"), "w") as settings:
        settings.write('{"messages": true}')
    result = play(user, "--new-game", "1", "--speed", "80", "--frames", "200")
    check(result.returncode == 0 and line(result, r"first new game of this run: intro picture and the secretary's greeting")
          and end_line(result) and end_line(result)[1] == "0",
          "the intro and its greeting hold the clock: %r" % result.stderr[-300:])
    # On a larger canvas the title's canvas comes first; the intro waits for the map screen's.
    result = play(user, "--new-game", "1", "--zoom", "1", "--frames", "5", window="1280x960", log="warn,app=debug")
    check(result.returncode == 0 and line(result, r"canvas 1280x960 \(map screen\)") and
          line(result, r"picture: outside the 640x480 area edge fill \(canvas 1280x960\)") and
          not line(result, r"picture show dropped"),
          "the intro opens on the map screen's 1280 x 960 canvas: %r" % result.stderr[-600:])


def intro_through_f11(work):
    """F11 builds the screen anew on the fullscreen canvas while the greeting box over the intro
    picture waits unread: the box is open again over its picture, in the middle of the larger
    canvas as it stood in the window, and the message is logged once."""
    for presses in (1, 2):
        user = os.path.join(work, "intro-f11-%d" % presses)
        os.makedirs(user)
        with open(os.path.join(user, "velmora.json"), "w") as settings:
            settings.write('{"messages": true}')
        before, after = os.path.join(user, "before.png"), os.path.join(user, "after.png")
        # The pointer is put above the rows the shots compare.
        steps = [{"do": "frames", "n": 10}, {"do": "move", "x": 320, "y": 8}, {"do": "frames", "n": 2},
                 {"do": "expect", "message_open": True}, {"do": "shot", "file": before}]
        for _ in range(presses):
            steps += [{"do": "key", "name": "f11"}, {"do": "frames", "n": 10}, {"do": "expect", "message_open": True}]
        steps.append({"do": "shot", "file": after})
        result = play(user, "--new-game", "1", "--game-script", script(user, "f11.jsonl", steps),
                      log="warn,app=debug,game_script=info")
        what = "F11 pressed %d time(s) over the greeting" % presses
        check(result.returncode == 0 and line(result, r"all %d steps ran" % len(steps)) and
              line(result, r"canvas 1024x768 \(map screen\)"),
              "%s: the box is open after each: %r" % (what, result.stderr[-800:]))
        check(len(re.findall(r"message log: \S+ advisor ", result.stderr)) == 1,
              "%s: the greeting is logged once" % what)
        if result.returncode != 0:
            continue
        width, height, shown = read_rgba(before)
        wide, high, again = read_rgba(after)
        left, top = (wide - width) // 2, (high - height) // 2
        differ = sum(shown[4 * (y * width + x):4 * (y * width + x) + 3] !=
                     again[4 * ((y + top) * wide + x + left):4 * ((y + top) * wide + x + left) + 3]
                     for y in range(40, height) for x in range(width))
        check((width, height, wide, high) == (640, 480, 1024, 768) and differ == 0,
              "%s: the picture and its box stand in the middle of the canvas as in the window: %d pixels "
              "differ" % (what, differ))


def title(work):
    user = os.path.join(work, "title")
    shot = os.path.join(user, "title.png")
    result = play(user, "--frames", "10", "--shot", shot)
    check(result.returncode == 0 and line(result, r"title screen"), "without a start request the title shows")
    width, height, pixels = read_rgba(shot)
    pw, ph, indices = picture_256(os.path.join(FILES, "OVER05.256"))
    bank = open(os.path.join(FILES, "PLTI.COL"), "rb").read()[3 * 768:4 * 768]
    colours = [bytes(widen(c) for c in bank[3 * i:3 * i + 3]) for i in range(256)]
    same = sum(pixels[4 * i:4 * i + 3] == colours[indices[i]] for i in range(pw * ph))
    check((width, height) == (pw, ph) and same >= 0.8 * pw * ph,
          "the title shows OVER05.256 through PLTI.COL bank 3: %d of %d pixels" % (same, pw * ph))


def windowed(work):
    user = os.path.join(work, "window")
    start = time.monotonic()
    result = play(user, "--fps", "30", "--frames", "60", headless=False,
                  env={"SDL_VIDEODRIVER": "dummy", "SDL_AUDIODRIVER": "dummy"})
    took = time.monotonic() - start
    check(result.returncode == 0, "a windowed run under the dummy driver (%d) %r" % (result.returncode,
                                                                                 result.stderr[-400:]))
    check(took >= 1.9, "60 frames at 30 fps take 59 frame periods at least: %.2f s" % took)


def videos(work):
    """A bankrupt game windowed (the dummy drivers) on a copy of the data with our lose video."""
    data = os.path.join(work, "video-data")
    shutil.copytree(GAME, data)
    files = os.path.join(data, "editions", "de-twin", "files")
    subprocess.run([sys.executable, os.path.join(os.path.dirname(os.path.abspath(__file__)), "video_data.py"), files],
                   check=True)
    user = os.path.join(work, "video")
    slot = os.path.join(user, "saves", "SAV03")
    os.makedirs(os.path.dirname(slot))
    made = subprocess.run([CLI, "save", "newgame", os.path.join(files, "MAP01"), "--out", slot],
                          capture_output=True, text=True)
    check(made.returncode == 0, "velmora-cli writes the slot: %r" % made.stderr[-300:])
    set_cash(os.path.join(slot, "AV.DAT"), -5)
    dummy = {"SDL_VIDEODRIVER": "dummy", "SDL_AUDIODRIVER": "dummy"}
    wanted = ["videos: 1 step(s), German voices", "playing " + os.path.join(files, "VIDEO1.MUX") +
              ": 320x200, 2 frames, 0.5 s", "videos done"]
    for extra in ((), ("--no-videos",)):
        result = play(user, "--load", "3", "--speed", "80", "--frames", "120", *extra, headless=False, env=dummy,
                      data=data, log="warn,app=info,video=info")
        check(result.returncode == 0 and line(result, r"game lost: "), "the game is lost %r: %r" %
              (extra, result.stderr[-400:]))
        at = [result.stderr.find(text) for text in wanted]
        # The lost game's message holds the map screen until a player reads it, and no one does
        # here: the video list is not started yet (the gtest closes the message and sees it play).
        check(all(i < 0 for i in at) and "title screen" not in result.stderr[result.stderr.find("game lost: "):],
              "the lost game waits with its message %r: %r" % (extra, result.stderr[-800:]))


def png_rgb(path, width, height, colour):
    """A PNG of one colour, 8-bit RGB."""
    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))
    row = b"\0" + bytes(colour) * width
    with open(path, "wb") as out:
        out.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)) +
                  chunk(b"IDAT", zlib.compress(row * height, 9)) + chunk(b"IEND", b""))


def hd_art(work):
    """A mod with the title picture at twice its size: HD art at a presentation scale of 2."""
    user = os.path.join(work, "hd")
    mod = os.path.join(user, "mods", "hdtitle")
    os.makedirs(os.path.join(mod, "hd", "2x", "pictures"))
    with open(os.path.join(mod, "mod.json"), "w") as out:
        json.dump({"manifest": 1, "id": "hdtitle", "name": "HD title", "version": "1.0.0", "authors": ["A"],
                   "license": "MIT", "game": "*"}, out)
    pw, ph, _ = picture_256(os.path.join(FILES, "OVER05.256"))
    blue = (40, 90, 160)
    png_rgb(os.path.join(mod, "hd", "2x", "pictures", "OVER05.256.png"), 2 * pw, 2 * ph, blue)
    validated = subprocess.run([CLI, "mod", "validate", mod], capture_output=True, text=True)
    check(validated.returncode == 0 and "OK, mod 'hdtitle'" in validated.stdout,
          "mod validate accepts the HD mod: %r" % (validated.stdout + validated.stderr)[-400:])
    wanted = "HD art on (presentation scale 2, sprite scales 0, picture scales 1)"
    taken = "hd/2x/pictures/OVER05.256.png replaces OVER05.256 at 2x"
    for extra in ((), ("--classic",)):
        shot = os.path.join(work, "hd-title.png")
        result = play(user, "--zoom", "2", "--frames", "3", "--window-shot", shot, *extra, window="1280x960",
                      log="warn,app=info,mods=info")
        check(result.returncode == 0, "the HD run %r exits 0: %r" % (extra, result.stderr[-400:]))
        check((wanted in result.stderr) == (not extra), "HD art on only outside Classic %r: %r" %
              (extra, result.stderr[-600:]))
        check((taken in result.stderr) == (not extra), "the HD title is taken only outside Classic %r: %r" %
              (extra, result.stderr[-600:]))
        # The title fills the window: outside Classic the HD picture's colour shows around the title's
        # menu, in Classic the original picture, which holds none of it.
        width, height, pixels = read_rgba(shot, flat_expected=True)
        shown = sum(pixels[i:i + 3] == bytes(blue) for i in range(0, len(pixels), 4))
        check((width, height) == (2 * pw, 2 * ph) and
              (shown == 0 if extra else shown >= 0.8 * width * height),
              "the window %r in the HD picture's colour: %d of %d x %d pixels" % (extra, shown, width, height))


def special_targets(work):
    """A shot or a log file in a device or a pipe is written straight into it, as a copy into it
    would be: the node stays a node, a pipe's reader gets the bytes, and a full device ends the run
    with exit 1 and its name, leaving no part file."""
    if os.geteuid() != 0:
        print("SKIP: special targets: making device nodes with mknod needs root")
        return
    user = os.path.join(work, "targets-user")
    targets = os.path.join(work, "targets")
    os.makedirs(targets)
    os.mknod(os.path.join(targets, "null"), stat.S_IFCHR | 0o666, os.makedev(1, 3))
    os.mknod(os.path.join(targets, "full"), stat.S_IFCHR | 0o666, os.makedev(1, 7))
    os.mkfifo(os.path.join(targets, "pipe"), 0o600)
    writers = [  # option, whether two runs write the same bytes (a log's lines carry times)
        ("--shot", True),
        ("--log-file", False),
    ]
    kinds = [  # target, what it stays, exit status
        ("null", stat.S_ISCHR, 0),
        ("full", stat.S_ISCHR, 1),
        ("pipe", stat.S_ISFIFO, 0),
    ]
    for option, same_bytes in writers:
        regular = os.path.join(work, "regular" + option)
        result = play(user, "--frames", "10", option, regular)
        check(result.returncode == 0, "%s into a regular file (%d) %r" % (option, result.returncode,
                                                                          result.stderr[-400:]))
        wanted = open(regular, "rb").read()
        check(wanted, "%s into a regular file writes bytes" % option)
        for name, kind, status in kinds:
            what = "%s into %s" % (option, name)
            path = os.path.join(targets, name)
            got = []
            reader = None
            if name == "pipe":
                reader = threading.Thread(target=lambda: got.append(open(path, "rb").read()))
                reader.start()
            result = play(user, "--frames", "10", option, path)
            if reader:
                # A run that never opened the pipe must not leave the reader waiting.
                try:
                    os.close(os.open(path, os.O_WRONLY | os.O_NONBLOCK))
                except OSError:
                    pass
                reader.join(30)
                if same_bytes:
                    check(got == [wanted], "%s: the reader gets the same bytes" % what)
                else:
                    check(len(got) == 1 and got[0].count(b"\n") == wanted.count(b"\n"),
                          "%s: the reader gets every line: %r" % (what, got))
            check(result.returncode == status, "%s exits %d (%d) %r" % (what, status, result.returncode,
                                                                        result.stderr[-400:]))
            if status:
                check(path in result.stderr, "%s: the failure names the target: %r" % (what, result.stderr[-400:]))
            check(kind(os.lstat(path).st_mode), "%s: still a device or a pipe afterwards" % what)
            check(sorted(os.listdir(targets)) == ["full", "null", "pipe"], "%s: no part file beside it: %r" %
                  (what, os.listdir(targets)))


def main():
    work = tempfile.mkdtemp(prefix="velmora-games-")
    home_inside(work)
    try:
        new_games(work)
        view_requests(work)
        loads(work)
        saves(work)
        autosaves(work)
        intro(work)
        intro_through_f11(work)
        title(work)
        windowed(work)
        videos(work)
        hd_art(work)
        special_targets(work)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    finish()


if __name__ == "__main__":
    sys.exit(main())
