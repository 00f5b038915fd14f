#!/usr/bin/env python3
"""Every file the programs read from the user folder or from a folder the player names, given as a
symbolic link to a good file (or folder), is read as what it leads to, or refused where the game
refuses a link; one row per reader, each run by the test twin of velmora or by velmora-cli:

  links_run_test.py VELMORA_TWIN VELMORA_CLI GAME_FOLDER [READER...]

Given readers (the table's names), only their rows run.

Every game run is headless at 640 x 480.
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
FILES = os.path.join(GAME, "editions", "de-twin", "files")
LEVELS = "warn,app=info,game_script=info"
# The message boxes off: the intro would hold the map screen.
QUIET = {"messages": False}


def write_json(path, value):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w") as out:
        json.dump(value, out)
    return path


def link(target, at):
    """A symbolic link at `at` to `target`; `at`."""
    os.makedirs(os.path.dirname(at), exist_ok=True)
    os.symlink(target, at)
    return at


def new_slot(folder):
    """A save slot of the first map written by velmora-cli into the folder; the folder."""
    made = subprocess.run([CLI, "save", "newgame", os.path.join(FILES, "MAP01"), "--out", folder],
                          capture_output=True, text=True)
    check(made.returncode == 0, "velmora-cli writes a slot: %r" % made.stderr[-300:])
    return folder


def recorded_replay(work):
    """A replay of a short game, recorded through a slot save; its folder."""
    user = os.path.join(work, "recorder")
    write_json(os.path.join(user, "velmora.json"), QUIET)
    steps = [{"do": "frames", "n": 2}, {"do": "wait_days", "n": 1}, {"do": "save", "slot": 1}, {"do": "frames", "n": 5}]
    result = run_twin(TWIN, GAME, user, LEVELS, "--new-game", "1", "--speed", "80", "--game-script",
                      script(work, "record.jsonl", steps))
    replays = os.path.join(user, "replays")
    folders = sorted(os.listdir(replays)) if os.path.isdir(replays) else []
    check(result.returncode == 0 and len(folders) == 1, "a game is recorded: %r" % result.stderr[-400:])
    return os.path.join(replays, folders[0]) if folders else replays


# Each row builds its user folder in `row` (with `elsewhere` beside it for what the links lead to)
# and gives the run: the program ("twin" or "cli"), its arguments, the exit code and a pattern its
# log or output holds.
def settings_file(row, elsewhere, _):
    good = write_json(os.path.join(elsewhere, "settings.json"), dict(QUIET, language_pack=""))
    link(good, os.path.join(row, "velmora.json"))
    return "twin", ["--new-game", "1", "--frames", "2"], 0, r"settings read from \S*velmora\.json"


def settings_reset(row, elsewhere, _):
    # What the link leads to is what is backed up.
    good = write_json(os.path.join(elsewhere, "settings.json"), QUIET)
    link(good, os.path.join(row, "velmora.json"))
    return "twin", ["--reset-settings", "--new-game", "1", "--frames", "2"], 0, \
        r"settings backed up to \S+velmora\.json\.bak-"


def key_overrides(row, elsewhere, work):
    good = write_json(os.path.join(elsewhere, "settings.json"), dict(QUIET, keys={"help": "f2"}))
    link(good, os.path.join(row, "velmora.json"))
    steps = [{"do": "frames", "n": 3}, {"do": "key", "name": "f2"}, {"do": "frames", "n": 2}]
    return "twin", ["--new-game", "1", "--game-script", script(row, "keys.jsonl", steps)], 0, r"help opened \("


def slot_folder(row, elsewhere, _):
    write_json(os.path.join(row, "velmora.json"), QUIET)
    link(new_slot(os.path.join(elsewhere, "slot")), os.path.join(row, "saves", "SAV01"))
    return "twin", ["--load", "1", "--frames", "2"], 0, r"map screen: '[^']+' 001-04-01 01:00"


def slot_file(row, elsewhere, _):
    # A file of the save set is read only where it stands itself: a link counts as missing.
    write_json(os.path.join(row, "velmora.json"), QUIET)
    slot = new_slot(os.path.join(row, "saves", "SAV01"))
    os.rename(os.path.join(slot, "AV.DAT"), os.path.join(elsewhere, "AV.DAT"))
    link(os.path.join(elsewhere, "AV.DAT"), os.path.join(slot, "AV.DAT"))
    return "twin", ["--load", "1", "--frames", "2"], 1, r"--load 1: \S+SAV01 is empty"


def slot_meta(row, elsewhere, work):
    # The autosave overwrites the oldest of three: AUTO01's SLOT.JSON, a link, says it is the newest.
    write_json(os.path.join(row, "velmora.json"), dict(QUIET, autosave="monthly"))
    for number, sequence in ((1, 9), (2, 5), (3, 7)):
        slot = new_slot(os.path.join(row, "saves", "AUTO%02d" % number))
        meta = {"version": 1, "label": "", "map_name": "TWINTON", "company_value": 0,
                "saved_at": "2026-01-01T00:00:00Z", "sequence": sequence}
        write_json(os.path.join(elsewhere if number == 1 else slot, "SLOT.JSON"), meta)
    link(os.path.join(elsewhere, "SLOT.JSON"), os.path.join(row, "saves", "AUTO01", "SLOT.JSON"))
    steps = [{"do": "frames", "n": 2}, {"do": "wait_days", "n": 31}, {"do": "frames", "n": 2}]
    return "twin", ["--new-game", "1", "--speed", "80", "--game-script", script(work, "month.jsonl", steps)], 0, \
        r"autosave 001-05-01 into AUTO02 \(sequence 10\)"


def replay_folder(row, elsewhere, work):
    folder = link(recorded_replay(work), os.path.join(elsewhere, "watched"))
    return "twin", ["--replay", folder, "--frames", "2"], 0, r"replay \S+watched opened: \d+ ticks"


def replay_json(row, elsewhere, work):
    folder = os.path.join(elsewhere, "watched")
    shutil.copytree(recorded_replay(work), folder)
    os.rename(os.path.join(folder, "REPLAY.JSON"), os.path.join(elsewhere, "REPLAY.JSON"))
    link(os.path.join(elsewhere, "REPLAY.JSON"), os.path.join(folder, "REPLAY.JSON"))
    return "twin", ["--replay", folder, "--frames", "2"], 0, r"replay \S+watched opened: \d+ ticks"


def replay_start_file(row, elsewhere, work):
    # The start files are a map folder: a link among them counts as missing, which a replay accepts.
    folder = os.path.join(elsewhere, "watched")
    shutil.copytree(recorded_replay(work), folder)
    start = os.path.join(folder, "START")
    os.rename(os.path.join(start, "MB.DAT"), os.path.join(elsewhere, "MB.DAT"))
    link(os.path.join(elsewhere, "MB.DAT"), os.path.join(start, "MB.DAT"))
    return "twin", ["--replay", folder, "--frames", "2"], 0, r"MB\.DAT: file missing in '\S+START'"


def language_pack(row, elsewhere, _):
    write_json(os.path.join(row, "velmora.json"), dict(QUIET, language_pack="xx"))
    with open(os.path.join(elsewhere, "pack.txt"), "w") as out:
        out.write("pack.name = Linked\noptions = VERBUNDEN\n")
    link(os.path.join(elsewhere, "pack.txt"), os.path.join(row, "languages", "xx.txt"))
    return "twin", ["--new-game", "1", "--frames", "2"], 0, r"language pack 'xx' \(LINKED\): 1 of 1 entries used"


def game_script(row, elsewhere, _):
    write_json(os.path.join(row, "velmora.json"), QUIET)
    steps = [{"do": "frames", "n": 2}, {"do": "frames", "n": 1}]
    linked = link(script(elsewhere, "steps.jsonl", steps), os.path.join(elsewhere, "linked.jsonl"))
    return "twin", ["--new-game", "1", "--game-script", linked], 0, r"linked\.jsonl: all 2 steps ran"


def data_folder(row, elsewhere, _):
    write_json(os.path.join(row, "velmora.json"), QUIET)
    data = link(os.path.abspath(GAME), os.path.join(elsewhere, "game"))
    return "twin", ["--data", data, "--new-game", "1", "--frames", "2"], 0, r"map screen: '[^']+'"


def cli_slot_folder(row, elsewhere, _):
    slot = link(new_slot(os.path.join(elsewhere, "slot")), os.path.join(row, "SAV01"))
    return "cli", ["save", "info", slot], 0, r"original loader would succeed"


def cli_slot_file(row, elsewhere, _):
    slot = new_slot(os.path.join(row, "SAV01"))
    os.rename(os.path.join(slot, "AV.DAT"), os.path.join(elsewhere, "AV.DAT"))
    link(os.path.join(elsewhere, "AV.DAT"), os.path.join(slot, "AV.DAT"))
    return "cli", ["save", "info", slot], 0, r"issue: AV\.DAT: missing"


def cli_language_pack(row, elsewhere, _):
    with open(os.path.join(elsewhere, "pack.txt"), "w") as out:
        out.write("pack.name = Linked\noptions = VERBUNDEN\n")
    pack = link(os.path.join(elsewhere, "pack.txt"), os.path.join(row, "xx.txt"))
    return "cli", ["language", "check", pack], 0, r"xx \(LINKED\): 1 of \d+ texts translated, 0 error"


def cli_bundle_file(row, elsewhere, _):
    with open(os.path.join(elsewhere, "notes.txt"), "w") as out:
        out.write("what happened\n")
    named = link(os.path.join(elsewhere, "notes.txt"), os.path.join(row, "linked.txt"))
    return "cli", ["support-bundle", os.path.join(row, "out"), named], 0, \
        r"support bundle written to '[^']+': 1 files copied, 0 missing"


#       reader                          its user folder, the run and what the run shows
ROWS = [
    ("settings file",                   settings_file),
    ("settings reset",                  settings_reset),
    ("key overrides",                   key_overrides),
    ("save slot folder",                slot_folder),
    ("save slot file",                  slot_file),
    ("SLOT.JSON",                       slot_meta),
    ("replay folder",                   replay_folder),
    ("REPLAY.JSON",                     replay_json),
    ("replay start file",               replay_start_file),
    ("language pack",                   language_pack),
    ("game script",                     game_script),
    ("data folder",                     data_folder),
    ("cli: save slot folder",           cli_slot_folder),
    ("cli: save slot file",             cli_slot_file),
    ("cli: language pack",              cli_language_pack),
    ("cli: support bundle file",        cli_bundle_file),
]


def main():
    work = tempfile.mkdtemp(prefix="vlm-links-run-")
    home_inside(work)
    try:
        only = sys.argv[4:]
        for number, (reader, build) in enumerate(ROWS):
            if only and reader not in only:
                continue
            row = os.path.join(work, "row%02d" % number, "user")
            elsewhere = os.path.join(work, "row%02d" % number, "elsewhere")
            os.makedirs(row)
            os.makedirs(elsewhere)
            program, args, code, pattern = build(row, elsewhere, os.path.join(work, "row%02d" % number))
            if program == "twin":
                result = run_twin(TWIN, GAME, row, LEVELS, *args)
            else:
                result = subprocess.run([CLI] + args, capture_output=True, text=True, timeout=120)
            said = result.stdout + result.stderr
            check(result.returncode == code and re.search(pattern, said),
                  "%s: exit %d (expected %d), /%s/ in %r" % (reader, result.returncode, code, pattern, said[-700:]))
    finally:
        shutil.rmtree(work, ignore_errors=True)
    finish()


if __name__ == "__main__":
    main()
