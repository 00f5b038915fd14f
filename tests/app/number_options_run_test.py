#!/usr/bin/env python3
"""Every number option of velmora, run on the test twin over the generated game folder:

  number_options_run_test.py VELMORA_TWIN GAME_FOLDER

Each option is given the least and the largest value it takes, both also with leading zeros, and
one past each limit. A value taken shows in what the run then does (the benchmark's header, the
window's shot, the slot it saves or reads, the log line of the map it starts); a value refused
ends the run with the option's usage error and the usage text, exit code 2.
"""
import concurrent.futures
import os
import re
import shutil
import signal
import struct
import subprocess
import sys
import tempfile

from twin_runs import check, finish, home_inside, script

TWIN, GAME = sys.argv[1:3]
UINT64_MAX = 2 ** 64 - 1
INT32_MAX = 2 ** 31 - 1
DUMMY_WINDOW = {"SDL_VIDEODRIVER": "dummy", "SDL_RENDER_DRIVER": "software", "SDL_AUDIODRIVER": "dummy"}


class Run:
    def __init__(self, code, out, err):
        self.code, self.out, self.err = code, out, err


def start(user, args, headless=True):
    env = dict(os.environ)
    env.pop("VELMORA_LOG", None)
    if not headless:
        env.update(DUMMY_WINDOW)
    command = [TWIN, "--data", GAME, "--user-dir", user, "--log-level", "warn,app=debug,editor.ui=info"]
    if headless:
        command.insert(1, "--headless")
    return subprocess.Popen(command + args, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, env=env)


def run(user, args, headless=True):
    process = start(user, args, headless)
    out, err = process.communicate(timeout=300)
    return Run(process.returncode, out, err)


def run_until_signal(user, args):
    """A run whose frames would not end by themselves: stopped with SIGTERM once the title shows."""
    process = start(user, args)
    seen = []
    for line in process.stderr:
        seen.append(line)
        if "title screen" in line:
            break
    process.send_signal(signal.SIGTERM)
    out, err = process.communicate(timeout=60)
    return Run(process.returncode, out, "".join(seen) + err)


def png_size(path):
    try:
        with open(path, "rb") as png:
            return struct.unpack(">II", png.read(24)[16:24])
    except OSError:
        return None


def replay_folder(work):
    """A game of one day recorded by the game itself; its replay folder."""
    user = os.path.join(work, "recorder")
    steps = [{"do": "frames", "n": 2}, {"do": "wait_days", "n": 1}, {"do": "save", "slot": 1}, {"do": "frames", "n": 5}]
    result = run(user, ["--window", "640x480", "--new-game", "1", "--speed", "80", "--game-script",
                        script(work, "record.jsonl", steps)])
    replays = os.path.join(user, "replays")
    folders = sorted(os.listdir(replays)) if os.path.isdir(replays) else []
    check(result.code == 0 and len(folders) == 1, "a game is recorded: %r" % result.err[-400:])
    return os.path.join(replays, folders[0]) if folders else replays


def past_end(date):
    return r"--replay-at %s lies past the replay's end" % date


