#!/usr/bin/env python3
"""Runs that end before what they were asked to do, as a user or a CI job meets them:

  unfinished_runs_test.py VELMORA VELMORA_TWIN GAME_FOLDER

A game or editor script cut off by a signal or by the editor's --frames exits 1 and names the step
that was still running; a --frames run of the game or the editor that a signal ends, from its
first log line on, also while the game data loads or it writes its end, exits 1 and says after how
many frames; one that memory runs out for while it is read says so; a headless run that asks for a game without game data is refused; a start
with a window on a video driver that shows nothing says so. GAME_FOLDER is the generated game
folder (tests/support/game_data.py).
"""
import calendar
import json
import os
import re
import resource
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time

from twin_runs import check, finish, home_inside

VELMORA, TWIN, GAME = sys.argv[1:4]


def environment(**extra):
    env = dict(os.environ)
    env.pop("VELMORA_LOG", None)
    env.update({"SDL_AUDIODRIVER": "dummy"})
    env.update(extra)
    return env


def script(path, steps):
    with open(path, "w") as out:
        for step in steps:
            out.write(json.dumps(step) + "\n")
    return path


def signalled(args, ready, sig, env=None, sent_at=None):
    """Starts the program, sends one signal as soon as its standard error holds `ready`; exit code,
    standard error and whether the signal was sent. A run that one signal does not end within a
    minute is killed (None). `sent_at`, a list, gets the time (time.time()) right after the signal
    was sent."""
    process = subprocess.Popen(args, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, stdin=subprocess.DEVNULL,
                               text=True, env=env or environment())
    err = []
    sent = threading.Event()

    def read():
        # The line is answered where it is read, so that the signal follows it at once.
        for line in iter(process.stderr.readline, ""):
            err.append(line)
            if not sent.is_set() and ready in line:
                process.send_signal(sig)
                if sent_at is not None:
                    sent_at.append(time.time())
                sent.set()

    reader = threading.Thread(target=read, daemon=True)
    reader.start()
    deadline = time.monotonic() + 120
    while time.monotonic() < deadline and process.poll() is None and not sent.wait(0.05):
        pass
    try:
        process.wait(timeout=60)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait()
    reader.join(timeout=10)
    sent_now = sent.is_set()
    return (process.returncode if process.returncode >= 0 or not sent_now else None), "".join(err), sent_now


def cut_off_scripts(work):
    """A script still waiting when a signal or --frames ends the run did not pass."""
    game_script = script(os.path.join(work, "g.jsonl"), [{"do": "frames", "n": 1}, {"do": "frames", "n": 10000000}])
    editor_script = script(os.path.join(work, "e.jsonl"), [{"do": "brush", "size": 2}, {"do": "frames", "n": 10000000}])
    game = [TWIN, "--headless", "--data", GAME, "--new-game", "1", "--game-script", game_script,
            "--log-level", "warn,app=info,game_script=info"]
    editor = [VELMORA, "--editor", "--headless", "--editor-script", editor_script,
              "--log-level", "warn,editor.script=debug"]
    cases = [
        # what, command, log text to wait for (None: no signal), signal, the line written
        ("a game script ended by SIGINT", game, "g.jsonl:2: ", signal.SIGINT,
         "velmora: game script did not finish: g.jsonl:2 (frames) was still running\n"),
        ("a game script ended by SIGTERM", game, "g.jsonl:2: ", signal.SIGTERM,
         "velmora: game script did not finish: g.jsonl:2 (frames) was still running\n"),
        ("an editor script ended by SIGINT", editor, "line 2: ", signal.SIGINT,
         "velmora: editor script did not finish: e.jsonl:2 (frames) was still running\n"),
        ("an editor script ended by SIGTERM", editor, "line 2: ", signal.SIGTERM,
         "velmora: editor script did not finish: e.jsonl:2 (frames) was still running\n"),
        ("an editor script ended by --frames", editor + ["--frames", "5"], None, None,
         "velmora: editor script did not finish: e.jsonl:2 (frames) was still running\n"),
    ]
    for number, (what, command, ready, sig, line) in enumerate(cases):
        user = os.path.join(work, "cut-%d" % number)
        args = command + ["--user-dir", user]
        if sig is None:
            result = subprocess.run(args, capture_output=True, text=True, env=environment(), timeout=120)
            code, err, sent = result.returncode, result.stderr, True
        else:
            code, err, sent = signalled(args, ready, sig)
        check(sent, "%s: the run reached the waiting step" % what)
        check(code == 1, "%s: exit 1 (%s) %r" % (what, code, err[-400:]))
        check(line in err, "%s: %r in %r" % (what, line, err[-400:]))

    # A script that ends within the frames still passes.
    short = script(os.path.join(work, "short.jsonl"), [{"do": "brush", "size": 2}, {"do": "frames", "n": 2}])
    result = subprocess.run([VELMORA, "--editor", "--headless", "--editor-script", short, "--frames", "50",
                             "--user-dir", os.path.join(work, "short")], capture_output=True, text=True,
                            env=environment(), timeout=120)
    check(result.returncode == 0 and "did not finish" not in result.stderr,
          "an editor script within --frames: exit 0 (%d) %r" % (result.returncode, result.stderr[-400:]))


