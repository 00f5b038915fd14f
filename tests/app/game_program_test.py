#!/usr/bin/env python3
"""Runs velmora and its test twin as programs:

  game_program_test.py VELMORA VELMORA_TWIN VELMORA_CLI GAME_FOLDER SDL_LINK

GAME_FOLDER is the generated game folder (tests/support/game_data.py); SDL_LINK is "on-demand" when
the programs load SDL on first use, "linked" when they link it.
"""
import fcntl
import hashlib
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

from png_pixels import read_rgba
from twin_runs import check, finish, home_inside

VELMORA, TWIN, CLI, GAME, SDL_LINK = sys.argv[1:6]
# SDL's dummy drivers: the windowed code paths without a display.
DUMMY_DRIVERS = {"SDL_VIDEODRIVER": "dummy", "SDL_RENDER_DRIVER": "software", "SDL_AUDIODRIVER": "dummy"}


def run(program, *args, env=None, timeout=120):
    full_env = dict(os.environ)
    full_env.pop("VELMORA_LOG", None)
    if env:
        full_env.update(env)
    return subprocess.run([program, *args], capture_output=True, text=True, env=full_env, timeout=timeout)


def png_size_and_colours(path):
    width, height, pixels = read_rgba(path)
    return (width, height), len({pixels[i:i + 4] for i in range(0, len(pixels), 4)})


def first_line(text):
    return text.splitlines()[0] if text else ""


