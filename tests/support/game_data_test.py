#!/usr/bin/env python3
"""Checks the generated game folder as the game and the tool see it:

  game_data_test.py APP_PROBE SIM_TWIN GAME WRITER
  game_data_test.py --replacing WRITER

discovery finds it whole (10 maps, German menus), refuses a copy without PLT1.COL and _.EXE, lists
MAP05 of a second edition once, 30 days of MAP01 run twice alike with trains arriving, the town on
MAP01 grows within a year, the commands that layout.json's cells are for succeed there, and the
folder written again with --coloured-palettes (through WRITER, vlm_test_game_files) differs only in a
PLT1.COL of many colours and in the R9.FMT windows that the game's own English labels fill. With
--replacing, game_data.py (through WRITER) replaces only what it wrote and keeps what a user added,
and its removal of a tree never follows a link swapped in while it walks the tree.
"""
import filecmp
import json
import os
import re
import shutil
import signal
import stat
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "."))

import game_data  # noqa: E402
from game_data import grid_step  # noqa: E402

failures = []



def expect(condition, what):
    if not condition:
        failures.append(what)
        print("FAILED: " + what)


def run(argv):
    return subprocess.run(argv, capture_output=True, text=True, env=dict(os.environ, VELMORA_LOG=""))


def game_argv(out, writer):
    return [sys.executable, os.path.join(os.path.dirname(os.path.abspath(__file__)), "game_data.py"), out,
            "--files-writer", writer]


def hooked(signal_at):
    """The environment of a run that sends itself a signal at a point of its swap (POINT:SIGNAL)."""
    return dict(os.environ, GAME_DATA_SIGNAL_AT=signal_at) if signal_at else None


def write_game(out, writer, cwd=None, signal_at=None):
    return subprocess.run(game_argv(out, writer), capture_output=True, text=True, cwd=cwd, env=hooked(signal_at))


def start_game(out, writer, signal_at=None):
    """A run in a process group of its own, its output to read while it runs."""
    return subprocess.Popen(game_argv(out, writer), stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                            env=hooked(signal_at), start_new_session=True)


def names_below(folder):
    return sorted(os.path.relpath(os.path.join(root, name), folder)
                  for root, dirs, files in os.walk(folder) for name in dirs + files)


