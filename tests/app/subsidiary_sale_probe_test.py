#!/usr/bin/env python3
"""Sells subsidiaries of a saved game whose counts add up past the table's 512 places, as a damaged
AV.DAT gives them, through the window-less start-up program's command list:

  subsidiary_sale_probe_test.py APP_PROBE GAME

an owned entry whose place lies past the table's end is refused as a wrong request and changes
nothing; the entry in its last place still sells.
"""
import json
import os
import re
import shutil
import struct
import sys
import tempfile

from session_probe_test import expect, failures, run

# The 21 words of the subsidiary counts in AV.DAT, one per category.
COUNTS = 3604


def state_hash(r):
    found = re.search(r"^hash ([0-9a-f]{64})$", r.stdout, re.MULTILINE)
    return found.group(1) if found else None


def main():
    probe, game = sys.argv[1:3]
    files = os.path.join(game, "editions", "de-twin", "files")
    session = [probe, "session", "--game", files]
    scratch = tempfile.mkdtemp()
    try:
        slot = os.path.join(scratch, "saves", "SAV01")
        made = run(session + ["--map", "MAP01", "--ticks", "5", "--save", slot])
        expect(made.returncode == 0, "the game is saved: " + made.stderr[-400:])
        av_path = os.path.join(slot, "AV.DAT")
        av = bytearray(open(av_path, "rb").read())
        # 500 factories and 100 amusement parks: the parks' entries 12 on lie past place 511.
        struct.pack_into("<HH", av, COUNTS, 500, 100)
        open(av_path, "wb").write(av)

        plain = run(session + ["--load", slot, "--ticks", "20"])
        expect(plain.returncode == 0 and state_hash(plain), "the damaged save loads: " + plain.stderr[-400:])

        # entry of category 1, its table place, sold
        table = [
            (11, 511, True),
            (12, 512, False),
            (20, 520, False),
            (99, 599, False),
        ]
        cash = {}
        for entry, place, sells in table:
            row = "entry %d (place %d)" % (entry, place)
            commands = os.path.join(scratch, "sell%d.json" % entry)
            with open(commands, "w") as out:
                json.dump({"format": "velmora-commands", "version": 1,
                           "commands": [{"tick": 10, "cmd": "subsidiary_sell", "category": 1, "entry": entry}]}, out)
            r = run(session + ["--load", slot, "--commands", commands, "--ticks", "20"])
            expect(r.returncode == 0, row + ": the run exits 0, not %d: %s" % (r.returncode, r.stderr[-400:]))
            answer = re.findall(r"^cmd tick 10 .* subsidiary_sell category=1 entry=%d -> (\w+ code \d+) amount (-?\d+); "
                                r"cash (-?\d+)$" % entry, r.stdout, re.MULTILINE)
            expect(len(answer) == 1, row + ": one answer: " + r.stdout[-400:])
            outcome, amount, after = answer[0] if len(answer) == 1 else ("", "0", "0")
            beyond = "sell_subsidiary: owned entry %d of category 1 beyond the table" % entry
            if sells:
                expect(outcome == "ok code 0" and int(amount) > 0, row + ": sells: %s" % (answer,))
                expect(beyond not in r.stderr, row + ": no refusal is logged")
                expect(state_hash(r) != state_hash(plain), row + ": the sale changes the game")
                cash["sold"] = int(after) - int(amount)
            else:
                expect(outcome == "slot_empty code 12" and amount == "0",
                       row + ": refused as a wrong request: %s" % (answer,))
                expect(beyond in r.stderr, row + ": the refusal is logged: " + r.stderr[-400:])
                expect(state_hash(r) == state_hash(plain), row + ": the cash and the table stay as they were")
                cash[entry] = int(after)
        # The sale pays its amount onto the cash that the refusals leave as it was.
        expect(len(set(cash.values())) == 1, "the cash before the sale and after each refusal: %s" % cash)
    finally:
        shutil.rmtree(scratch)

    if failures:
        sys.exit("%d check(s) of the subsidiary sale failed" % len(failures))
    print("the subsidiary sales check out")


if __name__ == "__main__":
    main()
