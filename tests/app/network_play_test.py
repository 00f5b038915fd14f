#!/usr/bin/env python3
"""Runs the network by hand over MAP01 of the generated game folder, as a player would: a station
from the left panel's trains submenu, a train bought, placed, given two stops and renamed by typing,
then thirty days; the journal replayed by the map run gives the same daily rows and more moves and
arrivals than the map alone, and the save holds the named train. GAME is the folder written with
--second-rail-loop, whose MAP01 leaves the rail loop with the station to the new train.

  network_play_test.py APP_PROBE SIM_MAP_TWIN_TEST VELMORA_CLI GAME
"""
import json
import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))

from game_data import grid_step  # noqa: E402

failures = []



def expect(condition, what):
    if not condition:
        failures.append(what)
        print("FAILED: " + what)


def run(args, **kw):
    return subprocess.run(args, capture_output=True, text=True, timeout=600, **kw)


def day_rows(text):
    return [line for line in text.splitlines() if len(line) > 10 and line[4] == "-" and line[7] == "-"]


def totals(text):
    line = next(l for l in text.splitlines() if l.startswith("totals: "))
    moves = int(line.split("moves ")[1].split(",")[0])
    arrivals = int(line.split("arrivals ")[1].split(",")[0])
    return moves, arrivals


def main():
    probe, sim_twin, cli, game = sys.argv[1:5]
    files = os.path.join(game, "editions", "de-twin", "files")
    layout = json.load(open(os.path.join(game, "layout.json")))
    slot = next(s for s in range(30) if s not in layout["train_slots"])
    straight = layout["rail_straight"]
    loop = layout["rail_loop"]
    first_station = layout["stations"][0]
    # The station tool's pointer cell is the first cell of the footprint, beside the track: the
    # station then stands on the straight from its second cell on.
    station_cell = grid_step(grid_step(straight[1], 5), 7)
    # The middle of the loop's third side, far from the station and the straight.
    free_loop_cell = loop[len(loop) * 2 // 3]
    expect(free_loop_cell in loop, "the placement cell lies on the rail loop")

    def small_map(cell):
        return [328 + 2 * cell[0], 229 + cell[1]]

    steps = [{"centre": straight[1]}, {"open": "submenu_trains"}, {"click_code": 259}, {"click_code": 1002},
             {"cell": station_cell + ["press"]}, {"cell": station_cell + ["release"]}, {"key": "escape"},
             {"click_code": 258}, {"click_code": 306 + slot}, {"click_code": 456}, {"click_code": 1002},
             {"click_code": 1006},
             {"click_code": 257}, {"click_code": 306 + slot}, {"cell": free_loop_cell + ["press"]},
             {"cell": free_loop_cell + ["release"]},
             # A placed train's first row already holds the first station its route meets, so the
             # new station goes first and the first station second.
             {"click_code": 260}, {"click_code": 306 + slot}, {"press": small_map(straight[1])},
             {"release": small_map(straight[1])}, {"click_code": 257}, {"press": small_map(first_station)},
             {"release": small_map(first_station)},
             {"click_code": 1001}] + [{"key": "backspace"}] * 17 + [{"key": k} for k in "line2"] + \
            [{"click_code": 1000}, {"days": 30}]
    with tempfile.TemporaryDirectory() as tmp:
        steps_path = os.path.join(tmp, "steps.jsonl")
        with open(steps_path, "w") as out:
            out.write("\n".join(json.dumps(s) for s in steps) + "\n")
        journal = os.path.join(tmp, "j.json")
        save = os.path.join(tmp, "SAV05")
        r = run([probe, "play", "--game", files, "--map", "MAP01", "--journal", journal, "--save", save, steps_path],
                env=dict(os.environ, VELMORA_LOG="debug"))
        expect(r.returncode == 0, "the play runs: " + r.stderr[-2000:])
        cmds = [l for l in r.stdout.splitlines() if l.startswith("cmd ")]
        expect("left panel 'submenu_trains': cell -> tool event 0x103 (tool_station)" in r.stderr,
               "the trains submenu's cell opens the station tool")
        wanted = ["cmd station_tool ", f"cmd vehicle_buy slot={slot} model=1 cars=2 -> ok",
                  f"cmd vehicle_place slot={slot} ", f"cmd schedule_stop slot={slot} edit=6 ",
                  f"cmd schedule_stop slot={slot} edit=6 ", f"cmd vehicle_rename slot={slot} "]
        expect(len(cmds) == len(wanted), "six commands: " + repr(cmds))
        for line, start in zip(cmds, wanted):
            expect(line.startswith(start) and line.endswith("-> ok"), f"{start!r}... -> ok: {line}")
        expect("text input accepted: 'LINE2'" in r.stderr, "the typed name is accepted")
        entries = json.load(open(journal))["commands"]
        expect([e["cmd"] for e in entries] == ["station_tool", "vehicle_buy", "vehicle_place", "schedule_stop",
                                                "schedule_stop", "vehicle_rename"], "the journal holds the six")
        expect(all(e["tick"] == 0 for e in entries), "all six at tick 0")
        play_rows = day_rows(r.stdout)
        expect(len(play_rows) == 30, "thirty daily rows")

        base = [sim_twin, "--run-as-tool", "sim", "run", "--map", os.path.join(files, "MAP01"), "--exe",
                os.path.join(files, "_.EXE"), "--rng-clock", "nominal", "--days", "30"]
        replay = run(base + ["--commands", journal])
        expect(replay.returncode == 0, "the map run replays the journal: " + replay.stderr[-2000:])
        expect(day_rows(replay.stdout) == play_rows, "the map run prints the play's daily rows")
        plain = run(base)
        expect(plain.returncode == 0, "the map runs without the journal: " + plain.stderr[-2000:])
        # The new train has the first loop to itself, so it adds its moves and its stops at the two
        # stations to those of the map's own vehicles.
        (moves, arrivals), (plain_moves, plain_arrivals) = totals(replay.stdout), totals(plain.stdout)
        expect(moves > plain_moves and arrivals > plain_arrivals,
               f"more moves and arrivals with the new train: {moves}, {arrivals} against {plain_moves}, "
               f"{plain_arrivals}")

        at = open(os.path.join(save, "AT.DAT"), "rb").read()[64 * slot:64 * slot + 64]
        expect(at[0] & 1 == 1, "the saved train is bought")
        expect(at[1] == 1 and at[23] == 2, "model 1 with two cars")
        expect(at[46:46 + 6] == b"LINE2\0", "named LINE2: " + repr(at[46:64]))
        trip = run([cli, "save", "roundtrip", save])
        expect("  round trip: identical" in trip.stdout, "the save round-trips: " + trip.stdout[-500:])

        # A line of text asked for by a step: typed keys go in, the accept button hands it over.
        ask = os.path.join(tmp, "ask.jsonl")
        with open(ask, "w") as out:
            out.write("\n".join(json.dumps(s) for s in [{"text_input": ["AB", 30]}, {"key": "c"},
                                                        {"click_code": 1000}]) + "\n")
        r = run([probe, "play", "--game", files, "--map", "MAP01", ask])
        expect("text input answered 'ABC'" in r.stdout, "the text input step answers: " + r.stdout[-500:])
    if failures:
        print(f"{len(failures)} failure(s)")
        return 1
    print("ok")
    return 0


if __name__ == "__main__":
    sys.exit(main())
