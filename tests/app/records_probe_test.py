#!/usr/bin/env python3
"""Runs the records a save carries and the replay folders through the window-less start-up
program, against what this script writes and expects on its own:

  records_probe_test.py APP_PROBE CLI GAME

the message log and the monthly history are read as a game reads them and written as a save writes
them, a replay folder is read and written again byte for byte, the replay list names what it
finds, a Modern week's save carries one history sample, and the map editor's built-in graphics are
the files this script builds.
"""
import json
import os
import shutil
import subprocess
import sys
import tempfile

failures = []


def expect(condition, what):
    if not condition:
        failures.append(what)
        print("FAILED: " + what)


def run(argv):
    return subprocess.run(argv, capture_output=True, env=dict(os.environ, VELMORA_LOG="", TZ="UTC"))


def compact(value):
    return json.dumps(value, separators=(",", ":"), ensure_ascii=False).encode()


def entry_in_game(e):
    """The entry as the log writes it back, or None when the log drops it."""
    date, kind = e.get("date"), e.get("kind")
    if not all(isinstance(e.get(k), str) for k in ("date", "kind", "speaker", "text")):
        return None
    if kind not in ("news", "advisor", "bank", "stock", "construction"):
        return None
    parts = date.replace(" ", "-", 1).split("-")
    if len(parts) != 4 or date.count(" ") != 1 or not all(p.isdigit() and p.isascii() for p in parts):
        return None
    y, m, d, h = map(int, parts)
    if y > 999 or m > 12 or d > 31 or h > 23:
        return None
    out = {"date": "%03d-%02d-%02d %02d" % (y, m, d, h), "kind": kind, "speaker": e["speaker"],
           "text": e["text"].encode()[:240].decode()}
    news = e.get("news")
    if isinstance(news, int) and 1 <= news <= 149:
        out["news"] = news
    at = e.get("at")
    if isinstance(at, list) and len(at) == 3 and all(isinstance(v, int) for v in at):
        if 0 <= at[0] <= 127 and -64 <= at[1] <= 255 and 0 <= at[2] <= 15:
            out["at"] = at
    return out


