#!/usr/bin/env python3
"""Imports the generated game from CD images and plays a new game on the import:

  cd_import_run_test.py VELMORA_TWIN VELMORA_CLI GAME_FOLDER

Each image is made by xorriso from the generated game's files below a folder of the medium ("HD"
as on the CD editions, or another one named to make-manifest with --install-prefix) beside a map
folder and a file of the medium at its root; its manifest is written by make-manifest and the
image imported with `velmora-cli import --editions`. The twin then starts a new game with --data
at the import's target, and also with --data at the game's folder inside the import.
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile

from twin_runs import check, finish, home_inside, run_twin

TWIN, CLI, GAME = sys.argv[1:4]
FILES = os.path.join(GAME, "editions", "de-twin", "files")


def cli(*args):
    return subprocess.run([CLI] + list(args), capture_output=True, text=True, timeout=300)


def medium_tree(tree, folder):
    """The game's files below `folder` (empty: at the root), plus a file of the medium at the root."""
    game = os.path.join(tree, folder) if folder else tree
    shutil.copytree(FILES, game, ignore=shutil.ignore_patterns("layout.json"))
    with open(os.path.join(tree, "README.TXT"), "w") as readme:
        readme.write("a file of the medium\n")


def main():
    shutil.which("xorriso") or sys.exit("xorriso is not installed (scripts/setup installs it)")
    work = tempfile.mkdtemp(prefix="vlm-cd-import-")
    home_inside(work)
    try:
        # (folder of the game on the medium, the make-manifest options that name it)
        for folder, prefix_options in (("HD", []), ("GAME", ["--install-prefix", "GAME/"]), ("", [])):
            what = "game at %s" % (folder + "/" if folder else "the root")
            case = os.path.join(work, folder or "ROOT")
            tree = os.path.join(case, "tree")
            medium_tree(tree, folder)
            iso = os.path.join(case, "cd.iso")
            made = subprocess.run(["xorriso", "-as", "mkisofs", "-quiet", "-o", iso, tree], capture_output=True,
                                  text=True)
            check(made.returncode == 0, "%s: xorriso makes the image: %s" % (what, made.stderr[-300:]))
            editions = os.path.join(case, "editions")
            os.makedirs(editions)
            manifest = os.path.join(editions, "de-twin-cd.tsv")
            result = cli("make-manifest", iso, "de-twin-cd", "--name", "Twin CD", "--language", "de", "--medium",
                         "cd", "--priority", "10", *prefix_options, "--out", manifest)
            check(result.returncode == 0, "%s: make-manifest (%d) %s" % (what, result.returncode, result.stderr[-300:]))
            prefix = folder + "/" if folder else ""
            text = open(manifest).read() if os.path.exists(manifest) else ""
            check(("install-prefix\t%s\n" % prefix if prefix else "install-prefix\n") in text,
                  "%s: the manifest names the install prefix" % what)

            target = os.path.join(case, "D")
            result = cli("import", "--source", iso, "--target", target, "--no-audio", "--editions", editions)
            check(result.returncode == 0 and "ok: imported 1 edition(s)" in result.stdout + result.stderr,
                  "%s: the import (%d) %s" % (what, result.returncode, (result.stdout + result.stderr)[-400:]))
            stored = os.path.join(target, "editions", "de-twin-cd", "files", folder)
            check(os.path.isfile(os.path.join(stored, "R9.FMT")), "%s: the import keeps the medium's paths" % what)

            for data, label in ((target, "the import's target"), (stored, "the game's folder inside it")):
                user = os.path.join(case, "user-" + str(len(label)))
                run = run_twin(TWIN, data, user, "warn,app=info,viewer=info", "--new-game", "1", "--frames", "120")
                log = run.stderr
                check(run.returncode == 0, "%s, --data at %s: a new game runs (%d) %s" %
                      (what, label, run.returncode, log[-600:]))
                check(re.search(r"map screen: '[^']+' 001-04-01 00:00", log) is not None,
                      "%s, --data at %s: the map screen of the new game" % (what, label))
                listed = re.search(r"data folder \S+: (\d+) files", log)
                check(listed is not None and int(listed.group(1)) > 30,
                      "%s, --data at %s: the data set lists the game files: %s" %
                      (what, label, listed.group(0) if listed else "no scan line"))
                check("holds no game data" not in log, "%s, --data at %s: the game data is found" % (what, label))
    finally:
        shutil.rmtree(work, ignore_errors=True)
    finish()


if __name__ == "__main__":
    main()