def replacing(writer):
    """game_data.py OUT replaces only a folder that it made, and its work folder OUT.part likewise:
    what a user keeps in any other, in its own folder beside what it wrote, the current folder and
    the folders above it, stays as it was; a folder below a plain file is refused in one line."""
    with tempfile.TemporaryDirectory() as scratch:
        made = os.path.join(scratch, "made")
        # Into an empty folder, named with a trailing separator: the work folder lies beside it.
        os.makedirs(made)
        first = write_game(made + os.sep, writer)
        expect(first.returncode == 0 and sorted(os.listdir(made)) == ["editions", "layout.json"] and
               not os.path.exists(os.path.join(made, ".part")) and not os.path.exists(made + ".part"),
               "an empty folder is filled: %s %r" % (first.returncode, first.stderr[-400:]))
        # Over its own folder, with the work folder that a stopped run left (the manifest comes first).
        shutil.copytree(os.path.join(made, "editions"), os.path.join(made + ".part", "editions"))
        os.remove(os.path.join(made, "editions", "de-twin", "files", "R9.FMT"))
        again = write_game(made, writer)
        expect(again.returncode == 0 and os.path.isfile(os.path.join(made, "editions", "de-twin", "files", "R9.FMT"))
               and not os.path.exists(made + ".part"),
               "its own folder and a stopped run's work folder are written anew: %s %r" %
               (again.returncode, again.stderr[-400:]))

        def mine(folder):
            os.makedirs(folder, exist_ok=True)
            with open(os.path.join(folder, "thesis.txt"), "w") as out:
                out.write("years of work\n")
            return folder

        def own_plus(folder, extra):
            shutil.copytree(made, folder)
            with open(os.path.join(folder, extra), "w") as out:
                out.write("years of work\n")
            return folder

        def own_with_files(folder, extras):
            shutil.copytree(made, folder)
            for extra in extras:
                path = os.path.join(folder, "editions", "de-twin", "files", extra)
                os.makedirs(os.path.dirname(path), exist_ok=True)
                with open(path, "w") as out:
                    out.write("years of work\n")
            return folder

        def own_manifest(folder, text):
            shutil.copytree(made, folder)
            with open(os.path.join(folder, "editions", "de-twin", "manifest.tsv"), "w") as out:
                out.write(text)
            return folder

        inside = mine(os.path.join(scratch, "here"))
        os.makedirs(os.path.join(inside, "deeper"))
        # What: OUT as given, the folder to run in, the folder named in the message, its refusal.
        cases = [
            ("a user's folder", mine(os.path.join(scratch, "user")), None, "user",
             "holds files that game_data.py did not write"),
            ("a user's work folder", os.path.join(scratch, "busy"), None, "busy.part",
             "holds files that game_data.py did not write"),
            ("the current folder", ".", inside, ".", "is the current folder or holds it"),
            ("a folder above the current one", "..", os.path.join(inside, "deeper"), "..",
             "is the current folder or holds it"),
            ("its own folder with a user's file beside the layout", own_plus(os.path.join(scratch, "plus"),
                                                                            "thesis.txt"), None, "plus",
             "holds files that game_data.py did not write"),
            ("another manifest", own_manifest(os.path.join(scratch, "manifest"), "format\t1\npriority\t20\n"),
             None, "manifest", "holds files that game_data.py did not write"),
            ("its manifest without the layout", os.path.join(scratch, "nolayout"), None, "nolayout",
             "holds no layout.json that game_data.py wrote"),
            ("a file", os.path.join(scratch, "file"), None, "file", "is not a folder"),
            # A map the editor saved into the folder's files and a notes file beside the game's: the
            # first one that the new folder does not hold is named.
            ("its own folder with a saved map and notes in files/",
             own_with_files(os.path.join(scratch, "saved"), ["MYMAP/AV.DAT", "MYMAP/MH.DAT", "NOTES.TXT"]), None,
             "saved", "holds editions/de-twin/files/MYMAP, which game_data.py did not write"),
            ("its own folder with notes in files/", own_with_files(os.path.join(scratch, "notes"), ["notes.txt"]),
             None, "notes", "holds editions/de-twin/files/notes.txt, which game_data.py did not write"),
            ("a stopped run's work folder with notes in files/", os.path.join(scratch, "stopped"), None,
             "stopped.part", "holds editions/de-twin/files/notes.txt, which game_data.py did not write"),
        ]
        # The names that only a stopped build leaves in its work folder are a user's in a finished one.
        for index, name in enumerate(["GAME.EXE", "F071.256", "layout.json"]):
            cases.append(("its own folder with a %s of the user's in files/" % name,
                          own_with_files(os.path.join(scratch, "left%d" % index), [name]), None, "left%d" % index,
                          "holds editions/de-twin/files/%s, which game_data.py did not write" % name))
        own_with_files(os.path.join(scratch, "stopped.part"), ["notes.txt"])
        os.remove(os.path.join(scratch, "stopped.part", "layout.json"))
        mine(os.path.join(scratch, "busy.part"))
        shutil.copytree(os.path.join(made, "editions"), os.path.join(scratch, "nolayout", "editions"))
        with open(os.path.join(scratch, "file"), "w") as out:
            out.write("years of work\n")
        for what, out, cwd, named, why in cases:
            before = names_below(scratch)
            result = write_game(out, writer, cwd)
            shown = os.path.join(os.path.dirname(out), named) if os.path.isabs(out) else named
            expect(result.returncode == 1 and "game_data.py: %s %s;" % (shown, why) in result.stderr and
                   "Traceback" not in result.stderr,
                   "%s: refused with a message naming it: %s %r" % (what, result.returncode, result.stderr[-400:]))
            expect(names_below(scratch) == before, "%s: nothing changes" % what)
        expect(open(os.path.join(scratch, "user", "thesis.txt")).read() == "years of work\n",
               "the user's file is whole")
        for kept in (os.path.join("left0", "editions", "de-twin", "files", "GAME.EXE"),
                     os.path.join("left1", "editions", "de-twin", "files", "F071.256"),
                     os.path.join("left2", "editions", "de-twin", "files", "layout.json"),
                     os.path.join("saved", "editions", "de-twin", "files", "MYMAP", "AV.DAT"),
                     os.path.join("notes", "editions", "de-twin", "files", "notes.txt"),
                     os.path.join("stopped.part", "editions", "de-twin", "files", "notes.txt")):
            path = os.path.join(scratch, kept)
            expect(os.path.isfile(path) and open(path).read() == "years of work\n", "%s is whole" % kept)

        # A pipe, a device, a folder or a link of the user's at OUT.lock is no lock: the run neither
        # waits on it nor takes it, and it stays.
        def lock_at(path, kind):
            if kind == "a pipe":
                os.mkfifo(path)
            elif kind == "a device":
                os.mknod(path, 0o600 | stat.S_IFCHR, os.makedev(1, 3))
            elif kind == "a folder":
                os.makedirs(path)
            else:
                os.symlink(os.path.join(scratch, "file"), path)

        for kind in ("a pipe", "a device", "a folder", "a link"):
            out = os.path.join(scratch, "locked-" + kind.split()[1])
            try:
                lock_at(out + ".lock", kind)
            except OSError as error:
                print("skipped: %s at OUT.lock cannot be made here: %s" % (kind, error.strerror))
                continue
            before = names_below(scratch)
            try:
                result = subprocess.run(game_argv(out, writer), capture_output=True, text=True, timeout=60)
            except subprocess.TimeoutExpired:
                expect(False, "%s at OUT.lock: the run waits on it" % kind)
                continue
            expect(result.returncode == 1 and result.stderr == "game_data.py: cannot take the lock %s.lock (not a "
                   "regular file); nothing was changed: move it away or name another OUT\n" % out,
                   "%s at OUT.lock is refused in one line: %s %r" % (kind, result.returncode, result.stderr[-400:]))
            expect(names_below(scratch) == before and os.path.lexists(out + ".lock"),
                   "%s at OUT.lock: nothing changes" % kind)

        # Below a plain file: one line, exit 1, nothing made.
        below = os.path.join(scratch, "file", "game")
        before = names_below(scratch)
        result = write_game(below, writer)
        expect(result.returncode == 1 and result.stderr == "game_data.py: %s lies below %s, which is not a folder; "
               "nothing was changed\n" % (below, os.path.join(scratch, "file")) and not result.stdout,
               "a folder below a file is refused in one line: %s %r" % (result.returncode, result.stderr[-400:]))
        expect(names_below(scratch) == before, "below a file: nothing changes")


