#!/usr/bin/env python3
"""What a start of the game meets before the first window, run as a player runs the program:

  start_up_run_test.py VELMORA_TWIN GAME_FOLDER

the player's folder when the environment names none, a settings file at and past its size limit,
the command line's zoom and speed that hold for one run only, and a game folder whose program-file
backup is a link that leads nowhere. GAME_FOLDER is the generated game folder
(tests/support/game_data.py).
"""
import json
import os
import shutil
import subprocess
import sys
import tempfile

from twin_runs import check, finish, home_inside, run_twin, script

TWIN, GAME = sys.argv[1:3]
DUMMY_DRIVERS = {"SDL_VIDEODRIVER": "dummy", "SDL_RENDER_DRIVER": "software", "SDL_AUDIODRIVER": "dummy"}
NO_FOLDER_WARNING = "no per-user data folder found in the environment; using "
LIMIT = 1048576


def read(path):
    with open(path, encoding="utf-8", errors="replace") as f:
        return f.read()


def user_folder_fallback(work):
    """Without APPDATA, XDG_DATA_HOME and HOME the player's folder lies beside the program, and the
    log says why; with HOME it lies below HOME and the log says nothing of it."""
    program_folder = os.path.join(work, "program")
    os.makedirs(program_folder)
    program = os.path.join(program_folder, "velmora-twin")
    os.symlink(os.path.abspath(TWIN), program)
    home = os.path.join(work, "fallback-home")
    for what, extra, log in (
            ("no folder in the environment", {}, os.path.join(program_folder, "userdata", "logs", "velmora.log")),
            ("HOME set", {"HOME": home}, os.path.join(home, ".local", "share", "Velmora", "logs", "velmora.log"))):
        env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "TMPDIR": os.environ["TMPDIR"], **DUMMY_DRIVERS,
               **extra}
        result = subprocess.run([program, "--data", GAME, "--frames", "3", "--window", "640x480"],
                                capture_output=True, text=True, env=env, timeout=300)
        check(result.returncode == 0, "%s: the run ends well (%d %r)" % (what, result.returncode, result.stderr[-400:]))
        check(os.path.isfile(log), "%s: the log file %s is written" % (what, log))
        text = read(log) if os.path.isfile(log) else ""
        warned = [line for line in text.splitlines() if NO_FOLDER_WARNING in line]
        if extra:
            check(not warned, "%s: no warning of a missing folder: %r" % (what, warned))
        else:
            expected = NO_FOLDER_WARNING + os.path.join(program_folder, "userdata")
            check(len(warned) == 1 and warned[0].endswith(expected) and "WARN" in warned[0] and "[app]" in warned[0],
                  "%s: the log warns once, in app: %r" % (what, warned))


def written_settings(work, name, settings_text, *args, steps=None, f11=True):
    """A run with that settings file in a fresh user folder whose game script ends with F11 (the
    game writes its settings; without `f11` the steps must change a setting themselves); the user
    folder, the finished process and the file read back."""
    user = os.path.join(work, name)
    os.makedirs(user)
    with open(os.path.join(user, "velmora.json"), "w") as f:
        f.write(settings_text)
    steps = (steps or []) + [{"do": "frames", "n": 2}] + ([{"do": "key", "name": "f11"}] if f11 else []) + [
        {"do": "frames", "n": 2}]
    game_script = script(work, name + ".jsonl", steps)
    result = run_twin(TWIN, GAME, user, "warn,app=info", "--game-script", game_script, *args)
    try:
        with open(os.path.join(user, "velmora.json")) as f:
            written = json.load(f)
    except (OSError, ValueError):
        written = {}
    return user, result, written


