#!/usr/bin/env python3
"""The rules pages, the mods page, a mod's dialog and a script mod's storage and settings across a
save and a load in runs of the test twin of velmora on the generated game folder:

  mods_run_test.py VELMORA_TWIN GAME_FOLDER

Every run is headless at 640 x 480 (a few at 1024 x 768 as well); the mods are written into each run's own user folder.
"""
import json
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))

from game_data import grid_step  # noqa: E402
from png_pixels import shot_bytes  # noqa: E402
from twin_runs import check, finish, home_inside, run_twin  # noqa: E402

TWIN, GAME = sys.argv[1:3]


def play(user, *args, window="640x480"):
    return run_twin(TWIN, GAME, user, "warn,app=info,mods=info,game_script=info", *args, window=window)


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


def asking(buttons):
    """A ui script that asks with these buttons (Lua tables) when the map screen opens, and says
    the answer it gets in a message."""
    return """vlm.on('ui.screen_opened', function(ev)
  if ev.name ~= 'map' then return end
  vlm.ui.dialog{title = 'question', text = 'go_on', buttons = {%s},
                on_close = function(button) vlm.ui.message('closed', button) end}
end)
""" % buttons


ASK = asking("{id = 'ok', label = 'ok'}, {id = 'cancel', label = 'cancel'}")
ASK_TEXTS = json.dumps({"mod": {"question": "GO ON?", "go_on": "THE TRAIN WAITS.", "ok": "OK",
                                "cancel": "CANCEL", "closed": "CLOSED WITH %1"}})
PICK_TEXTS = json.dumps({"mod": {"question": "GO ON?", "go_on": "THE TRAIN WAITS.", "first": "A",
                                 "second": "B", "closed": "CLOSED WITH (%1)"}})
# The first of the dialog's two buttons on the 640 x 480 screen.
FIRST_BUTTON = (220, 264)


def dialog_answers(work):
    """The button the player chooses is the answer the mod gets, an empty id as well; a dialog
    closed without a choice gives the default answer, the last button's id."""
    click = {"do": "click", "x": FIRST_BUTTON[0], "y": FIRST_BUTTON[1]}
    space = {"do": "key", "name": "space"}
    escape = {"do": "key", "name": "escape"}
    cases = (("the empty id clicked", "", click, "''", True),
             ("the empty id chosen with the space key", "", space, "''", True),
             ("yes clicked", "yes", click, "'yes'", True),
             ("Escape beside the empty id", "", escape, "'no'", False))
    for number, (what, first, step, answer, chosen) in enumerate(cases):
        user = os.path.join(work, "pick-%d" % number)
        write_mod(user, "pick", {"api": "1.0", "contents": {"texts": "texts", "scripts": {"ui": "ui.lua"}}},
                  {"ui.lua": asking("{id = '%s', label = 'first'}, {id = 'no', label = 'second'}" % first), "texts/de.json": PICK_TEXTS, "texts/en.json": PICK_TEXTS})
        steps = [{"do": "frames", "n": 3}, step, {"do": "frames", "n": 3}]
        result = play(user, "--new-game", "1", "--game-script", script(user, steps))
        check(result.returncode == 0 and "all 3 steps ran" in result.stderr,
              f"{what}: exit {result.returncode}: {result.stderr[-2000:]}")
        if chosen:
            check(f"dialog 1 of mod 'pick': button {answer}\n" in result.stderr, f"{what}: the button is chosen")
        closed = f"dialog 1 of mod 'pick' closed with {answer}{'' if chosen else ' (cancelled)'}\n"
        check(closed in result.stderr, f"{what}: {closed.strip()}: {result.stderr[-1500:]}")
        said = f"message of mod 'pick' (closed): CLOSED WITH ({answer[1:-1]})\n"
        check(said in result.stderr, f"{what}: the mod's on_close message {said.strip()}")


ASK_ON_SPEED = """vlm.on('ui.window_opened', function(ev)
  if ev.name == 'speed' then vlm.ui.dialog{title = 'question', text = 'go_on', buttons = {{id = 'ok', label = 'ok'}}} end
end)
"""


def dialog_before_the_menu(work):
    """A dialog that a mod asks for while a sub-window of the System menu is open shows once the
    sub-window closes, before the menu comes back; the menu returns when the dialog is answered."""
    user = os.path.join(work, "ask-speed")
    write_mod(user, "ask", {"api": "1.0", "contents": {"texts": "texts", "scripts": {"ui": "ui.lua"}}},
              {"ui.lua": ASK_ON_SPEED, "texts/de.json": ASK_TEXTS, "texts/en.json": ASK_TEXTS})
    # The System menu (its event word), its GESCHWINDIGKEIT row, Escape to close the speed window,
    # and Escape once more for the dialog.
    steps = [{"do": "frames", "n": 2}, {"do": "press", "code": 136}, {"do": "frames", "n": 3},
             {"do": "press", "code": 165}, {"do": "frames", "n": 5}, {"do": "key", "name": "escape"},
             {"do": "frames", "n": 5}, {"do": "key", "name": "escape"}, {"do": "frames", "n": 5}]
    result = run_twin(TWIN, GAME, user, "warn,app=info,mods=info,ui=debug,game_script=info", "--new-game", "1",
                      "--game-script", script(user, steps))
    log = result.stderr
    check(result.returncode == 0, f"dialog over the menu: exit {result.returncode}: {log[-2000:]}")
    queued = log.find("dialog 1 of mod 'ask' queued")
    shown = log.find("dialog 1 of mod 'ask' shown")
    closed = log.find("dialog 1 of mod 'ask' closed with ")
    back = log.find("System menu active again")
    check(0 <= queued < shown, f"dialog over the menu: queued, then shown: {log[-2000:]}")
    check(0 <= shown < closed, "dialog over the menu: the second Escape answers the dialog")
    check(0 <= closed < back, f"dialog over the menu: the menu comes back after the dialog: {log[-1500:]}")
    check(log.count("System menu active again") == 1, "dialog over the menu: the menu comes back once")


