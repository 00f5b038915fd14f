#!/usr/bin/env python3
"""A set that a kill moved aside is put back, where the file system cannot swap two folders:

  set_put_back_test.py VELMORA_TWIN VELMORA_CLI STOPPED_CLI GAME_FOLDER

STOPPED_CLI is velmora-cli that finds no exchange rename (--no-exchange) and raises a signal before
a chosen rename, so that a write is killed between moving the old set aside and moving the new one
in, as on such a file system.
"""
import json
import os
import re
import shlex
import shutil
import signal
import subprocess
import sys
import tempfile

from png_pixels import shot_bytes
from twin_runs import check, finish, home_inside, run_twin, script

TWIN, CLI, STOPPED, GAME = sys.argv[1:5]
FILES = os.path.join(GAME, "editions", "de-twin", "files")


def play(user, *args):
    return run_twin(TWIN, GAME, user, "warn,app=info", *args)


def cli(*args):
    return subprocess.run([CLI] + list(args), capture_output=True, text=True, timeout=120)


def stopped(at, sig, *args):
    """The command stopped by the signal before its rename `at`, with no exchange rename."""
    return subprocess.run([STOPPED, "--no-exchange", "--at-rename", str(at), str(int(sig)), "--"] + list(args),
                          capture_output=True, text=True, timeout=120)


def folder_bytes(folder):
    out = {}
    for name in sorted(os.listdir(folder)):
        with open(os.path.join(folder, name), "rb") as f:
            out[name] = f.read()
    return out


def restore(pristine, folder):
    shutil.rmtree(folder, ignore_errors=True)
    shutil.copytree(pristine, folder, symlinks=True)


def killed_between_renames(pristine, parent, name, args):
    """Kills the write `args` of `parent/name` at each rename in turn until one leaves the target
    missing: the kill between moving the old set aside and moving the new one in. That rename's
    number, or None."""
    for at in range(0, 120):
        restore(pristine, parent)
        result = stopped(at, signal.SIGKILL, *args)
        if result.returncode == 0:
            return None
        if not os.path.exists(os.path.join(parent, name)):
            return at
    return None


def aside_and_part(parent, name):
    entries = sorted(os.listdir(parent))
    aside = [e for e in entries if re.fullmatch(r"\.%s\.\d+\.old" % re.escape(name), e)]
    part = [e for e in entries if re.fullmatch(r"\.%s\.\d+\.part" % re.escape(name), e)]
    return aside, part


def saved_slot(work, name):
    """A player folder below `work` in which the game saved slot 5: its folder, saves/ and SAV05."""
    user = os.path.join(work, name)
    saves = os.path.join(user, "saves")
    saved = play(user, "--new-game", "1", "--frames", "120", "--save-slot", "5")
    check(saved.returncode == 0, "the game saves slot 5: %r" % saved.stderr[-300:])
    return user, saves, os.path.join(saves, "SAV05")


def labelled_slot(work, name):
    """`saved_slot` with the label "OLD SAVE" in its SLOT.JSON: its folders, the slot's files and a
    copy of saves/ as it is then."""
    user, saves, folder = saved_slot(work, name)
    meta_path = os.path.join(folder, "SLOT.JSON")
    meta = json.load(open(meta_path))
    meta["label"] = "OLD SAVE"
    with open(meta_path, "w") as f:
        f.write(json.dumps(meta, indent=2) + "\n")
    pristine = os.path.join(work, name + "-pristine")
    shutil.copytree(saves, pristine, symlinks=True)
    return user, saves, folder, folder_bytes(folder), pristine


