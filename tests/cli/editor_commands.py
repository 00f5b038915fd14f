#!/usr/bin/env python3
"""Runs one `map edit --blank --keep-going` script with every editor command and checks what the
refused lines say and what the saved files hold, reading the files here byte by byte.

    editor_commands.py VELMORA_CLI

Then a second script fills the cell catalogue to its last stack and checks that the next new stack
is refused while a stack in use still goes in, and that a raise needing two new ground stacks is
refused with the saved map unchanged.
"""
import json
import os
import subprocess
import sys
import tempfile

N = 128
ENV = dict(os.environ, VELMORA_LOG="")
failures = []


def run(cli, *args):
    return subprocess.run([cli, *args], capture_output=True, text=True, env=ENV)


def edit(cli, work, name, lines, keep_going=True):
    script = os.path.join(work, name + ".jsonl")
    with open(script, "w") as f:
        f.write("".join(json.dumps(line) + "\n" for line in lines))
    out = os.path.join(work, name)
    args = ["map", "edit", "--blank", "--script", script, "--out", out]
    return run(cli, *args, *(["--keep-going"] if keep_going else [])), out


def read(folder, name):
    with open(os.path.join(folder, name), "rb") as f:
        return f.read()


def word(data, i):
    return data[2 * i] | data[2 * i + 1] << 8


class Map:
    def __init__(self, folder):
        self.mb, self.mr, self.db = read(folder, "MB.DAT"), read(folder, "MR.DAT"), read(folder, "DB.DAT")
        self.dr, self.dc, self.ap = read(folder, "DR.DAT"), read(folder, "DC.DAT"), read(folder, "AP.DAT")
        self.mh = read(folder, "MH.DAT")

    def row(self, x, y):
        i = y * N + x
        return self.mb[i] + 256 * (word(self.mr, i) >> 12 & 3)

    def stack(self, x, y):
        r = self.row(x, y)
        return self.db[16 * r:16 * r + 16]

    def stage(self, x, y):
        return word(self.mr, y * N + x) >> 14

    def track(self, x, y, level):
        return self.dr[12 * (word(self.mr, y * N + x) & 0x3FF) + level]

    def recount(self):
        counts = [0] * 1536
        for y in range(N):
            for x in range(N):
                counts[self.row(x, y)] += 1
                counts[512 + (word(self.mr, y * N + x) & 0x3FF)] += 1
        return counts


def expect(what, ok):
    if not ok:
        failures.append(what)