def same_folders(folder, reference):
    """Both folders hold the same names, each file with the same bytes."""
    if not os.path.isdir(folder) or names_below(folder) != names_below(reference):
        return False
    return all(filecmp.cmp(os.path.join(folder, name), os.path.join(reference, name), shallow=False)
               for name in names_below(reference) if os.path.isfile(os.path.join(reference, name)))


def never_stuck(writer):
    """game_data.py OUT never leaves a state from which a later run refuses: a stopped run's work
    folder with what the files writer and the title data leave is replaced, a signal at each point
    of the swap leaves OUT old or new, a kill there or during the build is mended by the next run,
    and two runs at once take turns, the second saying once that it waits."""
    with tempfile.TemporaryDirectory() as scratch:
        made = os.path.join(scratch, "made")
        expect(write_game(made, writer).returncode == 0, "the reference folder is written")
        files = os.path.join("editions", "de-twin", "files")
        box = os.path.join(scratch, "box")

        def fresh(with_out=True):
            shutil.rmtree(box, ignore_errors=True)
            os.makedirs(box)
            out = os.path.join(box, "game")
            if with_out:
                shutil.copytree(made, out)
                # An old OUT that a new one is told apart from by its bytes.
                with open(os.path.join(out, files, "R9.FMT"), "ab") as fmt:
                    fmt.write(b"old")
            return out

        def whole(out, what, old=False):
            expect(os.listdir(box) == ["game"], "%s: nothing beside OUT: %s" % (what, sorted(os.listdir(box))))
            if old:
                expect(names_below(out) == names_below(made) and
                       open(os.path.join(out, files, "R9.FMT"), "rb").read().endswith(b"old"),
                       "%s: OUT is the old one" % what)
            else:
                expect(same_folders(out, made), "%s: OUT is whole and new" % what)

        def stopped_with(work, extras, manifest=None):
            """A work folder as a run stopped in its build leaves it: the manifest (or its start), the
            title data's files and the extra files."""
            edition = os.path.join(work, "editions", "de-twin")
            os.makedirs(edition)
            if manifest is not None:
                with open(os.path.join(edition, "manifest.tsv"), "w") as text:
                    text.write(manifest)
            if extras is not None:
                os.makedirs(os.path.join(edition, "files", "MAP09"))
                for extra in extras:
                    with open(os.path.join(edition, "files", extra), "wb") as out:
                        out.write(b"\0" * 64)

        full = "format\t1\npriority\t10\nlanguage\tde\n"
        # What: the work folder's manifest, its files below the edition's files (None: no files/).
        leftovers = [
            ("the files writer's part file", full, ["MAP09/AP.DAT.15921-111.part", "R9.FMT"]),
            ("a part file of a name cut to fit", full, ["MAP09/AB~0123456789abcdef.15921-7.part"]),
            ("the title data's portrait", full, ["F071.256", "PNAME.TXT"]),
            ("the title data's program file", full, ["GAME.EXE", "F071.256"]),
            ("the writer's layout.json before it moves", full, ["layout.json", "_.EXE"]),
            ("the start of the manifest", "format\t1\npri", None),
            ("an empty manifest", "", None),
            ("the edition's folder before the manifest", None, None),
        ]
        for what, manifest, extras in leftovers:
            out = fresh()
            stopped_with(out + ".part", extras, manifest)
            result = write_game(out, writer)
            expect(result.returncode == 0, "a stopped work folder with %s is replaced: %s %r" %
                   (what, result.returncode, result.stderr[-400:]))
            whole(out, what)
        # An OUT that two runs at once put in place, holding a writer's part file.
        out = fresh()
        open(os.path.join(out, files, "MAP09", "AP.DAT.15921-111.part"), "wb").close()
        result = write_game(out, writer)
        expect(result.returncode == 0, "an OUT with a part file is replaced: %r" % result.stderr[-400:])
        whole(out, "an OUT with a part file")

        # A signal at each point of the swap: before it, OUT stays old; from the first rename on, the
        # interrupt waits until the new OUT is in place. The run ends by the signal either way.
        for point, name, old in [("judged", "SIGINT", True), ("judged", "SIGTERM", True),
                                 ("blocked", "SIGINT", False), ("aside", "SIGTERM", False),
                                 ("aside", "SIGINT", False), ("placed", "SIGTERM", False)]:
            out = fresh()
            result = write_game(out, writer, signal_at="%s:%s" % (point, name))
            what = "%s at %s" % (name, point)
            expect(result.returncode == -getattr(signal, name) and "Traceback" not in result.stderr,
                   "%s ends the run by that signal: %s %r" % (what, result.returncode, result.stderr[-400:]))
            whole(out, what, old)
        # A kill at the swap's points, with and without an old OUT, then a second run that mends it.
        for point, with_out in [("blocked", True), ("aside", True), ("aside", False), ("placed", True)]:
            out = fresh(with_out)
            killed = write_game(out, writer, signal_at=point + ":SIGKILL")
            again = write_game(out, writer)
            what = "a kill at %s%s" % (point, "" if with_out else " without an old OUT")
            expect(killed.returncode == -signal.SIGKILL and again.returncode == 0,
                   "%s, then a second run: %s %s %r" % (what, killed.returncode, again.returncode,
                                                        again.stderr[-400:]))
            whole(out, what)
        # A SIGTERM or a SIGINT to the run alone (as a supervisor sends it) while it starts the files
        # writer, sent from the writer's process before it runs the writer: the run ends the writer and
        # waits for it before it removes its work folder, so that the next run finds nothing of it.
        for name in ("SIGTERM", "SIGINT"):
            out = fresh()
            stopped = write_game(out, writer, signal_at="starting:" + name)
            again = write_game(out, writer)
            what = "%s while the writer starts" % name
            expect(stopped.returncode == -getattr(signal, name) and "Traceback" not in stopped.stderr and
                   again.returncode == 0, "%s, then a run: %s %r %s %r" % (what, stopped.returncode,
                                                                         stopped.stderr[-400:], again.returncode,
                                                                         again.stderr[-400:]))
            whole(out, what)

        # Signals from outside while the files writer works, to the run or to its process group
        # (a closed terminal), then a run that must find its way.
        for name, delay, group in [("SIGTERM", 0.1, False), ("SIGINT", 0.25, False), ("SIGKILL", 0.2, False),
                                   ("SIGTERM", 0.3, True), ("SIGKILL", 0.15, True)]:
            out = fresh()
            run = start_game(out, writer)
            time.sleep(delay)
            if group:
                os.killpg(run.pid, getattr(signal, name))
            else:
                run.send_signal(getattr(signal, name))
            run.communicate()
            again = write_game(out, writer)
            what = "%s to the %s after %.2f s" % (name, "process group" if group else "run", delay)
            expect(again.returncode == 0, "%s, then a run: %s %r" % (what, again.returncode, again.stderr[-400:]))
            whole(out, what)

        # Two runs at once: the first stopped after judging, the second waits for it, saying so once.
        out = fresh()
        first = start_game(out, writer, signal_at="judged:SIGSTOP")
        os.waitpid(first.pid, os.WUNTRACED)
        second = start_game(out, writer)
        waiting = second.stderr.readline()
        first.send_signal(signal.SIGCONT)
        rest = second.communicate()[1]
        first.communicate()
        expect(waiting == "game_data.py: waiting for another run on %s to end\n" % out and "waiting" not in rest,
               "the second run says once that it waits: %r %r" % (waiting, rest[-400:]))
        expect(first.returncode == 0 and second.returncode == 0, "two runs at once both end well: %s %s" %
               (first.returncode, second.returncode))
        whole(out, "two runs at once")