def scripts_ended_by_the_game(work):
    """A script whose last step ends the game by the game's own quit has finished; one with a step
    left after the quit has not. The quit window's confirm button, by canvas: the window opens at
    (240, 176) on a 640-wide canvas and at (560, 176) on a 1280-wide one; its button lies at
    (8, 20), 176 x 16 pixels."""
    for window, x in (("640x480", 336), ("1280x960", 656)):
        confirm = {"do": "click", "x": x, "y": 204}
        opened = [{"do": "frames", "n": 2}, {"do": "open_window", "name": "quit"}]
        cases = [
            ("the last step confirms the quit window", opened + [confirm], 0, None),
            # The step still waiting is the click, as in any run that ends before its script.
            ("a step is left after the quit", opened + [confirm, {"do": "frames", "n": 1}], 1,
             "velmora: game script did not finish: q.jsonl:3 (click) was still running\n"),
        ]
        for number, (what, steps, code, line) in enumerate(cases):
            user = os.path.join(work, "quit-%s-%d" % (window, number))
            os.makedirs(user)
            # The message boxes off: the first game's greeting would hold the map screen.
            with open(os.path.join(user, "velmora.json"), "w") as out:
                json.dump({"messages": False}, out)
            path = script(os.path.join(user, "q.jsonl"), steps)
            result = subprocess.run([TWIN, "--headless", "--window", window, "--data", GAME, "--user-dir", user,
                                     "--new-game", "1", "--game-script", path, "--log-level", "warn,app=info"],
                                    capture_output=True, text=True, env=environment(), timeout=120)
            what = "%s (%s)" % (what, window)
            check("quit confirmed" in result.stderr, "%s: the click confirms the quit: %r" % (what, result.stderr[-400:]))
            check(result.returncode == code, "%s: exit %d (%d) %r" % (what, code, result.returncode,
                                                                     result.stderr[-400:]))
            check((line in result.stderr) if line else "did not finish" not in result.stderr,
                  "%s: %r" % (what, result.stderr[-400:]))
    # The title's map editor, picked by the script's last step, ends a headless game run.
    user = os.path.join(work, "title-editor")
    path = script(os.path.join(work, "t.jsonl"), [{"do": "frames", "n": 2}, {"do": "press", "code": 171}])
    result = subprocess.run([TWIN, "--headless", "--data", GAME, "--user-dir", user, "--game-script", path,
                             "--log-level", "warn,app=info"], capture_output=True, text=True, env=environment(),
                            timeout=120)
    check(result.returncode == 0 and "map editor requested from the title menu" in result.stderr and
          "did not finish" not in result.stderr,
          "a last step that picks the title's map editor has finished: %d %r" % (result.returncode,
                                                                                 result.stderr[-400:]))


