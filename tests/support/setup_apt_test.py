#!/usr/bin/env python3
"""scripts/setup waits for the package manager:

  setup_apt_test.py SOURCE_DIR

apt-get update and install, as scripts/setup runs them (scripts/apt-wait), wait while another
process holds the package manager's locks, say once that they wait, and go on when the lock is let
go; the wait ends at its bound, and a failure that is no lock ends at once. apt works on a scratch
folder of its own (APT_CONFIG: lists, status, cache, sources and configuration there, dpkg
/bin/false) and installs nothing. Skipped (exit 77) where apt-get is missing.
"""
import fcntl
import os
import re
import shutil
import subprocess
import sys
import tempfile
import threading
import time

SKIP = 77
failures = []


def expect(condition, what):
    if not condition:
        failures.append(what)
        print("FAILED: " + what)


def scratch_apt(folder):
    """An apt configuration whose every file and lock lies below `folder`."""
    for sub in ("lists/partial", "state", "cache/archives/partial", "etc/sources.list.d", "etc/preferences.d",
                "etc/apt.conf.d", "log"):
        os.makedirs(os.path.join(folder, sub))
    for empty in ("state/status", "etc/sources.list", "etc/apt.conf"):
        open(os.path.join(folder, empty), "w").close()
    settings = {
        "Dir::State": "state/", "Dir::State::Lists": "lists/", "Dir::State::status": "state/status",
        "Dir::Cache": "cache/", "Dir::Etc::main": "etc/apt.conf", "Dir::Etc::parts": "etc/apt.conf.d",
        "Dir::Etc::sourcelist": "etc/sources.list", "Dir::Etc::sourceparts": "etc/sources.list.d",
        "Dir::Etc::preferencesparts": "etc/preferences.d", "Dir::Log": "log/",
    }
    config = os.path.join(folder, "apt.conf")
    with open(config, "w") as out:
        for name, value in settings.items():
            out.write('%s "%s";\n' % (name, os.path.join(folder, value)))
        # Nothing may reach the system's packages.
        out.write('Dir::Bin::dpkg "/bin/false";\n')
    return config


def held_for(paths, seconds):
    """Holds an fcntl lock on each path (as apt and dpkg take theirs) from now on for `seconds`;
    returns the thread that lets go."""
    held = []
    for path in paths:
        handle = open(path, "a")
        fcntl.lockf(handle, fcntl.LOCK_EX)
        held.append(handle)

    def let_go():
        time.sleep(seconds)
        for handle in held:
            handle.close()

    thread = threading.Thread(target=let_go)
    thread.start()
    return thread


def refuses_a_wait_that_is_no_whole_number(source):
    """A VLM_APT_WAIT that the shell's arithmetic or apt would misread ends setup at its start, exit 2,
    with one line naming the variable: nothing is looked up, installed or built. The programs setup
    would run first are stand-ins here that note each call."""
    with tempfile.TemporaryDirectory() as scratch:
        calls = os.path.join(scratch, "calls")
        stand_ins = os.path.join(scratch, "bin")
        os.makedirs(stand_ins)
        for name in ("apt-get", "dpkg-query", "sudo", "cmake", "id", "sed", "sort", "tr", "grep", "localedef"):
            path = os.path.join(stand_ins, name)
            with open(path, "w") as out:
                out.write('#!/bin/sh\necho "%s $*" >>"%s"\nexit 1\n' % (name, calls))
            os.chmod(path, 0o755)
        for value in ("10s", "abc", "-5", "1.5", " 5", "5 ", "0x10", "1234567890"):
            env = dict(os.environ, VLM_APT_WAIT=value, PATH=stand_ins + os.pathsep + os.environ["PATH"])
            result = subprocess.run(["bash", os.path.join(source, "scripts", "setup"), "--no-build"], env=env,
                                    capture_output=True, text=True, timeout=60)
            line = "setup: VLM_APT_WAIT must be a whole number of seconds (0 to 999999999), not '%s'\n" % value
            expect(result.returncode == 2 and result.stderr == line and result.stdout == "",
                   "VLM_APT_WAIT=%r: exit %d %r %r" % (value, result.returncode, result.stdout[-300:],
                                                       result.stderr[-300:]))
            expect(not os.path.exists(calls), "VLM_APT_WAIT=%r: setup ran %r" %
                   (value, open(calls).read()[-300:] if os.path.exists(calls) else ""))
        # A leading zero is no octal number: 08 waits eight seconds.
        env = dict(os.environ, VLM_APT_WAIT="08")
        result = subprocess.run(["bash", "-c", 'set -euo pipefail; source scripts/apt-wait; echo "$apt_wait"'],
                                cwd=source, env=env, capture_output=True, text=True, timeout=60)
        expect(result.returncode == 0 and result.stdout == "8\n", "VLM_APT_WAIT=08: %d %r %r" %
               (result.returncode, result.stdout, result.stderr))


