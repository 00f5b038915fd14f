#!/usr/bin/env python3
"""Drives `velmora-cli construction-step` as an outside program would: frames of a tag byte and a
payload go to its standard input, responses of a 32-bit length and a payload come back. The tables
and the state images are made here, at test time: a small synthetic data segment and flat maps.

usage: construction_step_driver.py <velmora-cli>
"""
import os
import struct
import subprocess
import sys

STATE_IMAGE = 119398
TABLES_PAYLOAD = 65570
OP_PAYLOAD = 119423
RECORD = 9

# The files of a state image in their order, with their sizes.
IMAGE_FILES = [("MB", 16384), ("MR", 32768), ("MH", 16384), ("MA", 16384), ("DB", 8192), ("DR", 12288),
               ("DC", 3072), ("AP", 700), ("PB", 3450), ("AS", 3600), ("SB", 2080), ("AT", 3328),
               ("planes", 768)]
OFFSETS = {}
_at = 0
for _name, _size in IMAGE_FILES:
    OFFSETS[_name] = (_at, _size)
    _at += _size
assert _at == STATE_IMAGE


def synthetic_segment():
    """A data segment with what the track tools read: the direction words of the staggered rows,
    a kind for every piece at 7474 + p, the exits of straight pieces and round prices."""
    seg = bytearray(65536)
    # Steps per direction: rows 0 and 1 of dx at 674 (18 bytes apart), dy at 710.
    dx = {0: (0, 1), 1: (1, 1), 2: (0, 1), 3: (0, 0), 4: (-1, 0), 5: (-1, -1), 6: (-1, 0), 7: (0, 0)}
    dy = {0: -2, 1: -1, 2: 0, 3: 1, 4: 2, 5: 1, 6: 0, 7: -1}
    for d in range(8):
        for row in range(2):
            struct.pack_into("<h", seg, 674 + 18 * row + 2 * d, dx[d][row])
        struct.pack_into("<h", seg, 710 + 2 * d, dy[d])
    for piece in range(256):
        seg[7474 + piece] = 1 if piece < 32 else 6 if piece < 40 else 0
    seg[7474 + 255] = 0xFF
    # Straight rail and road: in from one end, out at the other.
    for piece in range(40):
        exits = 14296 if piece < 32 else 13960
        d = piece % 4
        seg[exits + 8 * piece + d] = (d + 4) % 8
        seg[exits + 8 * piece + (d + 4) % 8] = d
    for i in range(82):
        struct.pack_into("<H", seg, 0x0F02 + 2 * i, 100 * (i + 1))
    return bytes(seg)


def pattern(text):
    raw = text.encode("ascii")
    return raw + bytes(17 - len(raw))


def tables_frame():
    return b"T" + synthetic_segment() + pattern("BAHNHOF  00") + pattern("BUSSTAT. 00")


def flat_image(height=12, plane=0x11):
    """Every cell on catalogue row 0 and track row 0 at one height, no track, no vehicles, and use
    counts that agree with the cells."""
    image = bytearray(STATE_IMAGE)
    mh_at, mh_size = OFFSETS["MH"]
    image[mh_at:mh_at + mh_size] = bytes([height]) * mh_size
    db_at, _ = OFFSETS["DB"]
    image[db_at:db_at + 16] = bytes([0, 0, 0, 2] + [255] * 12)
    dr_at, dr_size = OFFSETS["DR"]
    image[dr_at:dr_at + dr_size] = b"\xff" * dr_size
    dc_at, _ = OFFSETS["DC"]
    struct.pack_into("<H", image, dc_at, 16384)
    struct.pack_into("<H", image, dc_at + 2 * 512, 16384)
    planes_at, planes_size = OFFSETS["planes"]
    image[planes_at:planes_at + planes_size] = bytes([plane]) * planes_size
    return bytes(image)


def op_frame(image, code, params=(0, 0, 0, 0, 0, 0), cash=1_000_000, view=3, second=0, a=0, b=0):
    head = struct.pack("<ihhHH", cash, view, second, a, b)
    tail = struct.pack("<B6h", code, *params)
    frame = b"O" + head + image + tail
    assert len(frame) == 1 + OP_PAYLOAD
    return frame


def run(stdin):
    env = dict(os.environ, VELMORA_LOG="")
    done = subprocess.run([CLI, "construction-step"], input=stdin, capture_output=True, env=env, timeout=120)
    return done.returncode, done.stdout, done.stderr.decode("utf-8", "replace")