def all_commands(cli, work):
    forest = "363636B8" + "FF" * 12
    # (line, text the refusal must carry, or None when the line must pass)
    lines = [
        ({"cmd": "set_height", "x": 5, "y": 5, "height": 13}, None),
        ({"cmd": "set_cell_sprite", "x": 6, "y": 6, "level": 4, "sprite": 0x20}, None),
        ({"cmd": "set_track_sprite", "x": 20, "y": 20, "level": 3, "sprite": 0x10}, None),
        ({"cmd": "set_building_state", "x": 100, "y": 100, "value": 1}, None),
        ({"cmd": "terrain", "tool": "raise", "x": 100, "y": 100, "radius": 0, "strength": 4, "height": 12,
          "smooth": 0},
         "(occupied): terrain raise at (100, 100) radius 0 strength 4 height 12: cell (100, 100) has a track or "
         "building (1 cells blocked); clear it first"),
        ({"cmd": "set_map_name", "name": "ALL COMMANDS"}, None),
        ({"cmd": "set_scenario_profile", "slot": 4}, None),
        ({"cmd": "set_start_camera", "window": 0, "x": 64, "y": 64, "zoom": 1, "level": 15}, None),
        ({"cmd": "set_loan", "slot": 0, "amount": 1000, "rate": 8, "year": 1, "month": 4, "day": 1}, None),
        ({"cmd": "set_stammkapital", "amount": 5000}, None),
        ({"cmd": "set_economy_index", "value": 120}, None),
        ({"cmd": "set_cell_stack", "x": 8, "y": 2, "stack": "FF" * 16},
         "set_cell_stack (8, 2): the stack equals the void row 0"),
        ({"cmd": "set_cell_stack", "x": 30, "y": 30, "stack": forest}, None),
        ({"cmd": "set_cell_stack", "x": 33, "y": 30, "stack": forest}, None),
        ({"cmd": "set_crop_stage", "x": 30, "y": 31, "stage": 2}, None),
        ({"cmd": "set_material_pile", "x": 31, "y": 31, "level": 3, "units": 2},
         "set_material_pile (31, 31) L3: piles lie only on sprite 0x01 or 0x0B (here 0x00)"),
        ({"cmd": "place_factory", "x": 40, "y": 40, "large": 1}, None),
        ({"cmd": "add_subsidiary", "category": 5, "x": 41, "y": 41}, None),
        ({"cmd": "remove_subsidiary", "category": 5, "x": 41, "y": 41}, None),
        ({"cmd": "remove_subsidiary", "category": 5, "x": 41, "y": 41},
         "remove_subsidiary 5 at (41, 41): no such entry"),
        ({"cmd": "set_portal", "x": 60, "y": 60, "level": 1, "remove": 0},
         "set_portal (60, 60) L1: portals only in the map-edge band (x or y 0, 1, 126, 127) or the last two "
         "screen rows the view shows of the level"),
        ({"cmd": "set_portal", "x": 126, "y": 40, "level": 2, "remove": 0}, None),
        ({"cmd": "set_track_piece", "x": 7, "y": 9, "level": 3, "sprite": 0x50}, None),
        ({"cmd": "set_track_piece", "x": 0, "y": 12, "level": 3, "sprite": 0x50},
         "set_track_piece (0, 12) L3: a junction at x = 0 cannot have a record (byte 0 = 0 ends the table)"),
        ({"cmd": "set_stop_name", "bus": 0, "record": 0, "name": "NORD"},
         "set_stop_name AS 0: no such station record in use"),
        ({"cmd": "repair_junctions"}, None),
        ({"cmd": "set_tower", "x": 50, "y": 50, "sprite": 0x98, "built": 1, "target": 2, "growing": 1,
          "protect": 1}, None),
        ({"cmd": "set_tower", "x": 52, "y": 50, "sprite": 0x98, "built": 3, "target": 2, "growing": 1,
          "protect": 0},
         "set_tower (52, 50) sprite 0x98 built 3 target 2 growing 1 protect 0: built exceeds the target"),
        ({"cmd": "set_tower", "x": 54, "y": 50, "sprite": 0x98, "built": 1, "target": 2, "growing": 1,
          "protect": 0}, None),
        ({"cmd": "remove_tower", "x": 54, "y": 50}, None),
        ({"cmd": "set_vehicle_name", "slot": 50, "name": "X"},
         "set_vehicle_name slot 50: the editor edits slots 0..49 and 52..61 (50/51 are the Super Project "
         "trains)"),
        ({"cmd": "set_vehicle_name", "slot": 3, "name": "X"}, "set_vehicle_name slot 3: the slot is empty"),
        ({"cmd": "set_junction_choice", "x": 7, "y": 9, "level": 3, "slot": 3, "field": 0, "value": 1},
         "set_junction_choice slot 3: the slot is empty (choices only for vehicles that exist)"),
        ({"cmd": "set_super_project", "project": 0, "flag": 0, "x": 40, "y": 6, "state": 0, "cells": 0}, None),
        ({"cmd": "set_super_project", "project": 1, "flag": 1, "x": 5, "y": 60, "state": 0, "cells": 0},
         "set_super_project project 1 flag 1 start (5, 60) state 0 cells 0: project 0..1, flag 0..1, start on "
         "row 6 or column 0 (rows 7..126), state 0..2, cells 0..256"),
        ({"cmd": "clear_super_project", "project": 0}, None),
        ({"cmd": "set_speed", "speed": 2},
         "'set_speed' changes no map content and is not available in the editor"),
    ]
    result, out = edit(cli, work, "all", [line for line, _ in lines])
    refused = {}
    for text in result.stdout.splitlines():
        if text.startswith("line ") and " refused (" in text:
            refused[int(text.split()[1].rstrip(":"))] = text
    for n, (line, want) in enumerate(lines, 1):
        got = refused.get(n)
        if want is None:
            expect(f"line {n} {line['cmd']} was refused: {got}", got is None)
        else:
            expect(f"line {n} {line['cmd']}: wanted '{want}' in '{got}'", got is not None and want in got)
    if not os.path.isdir(out):
        failures.append(f"nothing saved: {result.stdout}{result.stderr}")
        return

    m = Map(out)
    expect("set_cell_stack: (30, 30) lacks its stack", m.stack(30, 30).hex().upper() == forest)
    expect("set_cell_stack: two cells of one stack share a row", m.row(30, 30) == m.row(33, 30))
    expect("set_crop_stage: MR stage bits of (30, 31) are not 2", m.stage(30, 31) == 2)
    expect("set_track_piece: AP record 0 is not (7, 9, 3)", tuple(m.ap[0:3]) == (7, 9, 3) and m.ap[7] == 0)
    expect("set_track_piece: (7, 9) L3 is not 0x50", m.track(7, 9, 3) == 0x50)
    expect("set_portal: (126, 40) L2 is not the portal piece 8", m.track(126, 40, 2) == 8)
    expect("set_height: MH of (5, 5) is not 13", m.mh[5 * N + 5] & 0x3F == 13)
    dc = [word(m.dc, i) for i in range(1536)]
    recount = m.recount()
    bad = [i for i in range(1536) if dc[i] != recount[i]]
    expect(f"DC differs from the recount at {bad[:5]} (DC {[dc[i] for i in bad[:5]]}, recount "
           f"{[recount[i] for i in bad[:5]]})", not bad)
    info = run(cli, "map", "info", out, "--cell", "40,40")
    expect(f"map info --cell 40,40 lacks the factory: {info.stdout}", "  level  3 type   id 0x3b" in info.stdout)


