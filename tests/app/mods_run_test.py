#!/usr/bin/env python3
"""The rules pages, the mods page and a mod's dialog in runs of the test twin of velmora on the
generated game folder:

  mods_run_test.py VELMORA_TWIN GAME_FOLDER

Every run is headless at 640 x 480; the mods are written into each run's own user folder.
"""
import json
import os
import shutil
import sys
import tempfile

from twin_runs import check, finish, run_twin

TWIN, GAME = sys.argv[1:3]


def play(user, *args):
    return run_twin(TWIN, GAME, user, "warn,app=info,mods=info,game_script=info", *args)


def write_mod(user, mod_id, manifest=None, files=None):
    """The folder package `mod_id` in the user's mods folder: a format-1 manifest with the members
    of `manifest` and the files (path inside the package, text)."""
    folder = os.path.join(user, "mods", mod_id)
    os.makedirs(folder, exist_ok=True)
    document = {"manifest": 1, "id": mod_id, "name": mod_id.upper(), "version": "1.0.0", "authors": ["A"],
                "license": "MIT", "game": "*"}
    document.update(manifest or {})
    with open(os.path.join(folder, "mod.json"), "w", encoding="utf-8") as out:
        json.dump(document, out)
    for name, text in (files or {}).items():
        path = os.path.join(folder, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w", encoding="utf-8") as out:
            out.write(text)


def script(folder, steps):
    path = os.path.join(folder, "steps.jsonl")
    with open(path, "w") as out:
        for step in steps:
            out.write(json.dumps(step) + "\n")
    return path


ASK = """vlm.on('ui.screen_opened', function(ev)
  if ev.name ~= 'map' then return end
  vlm.ui.dialog{title = 'question', text = 'go_on',
                buttons = {{id = 'ok', label = 'ok'}, {id = 'cancel', label = 'cancel'}},
                on_close = function(button) vlm.ui.message('closed', button) end}
end)
"""
ASK_TEXTS = json.dumps({"mod": {"question": "GO ON?", "go_on": "THE TRAIN WAITS.", "ok": "OK",
                                "cancel": "CANCEL", "closed": "CLOSED WITH %1"}})


def main():
    work = tempfile.mkdtemp(prefix="vlm-mods-run-")
    try:
        # The bug fixes page over a running game, and over the title for the next game.
        plain = os.path.join(work, "plain")
        result = play(plain, "--new-game", "1", "--press", "bugfixes-info", "--frames", "5")
        check(result.returncode == 0, f"bugfixes-info: exit {result.returncode}: {result.stderr[-2000:]}")
        check("bug fixes page, running game (locked rules dimmed)" in result.stderr,
              "bugfixes-info: the running game's page")
        result = play(plain, "--press", "bugfixes", "--frames", "5")
        check(result.returncode == 0, f"bugfixes: exit {result.returncode}")
        check("bug fixes page, new game" in result.stderr, "bugfixes: the next game's page")

        # The mods page lists both installed mods.
        two = os.path.join(work, "two")
        write_mod(two, "alpha")
        write_mod(two, "beta")
        result = play(two, "--press", "mods", "--frames", "5")
        check(result.returncode == 0, f"mods: exit {result.returncode}")
        check("mod manager opened: 2 entries\n" in result.stderr, "mods: two entries on the title screen")

        # A ui mod asks when the map screen opens; Escape answers "cancel" and the mod says so.
        ask = os.path.join(work, "ask")
        write_mod(ask, "ask", {"api": "1.0", "contents": {"texts": "texts", "scripts": {"ui": "ui.lua"}}},
                  {"ui.lua": ASK, "texts/de.json": ASK_TEXTS, "texts/en.json": ASK_TEXTS})
        steps = [{"do": "frames", "n": 3}, {"do": "key", "name": "escape"}, {"do": "frames", "n": 3}]
        result = play(ask, "--new-game", "1", "--game-script", script(work, steps))
        check(result.returncode == 0, f"dialog: exit {result.returncode}: {result.stderr[-2000:]}")
        check("dialog 1 of mod 'ask' queued: 'GO ON?', 0 field(s), 2 button(s)" in result.stderr,
              "dialog: queued with the mod's own title")
        check("dialog 1 of mod 'ask' closed with 'cancel' (cancelled)" in result.stderr,
              "dialog: Escape answers cancel")
        check("message of mod 'ask' (closed): CLOSED WITH cancel" in result.stderr,
              "dialog: the mod's on_close message")
        check("all 3 steps ran" in result.stderr, "dialog: the script ran to its end")
    finally:
        shutil.rmtree(work, ignore_errors=True)


main()
finish()