def frames_cut_short(work):
    """A --frames run that a signal ends before its frames, headless or in a window (a CI job under a
    virtual display whose timeout stops it), keeps what it writes after the loop (the slot, the
    shot) and fails, saying after how many frames it ended; one that reaches its frames passes. The
    windows run on SDL's video driver that shows nothing, at the first canvas and a larger one."""
    headless = (["--headless"], environment())
    windowed = environment(SDL_VIDEODRIVER="dummy", SDL_RENDER_DRIVER="software")
    cases = [
        ("headless", signal.SIGINT, headless),
        ("headless", signal.SIGTERM, headless),
        ("a 640x480 window", signal.SIGINT, (["--window", "640x480"], windowed)),
        ("a 1280x960 window", signal.SIGTERM, (["--window", "1280x960"], windowed)),
    ]
    for number, (where, sig, (mode, env)) in enumerate(cases):
        what = "%s, %s" % (where, sig.name)
        user = os.path.join(work, "frames-%d" % number)
        shot = os.path.join(work, "frames-%d.png" % number)
        args = [TWIN] + mode + ["--data", GAME, "--user-dir", user, "--new-game", "1", "--frames", "100000000",
                                "--save-slot", "2", "--shot", shot, "--log-level", "warn,app=info"]
        # The map screen is up before the first of the many frames: the signal ends the loop early.
        code, err, sent = signalled(args, "map screen: ", sig, env)
        check(sent, "%s: the run reached the map screen" % what)
        ended = re.search(r"velmora: --frames 100000000: the run ended after (\d+) frames\n", err)
        check(code == 1 and ended is not None and int(ended.group(1)) < 100000000,
              "%s: exit 1 with the frames it ran (%s) %r" % (what, code, err[-400:]))
        check("--frames 100000000: %s ended the run after" % sig.name in err,
              "%s: the log names the signal: %r" % (what, err[-400:]))
        check(re.search(r"save written atomically to \S+SAV02", err) and
              os.path.isfile(os.path.join(user, "saves", "SAV02", "AV.DAT")) and os.path.isfile(shot),
              "%s: the slot and the shot are written all the same: %r" % (what, err[-400:]))
    # A signal while the game data loads, in a window: noted for the run's first frame, which is
    # drawn for the shot, and never read as the player's close of the window. It is sent on the
    # line written before the load; the line after it shows that the load had not ended then. A
    # folder of many empty files in the game's own makes the load long enough for that.
    game = os.path.join(work, "slow-game")
    shutil.copytree(GAME, game)
    padding = os.path.join(game, "editions", "de-twin", "files", "PADDING")
    os.makedirs(padding)
    for i in range(40000):
        open(os.path.join(padding, "F%05d.DAT" % i), "w").close()
    for number, (where, sig, size) in enumerate((("a 640x480 window", signal.SIGINT, "640x480"),
                                                 ("a 1280x960 window", signal.SIGTERM, "1280x960"))):
        what = "%s, %s while the data loads" % (where, sig.name)
        user = os.path.join(work, "load-%d" % number)
        shot = os.path.join(work, "load-%d.png" % number)
        args = [TWIN, "--window", size, "--data", game, "--user-dir", user, "--new-game", "1", "--frames",
                "100000000", "--save-slot", "2", "--shot", shot, "--log-level", "warn,app=info"]
        sent_at = []
        code, err, sent = signalled(args, "loading the game data in ", sig, windowed, sent_at)
        loaded = re.search(r"^(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d)\.(\d{3})Z .*game data loaded: ", err, re.M)
        check(sent and loaded is not None, "%s: the load began and ended: %r" % (what, err[-600:]))
        if sent and loaded:
            at = calendar.timegm(time.strptime(loaded.group(1), "%Y-%m-%d %H:%M:%S")) + int(loaded.group(2)) / 1000
            print("note: %s: the load ended %.3f s after the signal" % (what, at - sent_at[0]))
            check(at > sent_at[0], "%s: the signal came before the load had ended (%.3f s after)" %
                  (what, sent_at[0] - at))
        check(code == 1 and "velmora: --frames 100000000: the run ended after 1 frames\n" in err,
              "%s: exit 1 after the first frame (%s) %r" % (what, code, err[-600:]))
        check("--frames 100000000: %s ended the run after 1 frames" % sig.name in err and "window closed" not in err,
              "%s: the log names the signal, not a closed window: %r" % (what, err[-600:]))
        check(os.path.isfile(os.path.join(user, "saves", "SAV02", "AV.DAT")) and os.path.isfile(shot),
              "%s: the slot and the shot are written all the same: %r" % (what, err[-600:]))
    user = os.path.join(work, "frames-whole")
    result = subprocess.run([TWIN, "--headless", "--data", GAME, "--user-dir", user, "--new-game", "1", "--frames",
                             "5", "--save-slot", "2"], capture_output=True, text=True, env=environment(), timeout=120)
    check(result.returncode == 0 and "the run ended after" not in result.stderr,
          "a run that reaches its frames passes: %d %r" % (result.returncode, result.stderr[-400:]))


