#!/usr/bin/env python3
"""Drives `velmora-cli construction-step` as an outside program would: frames of a tag byte and a
payload go to its standard input, responses of a 32-bit length and a payload come back. The tables
and the state images are made here, at test time: a small synthetic data segment and flat maps.

usage: construction_step_driver.py <velmora-cli> [--drags]

With --drags it runs track drags and slopes: lines, a crossing, a refused drag, a slope beside
rail, and 200 seeded random drags and slopes after which the junction records and use counts must
agree with the map; then stations beside a laid row, their stages and their removal.
"""
import hashlib
import os
import random
import struct
import subprocess
import sys

STATE_IMAGE = 119398
TABLES_PAYLOAD = 65570
OP_PAYLOAD = 119423
PROJECT_PAYLOAD = 119469
CITY_PAYLOAD = 122551
CITY_BLOCK = 3114
CITY_HEAD = 20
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


RAIL_EW, RAIL_NS, ROAD_EW, ROAD_NS = 0x41, 0x43, 0x8C, 0x8D
JUNCTION = 0x8E
SWITCHES = range(80, 96)
GRASS, EARTH = 0x00, 0x36  # the catalogue sprites of open ground and of the earth below it
STEPS = [(1, -1), (1, 0), (1, 1), (0, 1), (-1, 1), (-1, 0), (-1, -1), (0, -1)]


def rail_sides(i):
    """The side triple of rail entry i (piece 0x40 + i): straights 0..3, tunnels 5 and 7, bends of
    45 degrees 8..15, switches 16..31 (a straight a, a + 4 with a branch a + 5 or a + 3)."""
    if i < 4:
        return [-1, i, i + 4]
    if i in (4, 6):
        return [4, 4, 4]  # matches no side set
    if i in (5, 7):
        return [-1, i - 4, i]
    if i < 16:
        return sorted([-1, i - 8, (i - 8 + 3) % 8])
    a = (i - 16) % 8
    return sorted([a, (a + 4) % 8, (a + 5) % 8 if i < 24 else (a + 3) % 8])


# Road entries 32..38 (pieces 108 + i): the straights 0x8C and 0x8D, the junction, four bends.
ROAD_SIDES = {32: [-1, 1, 5], 33: [-1, 3, 7], 34: [1, 3, 5], 35: [-1, 1, 3], 36: [-1, 3, 5], 37: [-1, 5, 7],
              38: [-1, 1, 7]}


def synthetic_segment():
    """A data segment with what the track tools read, all agreeing with each other: direction words
    whose steps follow the axes and the diagonals, a kind for every piece at 7474 + p, the straight
    rows of each tool, the side triples of the rail and road entries, their exits, the content
    classes of the ground and round prices."""
    seg = bytearray(65536)
    for d, (dx, dy) in enumerate(STEPS):
        for row in range(2):
            struct.pack_into("<h", seg, 674 + 18 * row + 2 * d, dx)
        struct.pack_into("<h", seg, 710 + 2 * d, dy)
    seg[0x3800:0x3BD0] = b"\xff" * (0x3BD0 - 0x3800)

    def kind(piece, value):
        seg[7474 + piece] = value

    def straight(row, directions):
        for d in directions:
            seg[row + d] = d

    def plain_exits(table, piece, sides):
        if sides[0] != -1:
            return straight(table + 8 * piece, (1, 3, 5, 7))
        seg[table + 8 * piece + (sides[1] + 4) % 8] = sides[2]
        seg[table + 8 * piece + (sides[2] + 4) % 8] = sides[1]

    seg[0x1C32 + GRASS] = 0x80
    for i in range(32):
        sides = rail_sides(i)
        seg[0x4B4E + 3 * i:0x4B4E + 3 * i + 3] = bytes(v & 0xFF for v in sides)
        piece = 0x40 + i
        if i in (4, 6):
            continue
        if i not in (5, 7):
            kind(piece, 1)
        if i < 16:
            plain_exits(14296, piece, sides)
            continue
        a = (i - 16) % 8
        b = (a + 4) % 8
        branch = (a + 5) % 8 if i < 24 else (a + 3) % 8
        seg[14296 + 8 * piece + b] = 32 + b
        seg[14296 + 8 * piece + a] = a
        seg[14296 + 8 * piece + (branch + 4) % 8] = a
    for i, sides in ROAD_SIDES.items():
        seg[0x4B4E + 3 * i:0x4B4E + 3 * i + 3] = bytes(v & 0xFF for v in sides)
        kind(108 + i, 6)
        plain_exits(13960, 108 + i, sides)
    for d in range(8):
        seg[0x4B2E + d] = 0x40 + d % 4
        seg[0x4B36 + d] = 0x40 + d % 4
        seg[0x4B3E + d] = 0xFF if d % 2 == 0 else (ROAD_EW if d % 4 == 1 else ROAD_NS)
        seg[0x4B46 + d] = 0x60 + d % 4
    for piece, value in ((0x45, 5), (0x47, 5), (0x79, 7), (0x7B, 7)):
        kind(piece, value)
    straight(13880 + 8 * 0x79, (1, 5))
    straight(13880 + 8 * 0x7B, (3, 7))
    for piece in range(0x70, 0x78):
        kind(piece, 4 if piece < 0x74 else 8)
    straight(15064, (1, 5))
    straight(15072, (3, 7))
    for piece, value in ((0x85, 12), (0x87, 12), (0x89, 13), (0x8B, 13)):
        kind(piece, value)
    for start in (15136, 15144, 15152, 15160):
        straight(start, (1, 3, 5, 7))
    for piece in range(0x60, 0x70):
        kind(piece, 2)
    kind(255, 0)
    for i in range(82):
        struct.pack_into("<H", seg, 0x0F02 + 2 * i, 100 * (i + 1))
    station_tables(seg)
    return bytes(seg)