SPRITES = [v for v in range(255) if not 0x96 <= v <= 0xA7]  # no tower, so anything may stand above


def stack_text(i):
    # Distinct stacks: open land on level 3 and two sprites above it.
    return "FF" * 3 + "00" + f"{SPRITES[i % len(SPRITES)]:02X}" + f"{SPRITES[i // len(SPRITES)]:02X}" + "FF" * 10


def catalogue_full(cli, work):
    # The blank map uses one stack; 510 more fill the catalogue to its 511.
    cells = [(i % N, 1 + i // N) for i in range(511)]
    lines = [{"cmd": "set_cell_stack", "x": x, "y": y, "stack": stack_text(i)} for i, (x, y) in enumerate(cells[:510])]
    base_lines = list(lines)
    x, y = cells[510]
    nxt = "3636364F60" + "FF" * 11
    lines.append({"cmd": "set_cell_stack", "x": x, "y": y, "stack": nxt})
    lines.append({"cmd": "set_cell_stack", "x": x, "y": y, "stack": stack_text(3)})
    result, out = edit(cli, work, "full", lines)
    want = (f"refused (catalogue_full): set_cell_stack ({x}, {y}) L4 60  L3 4F  L2 36  L1 36  L0 36: the cell "
            "catalogue is full (511 of 511 stacks in use, DB 512 rows incl. the void row; DR 0 of 1023)")
    lines_out = result.stdout.splitlines()
    expect(f"the 511th new stack: wanted '{want}' in {lines_out[-3:]}",
           any(want in t and t.startswith(f"line {len(lines) - 1}:") for t in lines_out))
    expect(f"a stack in use was refused: {lines_out[-3:]}", not any(t.startswith(f"line {len(lines)}:") for t in lines_out))
    if os.path.isdir(out):
        expect("the stack in use is not on its cell", Map(out).stack(x, y).hex().upper() == stack_text(3))

    # With 510 stacks in use a raise that needs two new ground stacks is refused, the map unchanged.
    base = base_lines[:-1]
    _, plain = edit(cli, work, "plain", base)
    raise_line = {"cmd": "terrain", "tool": "raise", "x": 90, "y": 90, "radius": 0, "strength": 8,
                  "height": 12, "smooth": 0}
    result, raised = edit(cli, work, "raised", base + [raise_line])
    expect(f"the raise was not refused as catalogue_full: {result.stdout[-400:]}",
           "refused (catalogue_full): terrain raise at (90, 90)" in result.stdout and
           "the cell catalogue is full (511 of 511 types in use) at cell" in result.stdout)
    for name in sorted(os.listdir(plain)):
        if os.path.isfile(os.path.join(plain, name)) and name.endswith(".DAT"):
            expect(f"{name} differs after the refused raise", read(plain, name) == read(raised, name))


def main():
    cli = sys.argv[1]
    with tempfile.TemporaryDirectory() as work:
        all_commands(cli, work)
        catalogue_full(cli, work)
    for f in failures:
        print(f)
    if failures:
        sys.exit(1)
    print("every editor command and the full catalogue behave as their files show")


main()