# Where the generated data's new-game list lies on the title screen: its drive box and first row.
DRIVE_BOX = (273, 256)
FIRST_ROW = (400, 72)


def maps_of_a_mod(work):
    """A mod with two maps, one damaged: the good one is the mods group of the new-game list and a
    new game starts on it; the damaged one is named with its fault."""
    user = os.path.join(work, "maps")
    write_mod(user, "harbours")
    original = os.path.join(GAME, "editions", "de-twin", "files", "MAP01")
    for folder, name in (("Harbour", "HAFEN"), ("Broken", "KAPUTT")):
        target = os.path.join(user, "mods", "harbours", "maps", folder)
        shutil.copytree(original, target)
        with open(os.path.join(target, "map.json"), "w") as out:
            json.dump({"name": {"de": name}}, out)
    os.truncate(os.path.join(user, "mods", "harbours", "maps", "Broken", "MB.DAT"), 100)
    steps = [{"do": "frames", "n": 2}, {"do": "press", "code": 160}, {"do": "frames", "n": 2},
             {"do": "click", "x": DRIVE_BOX[0], "y": DRIVE_BOX[1]}, {"do": "frames", "n": 2},
             {"do": "click", "x": FIRST_ROW[0], "y": FIRST_ROW[1]}, {"do": "frames", "n": 5}]
    result = run_twin(TWIN, GAME, user, "warn,app=debug", "--game-script", script(user, steps))
    check(result.returncode == 0, f"mod maps: exit {result.returncode}: {result.stderr[-2000:]}")
    check("map maps/Broken rejected: MB.DAT has 100 bytes, a map file has 16384\n" in result.stderr,
          "mod maps: the damaged map is named with its fault")
    check("mod map 'HAFEN' from " in result.stderr and "mod map 'KAPUTT'" not in result.stderr,
          "mod maps: only the good map is offered")
    check("new-game list: drive M\n" in result.stderr, "mod maps: the list's drive box goes to the mods group")
    source = re.escape(os.path.join("harbours", "maps", "Harbour"))
    check(re.search(r"new game '[^']*' \(scenario 1\) from %s: " % source, result.stderr),
          "mod maps: the new game starts on the mod's map")


def one_map_folder_in_two_mods(work):
    """Two mods with a map folder of the same name: the map of the mod loaded later is offered under
    its name in UTF-8, and the log names the other one that is left out."""
    user = os.path.join(work, "same-folder")
    original = os.path.join(GAME, "editions", "de-twin", "files", "MAP01")
    for mod_id, name in (("alpha", "INSEL \u00c4"), ("beta", "INSEL \u00d6")):
        write_mod(user, mod_id)
        target = os.path.join(user, "mods", mod_id, "maps", "ISLAND")
        shutil.copytree(original, target)
        with open(os.path.join(target, "map.json"), "w", encoding="utf-8") as out:
            json.dump({"name": {"de": name}}, out)
    result = play(user, "--frames", "2")
    check(result.returncode == 0, f"one map folder: exit {result.returncode}: {result.stderr[-2000:]}")
    offered = re.findall(r"mod map '([^']*)' from '(\w+)'", result.stderr)
    left_out = re.findall(r"map maps/ISLAND of '(\w+)' .* is not offered: '(\w+)' .*, loaded later, has a map of "
                          r"that folder\n", result.stderr)
    check(len(offered) == 1 and len(left_out) == 1 and offered[0][1] == left_out[0][1] != left_out[0][0],
          "one map folder: one map offered, the other named: %r %r" % (offered, left_out))
    check(offered and offered[0][0] == {"alpha": "INSEL \u00c4", "beta": "INSEL \u00d6"}.get(offered[0][1]),
          "one map folder: the name in UTF-8: %r" % offered)


# Fires news 8 once, on the first hour, and again each time it fired.
NEWS_AGAIN = """vlm.on('time.hour', function()
  if not vlm.storage.started then vlm.storage.started = true; vlm.news.fire(8) end
end)
vlm.on('news.fired', function(ev) vlm.news.fire(ev.news) end)
"""


def news_fired_again(work):
    """A handler that fires the news whose firing it handles: the flush stops at its cap of events,
    the error line names the hook of the first event dropped, and the game runs on to its last frame."""
    user = os.path.join(work, "news-again")
    write_mod(user, "again", {"api": "1.0", "contents": {"scripts": {"sim": "sim.lua"}}}, {"sim.lua": NEWS_AGAIN})
    steps = [{"do": "frames", "n": 600}]
    result = play(user, "--new-game", "1", "--speed", "80", "--game-script", script(user, steps))
    log = result.stderr
    check(result.returncode == 0 and "all 1 steps ran" in log, f"news again: exit {result.returncode}: {log[-2000:]}")
    named = log.count("flush: mod event 'news.fired' and later emits dropped: 4096 events in one flush (1-4-1 ")
    check(named == 1 and "flush: mod event ''" not in log, f"news again: one flush names the hook: {log[-2000:]}")