def settings_size_limit(work):
    """A settings file of exactly the limit is read; one byte more is refused whole, and the file
    the game then writes keeps the old one aside with the reason."""
    for size in (LIMIT, LIMIT + 1):
        text = '{"speed": 22}'
        text += " " * (size - len(text) - 1) + "\n"
        user, result, written = written_settings(work, "limit-%d" % size, text)
        what = "settings file of %d bytes" % size
        check(result.returncode == 0, "%s: the run ends well (%r)" % (what, result.stderr[-400:]))
        log = read(os.path.join(user, "logs", "velmora.log"))
        backups = [n for n in os.listdir(user) if n.startswith("velmora.json.")]
        if size == LIMIT:
            check(written.get("speed") == 22, "%s: read: %r" % (what, written.get("speed")))
            check(not backups, "%s: nothing kept aside: %r" % (what, backups))
        else:
            check(written.get("speed") == 80, "%s: the defaults: %r" % (what, written.get("speed")))
            reason = "has %d bytes, more than the limit of %d; it is" % (size, LIMIT)
            check(reason in log and "not one JSON object" not in log, "%s: the warning names the size" % what)
            check(len(backups) == 1 and os.path.getsize(os.path.join(user, backups[0])) == size,
                  "%s: the old file kept whole: %r" % (what, backups))


def run_only_zoom_and_speed(work):
    """--zoom, --speed and --fullscreen hold for the run: the settings file keeps its own, unless
    the player changes the speed in the run (a wheel step up over the speed window)."""
    faster = [{"do": "frames", "n": 2}, {"do": "open_window", "name": "speed"}, {"do": "frames", "n": 2},
              {"do": "wheel", "x": 300, "y": 170, "dy": 1}]
    for what, steps, speed in (("untouched", None, 30), ("the player goes faster", faster, 12)):
        _, result, written = written_settings(work, "run-only-" + what.replace(" ", "-"), '{"zoom": 2, "speed": 30}',
                                              "--zoom", "5", "--speed", "10", steps=steps)
        check(result.returncode == 0, "%s: the run ends well (%r)" % (what, result.stderr[-400:]))
        check((written.get("zoom"), written.get("speed")) == (2, speed),
              "%s: zoom and speed written: %r" % (what, (written.get("zoom"), written.get("speed"))))
    # F11 would switch fullscreen itself: the speed step alone makes the game write the file.
    _, result, written = written_settings(work, "run-only-fullscreen", '{"fullscreen": false, "speed": 30}',
                                          "--fullscreen", steps=faster, f11=False)
    check(result.returncode == 0, "--fullscreen: the run ends well (%r)" % result.stderr[-400:])
    check((written.get("fullscreen"), written.get("speed")) == (False, 32),
          "--fullscreen: fullscreen and speed written: %r" % ((written.get("fullscreen"), written.get("speed")),))


def dangling_backup(work):
    """A program-file backup that is a link leading nowhere is passed over: the game plays _.EXE."""
    game = os.path.join(work, "dangling-game")
    shutil.copytree(GAME, game, symlinks=True)
    folders = [root for root, _, files in os.walk(game) if "_.EXE" in files]
    check(len(folders) == 1, "the copy holds one _.EXE: %r" % folders)
    if len(folders) != 1:
        return
    backup = os.path.join(folders[0], "_.EXE.orig")
    os.symlink(os.path.join(work, "moved-away", "_.EXE.orig"), backup)
    result = run_twin(TWIN, game, os.path.join(work, "dangling-user"), "warn,app=info", "--frames", "2")
    check(result.returncode == 0, "dangling backup: the game starts (%d %r)" % (result.returncode, result.stderr[-400:]))
    summary = [line for line in result.stderr.splitlines() if "game data: folder" in line]
    check(len(summary) == 1 and "executable _.EXE," in summary[0], "dangling backup: _.EXE is played: %r" % summary)
    check("_.EXE.orig leads nowhere" in result.stderr, "dangling backup: a warning names the backup")


def main():
    work = tempfile.mkdtemp(prefix="velmora-start-up-")
    home_inside(work)
    try:
        user_folder_fallback(work)
        settings_size_limit(work)
        run_only_zoom_and_speed(work)
        dangling_backup(work)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    finish()


main()