def check_records(probe, scratch):
    entries = []
    kinds = ["news", "advisor", "bank", "stock", "construction"]
    for i in range(600):
        e = {"date": "%d-%d-%d %d" % (i % 999, i % 13, i % 32, i % 24), "kind": kinds[i % 5],
             "speaker": "SPEAKER %d" % (i % 7), "text": ("said \"%d\" \\ " % i) * (1 + i % 40)}
        if i % 3 == 0:
            e["news"] = i % 160
        if i % 4 == 0:
            e["at"] = [i % 130, i % 300 - 64, i % 17]
        entries.append(e)
        if i % 50 == 0:
            entries.append({"date": "007-03-01", "kind": "news", "speaker": "", "text": "no hour"})
            entries.append({"date": "007-03-01 09", "kind": "News", "speaker": "", "text": "capital"})
            entries.append({"date": "007-03-01 09", "kind": "bank", "speaker": 3, "text": "number"})
    samples = [[1 + i // 12 % 999, 1 + i % 12, i * 1000 - 5, -i, i % 70000, i % 3000] for i in range(12005)]
    vehicles = [[3, 12, 4, 5, 100, 20, 7, 1, 900, 2], [62, 1, 0, 0, 0, 0, 0, 0, 0, 0], [9, 40, 1, 1, 5, 6, 7, 8, 9, 10]]
    source = os.path.join(scratch, "records-in.json")
    with open(source, "w") as f:
        json.dump({"message_log": entries, "history": {"version": 1, "samples": samples, "vehicles": vehicles}}, f)
    written = os.path.join(scratch, "records-out.json")
    r = run([probe, "records", source, written])
    lines = r.stdout.decode().splitlines()
    expect(r.returncode == 0, "records runs: " + r.stderr.decode()[-400:])
    expect(lines == ["message_log: 500 entries", "history warning: 5 sample(s) dropped (malformed or too many)",
                     "history warning: 1 vehicle record(s) dropped (malformed)"], "records prints %s" % lines)
    kept = [g for g in map(entry_in_game, entries) if g is not None]
    expect(len(kept) == 600, "the script's own reading keeps the 600 sound entries")
    wanted = {"message_log": kept[-500:],
              "history": {"version": 1, "samples": samples[:12000],
                          "vehicles": sorted([vehicles[0], vehicles[2]])}}
    expect(open(written, "rb").read() == compact(wanted), "the records are written as the script expects")

    empty = os.path.join(scratch, "records-empty.json")
    with open(empty, "w") as f:
        json.dump({"message_log": [], "history": {"samples": "none"}}, f)
    r = run([probe, "records", empty, written])
    expect(r.stdout.decode().splitlines() == ["message_log: 0 entries"] and open(written).read() == "{}",
           "an empty log and history leave both members out")


def replay_document(journal):
    return {"format": "velmora-replay", "version": 1, "release": "Velmora 0.9", "map": "TWINTON", "modern": True,
            "from_save": False, "scenario": 1, "first_of_run": True, "day_night": False,
            "new_game_setup": False, "rules": {}, "ticks": 104832, "end": {"year": 1, "month": 4, "day": 15},
            "final_hash": "ab" * 32, "checkpoints": [[52416, "0123456789abcdef"], [104832, "fedcba9876543210"]],
            "journal": journal}


def tree(folder):
    found = {}
    for root, _, names in os.walk(folder):
        for name in names:
            path = os.path.join(root, name)
            found[os.path.relpath(path, folder)] = open(path, "rb").read()
    return found


def check_replays(probe, cli, files, scratch):
    commands = os.path.join(scratch, "commands.json")
    with open(commands, "w") as f:
        json.dump({"format": "velmora-commands", "version": 1, "commands": [
            {"tick": 0, "cmd": "set_speed", "speed": 81},
            {"tick": 5, "cmd": "set_rule", "option": "tweak.no_tax", "value": 1},
            {"tick": 9, "cmd": "report_open"}]}, f)
    journal_file = os.path.join(scratch, "journal.json")
    r = run([cli, "sim", "run", "--days", "2", "--commands", commands, "--journal", journal_file])
    expect(r.returncode == 0, "sim run writes a journal: " + r.stderr.decode()[-400:])
    journal = json.load(open(journal_file))
    expect(len(journal["commands"]) == 3, "the journal holds the three commands")

    replays = os.path.join(scratch, "replays")
    source = os.path.join(replays, "2026-01-01-TWINTON")
    shutil.copytree(os.path.join(files, "MAP01"), os.path.join(source, "START"))
    document = compact(replay_document(journal))
    with open(os.path.join(source, "REPLAY.JSON"), "wb") as f:
        f.write(document)
    copy = os.path.join(replays, "2026-02-01-TWINTON")
    r = run([probe, "replay", "copy", source, copy])
    expect(r.returncode == 0 and r.stdout.decode() ==
           "replay %s: 104832 ticks, end 1-4-15, 2 checkpoint(s), 3 command(s)\n" % source,
           "replay copy reads the replay: %r %r" % (r.stdout, r.stderr[-400:]))
    expect(open(os.path.join(copy, "REPLAY.JSON"), "rb").read() == document, "REPLAY.JSON is written as it was read")
    copied = json.load(open(os.path.join(copy, "REPLAY.JSON")))
    expect(copied["journal"] == journal, "the journal is the sim run's")
    expect(tree(os.path.join(copy, "START")) == tree(os.path.join(source, "START")), "START is copied whole")
    expect(not os.path.exists(copy + ".tmp"), "no work folder stays")

    broken = os.path.join(replays, "2026-03-01-BROKEN")
    os.makedirs(broken)
    with open(os.path.join(broken, "REPLAY.JSON"), "wb") as f:
        f.write(compact(dict(replay_document(journal), version=2)))
    r = run([probe, "replay", "copy", broken, os.path.join(scratch, "x")])
    expect(r.returncode == 1 and r.stderr.decode() == "%s: version 2 (this release reads version 1)\n" % broken,
           "a replay of another version is refused: %r" % r.stderr[-400:])

    r = run([probe, "replay", "list", replays])
    expect(r.stdout.decode().splitlines() == ["2026-02-01-TWINTON 104832", "2026-01-01-TWINTON 104832", "has 1"],
           "the list shows the readable replays, greatest first: %r" % r.stdout)
    r = run([probe, "replay", "list", os.path.join(scratch, "none")])
    expect(r.stdout.decode() == "has 0\n", "a missing folder has no replays")


def check_week_history(probe, files, scratch):
    slot = os.path.join(scratch, "saves", "SAV01")
    r = run([probe, "session", "--game", files, "--map", "MAP01", "--modern", "--ticks", "52416", "--save", slot])
    expect(r.returncode == 0, "a Modern week saves: " + r.stderr.decode()[-400:])
    sidecar = json.load(open(os.path.join(slot, "VELMORA.JSON")))
    history = sidecar.get("history", {})
    expect(len(history.get("samples", [])) == 1, "the week's save carries one sample: %r" % history)
    expect("message_log" not in sidecar, "an empty message log is left out")


def preview_files():
    def mask(size):
        one = bytearray(size * size)
        for y in range(size // 4):
            first, last = size // 2 - 2 - 2 * y, size // 2 + 1 + 2 * y
            for x in range(first, last + 1):
                one[y * size + x] = 2 if x in (first, last) else 1
        return bytes(one) * 18

    palette = [[i, i, i] for i in range(256)]
    for i, rgb in {30: (70, 120, 60), 31: (96, 150, 80), 103: (130, 95, 60), 107: (100, 70, 45), 119: (60, 90, 55),
                   120: (80, 80, 80)}.items():
        palette[i] = list(rgb)
    for g in range(4):
        for k in range(17):
            v = 60 + 6 * k
            palette[128 + 17 * g + k] = [v // 2, v, v // 3]
    return {"MT.X32": mask(32), "TV.DAT": bytes([255]) * 512, "MT.X16": mask(16), "WIDE.DAT": bytes([1]) * 512,
            "PALETTE": bytes(sum(palette, []))}


def check_preview(probe, scratch):
    folder = os.path.join(scratch, "preview")
    os.makedirs(folder)
    r = run([probe, "preview-graphics", folder])
    expect(r.returncode == 0 and r.stdout.decode() == "sprites 512, empty 512, build de-cd, renderer ok\n",
           "the preview set passes the renderer: %r %r" % (r.stdout, r.stderr[-300:]))
    for name, data in preview_files().items():
        expect(open(os.path.join(folder, name), "rb").read() == data, name + " is the script's own")


def main():
    probe, cli, game = sys.argv[1:4]
    files = os.path.join(game, "editions", "de-twin", "files")
    scratch = tempfile.mkdtemp()
    try:
        check_records(probe, scratch)
        check_replays(probe, cli, files, scratch)
        check_week_history(probe, files, scratch)
        check_preview(probe, scratch)
    finally:
        shutil.rmtree(scratch)
    if failures:
        sys.exit("%d check(s) failed" % len(failures))
    print("all checks passed")


if __name__ == "__main__":
    main()
