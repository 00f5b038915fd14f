"""What the tests that run the test twin of velmora share: their checks and one headless run."""
import json
import os
import subprocess
import sys

failures = []


def check(condition, what):
    if not condition:
        failures.append(what)
        print("FAIL:", what)


def home_inside(work):
    """Points HOME, XDG_DATA_HOME and TMPDIR of every program the test starts into the test's own
    folder: a run without --user-dir and without --headless uses the player folder below them, a
    run without a player folder keeps its crash reports below the temporary folder, and neither
    may write into the home or the temporary folder of whoever runs the tests. APPDATA, which
    would come first, goes."""
    home = os.path.join(work, "own-home")
    temp = os.path.join(work, "own-temp")
    os.makedirs(home, exist_ok=True)
    os.makedirs(temp, exist_ok=True)
    os.environ["HOME"] = home
    os.environ["XDG_DATA_HOME"] = os.path.join(home, ".local", "share")
    os.environ["TMPDIR"] = temp
    os.environ.pop("APPDATA", None)
    return home


def script(folder, name, steps):
    """Writes a game script's steps (objects, or lines of text as they stand) one a line into
    folder/name; its path."""
    path = os.path.join(folder, name)
    with open(path, "w") as out:
        for step in steps:
            out.write((step if isinstance(step, str) else json.dumps(step)) + "\n")
    return path


def run_twin(twin, game, user, levels, *args, window="640x480"):
    """One headless run in a window of that size (640 x 480) on the game folder with the user folder
    and the log levels; the finished process. Every frame hands the game exactly 16,667 microseconds."""
    env = dict(os.environ)
    env.pop("VELMORA_LOG", None)
    command = [twin, "--headless", "--window", window, "--data", game, "--user-dir", user, "--log-level", levels]
    return subprocess.run(command + list(args), capture_output=True, text=True, env=env, timeout=300)


def finish():
    """Ends the test: exit 1 when a check failed."""
    if failures:
        print("%d check(s) failed" % len(failures))
        sys.exit(1)
    print("all checks passed")
