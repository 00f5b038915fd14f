#!/usr/bin/env python3
"""One interrupt or termination request, sent from a parent that leaves the signals' default
handling to its children, ends what the programs wait on, also a write into a full pipe:

  signals_test.py VELMORA VELMORA_TWIN VELMORA_CLI GAME_FOLDER

GAME_FOLDER is the generated game folder (tests/support/game_data.py). Every pipe and folder is made
in a scratch folder of the test's own.
"""
import fcntl
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

from twin_runs import check, finish, home_inside

VELMORA, TWIN, CLI, GAME = sys.argv[1:5]
SIGNALS = ((signal.SIGINT, "SIGINT", 130), (signal.SIGTERM, "SIGTERM", 143))


def environment():
    env = dict(os.environ)
    env.pop("VELMORA_LOG", None)
    env.update({"SDL_VIDEODRIVER": "dummy", "SDL_RENDER_DRIVER": "software", "SDL_AUDIODRIVER": "dummy"})
    return env


def start(args, **kwargs):
    return subprocess.Popen(args, stdout=subprocess.PIPE, stderr=subprocess.PIPE, stdin=subprocess.DEVNULL,
                            text=True, env=environment(), **kwargs)


def wait_in_open(process, seconds=60):
    """True once the process's main thread waits in the open of a pipe that has no reader."""
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline and process.poll() is None:
        try:
            with open("/proc/%d/wchan" % process.pid) as f:
                if f.read().strip() == "wait_for_partner":
                    return True
        except OSError:
            pass
        time.sleep(0.02)
    return False


def signalled(args, sig, ready=wait_in_open):
    """Starts the program, sends it one signal once `ready` says so; its exit code and outputs, or
    None for the exit code when one signal did not end it within a minute."""
    process = start(args)
    waiting = ready(process)
    if waiting:
        process.send_signal(sig)
    try:
        out, err = process.communicate(timeout=60)
    except subprocess.TimeoutExpired:
        process.kill()
        out, err = process.communicate()
        return None, out, err, waiting
    return process.returncode, out, err, waiting


def names_in(folder):
    return sorted(os.listdir(folder))


def cli_writers(work):
    """Commands of velmora-cli that write into a pipe named by --out: the wait for its reader ends as
    a cancel, and nothing is written."""
    tree = os.path.join(work, "tree")
    os.makedirs(os.path.join(tree, "HD"))
    with open(os.path.join(tree, "HD", "_.EXE"), "wb") as f:
        f.write(os.urandom(4096))
    with open(os.path.join(tree, "README.TXT"), "w") as f:
        f.write("read me\n")
    iso = os.path.join(work, "cd.iso")
    made = subprocess.run(["xorriso", "-as", "mkisofs", "-quiet", "-o", iso, tree], capture_output=True, text=True)
    check(made.returncode == 0, "xorriso makes the CD image: " + made.stderr)

    def fifo_target(folder_name, pipe_name):
        folder = os.path.join(work, folder_name)
        os.makedirs(folder)
        os.mkfifo(os.path.join(folder, pipe_name), 0o600)
        return folder

    commands = (
        ("make-manifest", lambda target: [CLI, "make-manifest", tree, "ed", "--name", "Ed", "--language", "en",
                                          "--out", os.path.join(target, "out.tsv")], "out.tsv"),
        ("image cat", lambda target: [CLI, "image", "cat", iso, "/README.TXT", "--out",
                                      os.path.join(target, "out.txt")], "out.txt"),
        ("language template", lambda target: [CLI, "language", "template", "--out", os.path.join(target, "en.json")],
         "en.json"),
        ("mod api", lambda target: [CLI, "mod", "api", "--markdown", "--out", os.path.join(target, "api.md")],
         "api.md"),
        ("sim run", lambda target: [CLI, "sim", "run", "--days", "3", "--journal", os.path.join(target, "run.json")],
         "run.json"),
    )
    for name, args, pipe_name in commands:
        for sig, sig_name, status in SIGNALS:
            what = "%s into a pipe, %s" % (name, sig_name)
            target = fifo_target("%s-%s" % (name.replace(" ", "-"), sig_name), pipe_name)
            code, out, err, waiting = signalled(args(target), sig)
            check(waiting, what + ": waits for the pipe's reader")
            check(code == status, "%s: exit %s (wanted %d): %r" % (what, code, status, err[-600:]))
            check("%s: cancelled by %s" % (name, sig_name) in err, what + ": says it was cancelled: %r" % err[-600:])
            check(names_in(target) == [pipe_name], what + ": nothing written beside the pipe: %s" % names_in(target))
            check(not os.path.isfile(os.path.join(target, pipe_name)), what + ": the pipe stays a pipe")

    # A pipe at one of a set's names is no member of a set: the set writer never opens it and
    # refuses the folder before it writes anything, with no wait for a reader and no signal needed.
    target = fifo_target("save-newgame", "AV.DAT")
    refused = subprocess.run([CLI, "save", "newgame", os.path.join(GAME, "editions", "de-twin", "files", "MAP01"),
                              "--out", target], capture_output=True, text=True, timeout=60)
    check(refused.returncode == 1 and os.path.join(target, "AV.DAT") + " is not a regular file" in refused.stdout,
          "save newgame with a pipe at AV.DAT is refused at once: %d %r" % (refused.returncode, refused.stdout[-600:]))
    check(names_in(target) == ["AV.DAT"] and not os.path.isfile(os.path.join(target, "AV.DAT")),
          "save newgame with a pipe at AV.DAT: nothing written, the pipe stays a pipe: %s" % names_in(target))