def rows(work):
    """One row per number option: its name, least and largest value, the command line for a value
    and the run's user folder, what shows the number taken, and what a value refused gives ("{}"
    standing for the value): the usage error, or, for the values that the game reads once it runs,
    the line it logs and the run's exit code."""
    replay = replay_folder(work)
    edits = script(work, "scale.jsonl", [{"do": "scale", "percent": 100}])
    bench = ["--window", "640x480", "--new-game", "1", "--bench-frames", "1"]

    def view(request):
        return ["--window", "640x480", "--new-game", "1", "--frames", "5", "--view", request]

    def viewed(r, n, u):
        return r.code == 0 and "map zoom 1/1x -> 1/2x around (0, 0)" in r.err
    return [
        # option, least, largest, arguments, taken, refusal[, exit code of a logged refusal]
        ("--load", 1, 10, lambda v, u: ["--window", "640x480", "--load", v, "--frames", "2"],
         lambda r, n, u: r.code == 1 and re.search(r"--load %d: \S*SAV%02d is empty" % (n, n), r.err),
         "--load needs a slot 1..10, got '{}'"),
        ("--save-slot", 1, 10, lambda v, u: ["--window", "640x480", "--new-game", "1", "--frames", "2", "--save-slot", v],
         lambda r, n, u: r.code == 0 and os.path.isfile(os.path.join(u, "saves", "SAV%02d" % n, "AV.DAT")),
         "--save-slot needs a slot 1..10, got '{}'"),
        ("--speed", 0, 80, lambda v, u: bench + ["--speed", v],
         lambda r, n, u: r.code == 0 and r.out.startswith("bench: 1 frames, canvas 640x480 at zoom 1 -> 640x480 pixels, "
                                                          "game speed %d\n" % n),
         "--speed needs a number 0..80, got '{}'"),
        # Zoom 16 in a 1280 x 960 window: the largest whole zoom the window holds.
        ("--zoom", 1, 16, lambda v, u: ["--window", "1280x960", "--new-game", "1", "--bench-frames", "1", "--zoom", v],
         lambda r, n, u: r.code == 0 and ("at zoom %d -> " % min(n, 2)) in r.out,
         "--zoom needs a number 1..16, got '{}'"),
        # The frame limit of a window: a headless run is never paced.
        ("--fps", 0, 1000, lambda v, u: ["--window", "640x480", "--fps", v, "--frames", "3"],
         lambda r, n, u: r.code == 0 and "stopping after 3 frames (--frames)" in r.err,
         "--fps needs a number 0..1000, got '{}'"),
        # 0 is no limit, and the largest as good as none: both runs go on until stopped.
        ("--frames", 0, UINT64_MAX, lambda v, u: ["--window", "640x480", "--frames", v],
         lambda r, n, u: (r.code == 0 and "SIGTERM received: the run ends" in r.err and "the run ended" not in r.err)
         if n == 0 else (r.code == 1 and "velmora: --frames %d: the run ended after " % n in r.err),
         "--frames needs a non-negative number, got '{}'"),
        ("--bench-frames", 1, UINT64_MAX, lambda v, u: ["--window", "640x480", "--new-game", "1", "--bench-frames", v],
         lambda r, n, u: (r.code == 0 and r.out.startswith("bench: 1 frames,")) if n == 1
         else (r.code == 1 and "velmora: --frames %d: the run ended after " % n in r.err and r.out.startswith("bench: ")),
         "--bench-frames needs a positive number, got '{}'"),
        ("--window width", 64, 16384,
         lambda v, u: ["--window", v + "x480", "--frames", "1", "--window-shot", os.path.join(u, "w.png")],
         lambda r, n, u: r.code == 0 and png_size(os.path.join(u, "w.png")) == (n, 480),
         "--window needs a size like 1280x720 (64..16384), got '{}x480'"),
        ("--window height", 64, 16384,
         lambda v, u: ["--window", "640x" + v, "--frames", "1", "--window-shot", os.path.join(u, "w.png")],
         lambda r, n, u: r.code == 0 and png_size(os.path.join(u, "w.png")) == (640, n),
         "--window needs a size like 1280x720 (64..16384), got '640x{}'"),
        # The replay ends in year 1: a date before it shows the replay, one after it says so.
        ("--replay-at year", 0, 65535, lambda v, u: ["--replay", replay, "--replay-at", v + "-12-31", "--frames", "2"],
         lambda r, n, u: r.code == 0 and "opened: " in r.err and
         bool(re.search(past_end("%04d-12-31" % n), r.err)) == (n > 1),
         "--replay-at needs a date like 0003-07-01, got '{}-12-31'"),
        ("--replay-at month", 1, 12, lambda v, u: ["--replay", replay, "--replay-at", "65535-" + v + "-01", "--frames", "2"],
         lambda r, n, u: r.code == 0 and re.search(past_end("65535-%02d-01" % n), r.err),
         "--replay-at needs a date like 0003-07-01, got '65535-{}-01'"),
        ("--replay-at day", 1, 31, lambda v, u: ["--replay", replay, "--replay-at", "65535-01-" + v, "--frames", "2"],
         lambda r, n, u: r.code == 0 and re.search(past_end("65535-01-%02d" % n), r.err),
         "--replay-at needs a date like 0003-07-01, got '65535-01-{}'"),
        # Any whole number above 0 that fits 32 bits, put into 75..250.
        ("--ui-scale", 1, INT32_MAX, lambda v, u: ["--editor", "--editor-script", edits, "--ui-scale", v],
         lambda r, n, u: r.code == 0 and "UI scale %d -> 100 " % min(max(n, 75), 250) in r.err,
         "--ui-scale needs auto or a percentage like 150, got '{}'"),
        # A map number: the game folder holds MAP01 to MAP10. A number of no map ends the run.
        ("--new-game", 1, 10, lambda v, u: ["--window", "640x480", "--new-game", v, "--frames", "1"],
         lambda r, n, u: r.code == 0 and re.search(r"new game '[^']+' \(scenario %d\)" % n, r.err),
         "--new-game {}: no such map in the data folder", 1),
        # The map view of a shot: x and y any 32-bit numbers (the camera is then kept on the map),
        # and so is the level (kept in the map's levels); a value that is none leaves the view.
        ("--view x", -2 ** 31, INT32_MAX, lambda v, u: view(v + ",0,2x"), viewed,
         "--view expects x,y[,zoom[,level]], got '{},0,2x'", 0),
        ("--view y", -2 ** 31, INT32_MAX, lambda v, u: view("0," + v + ",2x"), viewed,
         "--view expects x,y[,zoom[,level]], got '0,{},2x'", 0),
        ("--view level", -2 ** 31, INT32_MAX, lambda v, u: view("0,0,2x," + v), viewed, "--view: bad level '{}'", 0),
    ]