# Stations of orientations 0 and 3 run along +y, 1 and 2 along -x; their track rows lie one step
# across. A station's track piece is the straight it replaces plus 63, so that a removal gives the
# straight back; a stage adds rows 2..4, then rows 5..7.
STATION_ALONG = (3, 5, 5, 3)
STATION_ACROSS = (1, 3, 7, 5)
STATION_BUILDING = (196, 197, 198, 197, 196)
PLATFORM = 210
STAGE_MASKS = (0, 0, 0xFF, 0, 0, 0xE0, 0x1C)
STAGE_WORDS = (0, 1, 0, 0x0075, 0x1D75, 0x0075, 1)


def station_tables(seg):
    """The station tables 0x47C2..0x488C: directions, accepted straights, stop pieces, patterns,
    the along word, the track and platform patterns, the special column, stage masks and words."""
    for o in range(4):
        d = STATION_ALONG[o]
        seg[0x47C6 + o] = d
        seg[0x47C2 + o] = STATION_ACROSS[o]
        struct.pack_into("<H", seg, 0x47CA + 2 * o, 0x40 + d % 4)
        struct.pack_into("<H", seg, 0x47DA + 2 * o, 0x60 + d % 4)
    for t in range(8):
        d = STATION_ALONG[t & 3]
        seg[0x47E2 + t] = 224 + t
        struct.pack_into("<H", seg, 0x482A + 2 * t, d)
        struct.pack_into("<h", seg, 0x484A + 2 * t, 8 if d == 3 else 10)
        struct.pack_into("<h", seg, 0x483A + 2 * t, 9)
        struct.pack_into("<h", seg, 0x485A + 2 * t, 3)
        seg[0x47EE + 5 * t:0x47EE + 5 * t + 5] = bytes(STATION_BUILDING)
    seg[0x47EE + 5 * 8:0x47EE + 5 * 9] = bytes([RAIL_NS + 63] * 5)
    seg[0x47EE + 5 * 9:0x47EE + 5 * 10] = bytes([PLATFORM] * 5)
    seg[0x47EE + 5 * 10:0x47EE + 5 * 11] = bytes([RAIL_EW + 63] * 5)
    for piece in range(0x40 + 63, 0x44 + 63 + 1):
        seg[7474 + piece] = 1
    for code in range(7):
        seg[0x486A + code] = STAGE_MASKS[code]
        seg[0x4872 + 2 * code] = STAGE_WORDS[code] & 0xFF
        seg[0x4880 + 2 * code] = STAGE_WORDS[code] >> 8


def pattern(text):
    raw = text.encode("ascii")
    return raw + bytes(17 - len(raw))


def tables_frame():
    return b"T" + synthetic_segment() + pattern("BAHNHOF  00") + pattern("BUSSTAT. 00")


def flat_image(height=12, plane=0x11):
    """Every cell on catalogue row 0 (earth below grass at level 3) and track row 0 at one height,
    no track, no vehicles, and use counts that agree with the cells."""
    image = bytearray(STATE_IMAGE)
    mh_at, mh_size = OFFSETS["MH"]
    image[mh_at:mh_at + mh_size] = bytes([height]) * mh_size
    db_at, _ = OFFSETS["DB"]
    image[db_at:db_at + 16] = bytes([EARTH] * 3 + [GRASS] + [255] * 12)
    dr_at, dr_size = OFFSETS["DR"]
    image[dr_at:dr_at + dr_size] = b"\xff" * dr_size
    dc_at, _ = OFFSETS["DC"]
    struct.pack_into("<H", image, dc_at, 16384)
    struct.pack_into("<H", image, dc_at + 2 * 512, 16384)
    planes_at, planes_size = OFFSETS["planes"]
    image[planes_at:planes_at + planes_size] = bytes([plane]) * planes_size
    return bytes(image)


# With VLM_SEED_DIR set, the frames built for the checks are kept as inputs of the construction-step
# fuzz target: a choice byte that keeps the frame's own operation code, then the payload.
SEED_DIR = os.environ.get("VLM_SEED_DIR")
SEED_CHOICE = {b"O": 0xF0, b"S": 0xF5, b"C": 0xFA}
keep_seeds = False


def seed(frame):
    if keep_seeds and SEED_DIR:
        data = bytes([SEED_CHOICE[frame[:1]]]) + frame[1:]
        folder = os.path.join(SEED_DIR, "cstep")
        os.makedirs(folder, exist_ok=True)
        with open(os.path.join(folder, hashlib.sha256(data).hexdigest()[:16]), "wb") as out:
            out.write(data)
    return frame


def op_frame(image, code, params=(0, 0, 0, 0, 0, 0), cash=1_000_000, view=3, second=0, a=0, b=0):
    head = struct.pack("<ihhHH", cash, view, second, a, b)
    tail = struct.pack("<B6h", code, *params)
    frame = b"O" + head + image + tail
    assert len(frame) == 1 + OP_PAYLOAD
    return seed(frame)


def project_record(state=0, direction=0, level=0, start=(0, 0), head=(0, 0), lines=(0, 0, 0, 0, 0)):
    return struct.pack("<12h", state, direction, level, *start, *head, *lines)