def main():
    work = tempfile.mkdtemp(prefix="velmora-program-")
    own_home = home_inside(work)
    try:
        usage = run(VELMORA, "--help")
        check(usage.returncode == 0 and usage.stdout.startswith("usage: velmora"), "--help prints the usage")
        check(run(VELMORA, "-h").stdout == usage.stdout, "-h prints the same usage")
        for cited in ("#", "r9patch"):
            check(cited not in usage.stdout, "the usage cites nothing: " + cited)
        # Its one document is the import's, installed beside the program.
        check(re.findall(r"docs/[^\s);]*", usage.stdout) == ["docs/installer.md"], "the usage names docs/installer.md")
        version = run(VELMORA, "--version")
        check(version.returncode == 0 and version.stdout == "Velmora 1.0.0\n", "--version")

        # Output that cannot reach standard output fails the run, as every velmora-cli command does;
        # the frame times come from a game, which only the twin plays on the generated folder.
        bench_user = os.path.join(work, "bench-user")
        for program, args in ((VELMORA, ["--help"]), (VELMORA, ["--version"]),
                              (TWIN, ["--headless", "--data", GAME, "--user-dir", bench_user, "--new-game", "1",
                                      "--bench-frames", "3"])):
            fine = run(program, *args)
            check(fine.returncode == 0 and fine.stdout != "", "%s writes to standard output" % args)
            with open("/dev/full", "w") as full:
                env = dict(os.environ)
                env.pop("VELMORA_LOG", None)
                lost = subprocess.run([program, *args], stdout=full, stderr=subprocess.PIPE, text=True, env=env,
                                      timeout=120)
            check(lost.returncode == 1 and
                  "velmora: writing to standard output failed: No space left on device" in lost.stderr,
                  "%s to a full device: exit 1 with the reason (%d %r)" % (args, lost.returncode, lost.stderr[-300:]))

        for args, message, with_usage in (
                (["--speed", "81"], "velmora: --speed needs a number 0..80, got '81'", True),
                (["--headless", "--frames", "10"], "velmora: --headless needs --data <folder> or --user-dir <dir>",
                 True),
                (["--no-audio"], "velmora: --no-audio is an --import option", False)):
            result = run(VELMORA, *args)
            check(result.returncode == 2 and result.stdout == "", "usage error %s: exit 2, nothing on stdout" % args)
            check(result.stderr == message + "\n" + (usage.stdout if with_usage else ""),
                  "usage error %s: %r" % (args, first_line(result.stderr)))

        # SDL is loaded only once a window is needed: a broken copy of it first on the library path
        # changes nothing for the version, the usage and the option errors, and a start that needs
        # it ends with the library and the loader's reason.
        if SDL_LINK == "on-demand":
            broken = os.path.join(work, "broken-sdl")
            os.makedirs(broken)
            open(os.path.join(broken, "libSDL2-2.0.so.0"), "wb").close()
            without_sdl = {"LD_LIBRARY_PATH": broken}
            for args, expected in ((["--version"], version), (["--help"], usage),
                                   (["--speed", "81"], run(VELMORA, "--speed", "81"))):
                result = run(VELMORA, *args, env=without_sdl)
                check((result.returncode, result.stdout, result.stderr) ==
                      (expected.returncode, expected.stdout, expected.stderr), "%s needs no SDL" % args)
            result = run(VELMORA, "--headless", "--user-dir", os.path.join(work, "no-sdl"), "--frames", "1",
                         env=without_sdl)
            check(result.returncode == 1 and result.stdout == "" and
                  "velmora: cannot load the SDL library libSDL2-2.0.so.0: %s/libSDL2-2.0.so.0: file too short\n" %
                  broken in result.stderr, "a start without SDL says why: %d %r" % (result.returncode,
                                                                                    result.stderr[-300:]))
            # A library of that name without SDL's functions is refused at the start in the same way.
            hollow = os.path.join(work, "hollow-sdl")
            os.makedirs(hollow)
            subprocess.run(["cc", "-shared", "-fPIC", "-o", os.path.join(hollow, "libSDL2-2.0.so.0"), "-x", "c",
                            "/dev/null"], check=True)
            result = run(VELMORA, "--headless", "--user-dir", os.path.join(work, "no-sdl"), "--frames", "1",
                         env={"LD_LIBRARY_PATH": hollow})
            check(result.returncode == 1 and
                  "velmora: cannot load the SDL library libSDL2-2.0.so.0: %s/libSDL2-2.0.so.0: undefined symbol: SDL_"
                  % hollow in result.stderr, "a library without SDL's functions: %d %r" % (result.returncode,
                                                                                         result.stderr[-300:]))
        else:
            print("note: SDL is linked in this build; the checks of loading it on first use do not apply")

        # The window-less import of something that is no edition.
        image = os.path.join(work, "x.iso")
        open(image, "wb").write(b"\0" * 2048 * 20)
        result = run(VELMORA, "--import", image, "--data", os.path.join(work, "D"))
        check(result.returncode == 3 and '"status": "source-problem"' in result.stdout,
              "--import of no edition: source-problem, exit 3 (%d)" % result.returncode)
        # An empty --import names no source: refused as the importer's own argument check, nothing made.
        result = run(VELMORA, "--import", "", "--data", os.path.join(work, "E"))
        check(result.returncode == 2 and '"status": "invalid-arguments"' in result.stdout and
              "source 1 of 1 is empty ('')" in result.stdout and not os.path.exists(os.path.join(work, "E")),
              "--import '': invalid arguments, exit 2 (%d %r)" % (result.returncode, result.stdout[-300:]))
        # Without --user-dir and --headless the player folder is in use: the test's own home holds it.
        check(os.path.isfile(os.path.join(own_home, ".local", "share", "Velmora", "logs", "velmora.log")),
              "--import without --user-dir logs into the player folder below the test's own home")
        # Its report into a full device fails the run with the device's own reason.
        with open("/dev/full", "w") as full:
            env = dict(os.environ)
            env.pop("VELMORA_LOG", None)
            lost = subprocess.run([VELMORA, "--import", image, "--data", os.path.join(work, "D")], stdout=full,
                                  stderr=subprocess.PIPE, text=True, env=env, timeout=120)
        check(lost.returncode == 1 and
              "velmora: writing to standard output failed: No space left on device" in lost.stderr,
              "--import to a full device: exit 1 with the reason (%d %r)" % (lost.returncode, lost.stderr[-300:]))

        # First start without a display: the import screen as a PNG.
        user = os.path.join(work, "U")
        for extra, size in (([], (640, 480)), (["--window", "800x600"], (800, 600))):
            shot = os.path.join(user, "s.png")
            result = run(VELMORA, "--headless", "--user-dir", user, "--frames", "3", "--shot", shot, *extra)
            check(result.returncode == 0, "import screen %s: exit 0 (%d) %s" % (extra, result.returncode,
                                                                               result.stderr[-500:]))
            got, colours = png_size_and_colours(shot)
            check(got == size, "import screen %s: %s" % (extra, got))
            check(colours > 1, "import screen %s is not one colour" % extra)
            log = open(os.path.join(user, "logs", "velmora.log"), encoding="utf-8").read()
            check("import screen %dx%d written to %s" % (size[0], size[1], shot) in log, "import screen log line")
        result = run(VELMORA, "--headless", "--user-dir", user, "--frames", "0")
        check(result.returncode == 1 and
              "velmora: no imported game in %s (use --data or --import)\n" % os.path.join(user, "data")
              in result.stderr, "no imported game: %r" % result.stderr[-300:])

        settings = os.path.join(user, "velmora.json")
        open(settings, "w").write('{"zoom": 2}\n')
        result = run(VELMORA, "--headless", "--user-dir", user, "--frames", "1", "--reset-settings")
        backup = re.search(r"velmora: settings backed up to (\S+velmora\.json\.bak-\d{8}-\d{6})\n", result.stderr)
        check(backup is not None, "--reset-settings names its backup: %r" % result.stderr[-300:])
        if backup:
            check(open(backup.group(1)).read() == '{"zoom": 2}\n', "the backup holds the old settings")
        check(not os.path.exists(settings), "the settings file is gone")

        # A headless run without a player folder creates none and writes no log file there.
        home = os.path.join(work, "home")
        os.makedirs(home)
        result = run(VELMORA, "--headless", "--data", os.path.join(work, "nothing"), "--frames", "1",
                     env={"HOME": home, "XDG_DATA_HOME": os.path.join(home, "share")})
        check(result.returncode == 1, "headless run on a missing folder: exit 1")
        check(os.listdir(home) == [], "a headless run without --user-dir creates nothing: %s" % os.listdir(home))

        # The generated folder: the twin knows its program file, velmora does not.
        game = os.path.join(GAME, "editions", "de-twin", "files")
        result = run(TWIN, "--headless", "--data", GAME, "--frames", "1")
        check(result.returncode == 0 and "not built yet" not in result.stderr,
              "the twin runs a frame of the generated folder (%d) %r" % (result.returncode, result.stderr[-400:]))
        exe = open(os.path.join(game, "_.EXE"), "rb").read()
        result = run(VELMORA, "--headless", "--data", GAME, "--frames", "1")
        check(result.returncode == 1 and
              "is not a program file Velmora knows (%d bytes, SHA-256 %s)" % (len(exe), hashlib.sha256(exe).hexdigest())
              in result.stderr, "velmora names the unknown program file: %r" % result.stderr[-400:])
        check("knows where they are in the builds of the German CD (Kestrelbahn, 1995), the US CD (Ferrowick) and "
              "the English floppy release only. This version of Velmora records none of these builds, so it refuses "
              "every program file." in result.stderr.replace("\n", " "),
              "velmora names the builds it knows and says that it records none: %r" % result.stderr[-400:])

        # Windowed (on SDL's dummy drivers) the same folder shows the error screen until the frames
        # run out, paced at 30 per second; headless, the run ends at once.
        frames = 15
        started = time.monotonic()
        result = run(VELMORA, "--user-dir", os.path.join(work, "windowed"), "--data", GAME, "--frames",
                     str(frames), env=DUMMY_DRIVERS)
        elapsed = time.monotonic() - started
        check(result.returncode == 1 and "is not a program file Velmora knows" in result.stderr,
              "windowed run on an unknown program file: %d %r" % (result.returncode, result.stderr[-300:]))
        check(elapsed >= 0.9 * frames / 30, "the error screen shows its %d frames (%.2f s)" % (frames, elapsed))
        log = open(os.path.join(work, "windowed", "logs", "velmora.log"), encoding="utf-8").read()
        check("renderer 'software'" in log and "cannot be used" in log, "windowed error screen log")

        # The first start windowed on the dummy drivers: the same import screen.
        shot = os.path.join(work, "windowed", "s.png")
        result = run(VELMORA, "--user-dir", os.path.join(work, "windowed"), "--frames", "3", "--shot", shot,
                     env=DUMMY_DRIVERS)
        check(result.returncode == 0, "windowed import screen: exit 0 (%d) %s" % (result.returncode,
                                                                                 result.stderr[-300:]))
        if result.returncode == 0:
            got, colours = png_size_and_colours(shot)
            check(got == (640, 480) and colours > 1, "windowed import screen: %s, %d colours" % (got, colours))

        editor_runs(work, game)
        long_paths(work, game)
        support_bundle_run(work)
        first_start_part_files(work)

        # A copy with an unknown program file, then with a pipe in its place.
        copy = os.path.join(work, "copy")
        shutil.copytree(game, copy)
        strange = os.urandom(3000)
        open(os.path.join(copy, "_.EXE"), "wb").write(strange)
        result = run(TWIN, "--headless", "--data", copy, "--frames", "1")
        check(result.returncode == 1 and re.search(
            r"velmora: \S+/_\.EXE is not a program file Velmora knows \(3000 bytes, SHA-256 %s\)\. " %
            hashlib.sha256(strange).hexdigest(), result.stderr), "unknown _.EXE: %r" % result.stderr[-400:])
        check("records none of these builds" not in result.stderr, "the twin records its builds")
        os.remove(os.path.join(copy, "_.EXE"))
        os.mkfifo(os.path.join(copy, "_.EXE"))
        result = run(TWIN, "--headless", "--data", copy, "--frames", "1", timeout=60)
        check(result.returncode == 1 and "_.EXE: not a regular file\n" in result.stderr,
              "a pipe as _.EXE is refused at once: %r" % result.stderr[-300:])
        os.remove(os.path.join(copy, "_.EXE"))
        shutil.copy(os.path.join(game, "_.EXE"), os.path.join(copy, "_.EXE"))

        # A pipe or a folder among the game files is named with what it is, never reported as a
        # file that was not found; the run does not wait on the pipe.
        no_game = "velmora: %s holds no game data: %s/R9.FMT: not a regular file. " % (copy, copy)
        unreadable = "velmora: the game folder %s cannot be read: " % copy
        for name, node, expected in (
                ("R9.FMT", "pipe", no_game),
                ("PNAME.TXT", "pipe", unreadable + "PNAME.TXT: not a regular file\n"),
                ("MT.X32", "pipe", unreadable + "MT.X32: not a regular file\n"),
                ("PLT1.COL", "pipe", unreadable + "PLT1.COL: not a regular file\n"),
                ("DIALH.TXT", "folder", unreadable + "DIALH.TXT: Is a directory\n"),
                ("MT.X16", "pipe", "velmora: %s/MT.X16: not a regular file\n" % copy),
                (os.path.join("MAP01", "AV.DAT"), "pipe",
                 "%s/MAP01/AV.DAT: not a regular file; map 01 is not listed" % copy)):
            path = os.path.join(copy, name)
            os.rename(path, path + ".kept")
            if node == "pipe":
                os.mkfifo(path)
            else:
                os.mkdir(path)
            result = run(TWIN, "--headless", "--data", copy, "--new-game", "1", "--frames", "1", timeout=60)
            if node == "pipe":
                os.remove(path)
            else:
                os.rmdir(path)
            os.rename(path + ".kept", path)
            check(result.returncode == 1 and expected in result.stderr,
                  "a %s as %s is named with its reason: %d %r" % (node, name, result.returncode, result.stderr[-400:]))
            check("not found" not in result.stderr and "is not in the data folder" not in result.stderr,
                  "a %s as %s is not reported missing: %r" % (node, name, result.stderr[-400:]))
        # A font of the four that the title screen draws with stops the start with the reader's reason.
        font = os.path.join(copy, "ASC08S.M08")
        kept = open(font, "rb").read()
        open(font, "wb").write(b"abcde")
        result = run(TWIN, "--headless", "--data", copy, "--frames", "1", timeout=60)
        open(font, "wb").write(kept)
        expected = ("velmora: font ASC08S.M08 could not be loaded from %s (ASC08S.M08: %s/ASC08S.M08: a font file "
                    "must be a non-zero multiple of 8 bytes, size is 5)\n" % (copy, copy))
        check(result.returncode == 1 and expected in result.stderr,
              "a font of 5 bytes is named with its reason: %d %r" % (result.returncode, result.stderr[-400:]))
        # BASE.DAT gives its first 72 bytes whatever its size; the warning counts the bytes it gave.
        base = os.path.join(copy, "BASE.DAT")
        kept = open(base, "rb").read()
        for size, warned in ((3 << 30, None), (10, "3 of 3 palette files and 10 bytes of BASE.DAT (72 expected)")):
            with open(base, "r+b") as file:
                file.truncate(size)
            result = run(TWIN, "--headless", "--data", copy, "--new-game", "1", "--frames", "1", timeout=60)
            check(result.returncode == 0, "BASE.DAT of %d bytes: exit 0 (%d) %r" % (size, result.returncode,
                                                                                    result.stderr[-300:]))
            if warned:
                check(warned in result.stderr, "BASE.DAT of %d bytes is warned about: %r" % (size, result.stderr[-300:]))
            else:
                check("bytes of BASE.DAT" not in result.stderr,
                      "BASE.DAT of %d bytes gives its prices: %r" % (size, result.stderr[-300:]))
            open(base, "wb").write(kept)
        if os.geteuid() != 0:
            # A data folder that may not be listed is not a folder without a game.
            os.chmod(copy, 0)
            result = run(TWIN, "--headless", "--data", copy, "--frames", "1", timeout=60)
            os.chmod(copy, 0o755)
            check(result.returncode == 1 and
                  "velmora: %s holds no game data: %s cannot be listed: Permission denied. " % (copy, copy)
                  in result.stderr, "an unreadable data folder: %r" % result.stderr[-400:])
        else:
            print("note: running as root, which lists every folder; the unreadable data folder is not checked")
        user_folder_printable(work)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    finish()


