#!/usr/bin/env python3
"""A second, independent account of the monthly history: reads one observation per line as JSON
({"date": [y, m, d], "cash", "profit", "population", "price", "vehicles": [[slot, model, flags,
state, cells, load, revenue, costs, capacity] ...]}) from standard input and prints the history
record that the observations leave, as one compact JSON line."""
import json
import sys

SLOTS = 62


def main():
    samples = []
    records = [None] * SLOTS
    readings = [None] * SLOTS
    last_date, last_year, last_month = 0, 0, 0
    for line in sys.stdin:
        obs = json.loads(line)
        year, month, day = obs["date"]
        if year == 0 or not 1 <= month <= 12:
            continue
        date = year * 512 + month * 32 + day
        previous = last_date
        if last_month != 0 and (year, month) != (last_year, last_month) and month == 4:
            for r in records:
                if r is not None:
                    r["last_revenue"], r["last_costs"] = r["revenue"], r["costs"]
                    r["revenue"] = r["costs"] = 0
        if (not samples or (samples[-1][0], samples[-1][1]) != (year, month)) and len(samples) < 12000:
            samples.append([year, month, obs["cash"], obs["profit"], obs["population"], obs["price"]])
        last_year, last_month, last_date = year, month, date
        present = {v[0]: v for v in obs["vehicles"]}
        for slot in range(SLOTS):
            v = present.get(slot)
            if v is None:
                records[slot] = readings[slot] = None
                continue
            _, model, flags, state, cells, load, revenue, costs, capacity = v
            r = records[slot]
            if r is None or r["model"] != model:
                r = records[slot] = dict(model=model, since=(year, month), revenue=0, costs=0, last_revenue=0,
                                         last_costs=0, load_sum=0, load_count=0)
                readings[slot] = None
            if readings[slot] is None:
                before = (revenue, costs)
            elif date == previous:
                before = readings[slot]
            else:
                before = (0, 0)
            r["revenue"] += (revenue - before[0]) % 65536
            r["costs"] += (costs - before[1]) % 65536
            readings[slot] = (revenue, costs)
            if flags & 1 and not flags & 0x20 and state in (2, 3, 4, 6) and model < 55 and capacity:
                cap = max(1, capacity * cells * 2 // 10)
                r["load_sum"] += min(1000, load * 1000 // cap)
                r["load_count"] += 1
    vehicles = [[slot, r["model"], r["since"][0], r["since"][1], r["revenue"], r["costs"], r["last_revenue"],
                 r["last_costs"], r["load_sum"], r["load_count"]] for slot, r in enumerate(records) if r]
    print(json.dumps({"version": 1, "samples": samples, "vehicles": vehicles}, separators=(",", ":")))


if __name__ == "__main__":
    main()