def project_frame(image, code, params=(0, 0, 0, 0), records=None, cash=1_000_000, weekday=0, hour=10, sub_tick=0):
    if records is None:
        records = project_record() * 2
    head = struct.pack("<iHHH", cash, weekday, hour, sub_tick) + records
    frame = b"S" + head + image + struct.pack("<B4h", code, *params) + bytes(4)
    assert len(frame) == 1 + PROJECT_PAYLOAD
    return seed(frame)


def city_block(seed=0):
    """The subsidiary table: 21 counts, the rows, the columns and two years' results, with values
    that differ from entry to entry so that a table read into the wrong place shows."""
    counts = struct.pack("<21H", *[(seed + i) % 25 for i in range(21)])
    rows = bytes((seed + 3 * i) % 128 for i in range(512))
    cols = bytes((seed + 5 * i + 1) % 128 for i in range(512))
    this_year = struct.pack("<512h", *[(seed + 7 * i) % 30000 - 15000 for i in range(512)])
    last_year = struct.pack("<512h", *[(seed + 11 * i) % 30000 - 15000 for i in range(512)])
    block = counts + rows + cols + this_year + last_year
    assert len(block) == CITY_BLOCK
    return block


def city_frame(image, code, params=(0,) * 8, cash=1_000_000, g=(0, 0), view=3, c=(1, 1, 0, 0), block=None):
    if block is None:
        block = city_block()
    head = struct.pack("<iiih4H", cash, *g, view, *c)
    frame = b"C" + head + image + block + struct.pack("<B8h", code, *params)
    assert len(frame) == 1 + CITY_PAYLOAD
    return seed(frame)


def city_responses(out):
    """The city responses: ((cash, G1, G2, C1..C4), image, block, records) each."""
    return [(struct.unpack_from("<iii4H", head), image, block, records)
            for head, image, block, records in framed(out, CITY_HEAD, "city", CITY_BLOCK)]


def run(stdin):
    env = dict(os.environ, VELMORA_LOG="")
    done = subprocess.run([CLI, "construction-step"], input=stdin, capture_output=True, env=env, timeout=120)
    return done.returncode, done.stdout, done.stderr.decode("utf-8", "replace")


def framed(out, head, name, after=0):
    """Splits the output into responses of `head` bytes, the state image, `after` bytes and the
    records; the whole output must be responses whose lengths match their record counts."""
    found = []
    at = 0
    while at < len(out):
        (length,) = struct.unpack_from("<I", out, at)
        body = out[at + 4:at + 4 + length]
        if len(body) != length:
            raise AssertionError(f"response at {at} cut short: {len(body)} of {length} bytes")
        tail = head + STATE_IMAGE + after
        (count,) = struct.unpack_from("<H", body, tail)
        if length != tail + 2 + RECORD * count:
            raise AssertionError(f"{name} response length {length} for {count} records")
        records = [struct.unpack_from("<BII", body, tail + 2 + RECORD * i) for i in range(count)]
        found.append((body[:head], body[head:head + STATE_IMAGE], body[head + STATE_IMAGE:tail], records))
        at += 4 + length
    return found


def responses(out):
    """The op responses: (A, B, image, records) each."""
    return [(*struct.unpack_from("<HH", head), image, records) for head, image, _, records in framed(out, 4, "op")]


def project_responses(out):
    """The project responses: (cash, the two project records, image, effect records) each."""
    return [(struct.unpack_from("<i", head)[0], head[4:], image, records)
            for head, image, _, records in framed(out, 52, "project")]


passed = 0
failed = 0


def check(name, condition, detail=""):
    global passed, failed
    if condition:
        passed += 1
    else:
        failed += 1
        print(f"FAILED: {name} {detail}")
    return condition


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
    for code in (6, 7, 0):
        expect_exit(f"op {code}", tables + op_frame(image, code), 1, f"construction-step: unknown op {code}")
    expect_exit("tag 0x00", b"\x00", 1, "construction-step: unknown frame tag 0x00")
    expect_exit("tag 0x71 after tables", tables + b"q", 1, "construction-step: unknown frame tag 0x71")
    expect_exit("city frame cut short", tables + city_frame(image, 6)[:-1], 1, "construction-step: city frame cut short")
    for code in (0, 1, 5, 8):
        expect_exit(f"city op {code}", tables + city_frame(image, code), 1,
                    f"construction-step: unknown city op {code}")
    expect_exit("project frame cut short", tables + project_frame(image, 6)[:-1], 1,
                "construction-step: project frame cut short")
    for code in (0, 9):
        expect_exit(f"project op {code}", tables + project_frame(image, code), 1,
                    f"construction-step: unknown project op {code}")


def broken_streams():
    """A standard input that cannot be read is no end of the input, and a driver that stops reading
    fails the response it was sent: both end with exit code 1 and say why."""
    env = dict(os.environ, VELMORA_LOG="")
    folder = os.open(os.path.dirname(os.path.abspath(__file__)), os.O_RDONLY | os.O_DIRECTORY)
    try:
        done = subprocess.run([CLI, "construction-step"], stdin=folder, capture_output=True, env=env, timeout=120)
    finally:
        os.close(folder)
    err = done.stderr.decode("utf-8", "replace")
    check("a folder as standard input: exit code", done.returncode == 1, f"got {done.returncode}: {err[-400:]}")
    check("a folder as standard input: message",
          "construction-step: cannot read standard input: Is a directory" in err, err[-400:])
    check("a folder as standard input: no output", done.stdout == b"", f"{len(done.stdout)} bytes")

    read_end, write_end = os.pipe()
    os.close(read_end)
    try:
        done = subprocess.run([CLI, "construction-step"], input=tables_frame() + op_frame(flat_image(), 5),
                              stdout=write_end, stderr=subprocess.PIPE, env=env, timeout=120)
    finally:
        os.close(write_end)
    err = done.stderr.decode("utf-8", "replace")
    check("a driver that stopped reading: exit code", done.returncode == 1, f"got {done.returncode}: {err[-400:]}")
    check("a driver that stopped reading: message", "writing to standard output failed: Broken pipe" in err,
          err[-400:])


