#!/usr/bin/env python3
"""A second account of the map overlays' grids: reads the inputs that the grids depend on as one
JSON object from standard input and prints each grid as a line of 32768 hexadecimal digits, in the
order land value, population, demand, catchment of all stations, catchment of one station, material."""
import json
import sys

SIDE = 128


def level(value, maximum):
    if value == 0 or maximum == 0:
        return 0
    return min(5, (min(value, maximum) * 5 - 5) // maximum + 1)


def fill_block(grid, block, value):
    x0, y0 = block % 16 * 8, block // 16 * 8
    for y in range(y0, y0 + 8):
        for x in range(x0, x0 + 8):
            grid[y * SIDE + x] = value


def raise_block(grid, x, y, value):
    if not (0 <= x < SIDE and 0 <= y < SIDE):
        return
    for cy in range(y // 8 * 8, y // 8 * 8 + 8):
        for cx in range(x // 8 * 8, x // 8 * 8 + 8):
            grid[cy * SIDE + cx] = max(grid[cy * SIDE + cx], value)


def main():
    inp = json.load(sys.stdin)
    dx, dy = inp["dx"], inp["dy"]

    def step(x, y, d):
        return x + dx[y & 1][d & 7], y + dy[d & 7]

    grids = []
    classes = [min(max(c, 0), 15) for c in inp["classes"]]
    m = max(classes)
    grids.append([level(c, m) for c in classes])

    grid = [0] * (SIDE * SIDE)
    dens = []
    for a, b in zip(*inp["planes"]):
        dens.append(((a & 15) + (((b & 15) + (b >> 4) + (a >> 4)) >> 1)) >> 1)
    for block, d in enumerate(dens):
        fill_block(grid, block, level(d, max(dens)))
    grids.append(grid)

    grid = [0] * (SIDE * SIDE)
    demand = [max(0, v) for v in inp["demand"]]
    for block, v in enumerate(demand):
        fill_block(grid, block, level(v, max(demand)))
    grids.append(grid)

    reach = max([(cells - 1) // 2 for slot, flags, cells in inp["vehicles"]
                 if (slot < 30 or slot in (50, 51)) and flags & 1 and not flags & 0x20] or [0])

    def mark_cell(grid, x, y):
        grid[min(y, 127) * SIDE + min(x, 127)] = 6

    def station(grid, row, freight):
        x, y, col3, s58, s59 = row
        d = col3 & 7
        fx, fy = step(x, y, d)
        if freight:
            for cy in range(max(0, fy - 18), min(127, fy + 18) + 1):
                for cx in range(max(0, fx - 18), min(127, fx + 18) + 1):
                    grid[cy * SIDE + cx] = max(grid[cy * SIDE + cx], 3)
        marked = False
        cx, cy = x, y
        for i in range(7):
            sx, sy = step(cx, cy, d)
            stage = (s58, s59)[i // 4]
            field = (stage >> (2 * (i & 3))) & 3 if inp["masked"] else stage >> (i & 3)
            if field == 0:
                break
            if field != 3:
                for direction in (d, (d + 4) & 7):
                    px, py = sx, sy
                    for _ in range(reach + 1):
                        raise_block(grid, px, py, 5)
                        px, py = step(px, py, direction)
                marked = True
            cx, cy = sx, sy
        if not marked:
            raise_block(grid, fx, fy, 5)
        mark_cell(grid, x, y)

    def stop(grid, row):
        x, y, col3 = row
        fx, fy = step(x, y, col3 & 7)
        raise_block(grid, fx, fy, 5)
        mark_cell(grid, x, y)

    grid = [0] * (SIDE * SIDE)
    for row in inp["stations"]:
        if row[0]:
            station(grid, row, False)
    for row in inp["stops"]:
        if row[0]:
            stop(grid, row)
    grids.append(grid)

    grid = [0] * (SIDE * SIDE)
    station(grid, inp["stations"][inp["one"]], True)
    grids.append(grid)

    grid = []
    tracks = bytes.fromhex(inp["tracks"])
    for cell in range(SIDE * SIDE):
        total = sum(b - 250 for b in tracks[cell * 12:cell * 12 + 12] if 251 <= b <= 254)
        grid.append(level(total, 8))
    first, count = inp["factories"]["first"], inp["factories"]["count"]
    for i in range(first, min(first + count, 512)):
        x, y = inp["factories"]["x"][i], inp["factories"]["y"][i]
        if x < 128 and y < 128:
            grid[y * SIDE + x] = 6
    grids.append(grid)

    for grid in grids:
        print(bytes(grid).hex())


if __name__ == "__main__":
    main()