def slot(work):
    """`save newgame` into a game's slot killed between its two renames: the game's load puts the
    old save back and loads it; the next `save newgame` puts it back under the slot's lock before it
    writes, so that one stopped before its first rename keeps it and one that ends writes its own."""
    user, saves, folder, old, pristine = labelled_slot(work, "slot")
    reference = os.path.join(work, "slot-new")
    check(cli("save", "newgame", os.path.join(FILES, "MAP02"), "--out", reference).returncode == 0,
          "a reference of the new set")
    new = folder_bytes(reference)
    write_new = ["save", "newgame", os.path.join(FILES, "MAP02"), "--out", folder]

    at = killed_between_renames(pristine, saves, "SAV05", write_new)
    check(at is not None, "a kill leaves the slot missing between the two renames")
    if at is None:
        return
    aside, part = aside_and_part(saves, "SAV05")
    check(len(aside) == 1 and folder_bytes(os.path.join(saves, aside[0])) == old and len(part) == 1,
          "the old save waits aside, the new set in its part folder: %r" % sorted(os.listdir(saves)))

    loaded = play(user, "--load", "5", "--frames", "10")
    check(loaded.returncode == 0, "--load 5 loads the slot: %d %r" % (loaded.returncode, loaded.stderr[-500:]))
    check(re.search(r"save slot \S*SAV05: an interrupted write was undone \(the previous save is back\)",
                    loaded.stderr), "the load says the old save is back: %r" % loaded.stderr[-500:])
    check(re.search(r"loaded '[^']+' \(scenario 1\) from \S*SAV05", loaded.stderr),
          "the old save's game is loaded: %r" % loaded.stderr[-500:])
    # The load and save lists read the label and the picture from these files.
    check(os.path.isdir(folder) and folder_bytes(folder) == old,
          "the slot holds the old save again, its SLOT.JSON (label) and THUMB.PNG byte for byte")
    check(not any(e.startswith(".SAV05.") and e.endswith(".old") for e in os.listdir(saves)),
          "nothing waits aside any more: %r" % sorted(os.listdir(saves)))

    # An empty folder at the slot's name holds no save: the load takes the slot as missing.
    restore(pristine, saves)
    stopped(at, signal.SIGKILL, *write_new)
    os.makedirs(folder)
    loaded = play(user, "--load", "5", "--frames", "10")
    check(loaded.returncode == 0 and re.search(r"loaded '[^']+' \(scenario 1\) from \S*SAV05", loaded.stderr),
          "an empty slot folder beside its set's aside: the old save is loaded: %d %r" %
          (loaded.returncode, loaded.stderr[-500:]))
    check(os.path.isdir(folder) and folder_bytes(folder) == old, "the empty slot folder holds the old save again")

    # A write stopped by Ctrl-C before its first rename, after the same kill: the old save stays.
    restore(pristine, saves)
    stopped(at, signal.SIGKILL, *write_new)
    result = stopped(0, signal.SIGINT, *write_new)
    check(result.returncode == 130 and "save newgame: cancelled by SIGINT" in result.stderr,
          "the write is cancelled: %d %r" % (result.returncode, result.stderr[-400:]))
    check(os.path.isdir(folder) and folder_bytes(folder) == old, "the cancelled write leaves the old save in the slot")
    check(sorted(os.listdir(saves)) == ["SAV05", "SAV05.lock"], "nothing else: %r" % sorted(os.listdir(saves)))

    # One that completes writes its set whole and leaves nothing beside it but the lock.
    restore(pristine, saves)
    stopped(at, signal.SIGKILL, *write_new)
    result = cli(*write_new)
    check(result.returncode == 0 and "  written to " + folder in result.stdout.splitlines(),
          "the write succeeds: %r" % result.stderr[-400:])
    check(os.path.isdir(folder) and folder_bytes(folder) == new, "the new set is written whole")
    check(sorted(os.listdir(saves)) == ["SAV05", "SAV05.lock"], "nothing else: %r" % sorted(os.listdir(saves)))


# Where the title screen's 640 x 480 canvas shows them: the System menu's load row and the load
# list's first row.
LOAD_ITEM = (320, 42)
FIRST_ROW = (450, 103)