def stuck_in_write(process, seconds=60):
    """True once the process's main thread waits in a write into a full pipe."""
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline and process.poll() is None:
        try:
            with open("/proc/%d/wchan" % process.pid) as f:
                if f.read().strip().endswith("pipe_write"):
                    return True
        except OSError:
            pass
        time.sleep(0.02)
    return False


def into_a_sleeping_reader(args, pipe, sig):
    """Runs a writer into `pipe` while the test holds the pipe's reading end open and reads nothing,
    the pipe cut to one page, so that the write of anything larger waits on it. One signal comes
    once the writer waits; its exit code and outputs as `signalled` gives them, and the bytes that
    reached the pipe."""
    reader = os.open(pipe, os.O_RDONLY | os.O_NONBLOCK)
    try:
        fcntl.fcntl(reader, fcntl.F_SETPIPE_SZ, 4096)
        result = signalled(args, sig, stuck_in_write)
        got = b""
        try:
            while True:
                piece = os.read(reader, 65536)
                if not piece:
                    break
                got += piece
        except BlockingIOError:
            pass
        return result + (got,)
    finally:
        os.close(reader)


def writers_at_a_full_pipe(work):
    """A reader that opened the pipe but does not read: the write into it waits once the pipe is
    full, and one signal ends it. velmora-cli ends as cancelled, velmora fails the shot, exit 1."""
    tree = os.path.join(work, "big-tree")
    os.makedirs(tree)
    with open(os.path.join(tree, "BIG.DAT"), "wb") as f:
        f.write(os.urandom(1 << 20))
    iso = os.path.join(work, "big.iso")
    made = subprocess.run(["xorriso", "-as", "mkisofs", "-quiet", "-o", iso, tree], capture_output=True, text=True)
    check(made.returncode == 0, "xorriso makes the CD image: " + made.stderr)
    for sig, sig_name, status in SIGNALS:
        folder = os.path.join(work, "full-cat-%s" % sig_name)
        os.makedirs(folder)
        pipe = os.path.join(folder, "out.dat")
        os.mkfifo(pipe, 0o600)
        what = "image cat into a full pipe, %s" % sig_name
        code, out, err, waiting, got = into_a_sleeping_reader([CLI, "image", "cat", iso, "/BIG.DAT", "--out", pipe],
                                                              pipe, sig)
        check(waiting, what + ": waits in the write")
        check(code == status, "%s: exit %s (wanted %d): %r" % (what, code, status, err[-600:]))
        check("image cat: cancelled by %s" % sig_name in err, what + ": says it was cancelled: %r" % err[-600:])
        check(len(got) < (1 << 20), what + ": the copy did not go on after the signal (%d bytes)" % len(got))
        check(names_in(folder) == ["out.dat"], what + ": nothing beside the pipe: %s" % names_in(folder))

        folder = os.path.join(work, "full-shot-%s" % sig_name)
        os.makedirs(folder)
        pipe = os.path.join(folder, "shot.png")
        os.mkfifo(pipe, 0o600)
        what = "velmora --shot into a full pipe, %s" % sig_name
        code, out, err, waiting, got = into_a_sleeping_reader(
            [VELMORA, "--headless", "--user-dir", os.path.join(folder, "user"), "--frames", "3", "--shot", pipe],
            pipe, sig)
        check(waiting, what + ": waits in the write")
        check(code == 1, "%s: exit %s (wanted 1): %r" % (what, code, err[-600:]))
        check(pipe in err and "Interrupted system call" in err, what + ": names the shot and why: %r" % err[-600:])