def city():
    tables = tables_frame()
    image = flat_image()
    block = city_block(seed=9)
    # Tool 19 names no building: the tool refuses with "no building" and changes nothing.
    frame = city_frame(image, 6, params=(19, 0, 0, 0, 0, 30, 24, 0), cash=54321, g=(-7, 1234), c=(3, 4, 1, 2),
                       block=block)
    rc, out, err = run(tables + frame + frame + b"Q")
    if not check("city op 6: exit code", rc == 0, err[-400:]):
        return
    got = city_responses(out)
    check("city op 6: two responses", len(got) == 2, f"{len(got)}")
    for head, after, block_after, records in got:
        check("city op 6: one status record", records == [(4, (-7) & 0xFFFFFFFF, 0)], f"{records}")
        check("city op 6: head unchanged", head == (54321, -7, 1234, 3, 4, 1, 2), f"{head}")
        check("city op 6: image unchanged", after == image)
        check("city op 6: block unchanged", block_after == block)

    # The land tool answers with a message or with its price; either way the response has its shape.
    rc, out, err = run(tables + city_frame(image, 7, params=(0, 30, 24, 32, 26, 0, 0, 0)))
    check("city op 7: exit code", rc == 0, err[-400:])
    got = city_responses(out)
    check("city op 7: one response with records", len(got) == 1 and len(got[0][3]) >= 1, f"{got and got[0][3]}")
    if len(got) == 1 and [r[0] for r in got[0][3]] == [2, 4]:
        price = got[0][3][0][1]
        check("city op 7: a land buy takes its price from the cash", got[0][0][0] == 1_000_000 - price > 0,
              f"{got[0][0]} price {price}")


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


def loop_image():
    """An octagonal rail loop at level 3 round (18..27, 20..27), station 0 on its top row at (22, 20)
    and station 1 on its bottom row at (22, 27), each stopping train 0 one hour, and a one-car
    passenger train in slot 0 at (21, 20) heading east, without a first station."""
    image = bytearray(flat_image())
    moves = [1] * 5 + [2] * 2 + [3] * 3 + [4] * 2 + [5] * 5 + [6] * 2 + [7] * 3 + [0] * 2
    straight = {0: 0x40, 4: 0x40, 1: 0x41, 5: 0x41, 2: 0x42, 6: 0x42, 3: 0x43, 7: 0x43}
    mr_at, _ = OFFSETS["MR"]
    dr_at, _ = OFFSETS["DR"]
    rows = {}
    x, y = 20, 20
    for k, d in enumerate(moves):
        x, y = x + STEPS[d][0], y + STEPS[d][1]
        leave = moves[(k + 1) % len(moves)]
        piece = straight[d] if leave == d else 0x40 + 8 + (d + 1) % 8
        if piece not in rows:
            rows[piece] = len(rows) + 1
            row = rows[piece]
            image[dr_at + 12 * row + 3] = piece
        struct.pack_into("<H", image, mr_at + 2 * (128 * y + x), rows[piece])
    assert (x, y) == (20, 20)
    as_at, _ = OFFSETS["AS"]
    for record, (sx, sy, direction) in enumerate(((22, 19, 3), (22, 28, 7))):
        at = as_at + 60 * record
        image[at:at + 4] = bytes([sx, sy, 3, direction])
        image[at + 42] = 0x0E  # train 0 stops one hour
        image[at + 58] = 0x01  # one platform cell
    at_at, _ = OFFSETS["AT"]
    image[at_at:at_at + 5] = bytes([1, 1, 21, 20, 3])
    image[at_at + 17:at_at + 19] = bytes([1, 1])
    image[at_at + 23] = 1  # one car
    image[at_at + 28] = 2  # moving
    image[at_at + 38] = 255  # no first station
    dc_at, _ = OFFSETS["DC"]
    for i, uses in enumerate(recount(image)):
        struct.pack_into("<H", image, dc_at + 2 * i, uses)
    return bytes(image)


