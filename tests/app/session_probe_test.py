#!/usr/bin/env python3
"""Runs game sessions on the generated game folder as the game does, without a window:

  session_probe_test.py APP_PROBE SIM_TWIN CLI GAME

a new game on MAP01 gives the map run's daily rows, a week of Modern ticks its checkpoint, a game
saved into a slot reads as a save the original loads and loads again alike, the eight kinds of
slot folder an interrupted write can leave load as the recovery promises, and the mods of a game
patch its rules, stay recorded when they are missing and give at most 256 commands a tick.
"""
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile

from av_money import set_cash

failures = []


def expect(condition, what):
    if not condition:
        failures.append(what)
        print("FAILED: " + what)


def run(argv):
    return subprocess.run(argv, capture_output=True, text=True, env=dict(os.environ, VELMORA_LOG="", TZ="UTC"))


def write_mod(mods, mod_id, extra, files):
    folder = os.path.join(mods, mod_id)
    os.makedirs(folder)
    manifest = {"manifest": 1, "id": mod_id, "name": "M", "version": "1.0.0", "authors": ["A"], "license": "MIT",
                "game": "*"}
    manifest.update(extra)
    with open(os.path.join(folder, "mod.json"), "w") as out:
        json.dump(manifest, out)
    for name, text in files.items():
        os.makedirs(os.path.dirname(os.path.join(folder, name)), exist_ok=True)
        with open(os.path.join(folder, name), "w") as out:
            out.write(text)
    return folder


def sidecar_state_changes_the_state_hash(session, scratch):
    """Past 2,147,483,647 units AV.DAT holds the clamped money and the sidecar's "money64" the real
    figures; the trains' freight stops live only in the sidecar too. Games that differ only there
    hash apart, and a game with neither hashes as it did."""
    base = os.path.join(scratch, "hashed", "BASE")
    made = run(session + ["--map", "MAP01", "--days", "2", "--save", base])
    expect(made.returncode == 0, "the game to hash is saved: " + made.stderr[-400:])

    def hash_of(folder):
        r = run(session + ["--load", folder, "--ticks", "1"])
        found = re.search(r"^hash ([0-9a-f]{64})$", r.stdout, re.MULTILINE)
        expect(r.returncode == 0 and found is not None, "%s loads and hashes: %s" % (folder, r.stderr[-400:]))
        return found.group(1) if found else None, r.stderr

    inside, _ = hash_of(base)
    expect(inside == "c65b26e0ec70c6db568a2ed3ee803b25ba756880a8c85c3984036106316ffd8f",
           "a game inside the range without freight stops keeps its hash: %s" % inside)

    top = 2147483647
    cases = [
        ("cash", {"money64": {"cash": 3000000000}}, {"money64": {"cash": 3000500000}}, False),
        ("aktiva", {"money64": {"cash": 3000000000, "aktiva": [3000000000] * 12}},
         {"money64": {"cash": 3000000000, "aktiva": [3000000000] * 11 + [3000700000]}}, True),
        ("freight stops", {"freight_stops": {"stops": [[0, 0, 1]], "origins": []}},
         {"freight_stops": {"stops": [[0, 0, 2]], "origins": []}}, None),
    ]
    for name, first, second, aktiva_clamped in cases:
        hashes = []
        for i, members in enumerate((first, second)):
            folder = os.path.join(scratch, "hashed", "%s%d" % (name.replace(" ", "_"), i))
            shutil.copytree(base, folder)
            sidecar_path = os.path.join(folder, "VELMORA.JSON")
            sidecar = json.load(open(sidecar_path))
            if aktiva_clamped is not None:
                set_cash(os.path.join(folder, "AV.DAT"), top, top if aktiva_clamped else None)
                sidecar.setdefault("options", {})["tweak.cash_64bit"] = True
            sidecar.update(members)
            json.dump(sidecar, open(sidecar_path, "w"))
            digest, log = hash_of(folder)
            if "money64" in members:
                expect("cash %d units" % members["money64"]["cash"] in log,
                       "%s: the game loads its 64-bit cash: %s" % (folder, log[-400:]))
            hashes.append(digest)
        expect(hashes[0] is not None and hashes[0] != hashes[1] and inside not in hashes,
               "games differing in their %s hash apart: %s" % (name, hashes))


def day_rows(text):
    return [line for line in text.splitlines() if re.match(r"\d{4}-\d\d-\d\d ", line)]