def crash_with_a_script_mod(work):
    """A crash in a game whose mod runs a sim and a ui script: the report lists the mod in both
    runtimes with its state."""
    user = os.path.join(work, "crash")
    write_mod(user, "steam", {"api": "1.0", "contents": {"scripts": {"sim": "sim.lua", "ui": "ui.lua"}}},
              {"sim.lua": "vlm.on('game.init', function() end)\n",
               "ui.lua": "vlm.on('ui.screen_opened', function(ev)\n"
                         "  if ev.name == 'map' then vlm.log.info('map screen open') end\nend)\n"})
    crashes = os.path.join(work, "crashes")
    steps = script(user, [{"do": "frames", "n": 1000000}])
    env = dict(os.environ)
    env.pop("VELMORA_LOG", None)
    running = subprocess.Popen([TWIN, "--headless", "--window", "640x480", "--data", GAME, "--user-dir", user,
                                "--log-level", "warn,mods.steam=info", "--new-game", "1", "--game-script", steps,
                                "--crash-dir", crashes], stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                               text=True, env=env)
    seen = False
    for line in running.stderr:
        if "map screen open" in line:
            seen = True
            break
    check(seen, "crash: the mod's ui script ran on the map screen")
    time.sleep(0.5)
    os.kill(running.pid, signal.SIGSEGV)
    running.communicate(timeout=60)
    reports = [open(os.path.join(crashes, name), errors="replace").read() for name in sorted(os.listdir(crashes))
               if name.startswith("crash-") and name.endswith(".txt")] if os.path.isdir(crashes) else []
    report = "".join(reports)
    check(running.returncode != 0 and len(reports) == 1, "crash: one report (%d, %d)" % (running.returncode,
                                                                                       len(reports)))
    for pattern in (r"mods\.active\[1\]: steam 1\.0\.0 \S+ \(running, 0 script error\(s\)\)\n",
                    r"mods\.ui\[1\]: steam 1\.0\.0 \(running, 0 script error\(s\)\)\n"):
        check(re.search(pattern, report), "crash report line %s: %r" % (pattern, report[-1500:]))


KEYS_TEXTS = json.dumps({"mod": {"hello": "HELLO THERE", "7": "SEVEN", "9": "NINE"}})


def text_keys(work):
    """A ui mod's text key for vlm.ui.message or vlm.ui.extras_entry: a string or a number is
    taken (a number as its text); nil, a boolean or a table is refused, naming the function, as
    the mod's script error, and no message box or Extras entry comes of it."""
    # Open the mods page over the running game (its event code) and run the first Extras entry of
    # the mod.
    extras = [{"do": "frames", "n": 3}, {"do": "press", "code": 170}, {"do": "frames", "n": 2},
              {"do": "key", "name": "x"}, {"do": "frames", "n": 2}, {"do": "key", "name": "e"},
              {"do": "frames", "n": 3}]
    for window in ("640x480", "1024x768"):
        user = os.path.join(work, "keys-" + window)
        write_mod(user, "keys", {"api": "1.0", "contents": {"texts": "texts", "scripts": {"ui": "ui.lua"}}},
                  {"ui.lua": "vlm.ui.extras_entry(9, function() vlm.ui.message('hello') vlm.ui.message(7) end)\n",
                   "texts/de.json": KEYS_TEXTS, "texts/en.json": KEYS_TEXTS})
        result = run_twin(TWIN, GAME, user, "warn,app=info,mods=info,game_script=info", "--new-game", "1",
                          "--game-script", script(user, extras), window=window)
        check(result.returncode == 0, f"keys {window}: exit {result.returncode}: {result.stderr[-2000:]}")
        for line in ("message of mod 'keys' (hello): HELLO THERE", "message of mod 'keys' (7): SEVEN"):
            check(line in result.stderr, f"keys {window}: {line}")
        check(re.search(r"Extras entry \d+ runs", result.stderr), f"keys {window}: the number key's Extras entry")
    calls = {"message": "vlm.ui.extras_entry('hello', function() vlm.ui.message(%s) end)\n",
             "extras_entry": "vlm.ui.extras_entry(%s, function() vlm.ui.message('hello') end)\n"}
    for function, body in calls.items():
        for key, type_name in (("nil", "nil"), ("false", "boolean"), ("{}", "table")):
            name = f"{function}({key})"
            user = os.path.join(work, f"bad-{function}-{type_name}")
            write_mod(user, "bad", {"api": "1.0", "contents": {"texts": "texts", "scripts": {"ui": "ui.lua"}}},
                      {"ui.lua": body % key, "texts/de.json": KEYS_TEXTS, "texts/en.json": KEYS_TEXTS})
            result = run_twin(TWIN, GAME, user, "warn,app=info,mods=info,game_script=info", "--new-game", "1",
                              "--game-script", script(user, extras))
            check(result.returncode == 0, f"{name}: exit {result.returncode}: {result.stderr[-2000:]}")
            error = f"ui.lua:1: vlm.ui.{function}: the key must be a string, got {type_name}"
            check(error in result.stderr, f"{name}: the script error names the argument: {result.stderr[-2000:]}")
            check("message of mod 'bad'" not in result.stderr, f"{name}: no message of the mod")
            if function == "extras_entry":
                check(not re.search(r"Extras entry \d+ runs", result.stderr), f"{name}: no Extras entry")


