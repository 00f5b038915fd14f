#!/usr/bin/env python3
"""The game's own pages (key help, message log, key bindings) opened by game scripts on the test
twin of velmora over the generated game folder:

  pages_run_test.py VELMORA_TWIN GAME_FOLDER

Every run is headless at 640 x 480 with a new game on the first map.
"""
import json
import os
import re
import stat
import subprocess
import sys
import tempfile

from twin_runs import home_inside

TWIN, GAME = sys.argv[1:3]
failures = []


def check(condition, what):
    if not condition:
        failures.append(what)
        print("FAIL:", what)


def play(user, steps, settings=None, keep_settings=False):
    """Runs the steps (after three frames, so that the map screen is up) as a game script; the result.
    With `keep_settings` the user folder's velmora.json stays as the caller placed it."""
    os.makedirs(user, exist_ok=True)
    if not keep_settings:
        with open(os.path.join(user, "velmora.json"), "w") as out:
            json.dump(dict({"messages": False}, **(settings or {})), out)
    path = os.path.join(user, "pages.jsonl")
    with open(path, "w") as out:
        for step in [{"do": "frames", "n": 3}] + steps + [{"do": "frames", "n": 2}]:
            out.write(json.dumps(step) + "\n")
    env = dict(os.environ)
    env.pop("VELMORA_LOG", None)
    command = [TWIN, "--headless", "--window", "640x480", "--data", GAME, "--user-dir", user, "--new-game", "1",
               "--game-script", path, "--log-level", "warn,app=trace,game_script=info"]
    result = subprocess.run(command, capture_output=True, text=True, env=env, timeout=300)
    check(result.returncode == 0, "the script runs (%d): %r" % (result.returncode, result.stderr[-800:]))
    return result


def help_scrolls(work):
    result = play(os.path.join(work, "help"), [
        {"do": "press", "code": 499},
        {"do": "key", "name": "pagedown"},
        {"do": "key", "name": "end"},
        {"do": "key", "name": "escape"},
    ])
    opened = re.search(r"help opened \((\d+) lines, 23 visible\)", result.stderr)
    check(opened, "the help opens with 23 lines visible: %r" % result.stderr[-600:])
    if not opened:
        return
    n = int(opened.group(1))
    check("help scrolled to line 22 of %d" % n in result.stderr, "Page Down moves 22 lines")
    check("help scrolled to line %d of %d" % (n - 23, n) in result.stderr, "End shows the last page")
    check(result.stderr.count("help closed") == 1, "Escape closes the help")


def log_filters(work):
    # The greeting's message box closes first; it and the first news are then in the log.
    result = play(os.path.join(work, "log"), [
        {"do": "key", "name": "enter"},
        {"do": "frames", "n": 3},
        {"do": "press", "code": 501},
        {"do": "click", "x": 152, "y": 57},
    ], settings={"messages": True})
    opened = re.search(r"message log opened \((\d+) entries, (\d+) lines, 21 visible\)", result.stderr)
    check(opened and int(opened.group(1)) >= 1, "the log opens with 21 rows: %r" % result.stderr[-600:])
    # The click lands on the advisors' filter button.
    check(re.search(r"message log filter 0x1d: \d+ lines", result.stderr), "the advisors are filtered out")


# RESET ALL and OK of the key bindings, one settings change as a player makes it. On a 640 x 480
# canvas the window shows 23 rows, the buttons under them at the right.
RESET_KEYS = [{"do": "press", "code": 500}, {"do": "click", "x": 480, "y": 440}, {"do": "click", "x": 600, "y": 440}]


def keys_reset(work):
    user = os.path.join(work, "keys")
    result = play(user, RESET_KEYS, settings={"keys": {"help": "f2"}})
    check("keybindings opened (" in result.stderr, "the key bindings open: %r" % result.stderr[-600:])
    check("keybindings closed" in result.stderr, "OK closes the key bindings")
    with open(os.path.join(user, "velmora.json")) as f:
        stored = json.load(f)
    check("keys" not in stored, "RESET ALL leaves no player's keys in velmora.json: %r" % stored.get("keys"))


def settings_kept(work):
    """A velmora.json that holds no settings is read as a first start (the generated DIP.DAT has the
    message boxes off); the settings change copies it aside before it writes over it, also through a
    link. A pipe there is neither waited on nor written into."""
    large = '{"keys": {"help": "f2"}, "pad": "%s"}' % ("x" * (1 << 20))
    cases = [  # name, bytes, whether velmora.json is a link to the file
        ("missing comma", b'{"keys": {"help": "f2"} "zoom": 2}', False),
        ("byte-order mark", b'\xef\xbb\xbf{"keys": {"help": "f2"}}', False),
        ("array", b'[{"keys": {"help": "f2"}}]', False),
        ("over 1 MiB", large.encode(), False),
        ("missing comma through a link", b'{"keys": {"help": "f2"} "zoom": 2}', True),
    ]
    for name, text, link in cases:
        user = os.path.join(work, "kept-" + name.replace(" ", "-"))
        os.makedirs(user)
        settings = os.path.join(user, "velmora.json")
        target = os.path.join(work, "kept-target-" + name.replace(" ", "-") + ".json") if link else settings
        with open(target, "wb") as out:
            out.write(text)
        if link:
            os.symlink(target, settings)
        result = play(user, RESET_KEYS, keep_settings=True)
        backups = sorted(n for n in os.listdir(user) if n.startswith("velmora.json.bak-"))
        check(len(backups) == 1, "%s: one backup beside velmora.json: %r" % (name, backups))
        if backups:
            backup = os.path.join(user, backups[0])
            with open(backup, "rb") as f:
                check(f.read() == text, "%s: the backup holds the old bytes" % name)
            # A file over the limit may hold good settings: its warning gives the size instead.
            why = ("has %d bytes, more than the limit of 1048576" % len(text) if len(text) > 1048576 else
                   "held no settings (not one JSON object)")
            check(re.search(r"WARN  \[app\].*settings file %s %s; it is kept as %s\n" %
                            (re.escape(settings), re.escape(why), re.escape(backup)), result.stderr),
                  "%s: a warning names the backup: %r" % (name, result.stderr[-600:]))
        check(os.path.islink(settings) == link, "%s: a link stays a link" % name)
        with open(target) as f:
            check(isinstance(json.load(f), dict), "%s: the settings are written" % name)

    user = os.path.join(work, "kept-pipe")
    os.makedirs(user)
    settings = os.path.join(user, "velmora.json")
    os.mkfifo(settings)
    result = play(user, RESET_KEYS, keep_settings=True)
    check("settings file %s cannot be read: not a regular file; using defaults" % settings in result.stderr and
          "settings not saved: cannot write the settings file %s: not a regular file" % settings in result.stderr,
          "a pipe at velmora.json is named and passed by: %r" % result.stderr[-600:])
    check(stat.S_ISFIFO(os.lstat(settings).st_mode), "the pipe stays a pipe")


with tempfile.TemporaryDirectory() as work:
    home_inside(work)
    help_scrolls(work)
    log_filters(work)
    keys_reset(work)
    settings_kept(work)

if failures:
    print("%d failed" % len(failures))
    sys.exit(1)
print("all passed")