def files_of(folder):
    """Every file below `folder` with its bytes."""
    return {name: open(os.path.join(folder, name), "rb").read() for name in names_below(folder)
            if os.path.isfile(os.path.join(folder, name))}


# Run in a mount namespace of its own: binds $1 onto $2, then runs game_data.py ($3 on) twice, each
# run's exit code and standard error into $0.N.
IN_OWN_MOUNTS = """mount --bind "$1" "$2" || exit 97
record=$0; shift 2
for run in 1 2; do "$@" 2>"$record.$run"; echo $? >"$record.$run.code"; done
"""


def mounted_below(writer):
    """A folder of the user's bound below OUT, at a map's folder of the edition's files that holds the
    map's files by the names that the build writes: the run that replaces OUT and every later one
    keep every file of it, say in one line that they left the mount point, and end with exit 0 and
    no traceback. Skipped where no mount namespace can be made."""
    with tempfile.TemporaryDirectory() as scratch:
        out = os.path.join(scratch, "game")
        expect(write_game(out, writer).returncode == 0, "the folder to bind into is written")
        at = os.path.join(out, "editions", "de-twin", "files", "MAP01")
        users = os.path.join(scratch, "users")
        shutil.copytree(at, users)
        kept = files_of(users)
        record = os.path.join(scratch, "run")
        ran = subprocess.run(["unshare", "--mount", "--propagation", "private", "sh", "-c", IN_OWN_MOUNTS, record,
                              users, at] + game_argv(out, writer), capture_output=True, text=True)
        if ran.returncode != 0:
            print("skipped: a mount below OUT: no mount namespace can be made here: %s" % ran.stderr.strip())
            return
        expect(files_of(users) == kept, "a mount below OUT keeps its %d files" % len(kept))
        for run in ("1", "2"):
            code = open(record + "." + run + ".code").read().strip()
            err = open(record + "." + run).read()
            line = "game_data.py: %s is a mount point: it was left as it is, with the folders that hold it\n"
            expect(code == "0" and "Traceback" not in err and re.fullmatch(line % (re.escape(out) + r"\.old-1/"
                                                                                  "editions/de-twin/files/MAP01"),
                                                                         err) is not None,
                   "run %s over a mount below OUT ends well, naming the mount point: %s %r" % (run, code, err[-400:]))