def main():
    probe, twin, cli, game = sys.argv[1:5]
    files = os.path.join(game, "editions", "de-twin", "files")
    session = [probe, "session", "--game", files]

    fresh = run(session + ["--map", "MAP01", "--days", "30"])
    expect(fresh.returncode == 0, "a new game runs: " + fresh.stderr[-400:])
    expect(re.search(r"new game 'TWINTON' \(scenario 1\) from \S*MAP01: cash \d+ units, with transport",
                     fresh.stderr) is not None, "the new game's line names the map, the cash and the transport")
    tool = run([twin, "--run-as-tool", "sim", "run", "--map", os.path.join(files, "MAP01"), "--exe",
                os.path.join(files, "_.EXE"), "--rng-clock", "nominal", "--days", "30"])
    expect(tool.returncode == 0, "the map run exits 0: " + tool.stderr[-400:])
    rows = day_rows(fresh.stdout)
    expect(len(rows) == 30 and rows == day_rows(tool.stdout), "the session's 30 days are the map run's")

    week = run(session + ["--map", "MAP01", "--modern", "--ticks", "52416"])
    checkpoint = re.search(r"^checkpoint 52416 ([0-9a-f]{16})$", week.stdout, re.MULTILINE)
    final = re.search(r"^hash ([0-9a-f]{64})$", week.stdout, re.MULTILINE)
    expect(checkpoint is not None and final is not None and final.group(1).startswith(checkpoint.group(1)),
           "a Modern week ends in its checkpoint: " + week.stdout[-300:])
    classic = run(session + ["--map", "MAP01", "--ticks", "52416"])
    expect(classic.returncode == 0 and "checkpoint" not in classic.stdout, "the Classic mode makes no checkpoint")

    scratch = tempfile.mkdtemp()
    try:
        sidecar_state_changes_the_state_hash(session, scratch)
        saves = os.path.join(scratch, "saves")
        slot = os.path.join(saves, "SAV03")
        saved = run(session + ["--map", "MAP01", "--days", "10", "--save", slot])
        expect(saved.returncode == 0 and "save written atomically to %s" % slot in saved.stderr,
               "the save goes into the slot atomically: " + saved.stderr[-400:])
        # The slot's lock file stays beside it; it is locked, never removed.
        expect(sorted(n for n in os.listdir(saves)) == ["SAV03", "SAV03.lock"], "no .new or .old folder stays")
        thumb = open(os.path.join(slot, "THUMB.PNG"), "rb").read()
        expect(thumb[:8] == b"\x89PNG\r\n\x1a\n" and thumb[16:26] == bytes([0, 0, 0, 64, 0, 0, 0, 60, 8, 6]),
               "THUMB.PNG is a 64 x 60 RGBA picture")
        expect('"map_name": "TWINTON"' in open(os.path.join(slot, "SLOT.JSON")).read(), "SLOT.JSON names the map")
        info = run([cli, "save", "info", slot])
        expect("  original loader would succeed" in info.stdout, "the original would load the save: " + info.stdout)
        trip = run([cli, "save", "roundtrip", slot])
        expect("  round trip: identical" in trip.stdout, "the save reads back identically: " + trip.stdout)

        loads = [run(session + ["--load", slot, "--days", "7"]) for _ in range(2)]
        expect(all(r.returncode == 0 for r in loads), "the save loads: " + loads[0].stderr[-400:])
        expect(re.search(r"loaded 'TWINTON' \(scenario 1\) from %s: 001-04-11 01:00" % re.escape(slot),
                         loads[0].stderr) is not None, "the load names the game and its date")
        hashes = [re.search(r"^hash (\w+)$", r.stdout, re.MULTILINE) for r in loads]
        expect(all(hashes) and hashes[0].group(1) == hashes[1].group(1), "two loads run to one hash")

        # The slot, its previous version and a finished new one, told apart by the day they were saved.
        versions = {}
        for name, days in (("slot", 10), ("old", 3), ("new", 17)):
            folder = os.path.join(scratch, "versions", name)
            made = run(session + ["--map", "MAP01", "--days", str(days), "--save", folder])
            expect(made.returncode == 0, "the %s version is saved" % name)
            versions[name] = folder
        undone = "an interrupted write was undone (the previous save is back)"
        removed = "a leftover half-written folder was removed"
        # slot, .old, .new present -> the version loaded (None: no game), the folders left beside it
        table = [
            (True, False, False, "slot", []),
            (True, False, True, "slot", []),
            (True, True, False, "slot", [".old"]),
            (True, True, True, "slot", [".old"]),
            (False, True, False, "old", []),
            (False, True, True, "old", []),
            (False, False, True, None, []),
            (False, False, False, None, []),
        ]
        dates = {"slot": "001-04-11", "old": "001-04-04"}
        for number, (has_slot, has_old, has_new, loaded, left) in enumerate(table, start=10):
            row = "row %s" % ((has_slot, has_old, has_new),)
            target = os.path.join(saves, "SAV%02d" % number)
            for present, suffix, version in ((has_slot, "", "slot"), (has_old, ".old", "old"),
                                             (has_new, ".new", "new")):
                if present:
                    shutil.copytree(versions[version], target + suffix)
            r = run(session + ["--load", target, "--ticks", "1"])
            expect((undone in r.stderr) == (not has_slot and has_old), row + ": the undo message")
            expect((removed in r.stderr) == has_new, row + ": the removal message")
            if loaded:
                expect(r.returncode == 0 and "from %s: %s 01:00" % (target, dates[loaded]) in r.stderr,
                       row + ": loads the %s version: %s" % (loaded, r.stderr[-300:]))
            else:
                expect(r.returncode != 0 and "cannot be read" in r.stderr, row + ": no game to load")
            siblings = sorted(n[len("SAV%02d" % number):] for n in os.listdir(saves)
                              if n.startswith("SAV%02d." % number))
            # Only a recovery of what a write left behind takes the slot's lock, whose file stays.
            lock = [".lock"] if has_old or has_new else []
            expect(siblings == sorted(left + lock), row + ": left beside the slot: %s" % siblings)

        # A rules mod that the tool accepts (its id has at least two letters) patches the new game and is
        # recorded with it.
        mods = os.path.join(scratch, "mods")
        folder = write_mod(mods, "mm", {"contents": {"rules": ["rules/r.json"]}},
                           {"rules/r.json": json.dumps({"set": {"economy.newgame.map_divisor": 7}})})
        valid = run([cli, "mod", "validate", folder])
        expect(valid.returncode == 0, "the tool accepts the rules mod: " + valid.stdout + valid.stderr[-300:])
        modded = os.path.join(saves, "MODDED")
        r = run(session + ["--map", "MAP01", "--mods-dir", mods, "--days", "1", "--save", modded])
        expect(r.returncode == 0 and "rule patches: 1 file(s), 1 key(s) set, 0 rejected, 0 conflict(s)" in r.stderr,
               "the mod's rules file sets one key: " + r.stderr[-400:])
        record = [m["id"] for m in json.load(open(os.path.join(modded, "VELMORA.JSON"))).get("mods", [])]
        expect(record == ["mm"], "the save records the mod: %s" % record)
        empty = os.path.join(scratch, "no-mods")
        os.makedirs(empty)
        again = os.path.join(saves, "AGAIN")
        r = run(session + ["--load", modded, "--mods-dir", empty, "--days", "1", "--save", again])
        expect(r.returncode == 0 and "loaded game: mm: missing (saved with 1.0.0)" in r.stderr,
               "the missing mod is named on loading: " + r.stderr[-400:])
        record = [m["id"] for m in json.load(open(os.path.join(again, "VELMORA.JSON"))).get("mods", [])]
        expect(record == ["mm"], "the next save keeps the missing mod's record: %s" % record)

        # Five ui mods give 64 commands each when the map screen opens: 256 of them enter the tick.
        ui_mods = os.path.join(scratch, "ui-mods")
        for i in range(1, 6):
            write_mod(ui_mods, "ui%d" % i, {"api": "1.0", "contents": {"scripts": {"ui": "ui.lua"}}},
                      {"ui.lua": "vlm.on('ui.screen_opened', function() for i = 1, 64 do vlm.commands.bank_open() "
                                 "end end)"})
        r = run(session + ["--map", "MAP01", "--mods-dir", ui_mods, "--ticks", "2"])
        warnings = re.findall(r"more than 256 player commands from mods before tick 1; mod '\w+' and later ones "
                              r"are dropped until the tick runs", r.stderr)
        expect(r.returncode == 0 and len(warnings) == 1, "one warning about the 257th command: " + r.stderr[-400:])
    finally:
        shutil.rmtree(scratch)

    if failures:
        sys.exit("%d check(s) of the game session failed" % len(failures))
    print("the game sessions check out")


if __name__ == "__main__":
    main()