def vehicle_rows(work):
    """vlm.vehicles() gives each vehicle where the game has it: its head cell, and in `station`
    the stop or station where it stopped last, as the game's own vehicle query tells."""
    user = os.path.join(work, "vehicles")
    write_mod(user, "rows", {"api": "1.0", "contents": {"scripts": {"ui": "ui.lua"}}},
              {"ui.lua": "vlm.on('ui.window_opened', function(ev)\n"
                         "  if ev.name ~= 'tool_rail' then return end\n"
                         "  for _, v in ipairs(vlm.vehicles()) do\n"
                         "    vlm.log.info('row', v.slot, v.x, v.y, v.station) end\n"
                         "end)\n"})
    steps = [{"do": "wait_days", "n": 2}, {"do": "open_window", "name": "tool_rail"},
             {"do": "query", "of": "vehicle", "slot": 0}, {"do": "query", "of": "vehicle", "slot": 30}]
    result = run_twin(TWIN, GAME, user, "warn,mods.rows=info,game_script=info", "--new-game", "1", "--game-script",
                      script(user, steps))
    check(result.returncode == 0, f"vehicles: exit {result.returncode}: {result.stderr[-2000:]}")
    for slot in (0, 30):
        row = re.search(r"\[mods\.rows\].*: row %d (\d+) (\d+) (\d+)" % slot, result.stderr)
        game = re.search(r"vehicle %d: .*head \((\d+), (\d+), level \d+\).* station (\d+)" % slot, result.stderr)
        check(row and game, f"vehicles: slot {slot} logged by the mod and the query: {result.stderr[-2000:]}")
        if row and game:
            check(row.groups() == game.groups(),
                  f"vehicles: slot {slot}: the mod reads x, y, station {row.groups()}, the game {game.groups()}")


TELL_TEXTS = json.dumps({"mod": {"hello": "HELLO FROM THE MOD"}})
TELL = """vlm.on('ui.message_shown', function(ev) vlm.log.info('box shown: ' .. ev.name .. ' ' .. ev.id) end)
vlm.on('ui.screen_opened', function(ev)
  if ev.name == 'map' then vlm.ui.message('hello') end
end)
"""


def boxes_told(work):
    """A ui mod hears of each message box as it is shown: the box of its own message comes with its
    mod id and number 0, once, also while the player closes it."""
    user = os.path.join(work, "tell")
    write_mod(user, "tell", {"api": "1.0", "contents": {"texts": "texts", "scripts": {"ui": "ui.lua"}}},
              {"ui.lua": TELL, "texts/de.json": TELL_TEXTS, "texts/en.json": TELL_TEXTS})
    close = {"do": "click", "x": 320, "y": 240, "button": "right"}
    steps = [{"do": "frames", "n": 5}] + [close, {"do": "frames", "n": 5}] * 3
    result = run_twin(TWIN, GAME, user, "warn,app=info,mods=info,mods.tell=info,game_script=info", "--new-game", "1",
                      "--game-script", script(user, steps))
    log = result.stderr
    check(result.returncode == 0 and f"all {len(steps)} steps ran" in log,
          f"boxes told: exit {result.returncode}: {log[-2000:]}")
    told = re.findall(r"box shown: (\S*) (-?\d+)\n", log)
    check(("tell", "0") in told, f"boxes told: the mod's own box is told with its id: {told}: {log[-3000:]}")
    check(len(told) == len(set(told)), f"boxes told: each box once: {told}")


def extras_of_a_failed_mod(work):
    """A mod whose ui script fails after adding an Extras entry offers no entry on the mods page:
    choosing on its row runs nothing and warns of nothing; the sound mod beside it keeps its entry."""
    texts = json.dumps({"mod": {"entry": "ENTRY", "ran": "RAN"}})
    # The first row of the mods page is selected: the mod whose id sorts first.
    cases = (("the failed mod's row", "sound", "broken", False),
             ("the sound mod's row", "able", "able", True))
    for number, (what, sound_id, mod_id, runs) in enumerate(cases):
        user = os.path.join(work, "failed-extras-%d" % number)
        for name, tail in (("broken", "error('boom')\n"), (sound_id, "")):
            write_mod(user, name, {"api": "1.0", "contents": {"texts": "texts", "scripts": {"ui": "ui.lua"}}},
                      {"ui.lua": "vlm.ui.extras_entry('entry', function() vlm.ui.message('ran') end)\n" + tail,
                       "texts/de.json": texts, "texts/en.json": texts})
        # Escape first closes the box that names the broken mod's failure.
        steps = [{"do": "frames", "n": 3}, {"do": "key", "name": "escape"}, {"do": "frames", "n": 2},
                 {"do": "press", "code": 170}, {"do": "frames", "n": 2}, {"do": "key", "name": "x"}, {"do": "frames", "n": 2}, {"do": "key", "name": "e"},
                 {"do": "frames", "n": 3}]
        result = play(user, "--new-game", "1", "--game-script", script(user, steps))
        log = result.stderr
        check(result.returncode == 0 and f"all {len(steps)} steps ran" in log,
              f"{what}: exit {result.returncode}: {log[-2000:]}")
        check("ui.lua:2: boom" in log, f"{what}: the broken mod's script failed")
        chosen = re.findall(r"manager: Extras entry (\d+) of '([^']*)' chosen\n", log)
        ran = re.findall(r"Extras entry (\d+) runs\n", log)
        check("activate_extras: no entry" not in log, f"{what}: no warning of a dead entry: {log[-2000:]}")
        if runs:
            check([c[1] for c in chosen] == [mod_id] and [c[0] for c in chosen] == ran,
                  f"{what}: its entry is chosen and runs: {chosen} {ran}")
            check(f"message of mod '{mod_id}' (ran): RAN" in log, f"{what}: the entry's function ran")
        else:
            check(not chosen and not ran, f"{what}: no entry offered: {chosen} {ran}")