def swapped_during_removal():
    """A folder swapped for a link to a user's folder while game_data.py's removal walks the tree,
    after it was judged a folder and before it is opened, goes as the link it now is: at each folder
    of the walk in turn, the tree's own name among them, the user's folder keeps every file and the
    tree is gone."""
    with tempfile.TemporaryDirectory() as scratch:
        for number, step in enumerate(("", "sub", "sub/m", "other", "other/deeper")):
            users = os.path.join(scratch, "users-%d" % number)
            os.makedirs(os.path.join(users, "deep"))
            for name, text in (("thesis.txt", "years of work"), ("deep/notes.txt", "notes")):
                with open(os.path.join(users, name), "w") as f:
                    f.write(text)
            kept = files_of(users)
            tree = os.path.join(scratch, "tree-%d" % number)
            for folder in ("sub/m", "other/deeper"):
                os.makedirs(os.path.join(tree, folder))
            for name in ("a.txt", "sub/b.txt", "other/deeper/c.txt"):
                with open(os.path.join(tree, name), "w") as f:
                    f.write(name)
            os.symlink(users, os.path.join(tree, "link"))
            at = os.path.join(tree, step) if step else tree
            swaps = []

            def swap(path):
                if path == at and not swaps:
                    swaps.append(path)
                    os.rename(at, tree + ".moved")
                    os.symlink(users, at)

            game_data.removal_watch = swap
            try:
                stayed = game_data.remove_tree(tree)
            except OSError as error:
                stayed = error
            finally:
                game_data.removal_watch = None
            what = step or "the tree itself"
            expect(swaps and stayed == [] and not os.path.lexists(tree),
                   "%s swapped for a link during the removal: the tree is gone: %r %r" % (what, swaps, stayed))
            expect(files_of(users) == kept, "%s swapped for a link during the removal: the user's folder keeps "
                                            "its %d files" % (what, len(kept)))


