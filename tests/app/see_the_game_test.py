#!/usr/bin/env python3
"""Runs the README's "See the game without a copy" commands as a developer would:

  see_the_game_test.py SOURCE_DIR VELMORA_TWIN FILES_WRITER SCRATCH

The folder is written by the README's first command, and its headless run (with "--log-level warn")
writes the shot and prints nothing: the generated data give the game no cause for a warning.
"""
import os
import shlex
import shutil
import subprocess
import sys

from twin_runs import home_inside

failures = []


def expect(condition, what):
    if not condition:
        failures.append(what)
        print("FAILED: " + what)


def readme_commands(source):
    """The indented command lines of the section, with their continuation lines joined."""
    text = open(os.path.join(source, "README.md"), encoding="utf-8").read()
    section = text.split("## See the game without a copy", 1)[1].split("\n## ", 1)[0]
    commands, current = [], ""
    for line in section.splitlines():
        if not line.startswith("    "):
            continue
        current += line.strip()
        if current.endswith("\\"):
            current = current[:-1] + " "
            continue
        commands.append(current)
        current = ""
    return commands


def main():
    source, twin, writer, scratch = sys.argv[1:5]
    shutil.rmtree(scratch, ignore_errors=True)
    os.makedirs(scratch)
    home_inside(scratch)
    commands = readme_commands(source)
    expect(len(commands) >= 2, "the section shows the folder's command and the headless run: %r" % commands)
    if failures:
        sys.exit(1)
    places = {"build/tests/support/twin/vlm_test_game_files": writer, "./build/tests/app/velmora-twin": twin,
              "tests/support/game_data.py": os.path.join(source, "tests", "support", "game_data.py"),
              "build/see-user": os.path.join(scratch, "see-user"), "build/see": os.path.join(scratch, "see")}
    runs = []
    for command in commands[:2]:
        argv = [places.get(word, word) for word in shlex.split(command)]
        argv = [word.replace("build/see-user/", places["build/see-user"] + "/") for word in argv]
        runs.append(subprocess.run(argv, capture_output=True, text=True, env=dict(os.environ, VELMORA_LOG="")))
    made, played = runs
    expect(made.returncode == 0, "the folder is written: " + made.stderr[-400:])
    expect(played.returncode == 0, "the headless run exits 0: " + played.stderr[-400:])
    expect(played.stdout + played.stderr == "", "the headless run prints nothing: " + played.stderr[-2000:])
    expect(os.path.isfile(os.path.join(scratch, "see-user", "game.png")), "the shot is written")
    if failures:
        sys.exit("%d check(s) of the README's commands failed" % len(failures))
    print("the README's commands run without a warning")


if __name__ == "__main__":
    main()
