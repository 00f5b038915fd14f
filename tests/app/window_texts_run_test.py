#!/usr/bin/env python3
"""The original windows' texts in the language the game folder is not in, as the test twin of velmora
shows them: English chosen over the German folder keeps the built-in English labels on a canvas larger
than the game's and after the screen is built again (F11), and a mod's English window texts reach
those windows while its German ones stay on the German windows.

  window_texts_run_test.py VELMORA_TWIN GAME_DATA_PY FILES_WRITER
"""
import json
import os
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "support"))

from png_pixels import read_rgba  # noqa: E402
from twin_runs import check, finish, home_inside, run_twin, script  # noqa: E402

TWIN, GAME_DATA, FILES_WRITER = sys.argv[1:4]


def play(work, name, data, language, window, steps, mod=None, extra=()):
    """Runs the steps on a new game in a window of that size with the game's language set; with mod,
    a mod whose texts/<language>.json files hold the window texts given per language. The user folder,
    or None when the run failed."""
    user = os.path.join(work, name)
    os.makedirs(user, exist_ok=True)
    with open(os.path.join(user, "velmora.json"), "w") as out:
        json.dump({"messages": False, "language": language}, out)
    if mod:
        folder = os.path.join(user, "mods", "texts")
        os.makedirs(os.path.join(folder, "texts"))
        with open(os.path.join(folder, "mod.json"), "w") as out:
            json.dump({"manifest": 1, "id": "texts", "name": "Texts", "version": "1.0.0", "authors": ["A"],
                       "license": "MIT", "game": "*"}, out)
        for code, texts in mod.items():
            with open(os.path.join(folder, "texts", code + ".json"), "w") as out:
                json.dump({"fmt": texts}, out)
    steps = [step if "file" not in step else dict(step, file=os.path.join(user, step["file"])) for step in steps]
    result = run_twin(TWIN, data, user, "warn,app=info,mods=info,game_script=info", "--new-game", "1",
                      "--game-script", script(user, "steps.jsonl", steps), *extra, window=window)
    check(result.returncode == 0, "%s: the run exits 0 (%d): %r" % (name, result.returncode, result.stderr[-800:]))
    return user if result.returncode == 0 else None


def area(shot, x, y, width, height):
    """The pixels of a rect of a shot, row by row."""
    shot_width, _, pixels = shot
    return b"".join(pixels[4 * ((y + row) * shot_width + x):4 * ((y + row) * shot_width + x + width)]
                    for row in range(height))


def open_and_shoot(window, file):
    return [{"do": "frames", "n": 2}, {"do": "open_window", "name": window}, {"do": "frames", "n": 2},
            {"do": "shot", "file": file}]


def info_lines_kept(work, data):
    """The info lines page (576 x 312, centred below the 24 rows of the menu bar) in English looks the
    same on the 640 x 480 canvas, on the 1024 x 768 one, on 640 x 480 magnified twice and on 640 x 480
    after F11 built the screen again, and unlike the German page."""
    window = (576, 312)
    # One run: the page, closed, F11, the page again.
    steps = open_and_shoot("info_lines", "first.png") + [{"do": "key", "name": "escape"}, {"do": "frames", "n": 2},
                                                          {"do": "key", "name": "f11"}, {"do": "frames", "n": 5}]
    steps += open_and_shoot("info_lines", "again.png")
    pages = {}
    for name, language, size, extra, shots in (
            ("english-640", "en", "640x480", (), {"640": "first.png", "640 after F11": "again.png"}),
            ("english-1024", "en", "1024x768", (), {"1024": "first.png"}),
            ("english-640-magnified", "en", "1280x960", ("--zoom", "2"), {"640 magnified": "first.png"}),
            ("german-640", "de", "640x480", (), {"German": "first.png"})):
        user = play(work, name, data, language, size, steps, extra=extra)
        if not user:
            return
        for label, file in shots.items():
            shot = read_rgba(os.path.join(user, file))
            origin = ((shot[0] - window[0]) // 2, 24 + (shot[1] - 24 - window[1]) // 2)
            pages[label] = area(shot, origin[0], origin[1], *window)
    check(pages["640"] != pages["German"], "the English page differs from the German one")
    for label in ("1024", "640 magnified", "640 after F11"):
        check(pages[label] == pages["640"], "the English page at %s is the one at 640" % label)


def mod_texts_per_language(work, data):
    """A mod's text for the first button of window 30 (the rail tools), "X" in German and "Y" in
    English: each run shows its own language's text there, and nothing else changes."""
    button = (0, 0, 120, 60)  # the top left of the canvas, where the rail tools' first button lies
    shots = {}
    for language in ("de", "en"):
        for mod in (None, {"de": {"30/0": "X"}, "en": {"30/0": "Y"}}):
            name = "%s-%s" % (language, "mod" if mod else "plain")
            user = play(work, name, data, language, "640x480", open_and_shoot("tool_rail", "rail.png"), mod)
            if not user:
                return
            shots[name] = read_rgba(os.path.join(user, "rail.png"))
    for language in ("de", "en"):
        plain, modded = shots[language + "-plain"], shots[language + "-mod"]
        width, height, _ = plain
        check(area(plain, *button) != area(modded, *button),
              "%s: the mod's text shows in the rail tools' first button" % language)
        outside = [area(shot, 0, button[3], width, height - button[3]) for shot in (plain, modded)]
        check(outside[0] == outside[1], "%s: below the button the mod changes nothing" % language)
    check(area(shots["de-mod"], *button) != area(shots["en-mod"], *button), "the two languages' texts differ")


with tempfile.TemporaryDirectory() as work:
    home_inside(work)
    # The generated folder in colour, whose windows take the built-in English labels.
    data = os.path.join(work, "data")
    subprocess.run([sys.executable, GAME_DATA, data, "--files-writer", FILES_WRITER, "--coloured-palettes"],
                   check=True, capture_output=True)
    info_lines_kept(work, data)
    mod_texts_per_language(work, data)
finish()