def frames_signals_from_the_first_line(work):
    """A --frames run notes SIGINT and SIGTERM from its first log line on, before the platform
    starts (SDL then sets no handler of its own): a signal on any of the lines before the game data
    loads or the editor opens fails the run with its line, and never ends it by the signal itself
    nor as a closed window; the game's first frame is still drawn for its shot, the editor's map
    picture written. The runs are on SDL's dummy drivers at 640x480."""
    windowed = environment(SDL_VIDEODRIVER="dummy", SDL_RENDER_DRIVER="software")
    first_lines = ["Velmora 1.0.0 starting: ", "player data folder ", "SDL 2.", "video driver '",
                   "window 640x480 points"]
    runs = [
        # what, arguments, the line after the platform's, the fewest frames the run ends after (the
        # game draws its first frame in any case; a signal that comes late ends it later)
        ("the game headless", [TWIN, "--headless", "--data", GAME, "--new-game", "1"], "loading the game data in ", 1),
        ("the game in a window", [TWIN, "--window", "640x480", "--data", GAME, "--new-game", "1"],
         "loading the game data in ", 1),
        ("the editor", [TWIN, "--editor", "--window", "640x480"], "editor without --data", 0),
        ("the editor over the data", [TWIN, "--editor", "--window", "640x480", "--data", GAME],
         "loading the game data in ", 0),
    ]
    number = 0
    for what, command, last, frames in runs:
        for ready in first_lines + [last]:
            number += 1
            sig = (signal.SIGINT, signal.SIGTERM)[number % 2]
            case = "%s, %s on %r" % (what, sig.name, ready)
            shot = os.path.join(work, "first-line-%d.png" % number)
            args = command + ["--user-dir", os.path.join(work, "first-line-%d" % number), "--frames", "100000000",
                              "--shot", shot, "--log-level", "warn,app=info,platform=info"]
            code, err, sent = signalled(args, ready, sig, windowed)
            check(sent, "%s: the line came" % case)
            ended = re.search(r"velmora: --frames 100000000: the run ended after (\d+) frames\n", err)
            check(code == 1 and ended is not None and frames <= int(ended.group(1)) < 100000000,
                  "%s: exit 1 after %d or more frames (%s) %r" % (case, frames, code, err[-600:]))
            check("--frames 100000000: %s ended the run after" % sig.name in err and "window closed" not in err,
                  "%s: the log names the signal, not a closed window: %r" % (case, err[-600:]))
            check(os.path.isfile(shot), "%s: the shot is written: %r" % (case, err[-600:]))

    # A signal while the run writes its end, its frames done: the slot and the shots still written.
    user = os.path.join(work, "end-writes")
    shot = os.path.join(work, "end-writes.png")
    window_shot = os.path.join(work, "end-writes-window.png")
    code, err, sent = signalled([TWIN, "--window", "640x480", "--data", GAME, "--user-dir", user, "--new-game", "1",
                                 "--frames", "3", "--save-slot", "2", "--shot", shot, "--window-shot", window_shot,
                                 "--log-level", "warn,app=info"], "saved 'TWINTON' to ", signal.SIGTERM, windowed)
    check(sent, "a signal while the slot is written: the slot's line came")
    check(code == 1 and "velmora: --frames 3: the run ended after 3 frames\n" in err and
          "SIGTERM received while the run's end was written" in err,
          "a signal while the slot is written: exit 1 with the line (%s) %r" % (code, err[-600:]))
    check(os.path.isfile(os.path.join(user, "saves", "SAV02", "AV.DAT")) and os.path.isfile(shot) and
          os.path.isfile(window_shot), "a signal while the slot is written: the slot and the shots are written: %r" %
          err[-600:])

    # A data folder that cannot be used: the signal ends its error screen, and the run fails.
    empty = os.path.join(work, "no-game")
    os.makedirs(empty)
    code, err, sent = signalled([TWIN, "--window", "640x480", "--data", empty, "--user-dir",
                                 os.path.join(work, "error-screen"), "--frames", "100000000", "--log-level",
                                 "warn,app=info"], "cannot be used: ", signal.SIGINT, windowed)
    check(sent and code == 1 and "holds no game data" in err,
          "a signal on the error screen: exit 1 with the load's error (%s) %r" % (code, err[-600:]))

    # The first start's import screen, headless and in a window: exit 1 with the line, and no shot,
    # which that screen takes of its last frame only.
    for number, (mode, sig) in enumerate(((["--headless"], signal.SIGINT), (["--window", "640x480"], signal.SIGTERM))):
        case = "the import screen %s, %s" % (" ".join(mode), sig.name)
        shot = os.path.join(work, "import-screen-%d.png" % number)
        code, err, sent = signalled([VELMORA] + mode + ["--user-dir", os.path.join(work, "import-screen-%d" % number),
                                                        "--frames", "100000000", "--shot", shot, "--log-level",
                                                        "warn,app=info"],
                                    "first-run import screen", sig, windowed)
        ended = re.search(r"velmora: --frames 100000000: the run ended after (\d+) frames\n", err)
        check(sent and code == 1 and ended is not None,
              "%s: exit 1 with the frames it ran (%s) %r" % (case, code, err[-600:]))
        check("%s received: the import screen ends" % sig.name in err, "%s: the log says why: %r" % (case, err[-600:]))
        check(not os.path.exists(shot), "%s: no shot" % case)

    # A run without --frames ends on a signal on the map screen as before: at once, exit 0.
    code, err, sent = signalled([TWIN, "--window", "640x480", "--data", GAME, "--user-dir",
                                 os.path.join(work, "no-frames"), "--new-game", "1", "--log-level", "warn,app=info"],
                                "map screen: ", signal.SIGINT, windowed)
    check(sent and code == 0 and "SIGINT received: the run ends" in err and "the run ended after" not in err,
          "a run without --frames, SIGINT on the map screen: exit 0 (%s) %r" % (code, err[-600:]))