# The mods page on the title screen (its corner at 20, 59 on every canvas): the list's up and down
# arrows, a point over the list for the wheel, and its first row.
LIST_UP = (277, 102)
LIST_DOWN = (277, 300)
OVER_THE_LIST = (120, 209)
FIRST_LIST_ROW = (80, 99)


def scrolled_list(work):
    """With more mods than the list shows, its arrows and the wheel over it move the list by three
    rows at a time, stopping at the first row and at the last twelve; the selection moves along
    into the shown rows. Row i of the list is mod i of alpha, beta, c01 .. c15."""
    key = lambda name: {"do": "key", "name": name}
    click = lambda at: {"do": "click", "x": at[0], "y": at[1]}
    wheel = lambda dy: {"do": "wheel", "x": OVER_THE_LIST[0], "y": OVER_THE_LIST[1], "dy": dy}
    to_last = [key("n")] * 16
    cases = (("down arrow twice, first row clicked", [click(LIST_DOWN)] * 2 + [click(FIRST_LIST_ROW)], "c04"),
             ("wheel down twice over the list, first row clicked", [wheel(-1)] * 2 + [click(FIRST_LIST_ROW)], "c04"),
             ("last row selected, up arrow once", to_last + [click(LIST_UP)], "c12"),
             ("last row selected, wheel up three times, down arrow once",
              to_last + [wheel(1)] * 3 + [click(LIST_DOWN)], "c10"),
             ("down arrow three times", [click(LIST_DOWN)] * 3, "c04"))
    for window in ("640x480", "1024x768"):
        for number, (what, moves, toggled) in enumerate(cases):
            name = f"{what} ({window})"
            user = os.path.join(work, f"list-{window}-{number}")
            for mod_id in ["alpha", "beta"] + ["c%02d" % i for i in range(1, 16)]:
                write_mod(user, mod_id)
            steps = [{"do": "frames", "n": 3}, {"do": "press", "code": 170}, {"do": "frames", "n": 2}] + moves + \
                    [key("e"), {"do": "frames", "n": 2}]
            result = play(user, "--game-script", script(user, steps), window=window)
            check(result.returncode == 0 and f"all {len(steps)} steps ran" in result.stderr,
                  f"{name}: exit {result.returncode}: {result.stderr[-2000:]}")
            check("mod manager opened: 17 entries\n" in result.stderr, f"{name}: the page lists 17 mods")
            changed = re.findall(r"manager: '([^']*)' (?:dis|en)abled", result.stderr)
            check(changed == [toggled], f"{name}: E turns {toggled} off, not {changed}")



def description_after_scrolling(work):
    """When the list's arrows move the selection, the new mod's description shows from its first
    line: a description scrolled with "+" before the arrows shows as one never scrolled."""
    long_text = "\n".join("LINE %d OF THE DESCRIPTION" % i for i in range(1, 21))
    down = {"do": "click", "x": LIST_DOWN[0], "y": LIST_DOWN[1]}
    for window in ("640x480", "1024x768"):
        pictures = {}
        # Each run: the keys before the first picture, and the arrows before the second.
        for label, keys in (("plain", []), ("scrolled", [{"do": "key", "name": "plus"}])):
            user = os.path.join(work, f"text-{window}-{label}")
            for mod_id in ["alpha", "beta"] + ["c%02d" % i for i in range(1, 16)]:
                write_mod(user, mod_id, {"description": {"en": long_text, "de": long_text}})
            shots = [os.path.join(user, name + ".png") for name in ("before", "after")]
            steps = [{"do": "frames", "n": 3}, {"do": "press", "code": 170}, {"do": "frames", "n": 2}] + keys + \
                    [{"do": "frames", "n": 1}, {"do": "shot", "file": shots[0]}, down, down,
                     {"do": "frames", "n": 1}, {"do": "shot", "file": shots[1]}]
            result = play(user, "--game-script", script(user, steps), window=window)
            check(result.returncode == 0 and f"all {len(steps)} steps ran" in result.stderr,
                  f"description {window} {label}: exit {result.returncode}: {result.stderr[-2000:]}")
            pictures[label] = [shot_bytes(shot) if os.path.exists(shot) else b"" for shot in shots]
        check(pictures["plain"][0] != pictures["scrolled"][0],
              f"description {window}: + scrolls the first mod's description")
        check(pictures["plain"][1] == pictures["scrolled"][1],
              f"description {window}: after the arrows the description starts at its first line")

COUNT_ON_INIT = "vlm.on('game.init', function() vlm.storage.count = 3 end)\n"
MIGRATE = ("vlm.on('game.migrate', function(ctx, from, storage)\n"
           "  storage.count = 100; storage.from = from; return storage\nend)\n")
STORE_ON_SAVE = "vlm.on('game.save', function() vlm.storage.saved = true end)\n"


def sidecar(user, slot):
    with open(os.path.join(user, "saves", "SAV%02d" % slot, "VELMORA.JSON"), encoding="utf-8") as source:
        return json.load(source)