def user_folder_printable(work):
    """The lines that name the player folder show it printable: an ESC, a BEL or a newline in its
    name reaches no terminal, and no forged line starts with what follows the newline."""
    forged = "user\x1b[31m\x07\nFATAL [app] forged"
    shown = "user\\x1b[31m\\x07\\x0aFATAL [app] forged"
    runs = (
        ("game", [TWIN, "--headless", "--data", GAME, "--frames", "1"], ("no settings file at ", "logging ready")),
        ("editor", [TWIN, "--headless", "--data", GAME, "--editor", "--frames", "1"], ("editor shell ready",)),
        ("--reset-settings", [TWIN, "--headless", "--data", GAME, "--frames", "1", "--reset-settings"],
         ("--reset-settings: ",)),
    )
    for index, (name, args, lines) in enumerate(runs):
        folder = os.path.join(work, "printable-%d" % index)
        os.makedirs(folder)
        user = os.path.join(folder, forged)
        result = run(args[0], *args[1:], "--user-dir", user, env={"VELMORA_LOG": "debug"})
        what = "a player folder with control bytes, %s" % name
        check(result.returncode == 0, "%s: exit %d %r" % (what, result.returncode, result.stderr[-400:]))
        for line in lines:
            check(any(line in text and shown in text for text in result.stderr.splitlines()),
                  "%s: the line %r names the folder printable: %r" % (what, line, result.stderr[-800:]))
        check("\x1b" not in result.stderr and "\x07" not in result.stderr, what + ": no ESC or BEL on the terminal")
        check(not any(text.startswith("FATAL [app] forged") for text in result.stderr.splitlines()),
              what + ": no forged line")