def editor_frames_cut_short(work):
    """The map editor's --frames runs, headless or in a window, over the built-in graphics or the game
    data: a signal while its script waits fails the run with the game's line and the script's own
    besides, and the map picture and the saved map are written all the same."""
    steps = script(os.path.join(work, "ef.jsonl"), [{"do": "frames", "n": 1}, {"do": "frames", "n": 10000000}])
    windowed = environment(SDL_VIDEODRIVER="dummy", SDL_RENDER_DRIVER="software")
    cases = [
        ("headless", signal.SIGINT, ["--headless"], environment()),
        ("a 640x480 window", signal.SIGTERM, ["--window", "640x480"], windowed),
        ("a 640x480 window over the game data", signal.SIGINT, ["--window", "640x480", "--data", GAME], windowed),
    ]
    for number, (where, sig, mode, env) in enumerate(cases):
        what = "the editor, %s, %s" % (where, sig.name)
        shot = os.path.join(work, "editor-frames-%d.png" % number)
        saved = os.path.join(work, "editor-frames-%d" % number)
        args = [TWIN, "--editor"] + mode + ["--user-dir", os.path.join(work, "editor-user-%d" % number),
                                            "--editor-script", steps, "--frames", "100000000", "--shot", shot,
                                            "--save-as", saved, "--log-level", "warn,app=info,editor.script=debug"]
        code, err, sent = signalled(args, "line 2: ", sig, env)
        check(sent, "%s: the script reached its wait" % what)
        ended = re.search(r"velmora: --frames 100000000: the run ended after (\d+) frames\n", err)
        check(code == 1 and ended is not None and 0 < int(ended.group(1)) < 100000000,
              "%s: exit 1 with the frames it ran (%s) %r" % (what, code, err[-600:]))
        check("--frames 100000000: %s ended the run after" % sig.name in err,
              "%s: the log names the signal: %r" % (what, err[-600:]))
        check("velmora: editor script did not finish: ef.jsonl:2 (frames) was still running\n" in err,
              "%s: the script's own line besides: %r" % (what, err[-600:]))
        check(os.path.isfile(shot) and os.path.isfile(os.path.join(saved, "AV.DAT")),
              "%s: the map picture and the saved map are written: %r" % (what, err[-600:]))