def main():
    source = sys.argv[1]
    if not shutil.which("apt-get"):
        print("no apt-get here")
        sys.exit(SKIP)
    refuses_a_wait_that_is_no_whole_number(source)
    setup = open(os.path.join(source, "scripts", "setup")).read()
    # Every update and install of setup goes through the waiting calls.
    bare = [line.strip() for line in setup.splitlines() if re.search(r"apt-get (update|install)\b", line)]
    expect(not bare and "source scripts/apt-wait" in setup, "setup runs apt-get update and install only "
           "through scripts/apt-wait: %r" % bare)
    # What: the call, the locks held (below the scratch folder) and for how long, the bound, whether
    # it ends well, whether it says that it waits, and the least time it takes.
    cases = [
        ("update with the lists' lock held", "apt_update", ["lists/lock"], 3, 20, True, True, 3),
        ("update with dpkg's locks held", "apt_update", ["lists/lock", "state/lock-frontend", "state/lock"], 3, 20,
         True, True, 3),
        ("install with dpkg's front-end lock held", "apt_install -y --no-install-recommends",
         ["state/lock-frontend"], 3, 20, True, False, 3),
        ("update past its bound", "apt_update", ["lists/lock"], 12, 4, False, True, 4),
        ("update with nothing held", "apt_update", [], 0, 20, True, False, 0),
    ]
    for what, call, locks, seconds, bound, ends_well, says, least in cases:
        with tempfile.TemporaryDirectory() as scratch:
            config = scratch_apt(scratch)
            env = dict(os.environ, APT_CONFIG=config, VLM_APT_WAIT=str(bound))
            thread = held_for([os.path.join(scratch, lock) for lock in locks], seconds)
            start = time.monotonic()
            result = subprocess.run(["bash", "-c", 'set -euo pipefail; sudo=""; source scripts/apt-wait; ' + call],
                                    cwd=source, env=env, capture_output=True, text=True, timeout=120)
            took = time.monotonic() - start
            thread.join()
            expect((result.returncode == 0) == ends_well, "%s: exit %d %r" % (what, result.returncode,
                                                                               result.stderr[-400:]))
            expect(took >= least and (ends_well or took < seconds), "%s: took %.1f s" % (what, took))
            told = result.stdout.count("waiting up to")
            waiting = "setup: waiting up to %d s for another apt or dpkg to let go of its lock\n" % bound
            expect(told == (1 if says else 0) and (not says or waiting in result.stdout),
                   "%s: says %d time(s) that it waits: %r" % (what, told, result.stdout[-400:]))
            if not ends_well:
                expect(result.stderr.count("Could not get lock") == 1, "%s: apt's error shown once: %r" %
                       (what, result.stderr[-400:]))
    # A failure that is no lock ends at once.
    with tempfile.TemporaryDirectory() as scratch:
        config = scratch_apt(scratch)
        with open(os.path.join(scratch, "etc", "sources.list"), "w") as out:
            out.write("deb nothing\n")
        env = dict(os.environ, APT_CONFIG=config, VLM_APT_WAIT="20")
        start = time.monotonic()
        result = subprocess.run(["bash", "-c", 'sudo=""; source scripts/apt-wait; apt_update'], cwd=source, env=env,
                                capture_output=True, text=True, timeout=120)
        expect(result.returncode != 0 and "Malformed entry" in result.stderr and "waiting" not in result.stdout and
               time.monotonic() - start < 10, "a broken source list ends update at once: %d %r" %
               (result.returncode, result.stderr[-400:]))
    if failures:
        sys.exit("%d check(s) of setup's waits failed" % len(failures))
    print("setup waits for the package manager")


if __name__ == "__main__":
    main()
