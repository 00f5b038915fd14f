#!/usr/bin/env python3
"""Starts the game on a data folder of two editions, one of them with a manifest written by
`velmora-cli make-manifest` with a very long name:

  long_manifest_run_test.py VELMORA_TWIN VELMORA_CLI GAME_FOLDER

The name's line stands before the manifest's language and priority; the game still reads them,
ranks that edition first and plays from its files.
"""
import os
import shutil
import subprocess
import sys
import tempfile

from twin_runs import check, finish, home_inside, run_twin

TWIN, CLI, GAME = sys.argv[1:4]
LEVELS = "warn,viewer=debug,app=info"


def main():
    work = tempfile.mkdtemp(prefix="long-manifest-")
    try:
        home_inside(work)
        data = os.path.join(work, "data")
        # The generated game's edition (priority 10, language de) and a second one with its files.
        shutil.copytree(GAME, data)
        edition = os.path.join(data, "editions", "de-long")
        files = os.path.join(edition, "files")
        shutil.copytree(os.path.join(GAME, "editions", "de-twin", "files"), files)
        manifest = os.path.join(edition, "manifest.tsv")
        made = subprocess.run([CLI, "make-manifest", files, "de-long", "--name", "N" * 70_000, "--language", "de",
                               "--priority", "5", "--out", manifest], capture_output=True, text=True, timeout=300)
        check(made.returncode == 0, "make-manifest writes the manifest: %s" % made.stderr[-2000:])
        with open(manifest, "rb") as text:
            lines = text.read().split(b"\n")
        name_line = next((i for i, line in enumerate(lines) if len(line) > 70_000), None)
        language_line = lines.index(b"language\tde") if b"language\tde" in lines else None
        check(name_line is not None and language_line is not None and name_line < language_line,
              "the name's line stands before the language's (%s, %s)" % (name_line, language_line))

        user = os.path.join(work, "user")
        os.makedirs(user)
        result = run_twin(TWIN, data, user, LEVELS, "--no-intro", "--frames", "3")
        log = result.stderr + result.stdout
        check(result.returncode == 0, "the game starts (%d): %s" % (result.returncode, log[-2000:]))
        check("edition de-long (priority 5, language 'de')" in log, "the long manifest's priority and language count")
        check("edition de-twin (priority 10, language 'de')" in log, "the other edition keeps its own")
        check(log.find("edition de-long (") < log.find("edition de-twin ("), "the edition of priority 5 ranks first")
        check("game data: folder %s, " % files in log, "the game plays from de-long's files")
    finally:
        shutil.rmtree(work, ignore_errors=True)
    finish()


if __name__ == "__main__":
    main()