def saved_and_loaded(user, what, planted, version, sim):
    """Saves a new game with the mod 'keep' counting on game.init into slot 1, sets the `planted`
    members of the mod's record there, installs the mod at `version` with the sim script `sim`, and
    in a second run loads slot 1 and saves slot 2; gives the second run's log."""
    sim_mod = {"api": "1.0", "contents": {"scripts": {"sim": "sim.lua"}}}
    write_mod(user, "keep", sim_mod, {"sim.lua": COUNT_ON_INIT})
    result = play(user, "--new-game", "1", "--game-script",
                  script(user, [{"do": "frames", "n": 2}, {"do": "save", "slot": 1}, {"do": "frames", "n": 1}]))
    check(result.returncode == 0, f"{what}: first run: exit {result.returncode}: {result.stderr[-2000:]}")
    if planted:
        document = sidecar(user, 1)
        document["mods"][0].update(planted)
        with open(os.path.join(user, "saves", "SAV01", "VELMORA.JSON"), "w", encoding="utf-8") as out:
            json.dump(document, out)
    write_mod(user, "keep", dict(sim_mod, version=version), {"sim.lua": sim})
    return loaded(user, what, [{"do": "frames", "n": 2}, {"do": "load", "slot": 1}, {"do": "frames", "n": 2},
                               {"do": "save", "slot": 2}, {"do": "frames", "n": 1}])


def loaded(user, what, steps):
    """The log of a run of `steps` that ran them all."""
    # The mod's own lines go to its category below "mods".
    result = run_twin(TWIN, GAME, user, "warn,app=info,mods=info,mods.keep=info,game_script=info", "--new-game",
                      "1", "--game-script", script(user, steps))
    log = result.stderr
    check(result.returncode == 0 and f"all {len(steps)} steps ran" in log,
          f"{what}: exit {result.returncode}: {log[-2000:]}")
    return log


def storage_across_loads(work):
    """A game saved with the mod at one version, loaded with the mod as it is installed now and saved
    again: the mod's own handler converts its storage from the saved version, and storage text that
    cannot be read stays in the next save as it was, until the mod stores anew."""
    # what, version and script installed for the load, storage text put into the first save (None:
    # as saved), the new save's storage, whether the migration is logged
    cases = (("upgraded with a migration handler", "2.0.0", MIGRATE, None,
              {"s:count": 100, "s:from": "1.0.0"}, True),
             ("the same version with a migration handler", "1.0.0", MIGRATE, None, {"s:count": 3}, False),
             ("upgraded without a migration handler", "2.0.0", "", None, {"s:count": 3}, False),
             ("unreadable storage", "1.0.0", "", '{"k":7}', '{"k":7}', False),
             ("unreadable storage, stored anew", "1.0.0", STORE_ON_SAVE, '{"k":7}', {"s:saved": True}, False))
    for number, (what, version, sim, planted, expected, migrated) in enumerate(cases):
        user = os.path.join(work, "storage-%d" % number)
        log = saved_and_loaded(user, what, {"storage": planted} if planted is not None else {}, version, sim)
        line = f"mod 'keep': storage migrated from version 1.0.0 to {version}\n"
        check((line in log) == migrated, f"{what}: migration logged {migrated}: {log[-2000:]}")
        record = sidecar(user, 2)["mods"][0]
        check(record["version"] == version, f"{what}: the new save names version {version}: {record}")
        stored = record["storage"] if isinstance(expected, str) else json.loads(record["storage"])
        check(stored == expected, f"{what}: the new save's storage {expected!r}: {record['storage']!r}")
        if planted is not None:
            warned = log.count("mod 'keep': loading its storage (version 1.0.0 -> 1.0.0) failed: ")
            check(warned == 1 and "stored data kept as is" in log, f"{what}: warned once, not {warned}: {log[-2000:]}")


STORE_FUNCTION_ON_SAVE = "vlm.on('game.save', function() vlm.storage.f = function() end end)\n"
MIGRATE_TO_FUNCTION = ("vlm.on('game.migrate', function(ctx, from, storage)\n"
                       "  storage.f = function() end; return storage\nend)\n")
SAY_ON_LOAD = "vlm.on('game.load', function() print('game.load ran') end)\n"