def script_out_of_memory(work):
    """A game script that the memory runs out for while it is read is named, with the reason in words."""
    if "libasan" in subprocess.run(["ldd", TWIN], capture_output=True, text=True).stdout:
        # The address sanitizer reserves far more address space than any limit leaves, and ends
        # the run itself when an allocation fails.
        print("note: a sanitizer build; the run with a bounded address space does not apply")
        return

    def run(path, limit):
        def bounded():
            resource.setrlimit(resource.RLIMIT_AS, (limit, limit))

        return subprocess.run([TWIN, "--headless", "--data", GAME, "--user-dir", os.path.join(work, "memory"),
                               "--new-game", "1", "--game-script", path], capture_output=True, text=True,
                              env=environment(), timeout=120, preexec_fn=bounded)

    # The address space a run of a one-step script needs on this machine (its threads' stacks
    # count), found in steps of 32 MiB; the large script's values need some 300 MiB more.
    small = script(os.path.join(work, "small.jsonl"), [{"do": "frames", "n": 1}])
    limit = 128 << 20
    while limit < 4 << 30 and run(small, limit).returncode != 0:
        limit += 32 << 20
    check(limit < 4 << 30, "a one-step script runs within 4 GiB of address space")
    # 38 lines of 200,000 numbers each: the text is within the limit of 16 MiB, its values are not
    # within the memory left.
    large = os.path.join(work, "large.jsonl")
    with open(large, "w") as out:
        out.write(('{"do": "frames", "n": 1, "a": [' + ",".join(["0"] * 200000) + "]}\n") * 38)
    result = run(large, limit + (64 << 20))
    check(result.returncode == 1 and
          result.stderr.endswith("velmora: game script: large.jsonl: not enough memory to read it\n"),
          "a large script within %d MiB: exit 1 (%d) %r" % ((limit >> 20) + 64, result.returncode,
                                                            result.stderr[-300:]))