def routes():
    tables = tables_frame()
    image = loop_image()
    frames = [
        op_frame(image, 8, (0, 0, 0, 0, 10, 0)),
        op_frame(image, 8, (0, 5, 0, 0, 10, 0)),
        op_frame(image, 8, (1, 1, 1, 17, 10, 0)),
    ]
    rc, out, err = run(tables + b"".join(frames))
    check("routes: exit code", rc == 0, err[-400:])
    try:
        found = responses(out)
    except AssertionError as error:
        check("routes: responses", False, str(error))
        return
    check("routes: one response per op frame", len(found) == 3, f"{len(found)}")
    if len(found) != 3:
        return
    listed = found[0][3]
    check("route of the loop: status 0, error 0", listed[0] == (4, 0, 0), f"{listed}")
    entries = [r for r in listed if r[0] == 9]
    check("route of the loop: both stations as entries 0 and 1",
          [(r[1] & 0xFF, r[2] >> 16) for r in entries] == [(0, 0), (1, 1)], f"{entries}")
    check("route of the loop: station 0 stops one hour, reached heading east",
          entries and (entries[0][1] >> 8) & 0xFF == 2 and (entries[0][2] >> 8) & 0xFF == 1, f"{entries}")
    check("route of the loop: the image is unchanged", found[0][2] == image)
    empty = found[1][3]
    check("route of an empty slot: failed with error 6 and no entries", empty == [(4, 0xFFFFFFFE, 6)], f"{empty}")
    edited = found[2]
    as_at, _ = OFFSETS["AS"]
    check("a departure edit at 17: nibble 5 and the pm bit at station 1",
          edited[2][as_at + 60 + 42] & 0x0F == 5 and edited[2][as_at + 60 + 38] & 1 == 1, f"{edited[3]}")
    check("a departure edit lists the departure", any(r[0] == 9 and r[2] >> 16 == 1 and r[1] >> 24 == 17
                                                      for r in edited[3]), f"{edited[3]}")


def piece_at(image, x, y, level):
    mr_at, _ = OFFSETS["MR"]
    dr_at, _ = OFFSETS["DR"]
    (word,) = struct.unpack_from("<H", image, mr_at + 2 * (128 * y + x))
    return image[dr_at + 12 * (word & 0x3FF) + level]


def slope_phase(image, x, y):
    mh_at, _ = OFFSETS["MH"]
    return image[mh_at + 128 * y + x] >> 6


