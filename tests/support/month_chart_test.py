#!/usr/bin/env python3
"""Checks `app_probe chart-calls` against an independent transcription of the month charts'
scale, bars and labels, on random series of every kind (the 32-bit ends included) and on unknown
series ids."""
import random
import subprocess
import sys

SERIES = [
    (12, 4, 6, 1, 0), (12, 20, 6, 1, 0), (12, 28, 6, 1, 0), (12, 43, 6, 1, 0), (12, 51, 6, 1, 0),
    (12, 28, 6, 1, 0), (12, 18, 6, 1, 0), (12, 41, 6, 1, 0), (3, 22, 3, 0, 0), (3, 28, 3, 0, 0),
    (18, 26, 6, 1, 0), (3, 18, 3, 0, 0), (13, 35, 5, 2, 0), (3, 62, 3, 0, 0),
]
I32_MAX = 2**31 - 1


def tdiv(a, b):
    """Division truncated toward zero, as C does it."""
    q = abs(a) // abs(b)
    return q if (a >= 0) == (b >= 0) else -q


def s16(v):
    v &= 0xFFFF
    return v - 0x10000 if v & 0x8000 else v


def scale(values, months, rows):
    vals = [values[i] if i < len(values) else 0 for i in range(months)]
    mx = max([0] + vals)
    neg = -min([0] + vals)
    step, factor = 1, 1
    tried = (1, 1)
    zero = 0
    for _ in range(64):
        if step > I32_MAX:
            break
        tried = (step, factor)
        zero = (neg // step + 4) // 5 * 5
        if neg >= 1 and zero == 0:
            zero = 5 if rows > 6 else 0
        if (mx + 1) // step + zero < rows:
            return step, factor, zero
        if step > mx and step > neg:
            break
        step, factor = (step * 2, 2) if factor == 1 else (step * 5, 1)
    step, factor = tried
    nxt = (step * 2, 2) if factor == 1 else (step * 5, 1)
    if nxt[0] > I32_MAX:
        nxt = tried
    return nxt[0], nxt[1], zero


def calls(sid, x, y, values):
    if not 0 <= sid < len(SERIES):
        return []
    months, rows, _group, labels, negative_colour = SERIES[sid]
    step, factor, zero_rows = scale(values, months, rows)
    bottom = y + 4 * rows
    zero_y = s16(bottom - 4 * zero_rows)

    def bar_y(v):
        v = s16(v)
        if v & 0xFFFF > 640:
            v = bottom
        return min(max(v, y), bottom)

    out = []
    for i in range(months):
        xr = x + 4 * (months - i)
        v = values[i] if i < len(values) else 0
        h = s16(tdiv(v, step) * 4)
        if v >= 0:
            out.append(f"s {xr - 3} {bar_y(zero_y)} {xr - 1} {bar_y(zero_y - h)} {204 if negative_colour else 187} 1")
        else:
            out.append(f"s {xr - 3} {bar_y(zero_y)} {xr - 1} {bar_y(zero_y)} 187 1")
            out.append(f"s {xr - 3} {bar_y(zero_y + abs(h))} {xr - 1} {bar_y(zero_y)} 204 1")
    if labels:
        for off in range(0, rows + 1, 5):
            o = (off - zero_rows) * factor
            t = abs(o)
            if factor == 2:
                t //= 10
            u = t % 100 if labels == 1 and (t % 100) // 10 != 0 else t
            line_y = bottom - 4 * off
            out.append(f"t {x - 12} {line_y - 2} {204 if o < 0 else 187} {chr(48 + u // 10)}{chr(48 + u % 10)}")
            out.append(f"s {x - 2} {line_y} {x - 1} {line_y} 187 0")
    return out


def main():
    probe = sys.argv[1]
    seed = random.randrange(1 << 30)
    rng = random.Random(seed)
    ends = [-2**31, 2**31 - 1, -2**31 + 1, 0, -1, 1]
    cases = []
    for n in range(3000):
        sid = rng.randrange(-2, 16)
        months = SERIES[sid][0] if 0 <= sid < len(SERIES) else 4
        length = rng.randrange(0, months + 3)
        magnitude = rng.choice([10, 1000, 10**6, 10**9, 2**31])
        values = []
        for _ in range(length):
            if rng.random() < 0.1:
                values.append(rng.choice(ends))
            else:
                values.append(rng.randrange(-magnitude, magnitude) if rng.random() < 0.3
                              else rng.randrange(0, magnitude))
        cases.append((sid, rng.randrange(0, 641), rng.randrange(0, 481), values))
    text = "".join(" ".join(str(v) for v in (sid, x, y, *values)) + "\n" for sid, x, y, values in cases)
    got = subprocess.run([probe, "chart-calls"], input=text, check=True, capture_output=True,
                         text=True).stdout.split("-\n")
    if len(got) != len(cases) + 1:
        sys.exit(f"chart-calls answered {len(got) - 1} charts for {len(cases)} lines (seed {seed})")
    for (sid, x, y, values), answer in zip(cases, got):
        want = calls(sid, x, y, values)
        if answer.splitlines() != want:
            sys.exit(f"seed {seed}: series {sid} at {x},{y} values {values}:\n got  {answer.splitlines()}\n"
                     f" want {want}")
    print(f"{len(cases)} charts agree (seed {seed})")


if __name__ == "__main__":
    main()