def crash_lines(folder):
    """The text of the crash reports in the folder."""
    if not os.path.isdir(folder):
        return []
    return [open(os.path.join(folder, name), errors="replace").read() for name in sorted(os.listdir(folder))
            if name.startswith("crash-") and name.endswith(".txt")]


def editor_runs(work, files):
    """The map editor from "--editor": with the built-in preview graphics when there is no data,
    over the game data otherwise, and from the title menu of a game."""
    shot = os.path.join(work, "e.png")
    result = run(VELMORA, "--editor", "--headless", "--frames", "3", "--shot", shot)
    check(result.returncode == 0 and "editor without --data: built-in preview graphics" in result.stderr,
          "editor without data: %d %r" % (result.returncode, result.stderr[-400:]))
    check(os.path.exists(shot) and png_size_and_colours(shot)[0] == (640, 480), "editor without data: its PNG")

    user = os.path.join(work, "editor-user")
    os.makedirs(user)
    settings = os.path.join(user, "velmora.json")
    open(settings, "w").write('{"editor": {"ui_scale": 100, "expert": false}}\n')
    stored = open(settings).read()
    result = run(TWIN, "--headless", "--data", GAME, "--user-dir", user, "--editor", "--frames", "3", "--ui-scale",
                 "150", "--editor-mode", "expert", "--log-level", "info")
    check(result.returncode == 0 and re.search(r"editor shell ready \(language \w+, game graphics, user folder "
                                               r"'[^']*', expert mode\)", result.stderr),
          "editor over the game data: %d %r" % (result.returncode, result.stderr[-400:]))
    check(open(settings).read() == stored, "the editor's run options leave velmora.json alone")

    # An original map opened, a script played, the map saved elsewhere; the original stays.
    original = os.path.join(files, "MAP01")
    before = {name: open(os.path.join(original, name), "rb").read() for name in os.listdir(original)}
    steps = os.path.join(work, "e.jsonl")
    open(steps, "w").write('{"do": "brush", "size": 2}\n')
    out = os.path.join(work, "saved-map")
    result = run(TWIN, "--headless", "--data", GAME, "--user-dir", user, "--editor", original, "--editor-script", steps,
                 "--save-as", out, "--log-level", "warn,editor.io=info,editor.script=info")
    check(result.returncode == 0, "editor script: exit 0 (%d) %r" % (result.returncode, result.stderr[-400:]))
    for pattern in (r"opened '[^']+' from \S*MAP01 \(original map: read-only\)", r"script ends \(1 of 1 steps\)",
                    r"saved '[^']+' to %s \(hash [0-9a-f]{64}\)" % re.escape(out)):
        check(re.search(pattern, result.stderr), "editor script log: %s" % pattern)
    check(os.path.isdir(out), "the map is saved in --save-as")
    after = {name: open(os.path.join(original, name), "rb").read() for name in os.listdir(original)}
    check(after == before, "the original map is unchanged")

    # The editor script of the map scripts' page, as the page runs it: velmora without data.
    page = open(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "docs", "map-scripts.md"),
                encoding="utf-8").read()
    example = re.search(r"A height brush of size 3[^`]*```\n([^`]*)```", page)
    check(example is not None, "the map scripts' page has its editor example")
    if example:
        folder = os.path.join(work, "page-example")
        os.makedirs(folder)
        open(os.path.join(folder, "brush.jsonl"), "w").write(example.group(1))
        env = dict(os.environ)
        env.pop("VELMORA_LOG", None)
        result = subprocess.run([VELMORA, "--editor", "--editor-script", "brush.jsonl", "--headless", "--log-level",
                                 "warn,editor.script=info,editor.io=info"], cwd=folder, capture_output=True, text=True,
                                env=env, timeout=120)
        check(result.returncode == 0 and "script ends (7 of 7 steps)" in result.stderr,
              "the page's editor example: %d %r" % (result.returncode, result.stderr[-400:]))
        check(os.path.isdir(os.path.join(folder, "BRUSHED")), "the page's editor example saves BRUSHED")

    # Game data whose PLT1.COL has two banks only: the editor does not start.
    copy = os.path.join(work, "two-banks")
    shutil.copytree(files, copy)
    palette = os.path.join(copy, "PLT1.COL")
    open(palette, "r+b").truncate(768 * 2)
    result = run(TWIN, "--headless", "--data", copy, "--user-dir", user, "--editor", "--frames", "3")
    check(result.returncode == 1 and "palette PLT1.COL bank 3 is missing in %s" % copy in result.stderr,
          "PLT1.COL of two banks: %d %r" % (result.returncode, result.stderr[-400:]))

    # A crash while the editor runs: the report names what the editor was doing.
    crashes = os.path.join(work, "crashes")
    long_steps = os.path.join(work, "long.jsonl")
    open(long_steps, "w").write('{"do": "tool", "name": "height"}\n{"do": "frames", "n": 1000000}\n')
    running = subprocess.Popen([TWIN, "--headless", "--data", GAME, "--user-dir", user, "--editor", "--editor-script",
                                long_steps, "--crash-dir", crashes, "--log-level", "warn,editor.script=info"],
                               stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    # The tool step runs on the script's first frame, right after the script's size is logged.
    for line in running.stderr:
        if "script %s: 2 steps" % long_steps in line:
            break
    time.sleep(0.5)
    os.kill(running.pid, signal.SIGSEGV)
    running.communicate(timeout=60)
    report = "".join(crash_lines(crashes))
    check(running.returncode != 0 and "app: velmora" in report and "editor.tool: Terrain" in report,
          "a crash report while the editor runs lists its lines: %d %r" % (running.returncode, report[-600:]))

    # MAP EDITOR on the title menu of a headless game script: the editor would never end there. The
    # press is the script's last step: a step after it would be cut off, and the script fail.
    title = os.path.join(work, "title.jsonl")
    open(title, "w").write('{"do": "frames", "n": 2}\n{"do": "press", "code": 171}\n')
    result = run(TWIN, "--headless", "--data", GAME, "--user-dir", user, "--game-script", title, "--log-level",
                 "warn,app=info")
    check(result.returncode == 0 and "map editor requested from the title menu" in result.stderr and
          "map editor requested in a headless game run; the run ends" in result.stderr and
          "editor shell ready" not in result.stderr,
          "MAP EDITOR in a headless game script ends the run: %d %r" % (result.returncode, result.stderr[-400:]))


def long_shapes(here):
    """Paths that the system would refuse part way, relative to `here`: twenty names of 200 bytes
    and one of 95 (each name fits, the whole does not), a new folder with a name of 256 bytes, and
    folders whose absolute form has about 4,070 bytes (the folder fits, its files do not)."""
    twenty = "/".join(chr(ord("a") + i) * 200 for i in range(20)) + "/" + "z" * 95
    near = ""
    base = len(here) + 1
    while base + len(near) + 201 < 4070:
        near += "n" * 200 + "/"
    near += "m" * (4070 - base - len(near))
    return (("twenty names", twenty), ("a 256-byte name", "newdir/" + "x" * 256), ("4070 bytes", near))


def long_paths(work, files):
    """Each writer of the game program refuses a path too long for its files with its own line
    before it makes a folder: nothing is left in the folder the program runs in. Without its crash
    folder the game goes on without crash reports."""
    here = os.path.join(work, "long-here")
    os.makedirs(here)
    map01 = os.path.join(files, "MAP01")
    env = dict(os.environ)
    env.pop("VELMORA_LOG", None)
    writers = (
        ("--user-dir", ["--user-dir", "@"], 1, "cannot create the folder "),
        ("--log-file", ["--log-file", "@/velmora.log"], 1, "cannot open log file '"),
        ("--crash-dir", ["--crash-dir", "@"], 0, "cannot use crash report folder '"),
        ("--save-as", ["--editor", map01, "--save-as", "@", "--log-level", "warn,editor.io=info"], 1, "refused: '"),
    )
    for shape, path in long_shapes(here):
        for name, args, code, line in writers:
            own = [a.replace("@", path) if a.startswith("@") else a for a in args]
            result = subprocess.run([TWIN, "--headless", "--data", GAME, "--frames", "1"] + own, cwd=here,
                                    capture_output=True, text=True, env=env, timeout=120)
            said = result.stdout + result.stderr
            check(result.returncode == code and line in said and
                  ("File name too long" in said or "empty or too long" in said),
                  "%s, %s: refused with its line: %d %r" % (name, shape, result.returncode, said[-600:]))
            check(os.listdir(here) == [], "%s, %s: nothing is made: %r" % (name, shape, os.listdir(here)[:3]))
            for entry in os.listdir(here):
                shutil.rmtree(os.path.join(here, entry), ignore_errors=True)


def ended_process_id():
    child = subprocess.Popen(["true"])
    child.wait()
    return child.pid


def first_start_part_files(work):
    """The first start writes velmora.json at once: part files of its name that a running writer
    holds locked stay, also those of the program's own id in a pid namespace of its own (where every
    run is process 1), and the write takes another name; those that no writer holds go, whatever
    process id they are named with."""
    probe = subprocess.run(["unshare", "--pid", "--fork", "--mount-proc", "true"], capture_output=True, text=True)
    spaces = [[]]
    if probe.returncode == 0:
        spaces.append(["unshare", "--pid", "--fork", "--mount-proc"])
    else:
        print("note: no pid namespace may be made here (%s); the first start's part files are checked "
              "outside one only" % probe.stderr.strip())
    dead = ended_process_id()
    for prefix in spaces:
        user = os.path.join(work, "first-start-%d" % len(prefix))
        os.makedirs(user)
        own = "1" if prefix else None
        held = ["velmora.json.%d-0.part" % os.getpid()] + (["velmora.json.%s-0.part" % own] if own else [])
        left = ["velmora.json.%d-0.part" % dead, "velmora.json.%d-4.part" % os.getpid()] + \
            (["velmora.json.%s-7.part" % own] if own else [])
        locks = []
        for name in held + left:
            open(os.path.join(user, name), "w").write("a live write" if name in held else "half")
        for name in held:
            locks.append(open(os.path.join(user, name)))
            fcntl.flock(locks[-1].fileno(), fcntl.LOCK_EX | fcntl.LOCK_NB)
        full_env = dict(os.environ)
        full_env.pop("VELMORA_LOG", None)
        full_env.update(DUMMY_DRIVERS)
        result = subprocess.run(prefix + [TWIN, "--data", GAME, "--user-dir", user, "--frames", "2"],
                                capture_output=True, text=True, env=full_env, timeout=120)
        for lock in locks:
            lock.close()
        where = "in a pid namespace" if prefix else "beside other runs"
        check(result.returncode == 0 and os.path.isfile(os.path.join(user, "velmora.json")),
              "first start %s writes velmora.json: %d %r" % (where, result.returncode, result.stderr[-400:]))
        names = sorted(n for n in os.listdir(user) if n.startswith("velmora.json"))
        check(names == sorted(["velmora.json"] + held), "first start %s: held part files stay, the others go: %r" %
              (where, names))
        check(all(open(os.path.join(user, n)).read() == "a live write" for n in held),
              "first start %s: a held part file is never written into" % where)


def support_bundle_run(work):
    """SUPPORT BUNDLE on the mods page of the title screen: the bundle in the user folder, its
    window shown."""
    user = os.path.join(work, "bundle-user")
    steps = os.path.join(work, "bundle.jsonl")
    open(steps, "w").write('{"do": "frames", "n": 2}\n{"do": "press", "code": 170}\n{"do": "frames", "n": 2}\n'
                           '{"do": "key", "name": "p"}\n{"do": "frames", "n": 2}\n'
                           '{"do": "expect", "window": "support_bundle"}\n')
    result = run(TWIN, "--headless", "--data", GAME, "--user-dir", user, "--game-script", steps, "--log-level",
                 "warn,app=info,game_script=info")
    written = re.search(r"\[app\].*: support bundle written to '([^']+)'\n", result.stderr)
    check(result.returncode == 0 and written, "support bundle from the mods page: %d %r" % (result.returncode,
                                                                                          result.stderr[-600:]))
    if written:
        folder = written.group(1)
        check(os.path.dirname(folder) == os.path.join(user, "support") and
              os.path.basename(folder).startswith("velmora-support-"), "the bundle's folder: %s" % folder)
        manifest = os.path.join(folder, "manifest.txt")
        check(os.path.exists(manifest) and "mods.installed" in open(manifest, errors="replace").read(),
              "the bundle's manifest lists the installed mods")

if __name__ == "__main__":
    sys.exit(main())