def long_run_ends_at_once(work):
    """The catcher lives only while an output file is written: a Ctrl-C during a long sim run ends it
    at once, by the signal, and no journal is written."""
    journal = os.path.join(work, "long-run.json")
    process = subprocess.Popen([CLI, "sim", "run", "--days", "364270", "--journal", journal],
                               stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, stdin=subprocess.DEVNULL,
                               text=True, env=environment())
    time.sleep(0.5)
    running = process.poll() is None
    check(running, "the long sim run still runs after half a second")
    sent = time.monotonic()
    process.send_signal(signal.SIGINT)
    try:
        process.communicate(timeout=30)
    except subprocess.TimeoutExpired:
        process.kill()
        process.communicate()
    took = time.monotonic() - sent
    if running:
        check(process.returncode == -signal.SIGINT, "long sim run, SIGINT: ended by it, exit %s" % process.returncode)
        check(took < 5, "long sim run, SIGINT: ended at once, not after %.1f s" % took)
        check(not os.path.exists(journal), "long sim run, SIGINT: no journal")


def cli_identify(work):
    """identify stops between files on one Ctrl-C. Each file of the source differs from the manifest
    and gets a warning line; the parent reads none of them, so that the scan waits in the middle on
    its full standard error when the signal comes."""
    tree = os.path.join(work, "many")
    os.makedirs(tree)
    with open(os.path.join(tree, "_.EXE"), "wb") as f:
        f.write(b"program" * 100)
    for i in range(1500):
        with open(os.path.join(tree, "FILE%04d.DAT" % i), "wb") as f:
            f.write(b"a")
    editions = os.path.join(work, "eds")
    os.makedirs(editions)
    made = subprocess.run([CLI, "make-manifest", tree, "many", "--name", "Many", "--language", "en", "--exe", "_.EXE",
                           "--out", os.path.join(editions, "many.tsv")], capture_output=True, text=True)
    check(made.returncode == 0, "make-manifest of the many files: " + made.stderr[-600:])
    for i in range(1500):
        with open(os.path.join(tree, "FILE%04d.DAT" % i), "wb") as f:
            f.write(b"b")

    code, out, err, waiting = signalled([CLI, "identify", tree, "--editions", editions, "--no-audio"],
                                        signal.SIGINT, stuck_in_write)
    check(waiting, "identify: still scanning when the signal comes")
    check(code == 130, "identify, SIGINT: exit %s (wanted 130): %r" % (code, err[-400:]))
    check("identify: cancelled by SIGINT" in err, "identify: says it was cancelled: %r" % err[-400:])
    check(out == "", "identify: no report of a scan it did not finish: %r" % out[:200])