def game_options_without_data(work):
    """Without game data a headless run that asks for a game is refused; one that does not shows the
    import screen; with a window the import screen comes after a warning."""
    replay = os.path.join(work, "replay")
    os.makedirs(replay)
    refusal = "velmora: no imported game in %s (use --data or --import)\n"
    cases = [
        # what, arguments, headless, exit code, refused
        ("--new-game with --frames", ["--new-game", "1", "--frames", "3"], True, 1, True),
        ("--load with --frames", ["--load", "1", "--frames", "3"], True, 1, True),
        ("--replay with --frames", ["--replay", replay, "--frames", "3"], True, 1, True),
        ("--new-game without --frames", ["--new-game", "1"], True, 1, True),
        ("no game option with --frames", ["--frames", "3"], True, 0, False),
        ("--new-game in a window", ["--new-game", "1", "--frames", "3"], False, 0, False),
    ]
    for number, (what, args, headless, code, refused) in enumerate(cases):
        user = os.path.join(work, "no-data-%d" % number)
        command = [VELMORA, "--user-dir", user, "--log-level", "warn,app=info"] + (["--headless"] if headless else []) + args
        result = subprocess.run(command, capture_output=True, text=True, timeout=120,
                                env=environment(SDL_VIDEODRIVER="dummy", SDL_RENDER_DRIVER="software"))
        check(result.returncode == code, "%s: exit %d (%d) %r" % (what, code, result.returncode,
                                                                  result.stderr[-400:]))
        said = refusal % os.path.join(user, "data") in result.stderr
        check(said == refused, "%s: %s %r" % (what, "refused" if refused else "not refused", result.stderr[-400:]))
        screen = "first-run import screen" in result.stderr
        check(screen != refused, "%s: the import screen %s" % (what, "is not shown" if refused else "is shown"))
    warned = re.search(r"WARN +\[app\] .*--new-game needs game data, and there is no imported game in \S+: the import "
                       r"screen opens\n", result.stderr)
    check(warned is not None, "in a window the import screen comes after a warning: %r" % result.stderr[-600:])


def unseen_window(work):
    """A start with a window on the driver SDL picks without a display is told that nothing shows; a
    driver the user named is not."""
    env = environment()
    for name in ("DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER"):
        env.pop(name, None)
    # The system's GL library behind SDL's offscreen driver keeps blocks to the end of the process,
    # which a sanitizer build's leak check would count as the program's.
    env["ASAN_OPTIONS"] = ":".join(filter(None, (env.get("ASAN_OPTIONS", ""), "detect_leaks=0")))
    warning = "SDL chose the video driver 'offscreen', which shows nothing: no window is shown"
    for number, named in enumerate((None, "offscreen")):
        run_env = dict(env, SDL_VIDEODRIVER=named) if named else env
        result = subprocess.run([TWIN, "--data", GAME, "--user-dir", os.path.join(work, "unseen-%d" % number),
                                 "--frames", "3", "--log-level", "warn,platform=info"], capture_output=True, text=True, env=run_env, timeout=120)
        driver = re.search(r"video driver '([^']*)'", result.stderr)
        check(result.returncode == 0 and driver and driver.group(1) == "offscreen",
              "without a display SDL runs the window on 'offscreen' (%s): %d %r" % (named, result.returncode,
                                                                                   result.stderr[-400:]))
        check((warning in result.stderr) == (named is None),
              "the warning %s: %r" % ("comes" if named is None else "does not come for a named driver",
                                      result.stderr[-400:]))


def main():
    work = tempfile.mkdtemp(prefix="velmora-unfinished-")
    home_inside(work)
    try:
        cut_off_scripts(work)
        frames_cut_short(work)
        frames_signals_from_the_first_line(work)
        editor_frames_cut_short(work)
        scripts_ended_by_the_game(work)
        script_out_of_memory(work)
        game_options_without_data(work)
        unseen_window(work)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    finish()


if __name__ == "__main__":
    sys.exit(main())
