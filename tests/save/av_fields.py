#!/usr/bin/env python3
"""Writes an AV.DAT of random bytes with a distinct value in every named field, and a manifest.

    av_fields.py OUT.DAT MANIFEST SEED

Each manifest line is "name kind offset value": the field's name in the game-state layout the file
is documented in, how it is stored, its byte offset and the value a decoder must give for it.
Kinds: u16 / i16 (a word), byte (the low byte of a word whose high byte is not 0), bool (a word
that is true when either byte is set; written as 0x0200), bit0 (bit 0 of a word whose other bits
are set), wide16 (a signed word into a wider field), u32 / i32 (32 bits), raw (kept in the file only).
"""
import random
import struct
import sys

out_path, manifest_path, seed = sys.argv[1], sys.argv[2], int(sys.argv[3])
rng = random.Random(seed)
data = bytearray(rng.randrange(256) for _ in range(7168))
fields = []


def add(name, kind, offset):
    fields.append((name, kind, offset))


add("vehicle_slot", "byte", 2)
for name, kind, offset in [("year", "u16", 6), ("month", "u16", 8), ("day", "i16", 10), ("hour", "i16", 12),
                           ("sub_tick", "u16", 14), ("weekday", "i16", 16)]:
    add(name, kind, offset)
add("economy_phase", "byte", 18)
add("year_overflow", "bit0", 20)
add("milestone_level", "u16", 54)
add("track_milestone_level", "i16", 56)
add("season", "i16", 60)
add("av_flag304", "raw", 304)
add("land_valuation_running", "bool", 372)
add("land_value_sum", "u32", 374)
for i in range(4):
    add(f"av_words380[{i}]", "i16", 380 + 2 * i)
add("av_word388", "raw", 388)
for k in range(18):
    add(f"city_stats[{k}]", "i16", 3666 + 2 * k)
for c in range(36):
    add(f"stock_price[{c}]", "i16", 3752 + 26 * c)
    add(f"stock_last_price[{c}]", "i16", 3754 + 26 * c)
    for h in range(11):
        add(f"stock_history[{c}][{h}]", "i16", 3756 + 26 * c + 2 * h)
for c in range(36):
    add(f"shares_held[{c}]", "i16", 4688 + 2 * c)
add("bank_rate", "wide16", 4766)
add("day_type", "byte", 4768)
add("office_hours", "byte", 4772)
add("economy_index", "i16", 4774)
for g in range(5):
    add(f"loans_slot[{g}].rate", "i16", 4778 + 2 * g)
for r in range(2):
    words = list(range(7)) + list(range(8, 12))
    for n, w in enumerate(words):
        add(f"super_projects[{r}][{w}]", "i16", 4810 + 22 * r + 2 * n)
    add(f"super_projects[{r}][7]", "i16", 4854 + 2 * r)
for i in range(36):
    add(f"cash_hist[{i}]", "i32", 4900 + 4 * i)
add("cash", "i32", 5044)
add("min_cash", "i32", 5048)
for a in range(5):
    add(f"asset_values[{a}]", "u32", 5052 + 4 * a)
for m in range(12):
    at = 5072 + 20 * m
    add(f"aktiva[{m}]", "i32", at)
    add(f"expenses[{m}]", "u32", at + 4)
    add(f"liabilities[{m}]", "u32", at + 8)
    add(f"capital[{m}]", "i32", at + 12)
    add(f"revenue[{m}]", "u32", at + 16)
for k in range(36):
    for c in range(3):
        add(f"expense[{c}][{k}]", "u32", 5312 + 24 * k + 4 * c)
        add(f"income[{c}][{k}]", "u32", 5312 + 24 * k + 12 + 4 * c)
for i, offset in enumerate([6176, 6180, 6184]):
    add(f"other_expenses[{i}]", "u32", offset)
for name, offset in [("loans", 6188), ("income_tax", 6192), ("wealth_tax", 6196), ("tax_due", 6200),
                     ("stammkapital", 6204)]:
    add(name, "u32", offset)
add("profit", "i32", 6208)
add("other_revenue[0]", "u32", 6212)
add("other_revenue[1]", "u32", 6224)
add("av_word6228", "raw", 6228)
for g in range(5):
    add(f"loans_slot[{g}].amount", "u32", 6232 + 8 * g)
    add(f"loans_slot[{g}].due", "u32", 6236 + 8 * g)
add("ytd", "u32", 6360)
for p in range(2):
    for w in range(24):
        add(f"planes[{p}][{w}]", "i16", 6444 + 48 * p + 2 * w)
for w in range(20):
    add(f"ship_state[{w}]", "raw" if w > 16 else "i16", 6540 + 2 * w)
for s in range(5):
    for w in range(10):
        add(f"ships[{s}][{w}]", "i16", 6580 + 20 * s + 2 * w)

with open(manifest_path, "w") as manifest:
    for n, (name, kind, offset) in enumerate(fields):
        # An odd step runs through every 16-bit value once, so no two words get the same one.
        word = (n * 40503 + 12345) & 0xFFFF
        if kind in ("u16", "i16", "raw"):
            struct.pack_into("<H", data, offset, word)
            value = word - 0x10000 if kind == "i16" and word >= 0x8000 else word
        elif kind == "wide16":
            struct.pack_into("<H", data, offset, word | 0x8000)
            value = (word | 0x8000) - 0x10000
        elif kind == "byte":
            struct.pack_into("<BB", data, offset, word & 0xFF, 0x5A)
            value = word & 0xFF
        elif kind == "bool":
            struct.pack_into("<H", data, offset, 0x0200)
            value = 1
        elif kind == "bit0":
            struct.pack_into("<H", data, offset, 0xABCD)
            value = 1
        else:
            dword = (n * 2654435761 + 0x9E3779B9) & 0xFFFFFFFF
            struct.pack_into("<I", data, offset, dword)
            value = dword - 0x100000000 if kind == "i32" and dword >= 0x80000000 else dword
        manifest.write(f"{name} {kind} {offset} {value}\n")

with open(out_path, "wb") as out:
    out.write(data)