def game_shots(work):
    """velmora's own quit on SIGINT and SIGTERM ends the wait of --shot for the pipe's reader: the
    shot fails as a shot that cannot be written does, exit 1."""
    runs = (
        ("velmora, import screen", lambda user: [VELMORA, "--headless", "--user-dir", user, "--frames", "3"]),
        ("velmora, windowed import screen", lambda user: [VELMORA, "--user-dir", user, "--frames", "3"]),
        ("velmora-twin, game", lambda user: [TWIN, "--headless", "--data", GAME, "--user-dir", user, "--new-game",
                                             "1", "--frames", "3"]),
    )
    for index, (name, args) in enumerate(runs):
        for sig, sig_name, _ in SIGNALS:
            what = "%s, --shot into a pipe, %s" % (name, sig_name)
            folder = os.path.join(work, "shot-%d-%s" % (index, sig_name))
            os.makedirs(folder)
            pipe = os.path.join(folder, "shot.png")
            os.mkfifo(pipe, 0o600)
            code, out, err, waiting = signalled(args(os.path.join(folder, "user")) + ["--shot", pipe], sig)
            check(waiting, what + ": waits for the pipe's reader")
            check(code == 1, "%s: exit %s (wanted 1): %r" % (what, code, err[-600:]))
            check(pipe in err and "Interrupted system call" in err, what + ": names the shot and why: %r" % err[-600:])
            check(names_in(folder) == ["shot.png", "user"], what + ": nothing beside the pipe: %s" % names_in(folder))


def game_log_files(work):
    """The default log file is the program's own: a pipe there is passed over with a warning, and
    the run goes on. A log file the user names may be a pipe: one signal ends its wait."""
    user = os.path.join(work, "log-user")
    os.makedirs(os.path.join(user, "logs"))
    pipe = os.path.join(user, "logs", "velmora.log")
    os.mkfifo(pipe, 0o600)
    process = start([VELMORA, "--headless", "--user-dir", user, "--frames", "1"])
    try:
        out, err = process.communicate(timeout=60)
    except subprocess.TimeoutExpired:
        process.kill()
        out, err = process.communicate()
    check(process.returncode == 0, "default log file a pipe: the run goes on, exit %s: %r" %
          (process.returncode, err[-400:]))
    check("log file %s is not a regular file: this run writes no log file" % pipe in err,
          "default log file a pipe: the warning names it: %r" % err[-400:])
    check(not os.path.isfile(pipe), "default log file a pipe: it stays a pipe")

    for program in (VELMORA, CLI):
        for sig, sig_name, status in SIGNALS:
            what = "%s --log-file into a pipe, %s" % (os.path.basename(program), sig_name)
            folder = os.path.join(work, "log-%s-%s" % (os.path.basename(program), sig_name))
            os.makedirs(folder)
            named = os.path.join(folder, "named.log")
            os.mkfifo(named, 0o600)
            args = ([VELMORA, "--headless", "--user-dir", os.path.join(folder, "user"), "--log-file", named,
                     "--frames", "1"] if program == VELMORA else [CLI, "--log-file", named, "identify", folder])
            code, out, err, waiting = signalled(args, sig)
            check(waiting, what + ": waits for the pipe's reader")
            check(code is not None, what + ": one signal ends the wait")
            if program == CLI:
                check(code == status, "%s: exit %s (wanted %d): %r" % (what, code, status, err[-600:]))
                check("identify: cancelled by %s" % sig_name in err, what + ": says it was cancelled: %r" % err[-600:])


def main():
    work = tempfile.mkdtemp(prefix="velmora-signals-")
    home_inside(work)
    try:
        cli_writers(work)
        writers_at_a_full_pipe(work)
        long_run_ends_at_once(work)
        cli_identify(work)
        game_shots(work)
        game_log_files(work)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    finish()


if __name__ == "__main__":
    main()