def save_list_spots(width):
    """On a map screen canvas `width` pixels wide: the System button, the System menu's save row
    and the save list's row of slot 5. The button is centred at the top and the menu opens under
    it; the list opens at the menu's left edge on the 16-pixel grid."""
    middle = width // 2
    origin = ((middle - 72 - 1) // 16) * 16
    return (middle, 8), (middle, 62), (origin + 210, 195)


def click(at):
    return {"do": "click", "x": at[0], "y": at[1]}


def lists_after_interrupted_writes(work):
    """A write of slot 5 interrupted between its two renames (the slot missing or empty beside its
    SAV05.old, a set writer's aside, or a SAV05.old that is a link): the load list, opened with a
    click, shows the previous save's row as it did before, and a click on the row loads it; the
    save list of a new game shows the slot as taken, so that its name entry offers the old save's
    name. The linked folder keeps its files."""
    user, saves, folder, old, pristine = labelled_slot(work, "lists")
    meta_path = os.path.join(folder, "SLOT.JSON")
    linked = os.path.join(work, "lists-linked")
    shutil.copytree(folder, linked)
    shot = os.path.join(work, "load-list.png")
    load = script(work, "load.jsonl", [
        {"do": "frames", "n": 2}, click(LOAD_ITEM), {"do": "frames", "n": 2}, {"do": "shot", "file": shot},
        click(FIRST_ROW), {"do": "frames", "n": 10}, {"do": "expect", "screen": "map"}])
    saves_by_window = {}
    for window in ("640x480", "1024x768"):
        button, item, row = save_list_spots(int(window.split("x")[0]))
        saves_by_window[window] = script(work, "save-%s.jsonl" % window, [
            {"do": "frames", "n": 5}, click(button), {"do": "frames", "n": 3}, click(item),
            {"do": "frames", "n": 3}, click(row), {"do": "frames", "n": 3},
            {"do": "expect", "window": "text_input"}, {"do": "key", "name": "enter"}, {"do": "frames", "n": 3}])

    restore(pristine, saves)
    reference = play(user, "--game-script", load)
    check(reference.returncode == 0, "the load list loads an intact slot 5: %r" % reference.stderr[-500:])
    listed = shot_bytes(shot) if os.path.exists(shot) else b""

    def aside():
        os.rename(folder, os.path.join(saves, ".SAV05.%d.old" % ended_process_id()))

    def link():
        shutil.rmtree(folder)
        os.symlink(linked, folder + ".old")

    states = (("SAV05 missing beside SAV05.old", lambda: os.rename(folder, folder + ".old")),
              ("an empty SAV05 beside SAV05.old", lambda: (os.rename(folder, folder + ".old"), os.mkdir(folder))),
              ("a set writer's aside", aside),
              ("a SAV05.old that is a link", link))
    for name, make in states:
        restore(pristine, saves)
        make()
        if os.path.exists(shot):
            os.remove(shot)
        loaded = play(user, "--game-script", load)
        check(loaded.returncode == 0 and re.search(r"loaded '[^']+' \(scenario 1\) from \S*SAV05", loaded.stderr),
              "%s: a click on the load list's row loads the previous save: %d %r" %
              (name, loaded.returncode, loaded.stderr[-500:]))
        check(os.path.exists(shot) and shot_bytes(shot) == listed,
              "%s: the load list shows the previous save's row as before the write" % name)
        check(os.path.isdir(folder) and folder_bytes(folder) == old, "%s: the slot holds the previous save" % name)

        for window, save in saves_by_window.items():
            restore(pristine, saves)
            make()
            saved = run_twin(TWIN, GAME, user, "warn,app=info", "--new-game", "1", "--game-script", save,
                             window=window)
            label = json.load(open(meta_path)).get("label") if os.path.isfile(meta_path) else None
            check(saved.returncode == 0 and label == "OLD SAVE",
                  "%s, %s: the save list shows slot 5 taken, its name entry the old save's name: %d %r %r" %
                  (name, window, saved.returncode, label, saved.stderr[-500:]))
            check(os.path.isdir(linked) and folder_bytes(linked) == old,
                  "%s, %s: the linked folder keeps its files" % (name, window))


def linked_slot_killed(work):
    """`save newgame` through slot 5 that is a link to a user's folder, killed between its two
    renames (the folders cannot be swapped), leaves the previous save aside beside the folder the
    link leads to: the load list, opened with a click, shows its row as before and a click loads
    it, `--load 5` loads it, each putting it back under that folder's name with the link kept a
    link, and the next save into the slot succeeds, by `save newgame` (through the link, which
    stays one) or by the game (which makes the slot a folder of its own and leaves the previous
    save in the user's folder)."""
    user, saves, folder, old, _ = labelled_slot(work, "linkkill")
    parent = os.path.join(work, "linkkill-users")
    mine = os.path.join(parent, "mine")
    os.makedirs(parent)
    os.rename(folder, mine)
    os.symlink(mine, folder)
    pristine = os.path.join(work, "linkkill-users-pristine")
    shutil.copytree(parent, pristine, symlinks=True)
    reference = os.path.join(work, "linkkill-new")
    check(cli("save", "newgame", os.path.join(FILES, "MAP02"), "--out", reference).returncode == 0,
          "a reference of the new set")
    new = folder_bytes(reference)
    write_new = ["save", "newgame", os.path.join(FILES, "MAP02"), "--out", folder]
    shot = os.path.join(work, "linkkill-list.png")
    load = script(work, "linkkill-load.jsonl", [
        {"do": "frames", "n": 2}, click(LOAD_ITEM), {"do": "frames", "n": 2}, {"do": "shot", "file": shot},
        click(FIRST_ROW), {"do": "frames", "n": 10}, {"do": "expect", "screen": "map"}])
    intact = play(user, "--game-script", load)
    check(intact.returncode == 0, "the load list loads the linked slot 5: %r" % intact.stderr[-500:])
    listed = shot_bytes(shot) if os.path.exists(shot) else b""

    at = killed_between_renames(pristine, parent, "mine", write_new)
    check(at is not None, "a kill leaves the linked folder missing between the two renames")
    if at is None:
        return
    aside, _ = aside_and_part(parent, "mine")
    check(len(aside) == 1 and folder_bytes(os.path.join(parent, aside[0])) == old and os.path.islink(folder),
          "the previous save waits aside beside the linked folder: %r" % sorted(os.listdir(parent)))

    def killed():
        restore(pristine, parent)
        stopped(at, signal.SIGKILL, *write_new)

    def put_back(what):
        check(os.path.islink(folder) and os.path.isdir(mine) and folder_bytes(mine) == old,
              "%s: the previous save is back in the linked folder, the slot still a link" % what)
        check(not any(e.startswith(".mine.") and e.endswith(".old") for e in os.listdir(parent)),
              "%s: nothing waits aside any more: %r" % (what, sorted(os.listdir(parent))))

    os.remove(shot)
    loaded = play(user, "--game-script", load)
    check(loaded.returncode == 0 and re.search(r"loaded '[^']+' \(scenario 1\) from \S*SAV05", loaded.stderr),
          "a click on the load list's row loads the previous save: %d %r" % (loaded.returncode, loaded.stderr[-500:]))
    check(os.path.exists(shot) and shot_bytes(shot) == listed,
          "the load list shows the previous save's row as before the write")
    put_back("the load list")

    killed()
    loaded = play(user, "--load", "5", "--frames", "10")
    check(loaded.returncode == 0 and re.search(r"loaded '[^']+' \(scenario 1\) from \S*SAV05", loaded.stderr) and
          re.search(r"save slot \S*SAV05: an interrupted write was undone \(the previous save is back\)",
                    loaded.stderr), "--load 5 loads the previous save: %d %r" %
          (loaded.returncode, loaded.stderr[-500:]))
    put_back("--load 5")

    killed()
    result = cli(*write_new)
    check(result.returncode == 0 and "written to" in result.stdout,
          "the next save newgame through the link succeeds: %d %r" % (result.returncode, result.stderr[-400:]))
    check(os.path.islink(folder) and os.path.isdir(mine) and folder_bytes(mine) == new,
          "the new set is written whole into the linked folder, the slot still a link")

    killed()
    saved = play(user, "--new-game", "1", "--frames", "5", "--save-slot", "5")
    check(saved.returncode == 0 and "save written atomically to" in saved.stderr,
          "the game's next save into the slot succeeds: %d %r" % (saved.returncode, saved.stderr[-400:]))
    check(os.path.isdir(folder) and not os.path.islink(folder) and os.path.isfile(os.path.join(folder, "AV.DAT")),
          "the game's save makes the slot a folder of its own")
    check(os.path.isdir(mine) and folder_bytes(mine) == old, "the linked folder keeps the previous save")


def linked_slot_saved_again(work):
    """Three saves in a row into a slot that is a link to a user's folder, and into a slot that
    holds one: each is written, and the folder the link leads to keeps its files."""
    user, saves, folder = saved_slot(work, "linked")
    users = os.path.join(work, "linked-users")
    shutil.copytree(folder, users)
    expected = tree_bytes(users)
    for name in ("a link", "a folder holding a link"):
        shutil.rmtree(folder)
        if name == "a link":
            os.symlink(users, folder)
        else:
            shutil.copytree(users, folder)
            os.symlink(users, os.path.join(folder, "linked"))
        for n in range(3):
            saved = play(user, "--new-game", "1", "--frames", "5", "--save-slot", "5")
            check(saved.returncode == 0 and "save written atomically to" in saved.stderr,
                  "slot 5 as %s: save %d is written: %d %r" % (name, n + 1, saved.returncode, saved.stderr[-400:]))
        check(os.path.isdir(folder) and not os.path.islink(folder) and
              os.path.isfile(os.path.join(folder, "AV.DAT")), "slot 5 as %s: a folder of its own" % name)
        check(sorted(os.listdir(saves)) == ["SAV05", "SAV05.lock"],
              "slot 5 as %s: nothing left beside it: %r" % (name, sorted(os.listdir(saves))))
        check(tree_bytes(users) == expected, "slot 5 as %s: the user's folder keeps its files" % name)


def mounted_twin(work, setup, after):
    """A program that runs the twin with its arguments in a mount namespace of its own, where the
    shell text `setup` mounts first and `after` runs once the twin has ended; (None, the reason) where
    the test may not mount."""
    probe = os.path.join(work, "probe")
    os.makedirs(probe, exist_ok=True)
    for prefix in (["unshare", "--mount", "--propagation", "private"],
                   ["unshare", "--map-root-user", "--mount", "--propagation", "private"]):
        tried = subprocess.run(prefix + ["mount", "-t", "tmpfs", "probe", probe], capture_output=True)
        if tried.returncode != 0:
            continue
        body = "%s || exit 97\n%s \"$@\"\nrc=$?\n%s\nexit $rc\n" % (setup, shlex.quote(TWIN), after)
        path = os.path.join(work, "mounted-twin")
        with open(path, "w") as f:
            f.write("#!/bin/sh\nexec %s sh -c %s sh \"$@\"\n" % (" ".join(prefix), shlex.quote(body)))
        os.chmod(path, 0o755)
        return path, None
    return None, "no mount namespace may be made here"


def tree_bytes(folder):
    """Every file and link below the folder, by its path there."""
    out = {}
    for root, dirs, files in os.walk(folder):
        for name in dirs + files:
            path = os.path.join(root, name)
            key = os.path.relpath(path, folder)
            if os.path.islink(path):
                out[key] = "link to " + os.readlink(path)
            elif os.path.isfile(path):
                with open(path, "rb") as f:
                    out[key] = f.read()
            else:
                out[key] = "folder"
    return out


def mounts_and_links(work):
    """A folder of the user's at a slot's SAVnn.new, a bind mount or a tmpfs, is no half-written
    save of the game's: the load leaves every file of it. An aside holding a set whose AV.DAT is a
    link is no writer's either: it and its link stay."""
    user, saves, folder = saved_slot(work, "mounts")
    users = os.path.join(work, "users-set")
    shutil.copytree(folder, users)
    expected = tree_bytes(users)
    seen = os.path.join(work, "seen")
    fresh = os.path.join(saves, "SAV05.new")
    for kind, setup in (("bind mount", "mount --bind %s %s" % (shlex.quote(users), shlex.quote(fresh))),
                        ("tmpfs", "mount -t tmpfs user %s && cp -a %s/. %s" %
                         (shlex.quote(fresh), shlex.quote(users), shlex.quote(fresh)))):
        shutil.rmtree(seen, ignore_errors=True)
        os.makedirs(fresh, exist_ok=True)
        twin, skipped = mounted_twin(work, setup, "cp -a %s %s" % (shlex.quote(fresh), shlex.quote(seen)))
        if not twin:
            print("skipped (%s at SAV05.new): %s" % (kind, skipped))
            break
        loaded = run_twin(twin, GAME, user, "warn,app=info", "--load", "5", "--frames", "10")
        check(loaded.returncode == 0, "%s at SAV05.new: --load 5 loads the slot: %d %r" %
              (kind, loaded.returncode, loaded.stderr[-500:]))
        check(os.path.isdir(seen) and tree_bytes(seen) == expected,
              "%s at SAV05.new: every file of the mounted folder is there byte for byte" % kind)
        check(tree_bytes(users) == expected, "%s at SAV05.new: the user's folder is as it was" % kind)
        shutil.rmtree(fresh, ignore_errors=True)

    elsewhere = os.path.join(work, "elsewhere-AV.DAT")
    shutil.copyfile(os.path.join(folder, "AV.DAT"), elsewhere)
    aside = os.path.join(saves, ".SAV05.%d.old" % ended_process_id())
    shutil.copytree(folder, aside)
    os.remove(os.path.join(aside, "AV.DAT"))
    os.symlink(elsewhere, os.path.join(aside, "AV.DAT"))
    shutil.rmtree(folder)
    before = tree_bytes(aside)
    play(user, "--load", "5", "--frames", "10")
    check(tree_bytes(aside) == before and not os.path.exists(folder),
          "an aside whose AV.DAT is a link is left as it is: %r" % sorted(os.listdir(saves)))


def ended_process_id():
    """The id of a process that has ended."""
    child = subprocess.Popen(["true"])
    child.wait()
    return child.pid


def export(work):
    """A `map export --force` after the same kill puts the old set back before it writes."""
    parent = os.path.join(work, "export")
    os.makedirs(parent)
    target = os.path.join(parent, "X")
    maps = {}
    for name in ("MAP01", "MAP02"):
        made = cli("map", "export", os.path.join(FILES, name), "--as", "map", "--out",
                   os.path.join(work, "export-" + name))
        check(made.returncode == 0, "an export of %s: %r" % (name, made.out if hasattr(made, "out") else
                                                                made.stdout[-300:] + made.stderr[-300:]))
        maps[name] = os.path.join(work, "export-" + name)
    shutil.copytree(maps["MAP01"], target)
    old = folder_bytes(target)
    pristine = os.path.join(work, "export-pristine")
    shutil.copytree(parent, pristine)
    write_new = ["map", "export", maps["MAP02"], "--as", "map", "--out", target, "--force"]
    at = killed_between_renames(pristine, parent, "X", write_new)
    check(at is not None, "a kill leaves the export's target missing between the two renames")
    if at is None:
        return

    # Without --force the set waiting aside is not replaced: the export is refused and leaves it.
    before = sorted(os.listdir(parent))
    aside, _ = aside_and_part(parent, "X")
    unconfirmed = cli(*write_new[:-1])
    check(unconfirmed.returncode == 1 and aside and
          ("%s holds the set that an interrupted write moved aside from %s; confirm replacing it"
           % (os.path.join(parent, aside[0]), target)) in unconfirmed.stdout + unconfirmed.stderr,
          "an export without --force is refused, naming the set aside: %d %r" %
          (unconfirmed.returncode, unconfirmed.stdout[-400:] + unconfirmed.stderr[-400:]))
    check(sorted(os.listdir(parent)) == before and not os.path.exists(target),
          "the refused export changes nothing: %r" % sorted(os.listdir(parent)))
    check(aside and folder_bytes(os.path.join(parent, aside[0])) == old, "the old set still waits aside whole")

    # Stopped before its first rename: the old set is back, and nothing new is in it.
    result = stopped(0, signal.SIGINT, *write_new)
    check(os.path.isdir(target) and folder_bytes(target) == old,
          "the old set is back before the write: %d %r" % (result.returncode, result.stdout[-400:]))

    restore(pristine, parent)
    stopped(at, signal.SIGKILL, *write_new)
    result = cli(*write_new)
    check(result.returncode == 0, "the export succeeds: %r" % (result.stdout[-400:] + result.stderr[-400:]))
    check(("note: %s: an interrupted write was undone (the previous set is back)" % target) in result.stdout,
          "its note says the old set was put back: %r" % result.stdout[-600:])
    check(folder_bytes(target) == folder_bytes(maps["MAP02"]), "the new set is written whole")
    check(sorted(os.listdir(parent)) == ["X"], "nothing beside it: %r" % sorted(os.listdir(parent)))


def main():
    work = tempfile.mkdtemp(prefix="vlm-put-back-")
    try:
        home_inside(work)
        slot(work)
        mounts_and_links(work)
        lists_after_interrupted_writes(work)
        linked_slot_killed(work)
        linked_slot_saved_again(work)
        export(work)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    finish()


if __name__ == "__main__":
    main()