def padded(number):
    text = str(number)
    return "-00" + text[1:] if text.startswith("-") else "00" + text


def main():
    work = tempfile.mkdtemp(prefix="vlm-number-options-")
    try:
        home_inside(work)
        usage = run(os.path.join(work, "help"), ["--help"]).out
        check(usage.startswith("usage: velmora"), "the usage text")
        cases = []
        for option, least, largest, arguments, taken, refusal, *logged in rows(work):
            for number, text, good in ((least, str(least), True), (largest, str(largest), True),
                                       (least, padded(least), True), (largest, padded(largest), True),
                                       (least - 1, str(least - 1), False), (largest + 1, str(largest + 1), False)):
                cases.append((option, number, text, good, arguments, taken, refusal, logged))

        def play(index, case):
            option, number, text, good, arguments = case[:5]
            user = os.path.join(work, "run%02d" % index)
            os.makedirs(user)
            args = arguments(text, user)
            if option == "--fps":
                return run(user, args, headless=False)
            if good and (option == "--frames" or option == "--bench-frames") and number in (0, UINT64_MAX):
                return run_until_signal(user, args)
            return run(user, args)

        with concurrent.futures.ThreadPoolExecutor(max_workers=4) as pool:
            results = list(pool.map(play, range(len(cases)), cases))
        for index, (case, result) in enumerate(zip(cases, results)):
            option, number, text, good, _, taken, refusal, logged = case
            user = os.path.join(work, "run%02d" % index)
            said = refusal.replace("{}", text)
            what = "%s %s: %d %r %r" % (option, text, result.code, result.out[-200:], result.err[-500:])
            if good:
                check(said not in result.err and taken(result, number, user), "taken: " + what)
            elif logged:
                check(result.code == logged[0] and said in result.err and not taken(result, number, user),
                      "refused when read: " + what)
            else:
                check(result.code == 2 and result.out == "" and result.err == "velmora: " + said + "\n" + usage,
                      "refused: " + what)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    finish()


if __name__ == "__main__":
    main()
