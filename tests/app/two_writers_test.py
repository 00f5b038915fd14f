#!/usr/bin/env python3
"""Two writers of one slot, one written set or one replay name at once lose nothing:

  two_writers_test.py VELMORA_TWIN VELMORA_CLI GAME_FOLDER

The test holds the lock that a writer takes, as another run of the game would, and then lets two
real writers race.
"""
import fcntl
import os
import re
import shutil
import stat
import subprocess
import sys
import tempfile
import time

from twin_runs import check, finish, home_inside, run_twin

TWIN, CLI, GAME = sys.argv[1:4]
FILES = os.path.join(GAME, "editions", "de-twin", "files")
SAVE_LINE = r"save to \S*%s failed: another Velmora is writing it"


def play(user, *args):
    return run_twin(TWIN, GAME, user, "warn,app=info", *args)


def twin_command(user, *args):
    return [TWIN, "--headless", "--window", "640x480", "--data", GAME, "--user-dir", user, "--log-level",
            "warn,app=info"] + list(args)


def cli(*args):
    return subprocess.run([CLI] + list(args), capture_output=True, text=True, timeout=120)


def folder_bytes(folder):
    """Every file of the folder by name, with its bytes."""
    out = {}
    for name in sorted(os.listdir(folder)):
        path = os.path.join(folder, name)
        if os.path.isfile(path):
            with open(path, "rb") as f:
                out[name] = f.read()
    return out


class Held:
    """The lock on a lock file, held as another run of Velmora holds it."""

    def __init__(self, path):
        self.path = path

    def __enter__(self):
        self.file = open(self.path, "a+")
        fcntl.flock(self.file.fileno(), fcntl.LOCK_EX | fcntl.LOCK_NB)
        return self

    def __exit__(self, *exc):
        self.file.close()


def slots(work):
    user = os.path.join(work, "slots")
    saves = os.path.join(user, "saves")
    slot = os.path.join(saves, "SAV03")
    made = cli("save", "newgame", os.path.join(FILES, "MAP01"), "--out", slot)
    check(made.returncode == 0, "velmora-cli writes a slot: %r" % made.stderr[-300:])
    # The folder another run is filling: a writer or a load that recovered the slot would remove it.
    fresh = os.path.join(saves, "SAV03.new")
    os.makedirs(fresh)
    with open(os.path.join(fresh, "AV.DAT"), "w") as f:
        f.write("half")
    before = folder_bytes(slot)
    with Held(os.path.join(saves, "SAV03.lock")):
        result = play(user, "--new-game", "1", "--frames", "120", "--save-slot", "3")
        check(result.returncode == 1 and re.search(SAVE_LINE % "SAV03", result.stderr) and
              "save written atomically" not in result.stderr,
              "a save into a slot that is being written fails: %d %r" % (result.returncode, result.stderr[-400:]))
        result = play(user, "--load", "3", "--frames", "10")
        check(result.returncode == 1 and
              re.search(r"load: \S+SAV03 \(slot 3\) is being written by another Velmora", result.stderr),
              "a load of a slot that is being written fails: %d %r" % (result.returncode, result.stderr[-400:]))
        check(folder_bytes(slot) == before and folder_bytes(fresh) == {"AV.DAT": b"half"} and
              not os.path.exists(os.path.join(saves, "SAV03.old")),
              "the slot and the other run's folder are as they were: %r" % sorted(os.listdir(saves)))
    # The lock file stays after its run: the next run takes the lock and writes as usual.
    check(os.path.exists(os.path.join(saves, "SAV03.lock")), "the lock file stays")
    result = play(user, "--new-game", "1", "--frames", "120", "--save-slot", "3")
    check(result.returncode == 0 and re.search(r"save written atomically to \S+SAV03", result.stderr),
          "a stale lock file of an ended run holds no one up: %d %r" % (result.returncode, result.stderr[-400:]))
    check(folder_bytes(slot) != before and not os.path.exists(fresh), "the slot is new, the leftover gone")


def sets(work):
    folder = os.path.join(work, "sets")
    out = os.path.join(folder, "S")
    made = cli("save", "newgame", os.path.join(FILES, "MAP01"), "--out", out)
    check(made.returncode == 0, "save newgame writes a set: %r" % made.stderr[-300:])
    before = folder_bytes(out)
    with Held(os.path.join(folder, "S.lock")):
        for action in ("newgame", "to-save"):
            result = cli("save", action, os.path.join(FILES, "MAP02"), "--out", out)
            check(result.returncode == 1 and re.search(SAVE_LINE % re.escape(out), result.stderr) and
                  "written to" not in result.stdout,
                  "save %s into a folder that is being written fails: %d %r %r" %
                  (action, result.returncode, result.stdout[-200:], result.stderr[-300:]))
            check(folder_bytes(out) == before, "save %s leaves the set as it was" % action)
    result = cli("save", "newgame", os.path.join(FILES, "MAP02"), "--out", out)
    check(result.returncode == 0 and "  written to " + out in result.stdout.splitlines(),
          "with the lock free the set is written: %r" % result.stderr[-300:])