def responses(out):
    """The op responses: (A, B, image, records) each; the whole output must be responses."""
    found = []
    at = 0
    while at < len(out):
        (length,) = struct.unpack_from("<I", out, at)
        body = out[at + 4:at + 4 + length]
        if len(body) != length:
            raise AssertionError(f"response at {at} cut short: {len(body)} of {length} bytes")
        a, b = struct.unpack_from("<HH", body, 0)
        image = body[4:4 + STATE_IMAGE]
        (count,) = struct.unpack_from("<H", body, 4 + STATE_IMAGE)
        if length != 4 + STATE_IMAGE + 2 + RECORD * count:
            raise AssertionError(f"response length {length} for {count} records")
        records = [struct.unpack_from("<BII", body, 4 + STATE_IMAGE + 2 + RECORD * i) for i in range(count)]
        found.append((a, b, image, records))
        at += 4 + length
    return found


passed = 0
failed = 0


def check(name, condition, detail=""):
    global passed, failed
    if condition:
        passed += 1
    else:
        failed += 1
        print(f"FAILED: {name} {detail}")


def expect_exit(name, stdin, code, message=None):
    rc, out, err = run(stdin)
    check(name + ": exit code", rc == code, f"got {rc}, stderr: {err[-400:]}")
    if code != 0 or message is None:
        check(name + ": no output", out == b"", f"{len(out)} bytes")
    if message is not None:
        check(name + ": message", message in err, f"stderr: {err[-400:]}")


def framing():
    tables = tables_frame()
    image = flat_image()
    expect_exit("empty input", b"", 0)
    expect_exit("tables alone", b"T", 1, "construction-step: tables frame cut short")
    expect_exit("a whole tables frame alone", tables, 0)
    expect_exit("tables then quit", tables + b"Q" + op_frame(image, 5), 0)
    expect_exit("op first", op_frame(image, 5), 1, "construction-step: an op frame before the tables frame")
    expect_exit("city first", b"C", 1, "construction-step: a city frame before the tables frame")
    expect_exit("project first", b"S", 1, "construction-step: a project frame before the tables frame")
    expect_exit("tables frame of 65569 bytes", tables[:-1], 1, "construction-step: tables frame cut short")
    expect_exit("op frame cut short", tables + op_frame(image, 5)[:-1], 1, "construction-step: op frame cut short")
    for code in (6, 2, 3, 8, 0):
        expect_exit(f"op {code}", tables + op_frame(image, code), 1, f"construction-step: unknown op {code}")
    expect_exit("tag 0x00", b"\x00", 1, "construction-step: unknown frame tag 0x00")
    expect_exit("tag 0x71 after tables", tables + b"q", 1, "construction-step: unknown frame tag 0x71")
    expect_exit("city frame", tables + b"C" + bytes(122551), 1, "construction-step: city frame is not built yet")
    expect_exit("project frame", tables + b"S", 1, "construction-step: project frame is not built yet")


def queries():
    tables = tables_frame()
    images = [flat_image(), flat_image(height=20, plane=0x23)]
    frames = [
        op_frame(images[0], 5, (0, 10, 10, 0, 0, 0), a=5, b=0xFFFF),
        op_frame(images[1], 5, (2, 40, 41, 3, 1, 0)),
        op_frame(images[0], 5, (1, 10, 12, 3, 0x0102, 0), view=2),
    ]
    rc, out, err = run(tables + b"".join(frames) + tables + frames[0])
    check("queries: exit code", rc == 0, err[-400:])
    try:
        found = responses(out)
    except AssertionError as error:
        check("queries: responses", False, str(error))
        return
    check("queries: one response per op frame", len(found) == 4, f"{len(found)}")
    for i, (a, b, image, records) in enumerate(found):
        check(f"query {i}: one value record", len(records) == 1 and records[0][0] == 6, f"{records}")
        check(f"query {i}: the image comes back unchanged", image == images[1 if i == 1 else 0])
    if len(found) == 4:
        check("query 0: A and B come back", found[0][0] == 5 and found[0][1] == 0xFFFF, f"{found[0][:2]}")
        check("a repeated frame answers the same", found[3][3] == found[0][3])
        check("a cell's land value is a class 1..15", 1 <= found[0][3][0][1] <= 15, f"{found[0][3]}")
        check("a block's land value is 0..300 in hundreds", found[1][3][0][1] in (0, 100, 200, 300),
              f"{found[1][3]}")


def main():
    global CLI
    if len(sys.argv) != 2:
        print(__doc__)
        return 2
    CLI = sys.argv[1]
    framing()
    queries()
    print(f"{passed} passed, {failed} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
