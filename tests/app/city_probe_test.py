#!/usr/bin/env python3
"""Drives the finance and city windows over MAP01 of the generated game folder:

  city_probe_test.py APP_PROBE GAME
"""
import os
import sys

from play_probe_test import expect, failures, play


def commands(r):
    return [line for line in r.stdout.splitlines() if line.startswith("cmd ")]


def same_screen(shots, before, after, what):
    expect(before in shots and shots.get(before) == shots.get(after),
           "%s: the screen after closing is the one before opening, byte for byte" % what)


def bank(probe, files):
    # Office hours begin at nine; the new game starts before them.
    steps = [{"hours": 10}, {"shot": "@/before.shot"}, {"open": "bank"}, {"click_code": 1001},
             {"click_code": 1003}, {"click_code": 1003}, {"click_code": 1003}, {"click_code": 1005}, {"click_code": 1005}, {"click_code": 1007},
             {"key": 27}, {"shot": "@/after.shot"}]
    r, shots, _ = play(probe, files, steps, "--cash", "1000")
    expect(r.returncode == 0, "bank: play exits 0: " + r.stderr[-400:])
    expect(commands(r) == ["cmd bank_open -> ok", "cmd loan_take amount=2000 term=2 -> ok"],
           "bank: opened, then one loan of 2000 for two years: %s" % commands(r))
    same_screen(shots, "before", "after", "bank")

    # The cursor stops at the hundred millions and at the units; digits wrap without a carry.
    steps = [{"hours": 10}, {"open": "bank"}] + [{"click_code": 1003}] * 10 + [{"click_code": 1005}] + \
        [{"click_code": 1004}] * 10 + [{"click_code": 1006}, {"click_code": 1007}]
    r, _, _ = play(probe, files, steps, "--cash", "1000")
    cmds = commands(r)
    expect(len(cmds) == 2 and cmds[1].startswith("cmd loan_take amount=100000009 term=1 -> "),
           "bank: the digits at both ends of the cursor: %s" % cmds)

    # Too rich to borrow: every button answers with the banker's refusal and nothing is issued.
    r, _, _ = play(probe, files, [{"hours": 10}, {"open": "bank"}, {"click_code": 1005}, {"click_code": 1007}],
                   "--cash", "1500000000")
    expect(commands(r) == ["cmd bank_open -> ok"] and r.stdout.count("message 28 90") == 2,
           "bank: a rich player hears (28, 90) for each button: %s" % r.stdout[-400:])

    # Before nine the bank is shut and says why.
    r, _, _ = play(probe, files, [{"open": "bank"}, {"frames": 1}])
    expect(commands(r) == ["cmd bank_open -> bank_closed"] and "message 28 " in r.stdout
           and "window 'bank' closed at once" in r.stderr, "bank: closed before nine: %s" % r.stdout[-300:])


def main():
    probe, game = sys.argv[1:3]
    files = os.path.join(game, "editions", "de-twin", "files")
    bank(probe, files)
    if failures:
        sys.exit("%d check(s) of the city windows failed" % len(failures))
    print("city windows check out")


if __name__ == "__main__":
    main()