def main():
    if sys.argv[1] == "--replacing":
        swapped_during_removal()
        replacing(sys.argv[2])
        never_stuck(sys.argv[2])
        mounted_below(sys.argv[2])
        if failures:
            sys.exit("%d check(s) of game_data.py's replacing failed" % len(failures))
        print("game_data.py keeps what it did not write")
        return
    probe, twin, game, writer = sys.argv[1:5]
    files = os.path.join(game, "editions", "de-twin", "files")
    whole = run([probe, "discover", game])
    expect(whole.returncode == 0, "discover exits 0: " + whole.stderr[-400:])
    expect("game data: folder %s, executable _.EXE, 10 maps, edition 'de-twin', menus de" % files in whole.stderr,
           "discover names the folder, the program file, 10 maps and German menus")

    with tempfile.TemporaryDirectory() as scratch:
        gaps = os.path.join(scratch, "gaps")
        shutil.copytree(game, gaps, symlinks=True)
        gap_files = os.path.join(gaps, "editions", "de-twin", "files")
        os.remove(os.path.join(gap_files, "PLT1.COL"))
        os.remove(os.path.join(gap_files, "_.EXE"))
        refused = run([probe, "discover", gaps])
        expect(refused.returncode == 1, "an incomplete folder exits 1")
        expect("the game folder %s is incomplete; missing: PLT1.COL, _.EXE" % gap_files in refused.stderr,
               "the incomplete folder's message: " + refused.stderr[-400:])

        second = os.path.join(scratch, "second")
        shutil.copytree(game, second, symlinks=True)
        other = os.path.join(second, "editions", "en-twin")
        os.makedirs(os.path.join(other, "files"))
        with open(os.path.join(other, "manifest.tsv"), "w") as manifest:
            manifest.write("format\t1\npriority\t20\nlanguage\ten\n")
        shutil.copytree(os.path.join(second, "editions", "de-twin", "files", "MAP05"),
                        os.path.join(other, "files", "MAP05"))
        twice = run([probe, "discover", second])
        expect(twice.returncode == 0 and "maps 10" in twice.stdout, "the copied map adds no map")
        expect(re.search(r"map \S*en-twin/files/MAP05 is the same map as \S*de-twin/files/MAP05; listed once",
                         twice.stderr) is not None, "the copied map is listed once")

    runs = []
    for _ in range(2):
        r = run([twin, "--run-as-tool", "sim", "run", "--map", os.path.join(files, "MAP01"), "--exe",
                 os.path.join(files, "_.EXE"), "--days", "30"])
        expect(r.returncode == 0, "sim run exits 0: " + r.stderr[-400:])
        runs.append(r.stdout)
    expect(runs[0] == runs[1], "two runs of the map are alike")
    arrivals = 0
    for line in runs[0].splitlines():
        fields = line.split()
        if len(fields) >= 3 and re.fullmatch(r"\d{4}-\d\d-\d\d", fields[0]):
            arrivals += int(fields[2])
    expect(arrivals > 0, "trains arrive on MAP01")

    # Over a fiscal year the town round the station grows.
    year = run([twin, "--run-as-tool", "sim", "run", "--map", os.path.join(files, "MAP01"), "--exe",
                os.path.join(files, "_.EXE"), "--years", "1"])
    grown = re.search(r"^totals: .*growth sites \d+, steps (\d+),", year.stdout, re.MULTILINE)
    expect(year.returncode == 0 and grown is not None and int(grown.group(1)) > 0,
           "buildings grow on MAP01 in a year: " + (grown.group(0) if grown else year.stderr[-400:]))

    # A train bought into a free slot, placed on the loop away from the others, given the station as
    # its stop, a second station and a drag along the loop: what the layout promises the tests.
    layout = json.load(open(os.path.join(game, "layout.json")))
    loop, level = layout["rail_loop"], 3
    slot = max(layout["train_slots"]) + 1
    straight = layout["rail_straight"]
    # The bought train goes on the loop away from the others and from the straight the station takes.
    place = next(cell for cell in loop[len(loop) * 2 // 5:] if cell not in straight)
    drag = loop[5]
    # A type-0 station runs along direction 3 beside the loop's straight side back to its corner, its
    # building outside the loop; its pointer cell is the first building cell, one step in direction 5
    # from its track.
    beside = grid_step(grid_step(loop[0], 3), 5)
    scratch = tempfile.mkdtemp()
    commands = os.path.join(scratch, "commands.json")
    with open(commands, "w") as out:
        json.dump({"format": "velmora-commands", "version": 1, "commands": [
            {"tick": 10, "cmd": "vehicle_buy", "slot": slot, "model": 1, "cars": 2},
            {"tick": 20, "cmd": "vehicle_place", "slot": slot, "x": place[0], "y": place[1], "level": level},
            {"tick": 30, "cmd": "schedule_stop", "slot": slot, "edit": 0, "row": 0, "value": 0},
            {"tick": 35, "cmd": "station_tool", "bus": 0, "type": 0, "x": beside[0], "ys": beside[1] - 2 * level,
             "view_level": level},
            # Pressed on the straight's second cell, a type-0 station runs over cells 2-6, which leaves
            # no straight row of five from the first cell on.
            {"tick": 36, "cmd": "station_tool", "bus": 0, "type": 0, "x": grid_step(straight[1], 5)[0],
             "ys": grid_step(straight[1], 5)[1] - 2 * level, "view_level": level},
            {"tick": 37, "cmd": "station_tool", "bus": 0, "type": 0, "x": grid_step(straight[0], 5)[0],
             "ys": grid_step(straight[0], 5)[1] - 2 * level, "view_level": level},
            {"tick": 40, "cmd": "track_drag", "tool": 0, "x": drag[0], "ys": drag[1] - 2 * level, "dir": 1,
             "steps": 3}]}, out)
    r = run([twin, "--run-as-tool", "sim", "run", "--map", os.path.join(files, "MAP01"), "--exe",
             os.path.join(files, "_.EXE"), "--days", "1", "--commands", commands])
    shutil.rmtree(scratch)
    for name in ("vehicle_buy", "vehicle_place", "schedule_stop", "station_tool", "track_drag"):
        expect(re.search(r"  %s .* -> ok " % name, r.stdout) is not None, name + " on the layout's cells is ok")
    for tick, outcome in ((36, "ok"), (37, "position_refused")):
        expect(re.search(r"cmd tick %d .* station_tool .* -> %s " % (tick, outcome), r.stdout) is not None,
               "a station on the straight's cell %d: %s" % (tick - 35, outcome))
    expect(len(straight) == 7 and all(abs(x - sx) + abs(y - sy) >= 16 for x, y in straight
                                      for sx, sy in layout["stations"]),
           "the straight's 7 cells are at least 16 cells from every station")
    x0, y0, x1, y1 = layout["free_area"]
    expect(x1 - x0 + 1 == 24 and y1 - y0 + 1 == 24, "the free area is 24 x 24 cells")

    with tempfile.TemporaryDirectory() as scratch:
        coloured = os.path.join(scratch, "coloured")
        made = run([sys.executable, os.path.join(os.path.dirname(os.path.abspath(__file__)), "game_data.py"),
                    coloured, "--files-writer", writer, "--coloured-palettes"])
        expect(made.returncode == 0, "game_data.py --coloured-palettes exits 0: " + made.stderr[-400:])
        differ = []
        for root, _, names in os.walk(game):
            for name in names:
                path = os.path.join(root, name)
                twin_path = os.path.join(coloured, os.path.relpath(path, game))
                if not os.path.exists(twin_path) or open(path, "rb").read() != open(twin_path, "rb").read():
                    differ.append(os.path.relpath(path, game))
        changed_files = [os.path.join("editions", "de-twin", "files", name) for name in ("PLT1.COL", "R9.FMT")]
        expect(sorted(differ) == changed_files,
               "only PLT1.COL and R9.FMT differ with --coloured-palettes: %s" % differ)

        def windows(folder):
            text = open(os.path.join(folder, "editions", "de-twin", "files", "R9.FMT"), "rb").read().decode("latin-1")
            return {int(block[:3]): block for block in text.split("@")[1:]}

        plain, labelled = windows(game), windows(coloured)
        changed = sorted(n for n in plain if plain[n] != labelled.get(n))
        expect(sorted(labelled) == sorted(plain) and changed == [5, 6, 7, 8, 9, 78, 79, 80, 83, 84],
               "--coloured-palettes changes only the labelled windows: %s" % changed)
        palette = open(os.path.join(coloured, "editions", "de-twin", "files", "PLT1.COL"), "rb").read()
        banks = [palette[i:i + 768] for i in range(0, len(palette), 768)]
        colours = [len({bank[j:j + 3] for j in range(0, 768, 3)}) for bank in banks]
        expect(len(banks) == 8 and min(colours) > 16, "eight banks of many colours: %s" % colours)

    if failures:
        sys.exit("%d check(s) of the game folder failed" % len(failures))
    print("the game folder checks out")


if __name__ == "__main__":
    main()