def one_lock(work):
    """The game's slot writer and velmora-cli's writers of that slot meet one lock file, whichever
    path leads the tool to the folder."""
    user = os.path.join(work, "one")
    saves = os.path.join(user, "saves")
    slot = os.path.join(saves, "SAV05")
    made = cli("save", "newgame", os.path.join(FILES, "MAP01"), "--out", slot)
    check(made.returncode == 0, "velmora-cli writes slot 5: %r" % made.stderr[-300:])
    os.symlink(slot, os.path.join(work, "one-slot"))
    os.symlink(saves, os.path.join(work, "one-saves"))
    os.symlink("SAV05", os.path.join(saves, "FIVE"))
    before = folder_bytes(slot)
    with Held(os.path.join(saves, "SAV05.lock")):
        result = play(user, "--new-game", "1", "--frames", "120", "--save-slot", "5")
        check(result.returncode == 1 and re.search(SAVE_LINE % "SAV05", result.stderr),
              "the game's save into a slot the tool is writing fails: %d %r" % (result.returncode,
                                                                                result.stderr[-400:]))
        outs = [slot, slot + "/", os.path.join(work, "one-slot"), os.path.join(work, "one-saves", "SAV05"),
                os.path.join(saves, "FIVE"), os.path.join(saves, ".", "SAV05")]
        for out in outs:
            for action in ("newgame", "to-save"):
                result = cli("save", action, os.path.join(FILES, "MAP02"), "--out", out)
                check(result.returncode == 1 and re.search(SAVE_LINE % re.escape(out), result.stderr) and
                      "written to" not in result.stdout,
                      "save %s --out %s while a game writes slot 5 fails: %d %r" %
                      (action, out, result.returncode, result.stderr[-300:]))
        check(folder_bytes(slot) == before, "the slot is as it was")
    check(sorted(n for n in os.listdir(saves) if n.endswith(".lock")) == ["SAV05.lock"],
          "no second lock file: %r" % sorted(os.listdir(saves)))
    # A slot that is not there yet: its lock comes from the resolved saves folder and its name.
    with Held(os.path.join(saves, "SAV06.lock")):
        result = cli("save", "newgame", os.path.join(FILES, "MAP02"), "--out",
                     os.path.join(work, "one-saves", "SAV06"))
        check(result.returncode == 1 and re.search(SAVE_LINE % "SAV06", result.stderr),
              "save newgame into a new slot through a link to the saves folder meets the slot's lock: %d %r" %
              (result.returncode, result.stderr[-300:]))


def not_a_lock(work):
    """A folder, a link, a pipe or a device at the lock's name is refused, naming it, by the tool and by
    the game: neither writes without the lock."""
    folder = os.path.join(work, "not-a-lock")
    os.makedirs(folder)
    target = os.path.join(folder, "target")
    open(target, "w").close()
    kinds = [("a folder", os.makedirs), ("a link", lambda path: os.symlink(target, path)),
             ("a pipe", os.mkfifo)]
    try:
        os.mknod(os.path.join(folder, "probe"), 0o600 | stat.S_IFCHR, os.makedev(1, 3))
        kinds.append(("a device", lambda path: os.mknod(path, 0o600 | stat.S_IFCHR, os.makedev(1, 3))))
    except OSError:
        print("note: no device node can be made here; the device row is left out")
    for number, (kind, make) in enumerate(kinds):
        out = os.path.join(folder, "S%d" % number)
        lock = out + ".lock"
        make(lock)
        for action in ("newgame", "to-save"):
            result = cli("save", action, os.path.join(FILES, "MAP01"), "--out", out)
            line = "save to %s failed: %s is %s, not a lock file" % (out, os.path.realpath(out) + ".lock", kind)
            check(result.returncode == 1 and line in result.stderr and "without a lock" not in result.stderr and
                  "written to" not in result.stdout,
                  "save %s with %s at the lock's name: %d %r" % (action, kind, result.returncode,
                                                                 result.stderr[-300:]))
            check(not os.path.exists(out) or folder_bytes(out) == {}, "nothing is written beside %s" % kind)
    user = os.path.join(work, "not-a-lock-user")
    os.makedirs(os.path.join(user, "saves", "SAV07.lock"))
    result = play(user, "--new-game", "1", "--frames", "120", "--save-slot", "7")
    check(result.returncode == 1 and re.search(r"save to \S+SAV07 failed: \S+SAV07\.lock is a folder, not a lock file",
                                               result.stderr),
          "the game's slot writer refuses a folder at the lock's name: %d %r" % (result.returncode,
                                                                                 result.stderr[-300:]))