def storage_faults(work):
    """A fault in a mod's saved storage costs the mod one error and never its data, and a mod that
    its own save's storage write suspends is saved suspended and stays so when the save is loaded."""
    # what, what is planted into the first save's record, version and script installed for the
    # load, the new save's storage, error count and whether it records a suspension, a log line
    cases = (("unreadable storage after one error", {"storage": '{"k":7}', "errors": 1}, "1.0.0", "",
              '{"k":7}', 2, False, "mod 'keep': loading its storage (version 1.0.0 -> 1.0.0) failed: "),
             ("a migration to a table that cannot be stored", {}, "2.0.0", MIGRATE_TO_FUNCTION, {"s:count": 3}, 1,
              False, "game.migrate must return a table that can be stored: storage.f: a function cannot be stored"),
             ("a storage write that is the third error", {"errors": 2}, "1.0.0",
              COUNT_ON_INIT + STORE_FUNCTION_ON_SAVE + SAY_ON_LOAD, {"s:count": 3}, 3, True,
              "mod 'keep': vlm.storage cannot be saved; the save keeps its last good storage"))
    for number, (what, planted, version, sim, expected, errors, suspended, said) in enumerate(cases):
        user = os.path.join(work, "fault-%d" % number)
        log = saved_and_loaded(user, what, planted, version, sim)
        check(said in log and "storage migrated" not in log, f"{what}: {said!r} logged: {log[-2000:]}")
        record = sidecar(user, 2)["mods"][0]
        stored = record["storage"] if isinstance(expected, str) else json.loads(record["storage"])
        check(stored == expected, f"{what}: the new save's storage {expected!r}: {record}")
        check(record["errors"] == errors, f"{what}: the new save counts {errors} error(s): {record}")
        pause = record.get("suspended")
        check(bool(pause) == suspended, f"{what}: suspended {suspended} in the new save: {record}")
        if not suspended:
            continue
        check(pause["reason"].startswith("3 script errors; last in '<storage>': ")
              and pause["reason"].endswith("a function cannot be stored")
              and re.fullmatch(r"\d{3}-\d{2}-\d{2} \d{2}:00", pause["date"]),
              f"{what}: the suspension's reason and game date: {pause}")
        log = loaded(user, what, [{"do": "frames", "n": 2}, {"do": "load", "slot": 2}, {"do": "frames", "n": 2}])
        check("stays suspended (recorded in the save)" in log and "game.load ran" not in log,
              f"{what}: loaded again, the mod stays suspended: {log[-2000:]}")


PRICE_FILTER = "vlm.filter('construction.price', function(value, ctx) return %d end)\n"


def tell_level(hook, what):
    return (f"vlm.on('{hook}', function() vlm.log.info('{what} level ' .. vlm.mod.settings.level) end)\n")


def settings_across_a_load(work):
    """A game saved with the player's setting 3 for two mods, loaded after the player chose 5: the
    mod that is part of the game keeps 3 in its sim and its ui script alike, a ui-only mod follows
    the player's new choice."""
    user = os.path.join(work, "settings-load")
    level = [{"id": "level", "name": "LEVEL", "type": "int", "default": 1, "min": 1, "max": 9}]
    write_mod(user, "both", {"api": "1.0", "settings": level,
                             "contents": {"scripts": {"sim": "sim.lua", "ui": "ui.lua"}}},
              {"sim.lua": tell_level("game.init", "sim") + tell_level("game.load", "sim"),
               "ui.lua": tell_level("ui.screen_opened", "ui")})
    write_mod(user, "face", {"api": "1.0", "settings": level, "contents": {"scripts": {"ui": "ui.lua"}}},
              {"ui.lua": tell_level("ui.screen_opened", "ui")})
    levels = "warn,app=info,mods.both=info,mods.face=info,game_script=info"

    def chosen(value):
        # The message boxes off, as the generated DIP.DAT has them: the intro would hold the map screen.
        with open(os.path.join(user, "velmora.json"), "w") as out:
            json.dump({"messages": False, "mods": {"defaults": {"both": {"level": value},
                                                                 "face": {"level": value}}}}, out)

    def said(log, mod, what):
        return re.findall(r"%s level (\d+)\n" % what, "\n".join(line for line in log.splitlines()
                                                                   if f"mods.{mod}" in line) + "\n")

    os.makedirs(user, exist_ok=True)
    chosen(3)
    steps = [{"do": "frames", "n": 3}, {"do": "save", "slot": 1}, {"do": "frames", "n": 1}]
    result = run_twin(TWIN, GAME, user, levels, "--new-game", "1", "--game-script", script(user, steps))
    check(result.returncode == 0 and "all 3 steps ran" in result.stderr,
          f"settings: first run: exit {result.returncode}: {result.stderr[-2000:]}")
    check(sidecar(user, 1)["mods"][0]["settings"] == {"level": 3}, f"settings: saved with 3: {sidecar(user, 1)}")
    chosen(5)
    steps = [{"do": "frames", "n": 3}, {"do": "load", "slot": 1}, {"do": "frames", "n": 3}]
    result = run_twin(TWIN, GAME, user, levels, "--new-game", "1", "--game-script", script(user, steps))
    log = result.stderr
    check(result.returncode == 0 and "all 3 steps ran" in log, f"settings: exit {result.returncode}: {log[-2000:]}")
    # mod, script, what it says in the new game and then in the loaded one
    for mod, what, seen in (("both", "sim", ["5", "3"]), ("both", "ui", ["5", "3"]), ("face", "ui", ["5", "5"])):
        told = said(log, mod, what)
        check(told == seen, f"settings: the {what} script of '{mod}' sees {seen}: {told}: {log[-2000:]}")


def drag_under_a_price_filter(work):
    """A rail drag of three cells whose land part is 6 costs what a mod's construction.price filter
    answers, also when the answer is below the land part."""
    # The filter's answer and the cash change of the drag.
    cases = ((0, 0), (3, -3), (6, -6), (5000, -5000))
    for answer, change in cases:
        user = os.path.join(work, "price-%d" % answer)
        write_mod(user, "price", {"api": "1.0", "contents": {"scripts": {"sim": "sim.lua"}}},
                  {"sim.lua": PRICE_FILTER % answer})
        steps = [{"do": "frames", "n": 2}, {"do": "open_window", "name": "tool_rail"}, {"do": "mark"},
                 {"do": "drag_cells", "cell_x": 6, "cell_y": 38, "to_cell_x": 5, "to_cell_y": 36, "level": 3},
                 {"do": "frames", "n": 2}, {"do": "expect", "cash_delta": change}]
        result = run_twin(TWIN, GAME, user, "warn,app=info,mods=info,game_script=info", "--new-game", "1",
                          "--game-script", script(user, steps))
        log = result.stderr
        check(result.returncode == 0 and "all 6 steps ran" in log,
              f"price filter {answer}: exit {result.returncode}: {log[-2000:]}")
        check(f"-> ok (amount {-change}, code 3)" in log, f"price filter {answer}: the drag books {-change}: {log[-1500:]}")