def records(image, name, width):
    """The keys (x, y, level) of a junction store's records in use: an unbroken run from the first."""
    at, size = OFFSETS[name]
    keys = []
    for i in range(size // width):
        record = image[at + width * i:at + width * (i + 1)]
        if record[0] == 0:
            break
        keys.append((record[0], record[1], record[2]))
    return keys


def recount(image):
    """The use counts that DC.DAT must hold: cells per catalogue row, then per track row."""
    mb_at, _ = OFFSETS["MB"]
    mr_at, _ = OFFSETS["MR"]
    uses = [0] * 1536
    for i in range(16384):
        (word,) = struct.unpack_from("<H", image, mr_at + 2 * i)
        uses[image[mb_at + i] + 256 * ((word >> 12) & 3)] += 1
        uses[512 + (word & 0x3FF)] += 1
    return uses


def dc_words(image):
    dc_at, dc_size = OFFSETS["DC"]
    return list(struct.unpack_from(f"<{dc_size // 2}H", image, dc_at))


RICH = 2_000_000_000
LEVEL = 3


def step(frames):
    """Runs frames after the tables and returns their responses; a failed run is a failed check."""
    rc, out, err = run(tables_frame() + b"".join(frames))
    check("drag run: exit code", rc == 0, err[-400:])
    return responses(out) if rc == 0 else []


def drag(image, tool, x, y, d, steps, remove=0, cash=RICH, b=0):
    return op_frame(image, 1, (tool, remove, x, y - 2 * LEVEL, d, steps), cash=cash, view=LEVEL, b=b)


def slope(image, road, variant, x, y, remove=0, cash=RICH, b=0):
    return op_frame(image, 4, (road, variant, remove, x, y - 2 * LEVEL, 0), cash=cash, view=LEVEL, b=b)


def drags():
    image = flat_image()
    found = step([drag(image, 0, 20, 20, 3, 9)])
    if len(found) != 1:
        return check("rail drag: a response", False)
    _, _, rail, recs = found[0]
    laid = [piece_at(rail, 20, y, LEVEL) for y in range(20, 31)]
    check("rail drag lays 0x43 on 10 cells", laid == [RAIL_NS] * 10 + [255], f"{laid}")
    check("rail drag ends with kind 3 (0, booked)", recs and recs[-1][0] == 3 and recs[-1][1] == 0, f"{recs}")

    found = step([drag(rail, 0, 20, 25, 2, 3)])
    if len(found) == 1:
        branched = found[0][2]
        piece = piece_at(branched, 20, 25, LEVEL)
        check("a rail drag leaving the line at 45 degrees makes a switch", piece in SWITCHES, f"{piece:#x}")
        check("the switch gets its AP record", records(branched, "AP", 7) == [(20, 25, LEVEL)],
              f"{records(branched, 'AP', 7)}")

    found = step([drag(rail, 1, 15, 25, 1, 10)])
    if len(found) != 1:
        return check("road drag: a response", False)
    road = found[0][2]
    check("a road drag across the rail makes the crossing 0x87", piece_at(road, 20, 25, LEVEL) == 0x87,
          f"{piece_at(road, 20, 25, LEVEL):#x}")
    check("the road's other cells are road", piece_at(road, 16, 25, LEVEL) == ROAD_EW)

    found = step([drag(road, 0, 16, 25, 3, 4, b=5)])
    if len(found) == 1:
        _, b, after, recs = found[0]
        check("a refused drag gives one kind-1 record", len(recs) == 1 and recs[0][0] == 1 and recs[0][1] != 0,
              f"{recs}")
        check("a refused drag answers B = 0", b == 0, f"{b}")
        check("a refused drag leaves the image byte-equal", after == road)

    # Rail on (40, 20..23); the slope climbs from (40, 24) in direction 3, its low end on the rail.
    found = step([drag(image, 0, 40, 20, 3, 3)])
    if len(found) != 1:
        return check("rail for the slope: a response", False)
    found = step([slope(found[0][2], 0, 2, 40, 24)])
    if len(found) == 1:
        _, b, sloped, recs = found[0]
        pieces = [piece_at(sloped, 40, y, LEVEL) for y in range(24, 28)]
        phases = [slope_phase(sloped, 40, y) for y in range(24, 28)]
        check("a variant-2 slope lays 0x73 on four cells", pieces == [0x73] * 4, f"{pieces}")
        check("its phases run 0..3", phases == [0, 1, 2, 3], f"{phases}")
        check("the slope answers B = 2", b == 2, f"{b}")

    consistency()


def consistency():
    rng = random.Random(22)
    image = flat_image()
    frames_run = 0
    for _ in range(20):
        batch = []
        for _ in range(10):
            x, y = rng.randrange(10, 40), rng.randrange(16, 46)
            if rng.random() < 0.8:
                tool = rng.randrange(2)
                d = rng.randrange(8) if tool == 0 else rng.choice((1, 3, 5, 7))
                batch.append(("drag", tool, x, y, d, rng.randrange(16), int(rng.random() < 0.3)))
            else:
                batch.append(("slope", rng.randrange(2), rng.randrange(1, 5), x, y, int(rng.random() < 0.3)))
        # Each frame works on the image the one before it left.
        for item in batch:
            frame = drag(image, *item[1:]) if item[0] == "drag" else slope(image, *item[1:])
            found = step([frame])
            if len(found) != 1:
                return check("random drags: a response", False)
            image = found[0][2]
            frames_run += 1
    switches, junctions = set(), set()
    for y in range(128):
        for x in range(1, 128):
            for level in range(12):
                piece = piece_at(image, x, y, level)
                if piece in SWITCHES:
                    switches.add((x, y, level))
                elif piece == JUNCTION:
                    junctions.add((x, y, level))
    ap = records(image, "AP", 7)
    pb = records(image, "PB", 23)
    check("after the random drags: one AP record per switch", sorted(ap) == sorted(switches), f"{ap} {switches}")
    check("after the random drags: one PB record per junction", sorted(pb) == sorted(junctions), f"{pb} {junctions}")
    check("after the random drags: DC.DAT equals the recount", dc_words(image) == recount(image))
    check("200 random frames ran", frames_run == 200, f"{frames_run}")
    check("the random drags made switches and road junctions", switches and junctions,
          f"{len(switches)} switches, {len(junctions)} junctions")
    print(f"random drags: {len(switches)} switches, {len(junctions)} road junctions")


def station_record(image, index):
    at, _ = OFFSETS["AS"]
    return image[at + 60 * index:at + 60 * (index + 1)]


def station_op(image, bus, kind, remove, x, y, b=0):
    return op_frame(image, 2, (bus, kind, remove, x, y - 2 * LEVEL, 0), cash=RICH, view=LEVEL, b=b)


def stage_op(image, station, expand):
    return op_frame(image, 3, (station, expand, 0, 0, 0, 0), cash=RICH, view=LEVEL)


def stations():
    image = flat_image()
    found = step([station_op(image, 0, 0, 0, 10, 20)])
    if len(found) == 1:
        _, _, after, recs = found[0]
        check("a station on a cell without track gives kind 4 (-1)", recs == [(4, 0xFFFFFFFF, 0)], f"{recs}")
        check("a refused station leaves the image unchanged", after == image)

    found = step([drag(image, 0, 11, 20, 3, 4)])
    if len(found) != 1:
        return check("track row for the station: a response", False)
    row = found[0][2]
    found = step([station_op(row, 0, 0, 0, 10, 20, b=7)])
    if len(found) != 1:
        return check("station: a response", False)
    _, b, built, recs = found[0]
    kinds = [r[0] for r in recs]
    check("a station beside a straight row: kinds 4, 2, 3", kinds == [4, 2, 3], f"{recs}")
    if kinds == [4, 2, 3]:
        check("its status is 0", recs[0][1] == 0, f"{recs}")
        check("kind 3 is (0, booked)", recs[2][1] == 0 and recs[2][2] > 0, f"{recs}")
        check("the quarter price is below the booking", 0 < recs[1][1] < recs[2][2], f"{recs}")
    check("the click leaves its type as B", b == 0, f"{b}")
    record = station_record(built, 0)
    check("the AS record holds x, y, level and type x 16 + f", record[0:4] == bytes([10, 22, LEVEL, 1]),
          f"{record[0:4].hex()}")
    check("the station is numbered 01", record[16:28] == b"BAHNHOF  01\0", f"{record[16:28]}")
    check("every departure nibble is 14", record[42:58] == b"\xee" * 16, f"{record[42:58].hex()}")
    check("its stage word is 1", record[58:60] == b"\x01\x00", f"{record[58:60].hex()}")
    track = [piece_at(built, 11, y, LEVEL) for y in range(20, 25)]
    check("the track row carries station track", track == [RAIL_NS + 63] * 5, f"{track}")

    image = built
    for name, expand, word in (("first expansion", 1, 0x0075), ("second expansion", 1, 0x1D75),
                               ("reduction", 0, 0x0075)):
        found = step([stage_op(image, 0, expand)])
        if len(found) != 1:
            return check(f"{name}: a response", False)
        _, _, image, recs = found[0]
        kinds = [r[0] for r in recs]
        check(f"{name}: kinds 2, 3, 5", kinds == [2, 3, 5], f"{recs}")
        check(f"{name}: kind 5 is 1", recs and recs[-1] == (5, 1, 0), f"{recs}")
        (stage,) = struct.unpack_from("<H", station_record(image, 0), 58)
        check(f"{name}: the table's stage word", stage == word, f"{stage:#06x}")

    found = step([station_op(image, 0, 0, 1, 10, 20)])
    if len(found) == 1:
        _, _, removed, recs = found[0]
        check("a removal answers kinds 4, 2, 3", [r[0] for r in recs] == [4, 2, 3], f"{recs}")
        check("a removal leaves record 0 all zero", station_record(removed, 0) == bytes(60))
        track = [piece_at(removed, 11, y, LEVEL) for y in range(20, 25)]
        check("the removal gives the straight track back", track == [RAIL_NS] * 5, f"{track}")


def projects():
    tables = tables_frame()
    image = flat_image()
    minus_one = 0xFFFFFFFF
    # Project 0 accepted at (40, 0) on level 4: its line runs down column 40 from row 6.
    picked = project_record(state=1, level=4, start=(40, 0), head=(40, 6))
    building = picked + project_record()
    finished = project_record(state=2, level=4, start=(40, 0), head=(40, 127)) + project_record()
    frames = [
        project_frame(image, 4, records=building, weekday=5, hour=16, sub_tick=55),
        project_frame(image, 4, records=building, weekday=0, hour=16, sub_tick=54),
        project_frame(image, 3, records=building),
        project_frame(image, 6, records=finished),
        project_frame(image, 6, records=building),
        project_frame(image, 6, (1, 0, 0, 0), records=finished),
        project_frame(image, 8, records=building),
        project_frame(image, 8, (1, 0, 0, 0), records=building),
        project_frame(image, 5, (40, 6, 5, 0), records=building, cash=3_000_000_000 - 2**32),
    ]
    rc, out, err = run(tables + b"".join(frames))
    check("projects: exit code", rc == 0, err[-400:])
    try:
        found = project_responses(out)
    except AssertionError as error:
        return check("projects: responses", False, str(error))
    if not check("projects: one response per frame", len(found) == len(frames), f"{len(found)}"):
        return
    for name, (_, recs, img, effects) in zip(("on a Saturday", "off its time"), found[:2]):
        check(f"build tick {name}: kind 4 (-1)", effects == [(4, minus_one, 0)], f"{effects}")
        check(f"build tick {name}: the image is unchanged", img == image)
        check(f"build tick {name}: the records are unchanged", recs == building)
    _, recs, img, effects = found[2]
    check("line step: kind 4 (0)", effects == [(4, 0, 0)], f"{effects}")
    check("line step: the head moves one cell down", struct.unpack_from("<2h", recs, 10) == (40, 7),
          f"{struct.unpack_from('<2h', recs, 10)}")
    check("line step: the guideway behind the head", piece_at(img, 40, 5, 5) == 67, f"{piece_at(img, 40, 5, 5)}")
    check("line step: the head's pillar top and deck", (piece_at(img, 40, 6, 4), piece_at(img, 40, 6, 5)) == (103, 28))
    check("note of a finished rail: kind 7 (85, 0)", found[3][3] == [(7, 85, 0)], f"{found[3][3]}")
    check("note of a rail being built: kind 7 (45, 0)", found[4][3] == [(7, 45, 0)], f"{found[4][3]}")
    check("no note for the maglev", found[5][3] == [], f"{found[5][3]}")
    check("position of a picked project", found[6][3] == [(6, 40, 0)], f"{found[6][3]}")
    check("position of an unpicked project", found[7][3] == [(6, minus_one, 0)], f"{found[7][3]}")
    check("guideway test: one kind-6 record", len(found[8][3]) == 1 and found[8][3][0][0] == 6, f"{found[8][3]}")
    check("cash comes back as sent", found[8][0] == 3_000_000_000 - 2**32, f"{found[8][0]}")


def project_fields(records):
    """The two records as dictionaries of their twelve words."""
    names = ("state", "direction", "level", "start_x", "start_y", "head_x", "head_y")
    found = []
    for i in range(2):
        words = struct.unpack_from("<12h", records, 24 * i)
        found.append(dict(zip(names, words), lines=words[7:]))
    return found


def vehicle_model(image, slot):
    at_at, _ = OFFSETS["AT"]
    return image[at_at + 64 * slot + 1]


def project_run(frames):
    """The project responses of frames after the tables; a failed run is a failed check."""
    rc, out, err = run(tables_frame() + b"".join(frames))
    check("project commands: exit code", rc == 0, err[-400:])
    try:
        return project_responses(out) if rc == 0 else []
    except AssertionError as error:
        check("project commands: responses", False, str(error))
        return []


def low_image():
    """Flat ground one level lower than `flat_image`'s: grass at level 2, so that a project's line
    fits at its lowest level."""
    image = bytearray(flat_image(height=8))
    db_at, _ = OFFSETS["DB"]
    image[db_at:db_at + 16] = bytes([EARTH] * 2 + [GRASS] + [255] * 13)
    return bytes(image)


def project_commands():
    image = low_image()
    # Project 0 picked at the top edge: its line runs down column 40 from row 6 at level 3.
    found = project_run([project_frame(image, 1, (0, 0, 40, 0), cash=RICH)])
    if not check("pick: a response", len(found) == 1):
        return
    cash, picked, img, effects = found[0]
    rail, maglev = project_fields(picked)
    check("pick: no records", effects == [], f"{effects}")
    check("pick: level 3, start and head stored",
          (rail["state"], rail["level"], rail["start_x"], rail["start_y"], rail["head_x"], rail["head_y"])
          == (0, 3, 40, 0, 40, 6), f"{rail}")
    check("pick: the cost lines are filled", any(rail["lines"]), f"{rail}")
    check("pick: the maglev and the cash stay", maglev == project_fields(project_record() * 2)[1] and cash == RICH)
    check("pick: the map is unchanged", img == image)

    found = project_run([project_frame(image, 2, records=picked, cash=RICH)])
    if not check("start: a response", len(found) == 1):
        return
    cash, started, img, effects = found[0]
    cost = RICH - cash
    check("start: state 1", project_fields(started)[0]["state"] == 1, f"{project_fields(started)[0]}")
    check("start: the cost is booked", cost > 0, f"{cash}")
    check("start: the quote, the booking and the window's line",
          effects == [(2, cost, 0), (3, 0, cost), (7, 45, 0)], f"{effects} cost {cost}")
    check("start: the map is unchanged", img == image)

    # The same pick for the maglev clashes with the rail's; a started project does not start again;
    # without the money the quote is still told.
    clash = picked[:24] + picked[:24]
    after_pick = picked[:24] + project_record()
    # name, frame, cash sent, records answered, project records after (None: as sent)
    refusals = [
        ("a start on the rail's pick", project_frame(image, 2, (1, 0, 0, 0), records=clash, cash=RICH), RICH,
         [(1, 22, 57)], None),
        ("a start of a started project", project_frame(image, 2, records=started, cash=RICH), RICH, [], None),
        ("a start without the money", project_frame(image, 2, records=picked, cash=cost - 1), cost - 1,
         [(2, cost, 0)], None),
        ("a pick off the edge", project_frame(image, 1, (0, 0, 0, 60), cash=RICH), RICH, [], None),
        ("a whole build without the money", project_frame(image, 7, (0, 0, 40, 0), cash=cost - 1), cost - 1,
         [(2, cost, 0)], after_pick),
    ]
    found = project_run([frame for _, frame, _, _, _ in refusals])
    if check("refusals: one response each", len(found) == len(refusals), f"{len(found)}"):
        for (name, frame, cash, expected, kept), (cash_after, recs, img, effects) in zip(refusals, found):
            check(f"{name}: records", effects == expected, f"{effects}")
            check(f"{name}: the cash stays", cash_after == cash, f"{cash_after}")
            check(f"{name}: the map stays", img == image)
            kept = frame[11:59] if kept is None else kept
            check(f"{name}: the projects", recs == kept, f"{project_fields(recs)}")

    found = project_run([project_frame(image, 7, (0, 0, 40, 0), cash=RICH)])
    if not check("whole build: a response", len(found) == 1):
        return
    cash, built, img, effects = found[0]
    rail = project_fields(built)[0]
    check("whole build: the start's records, then 122 steps to the edge",
          effects == [(2, cost, 0), (3, 0, cost), (7, 45, 0), (4, 122, 1)], f"{effects}")
    check("whole build: state 2 with the head past the far edge", (rail["state"], rail["head_x"]) == (2, 40)
          and rail["head_y"] >= 127, f"{rail}")
    check("whole build: the cost is booked", cash == RICH - cost, f"{cash}")
    check("whole build: the rail's train, model 53, in slot 50", vehicle_model(img, 50) == 53,
          f"{vehicle_model(img, 50)}")
    deck = [piece_at(img, 40, y, 4) for y in range(7, 127)]
    check("whole build: the guideway's deck down the column", all(p != 255 for p in deck), f"{deck}")

    # A line that meets an obstacle: the build gives up after four blocked steps in a row and the
    # project stays in building.
    blocked = bytearray(image)
    mr_at, _ = OFFSETS["MR"]
    dr_at, _ = OFFSETS["DR"]
    struct.pack_into("<H", blocked, mr_at + 2 * (128 * 30 + 40), 1)
    blocked[dr_at + 12 + 4] = RAIL_NS
    blocked = bytes(blocked)
    set_flag_only = project_frame(blocked, 7, (0, 0, -1, 0), records=picked, cash=RICH)
    found = project_run([set_flag_only, project_frame(blocked, 7, (0, 0, 40, 0), cash=RICH)])
    if check("blocked build: two responses", len(found) == 2):
        cash, recs, img, effects = found[1]
        check("a whole build where the line cannot pass: the pick's refusal only", effects == [(1, 22, 57)],
              f"{effects}")
        check("a whole build where the line cannot pass: level -1, nothing paid or built",
              (recs, cash, img) == (project_record(level=-1) + project_record(), RICH, blocked),
              f"{project_fields(recs)} {cash}")
        _, recs, img, effects = found[0]
        rail = project_fields(recs)[0]
        # 23 cells built from row 6, then the head at row 29 is blocked four times.
        check("blocked build: four blocked steps end it", effects[-1:] == [(4, 23 + 4, 0xFFFFFFFF)], f"{effects}")
        check("blocked build: still building, the head before the obstacle",
              (rail["state"], rail["head_x"], rail["head_y"]) == (1, 40, 29), f"{rail}")
        check("blocked build: no train", vehicle_model(img, 50) == 0)


def main():
    global CLI, keep_seeds
    if len(sys.argv) not in (2, 3):
        print(__doc__)
        return 2
    if len(sys.argv) == 3 and sys.argv[2] == "--drags":
        CLI = sys.argv[1]
        drags()
        stations()
    else:
        CLI = sys.argv[1]
        keep_seeds = True
        framing()
        broken_streams()
        city()
        queries()
        routes()
        projects()
        project_commands()
    print(f"{passed} passed, {failed} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