def replays(work):
    user = os.path.join(work, "replays")
    folder = os.path.join(user, "replays")
    first = play(user, "--new-game", "1", "--frames", "120", "--save-slot", "1")
    names = os.listdir(folder) if os.path.isdir(folder) else []
    check(first.returncode == 0 and len(names) == 1 and re.fullmatch(r".+-\d{14}", names[0]),
          "a saved game writes its replay: %r %r" % (names, first.stderr[-300:]))
    if len(names) != 1:
        return
    # Another game of the same map took every name of the next minutes.
    prefix = names[0][:-15]
    now = time.time()
    taken = {}
    for second in range(-2, 240):
        name = "%s-%s" % (prefix, time.strftime("%Y%m%d%H%M%S", time.gmtime(now + second)))
        if name in names:
            continue
        os.makedirs(os.path.join(folder, name))
        with open(os.path.join(folder, name, "REPLAY.JSON"), "w") as f:
            f.write("another game's")
        taken[name] = True
    first_replay = open(os.path.join(folder, names[0], "REPLAY.JSON")).read()
    result = play(user, "--new-game", "1", "--frames", "120", "--save-slot", "1")
    made = sorted(set(os.listdir(folder)) - set(names) - set(taken))
    # A quick second run may save in the second of the first one's replay: that name is taken too.
    check(result.returncode == 0 and len(made) == 1 and made[0].endswith("-2") and
          (made[0][:-2] in taken or made[0][:-2] == names[0]) and
          os.path.exists(os.path.join(folder, made[0], "REPLAY.JSON")),
          "a game whose replay name is taken writes <name>-2: %d %r %r" %
          (result.returncode, made, os.listdir(os.path.join(folder, made[0])) if made else None))
    unchanged = all(open(os.path.join(folder, name, "REPLAY.JSON")).read() == "another game's" for name in taken)
    check(unchanged and open(os.path.join(folder, names[0], "REPLAY.JSON")).read() == first_replay,
          "the other games' replays are unchanged")


def race(work):
    """Two real writers of one slot, and of one set, at once: each either wrote or said why not."""
    user = os.path.join(work, "race")
    slot = os.path.join(user, "saves", "SAV05")
    for round in range(3):
        runs = [subprocess.Popen(twin_command(user, "--new-game", "1", "--frames", "120", "--save-slot", "5"),
                                 stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True) for _ in range(2)]
        logs = [run.communicate(timeout=300)[1] for run in runs]
        ends = [(run.returncode, log) for run, log in zip(runs, logs)]
        for code, log in ends:
            check((code == 0 and re.search(r"save written atomically to \S+SAV05", log)) or
                  (code == 1 and re.search(SAVE_LINE % "SAV05", log)),
                  "round %d: a racing save wrote or said why not: %d %r" % (round, code, log[-300:]))
        check(any(code == 0 for code, _ in ends), "round %d: one of them saved" % round)
        info = cli("save", "info", slot)
        check("  original loader would succeed" in info.stdout.splitlines() and "issue" not in info.stdout and
              not os.path.exists(slot + ".new") and not os.path.exists(slot + ".old"),
              "round %d: the slot is whole: %r" % (round, info.stdout[-300:]))

    folder = os.path.join(work, "set-race")
    refs = {}
    for map_name in ("MAP01", "MAP02"):
        ref = os.path.join(folder, "ref-" + map_name)
        check(cli("save", "newgame", os.path.join(FILES, map_name), "--out", ref).returncode == 0, "reference set")
        refs[map_name] = folder_bytes(ref)
    out = os.path.join(folder, "S")
    for round in range(5):
        runs = [subprocess.Popen([CLI, "save", "newgame", os.path.join(FILES, map_name), "--out", out],
                                 stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
                for map_name in ("MAP01", "MAP02")]
        ends = [run.communicate(timeout=120) + (run.returncode,) for run in runs]
        for stdout, stderr, code in ends:
            check((code == 0 and "  written to " + out in stdout.splitlines()) or
                  (code == 1 and re.search(SAVE_LINE % re.escape(out), stderr) and "written to" not in stdout),
                  "round %d: a racing save newgame wrote or said why not: %d %r" % (round, code, stderr[-300:]))
        check(folder_bytes(out) in refs.values(), "round %d: the set is one map's, whole" % round)


def main():
    work = tempfile.mkdtemp(prefix="velmora-writers-")
    home_inside(work)
    try:
        slots(work)
        sets(work)
        one_lock(work)
        not_a_lock(work)
        replays(work)
        race(work)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    finish()


if __name__ == "__main__":
    sys.exit(main())