TRIPLE_PRICE = "vlm.filter('construction.price', function(value, ctx) return value * 3 end)\n"
# Three rail cells from (14, 8) down to (13, 10) on level 3 of the generated map.
RAIL_DRAG = {"do": "drag_cells", "cell_x": 14, "cell_y": 8, "to_cell_x": 13, "to_cell_y": 10, "level": 3, "steps": 2}


def preview_under_a_price_filter(work):
    """While the rail tool drags, its dry runs price the line as the click books it, with a mod's
    construction.price filter as without one."""
    cases = (("no filter", None, 506), ("a filter tripling the price", TRIPLE_PRICE, 1518))
    for number, (what, filter_script, booked) in enumerate(cases):
        user = os.path.join(work, "preview-%d" % number)
        os.makedirs(user, exist_ok=True)
        if filter_script:
            write_mod(user, "dear", {"api": "1.0", "contents": {"scripts": {"sim": "sim.lua"}}},
                      {"sim.lua": filter_script})
        steps = [{"do": "frames", "n": 3}, {"do": "open_window", "name": "tool_rail"}, {"do": "frames", "n": 2},
                 {"do": "mark"}, RAIL_DRAG, {"do": "frames", "n": 2}, {"do": "expect", "cash_delta": -booked}]
        result = run_twin(TWIN, GAME, user, "warn,app=info,mods=info,transport=debug,game_script=info", "--new-game",
                          "1", "--game-script", script(user, steps))
        log = result.stderr
        check(result.returncode == 0 and "all 7 steps ran" in log, f"preview, {what}: exit {result.returncode}: {log[-2000:]}")
        check(f"-> ok (amount {booked}, code 3)" in log, f"preview, {what}: the click books {booked}: {log[-1500:]}")
        priced = re.findall(r"drag tool 0 build from \(14, 8\) L3 dir 3 steps 2: built 3 of 3 cells, price \d+ \+ \d+, "
                            r"booked (\d+)\n", log)
        # The dry runs while dragging, then the click itself.
        check(len(priced) >= 2 and all(int(amount) == booked for amount in priced),
              f"preview, {what}: every dry run prices {booked}: {priced}")


BUILT_SPY = "vlm.on('construction.built', function(ev) vlm.log.info('built', ev.command, ev.x, ev.y) end)\n"


def built_rows(work):
    """A mod's construction.built handler gets the cell the player built on, whatever level the
    view shows (a new game's default, 15): a rail drag, a station and a factory on level 3."""
    station = grid_step(grid_step(json.load(open(os.path.join(GAME, "layout.json")))["rail_straight"][1], 5), 7)
    cases = (("rail drag", "tool_rail", RAIL_DRAG, 10, (14, 8)),
             ("station", "tool_station", {"do": "click_cell", "cell_x": station[0], "cell_y": station[1], "level": 3},
              11, tuple(station)),
             ("factory", "tool_factory", {"do": "click_cell", "cell_x": 10, "cell_y": 8, "level": 3}, 23, (10, 8)))
    for number, (what, tool, step, command, (x, y)) in enumerate(cases):
        user = os.path.join(work, "built-%d" % number)
        write_mod(user, "spy", {"api": "1.0", "contents": {"scripts": {"sim": "sim.lua"}}}, {"sim.lua": BUILT_SPY})
        steps = [{"do": "speed", "value": 80}, {"do": "frames", "n": 3}, {"do": "open_window", "name": tool},
                 {"do": "frames", "n": 2}, step, {"do": "key", "name": "escape"}, {"do": "frames", "n": 20}]
        result = run_twin(TWIN, GAME, user, "warn,app=info,mods=info,mods.spy=info,game_script=info", "--new-game",
                          "1", "--game-script", script(user, steps))
        log = result.stderr
        check(result.returncode == 0 and "all 7 steps ran" in log, f"built {what}: exit {result.returncode}: {log[-2000:]}")
        check(re.search(r"x=%d ys=\d+ view_level=15 .*-> ok \(" % x, log), f"built {what}: built from view level 15")
        told = re.findall(r"\] t\d+ [^\n]*: built (\d+) (\d+) (\d+)\n", log)
        check(told == [(str(command), str(x), str(y))], f"built {what}: the mod is told ({x}, {y}): {told}")


def main():
    work = tempfile.mkdtemp(prefix="vlm-mods-run-")
    home_inside(work)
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

        scrolled_list(work)
        description_after_scrolling(work)
        dialog_answers(work)
        storage_across_loads(work)
        storage_faults(work)
        settings_across_a_load(work)
        dialog_before_the_menu(work)
        text_keys(work)
        vehicle_rows(work)
        boxes_told(work)
        extras_of_a_failed_mod(work)
        maps_of_a_mod(work)
        one_map_folder_in_two_mods(work)
        crash_with_a_script_mod(work)
        news_fired_again(work)
        drag_under_a_price_filter(work)
        preview_under_a_price_filter(work)
        built_rows(work)
    finally:
        shutil.rmtree(work, ignore_errors=True)


main()
finish()
