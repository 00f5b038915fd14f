#!/usr/bin/env python3
"""Runs terrain brushes through `map edit --blank` and checks the saved heights and every cell's
stack against a plain reimplementation of the brush rules written here from their description.

    terrain_reference.py VELMORA_CLI

The domain is the one where the rules read simply: raise, lower, level and set without smoothing on
plain ground, no water and no track near the brush. Stacks are compared per cell, not by row number.
"""
import json
import os
import subprocess
import sys
import tempfile

N = 128
SLOPE, NOTHING = 54, 255
SURFACES = {0x00, 0xB3, 0xB8, 0x01, 0xBD, 0xBC}


def clamp(v, lo, hi):
    return max(lo, min(hi, v))


def corners(x, y):
    odd = y & 1
    pts = [(x + odd, y - 1), (x, y), (x + 1, y), (x + odd, y + 1)]
    return [clamp(py, 0, N - 1) * N + clamp(px, 0, N - 1) for px, py in pts]


def build_graph():
    neighbours = [[] for _ in range(N * N)]
    cells = [[] for _ in range(N * N)]
    for y in range(N):
        for x in range(N):
            cs = corners(x, y)
            for c in cs:
                if y * N + x not in cells[c]:
                    cells[c].append(y * N + x)
                for o in cs:
                    if o != c and o not in neighbours[c]:
                        neighbours[c].append(o)
    return neighbours, cells


NEIGHBOURS, CELLS = build_graph()


def brush(x, y, r):
    out = []
    for i in range(y - 2 * r, y + 2 * r + 1):
        for j in range(x - r - 1, x + r + 2):
            if 0 <= i < N and 0 <= j < N and (i - y) ** 2 + (2 * j + i % 2 - 2 * x - y % 2) ** 2 <= 4 * r * r:
                out.append((j, i))
    return out


def plan(mh, e):
    before = [b & 0x3F for b in mh]
    heights = list(before)
    touched = [False] * (N * N)
    queue = []
    for (j, i) in brush(e["x"], e["y"], e["radius"]):
        p = i * N + j
        old = before[p]
        v = {"raise": old + e["strength"], "lower": old - e["strength"]}.get(e["tool"], e["height"])
        heights[p] = clamp(v, 0, 63)
        if not touched[p]:
            touched[p] = True
            queue.append(p)
    upper = [32767] * (N * N)
    lower = [-32768] * (N * N)
    for p in queue:
        upper[p] = lower[p] = heights[p]
    for bound, step in ((upper, 4), (lower, -4)):
        work = list(queue)
        head = 0
        while head < len(work):
            p = work[head]
            head += 1
            m = bound[p] + step
            for n in NEIGHBOURS[p]:
                if touched[n]:
                    continue
                if (step > 0 and m < bound[n] and m < before[n]) or (step < 0 and m > bound[n] and m > before[n]):
                    bound[n] = m
                    work.append(n)
    for p in range(N * N):
        if not touched[p]:
            heights[p] = max(lower[p], min(before[p], upper[p]))
    return before, heights


def cell_facts(mh, stack, x, y):
    hs = [mh[c] & 0x3F for c in corners(x, y)]
    top_level = max((lv for lv in range(16) if stack[lv] != NOTHING), default=-1)
    return {"ground": min(hs) // 4, "flat": len(set(hs)) == 1, "top_level": top_level,
            "top": stack[top_level] if top_level >= 0 else NOTHING}


def is_ground(s):
    return s == NOTHING or s == SLOPE or s in SURFACES


def adapt(stack, old_facts, new_facts):
    if old_facts["top_level"] != old_facts["ground"]:
        return stack
    if old_facts["top"] != SLOPE and old_facts["top"] not in SURFACES:
        return stack
    g = new_facts["ground"]
    if g < 3:
        return stack
    sprite = SLOPE if not new_facts["flat"] else (0 if old_facts["top"] == SLOPE else old_facts["top"])
    new = list(stack)
    for lv in range(g + 1, 16):
        if is_ground(new[lv]):
            new[lv] = NOTHING
    if not is_ground(stack[g]):
        return stack
    new[g] = sprite
    for lv in range(3, g):
        if is_ground(new[lv]):
            new[lv] = SLOPE
    return new


def reference(mh, stacks, e):
    before, heights = plan(mh, e)
    changed = [p for p in range(N * N) if heights[p] != before[p]]
    cells = []
    for p in changed:
        px, py = p % N, p // N
        for dy in (-1, 0, 1):
            for dx in (-1, 0, 1):
                cx, cy = px + dx, py + dy
                if 0 <= cx < N and 0 <= cy < N and (cx, cy) not in cells and p in corners(cx, cy):
                    cells.append((cx, cy))
    old = {c: cell_facts(mh, stacks[c[1] * N + c[0]], *c) for c in cells}
    new_mh = list(mh)
    for p in changed:
        new_mh[p] = (mh[p] & 0xC0) | heights[p]
    new_stacks = list(stacks)
    for c in cells:
        i = c[1] * N + c[0]
        new_stacks[i] = adapt(stacks[i], old[c], cell_facts(new_mh, stacks[i], *c))
    return new_mh, new_stacks, len(changed)


def read_map(folder):
    def read(name):
        with open(os.path.join(folder, name), "rb") as f:
            return f.read()
    mb, mr, mh, db = read("MB.DAT"), read("MR.DAT"), read("MH.DAT"), read("DB.DAT")
    stacks = []
    for i in range(N * N):
        row = mb[i] + 256 * ((mr[2 * i] | mr[2 * i + 1] << 8) >> 12 & 3)
        stacks.append(list(db[row * 16:row * 16 + 16]))
    return list(mh), stacks


def run_edit(cli, work, lines, name):
    script = os.path.join(work, name + ".jsonl")
    with open(script, "w") as f:
        f.write("".join(json.dumps(line) + "\n" for line in lines))
    out = os.path.join(work, name)
    result = subprocess.run([cli, "map", "edit", "--blank", "--script", script, "--out", out],
                            capture_output=True, text=True, env=dict(os.environ, VELMORA_LOG=""))
    if result.returncode != 0:
        sys.exit(f"{name}: map edit exited {result.returncode}: {result.stdout}{result.stderr}")
    return read_map(out)


def main():
    cli = sys.argv[1]
    failures = []
    with tempfile.TemporaryDirectory() as work:
        blank_mh, blank_stacks = run_edit(cli, work, [], "blank")
        # A bump to brush over, so that lower, level and set meet slopes and other heights too.
        bump_line = {"cmd": "terrain", "tool": "raise", "x": 70, "y": 60, "radius": 2, "strength": 8,
                     "height": 12, "smooth": 0}
        bump_mh, bump_stacks, _ = reference(blank_mh, blank_stacks, bump_line)
        # tool, x, y, radius, strength, height, the points that move (None: not counted), on the bump
        cases = [
            ("raise", 50, 80, 0, 4, 12, 1, False),
            ("raise", 50, 80, 0, 8, 12, 9, False),
            ("raise", 50, 80, 0, 16, 12, 49, False),
            ("raise", 0, 0, 3, 8, 12, None, False),
            ("raise", 127, 127, 8, 16, 12, None, False),
            ("lower", 33, 17, 2, 12, 12, None, False),
            ("set", 64, 64, 4, 4, 40, None, False),
            ("lower", 70, 61, 1, 4, 12, None, True),
            ("raise", 71, 60, 1, 4, 12, None, True),
            ("level", 72, 60, 2, 4, 20, None, True),
            ("set", 69, 59, 1, 4, 0, None, True),
        ]
        for n, (tool, x, y, radius, strength, height, moved, on_bump) in enumerate(cases):
            line = {"cmd": "terrain", "tool": tool, "x": x, "y": y, "radius": radius, "strength": strength,
                    "height": height, "smooth": 0}
            start_mh, start_stacks = (bump_mh, bump_stacks) if on_bump else (blank_mh, blank_stacks)
            lines = [bump_line, line] if on_bump else [line]
            mh, stacks = run_edit(cli, work, lines, f"case{n}")
            want_mh, want_stacks, changed = reference(start_mh, start_stacks, line)
            name = f"{tool} at ({x}, {y}) radius {radius} strength {strength} height {height}"
            if moved is not None and changed != moved:
                failures.append(f"{name}: the reference moves {changed} points, not {moved}")
            if mh != want_mh:
                p = next(i for i in range(N * N) if mh[i] != want_mh[i])
                failures.append(f"{name}: MH at ({p % N}, {p // N}) is {mh[p]}, the reference says {want_mh[p]}")
            for i in range(N * N):
                if stacks[i] != want_stacks[i]:
                    failures.append(f"{name}: cell ({i % N}, {i // N}) has the stack {bytes(stacks[i]).hex()}, "
                                    f"the reference says {bytes(want_stacks[i]).hex()}")
                    break
    for f in failures:
        print(f)
    if failures:
        sys.exit(1)
    print(f"{len(cases)} brushes match the reference")


main()
