#!/usr/bin/env python3
"""Writes a PNG file described by a JSON object, for the PNG reader's tests.

    make_png.py OUT.png '{"width": 5, "height": 3, "colour_type": 3, "bit_depth": 4, ...}' [OUT2.png SPEC2 ...]

Members (all optional but the size): colour_type (default 3), bit_depth (8), compression,
filter_method, interlace (0); seed for the random samples; palette (an entry count with random
colours, or a list of [r, g, b]); max_index (indexed samples stay below it, default the palette
size); trns (list of bytes); alpha (a constant alpha for RGBA, else random); samples (explicit
samples or bytes, row after row); patch (pairs of sample number and value changed afterwards); filters (filter types used row after row, default 0..4);
idat_split (number of IDAT chunks); order (chunk names in file order, default IHDR PLTE tRNS IDAT
IEND, only those with content; "IDAT0" is an empty IDAT, "IDAT:k" the k-th IDAT piece, other names are chunks of
"extra_data"); raw_extra (bytes added to the image data before compression); raw_cut (bytes
removed from it); zcut (bytes cut from the end of the zlib stream); bad_crc (a chunk name whose
CRC is spoilt); tail (hex bytes after the last chunk); claimed_size (the [width, height] that IHDR states
instead of the real size).
"""
import json
import random
import struct
import sys
import zlib


def chunk(kind, data, spoil=False):
    crc = zlib.crc32(kind + data) & 0xFFFFFFFF
    if spoil:
        crc ^= 1
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", crc)


def paeth(a, b, c):
    p = a + b - c
    pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
    if pa <= pb and pa <= pc:
        return a
    return b if pb <= pc else c


def filtered(row, prev, kind, dist):
    out = bytearray([kind])
    for i, x in enumerate(row):
        a = row[i - dist] if i >= dist else 0
        b = prev[i]
        c = prev[i - dist] if i >= dist else 0
        pred = [0, a, b, (a + b) // 2, paeth(a, b, c)][kind] if kind <= 4 else 0
        out.append((x - pred) & 0xFF)
    return out


def write_png(out_path, spec):
    rng = random.Random(spec.get("seed", 1))
    width, height = spec["width"], spec["height"]
    ctype, depth = spec.get("colour_type", 3), spec.get("bit_depth", 8)
    channels = {2: 3, 4: 2, 6: 4}.get(ctype, 1)

    palette = spec.get("palette", 16 if ctype == 3 else 0)
    if isinstance(palette, int):
        palette = [[rng.randrange(256) for _ in range(3)] for _ in range(palette)]

    if "samples" in spec:
        samples = spec["samples"]
    elif channels == 1:
        top = 1 << depth if depth <= 8 else 256
        if ctype == 3:
            top = min(top, spec.get("max_index", len(palette) or 1))
        samples = [rng.randrange(top) for _ in range(width * height)]
    else:
        samples = []
        for _ in range(width * height):
            pixel = [rng.randrange(256) for _ in range(channels)]
            if ctype == 6 and "alpha" in spec:
                pixel[3] = spec["alpha"]
            samples += pixel

    samples = list(samples)
    for index, value in spec.get("patch", []):
        samples[index] = value

    # Rows of packed samples (most significant bits first for depths below 8).
    row_bytes = (channels * depth * width + 7) // 8
    per_row = width * channels
    rows = []
    for y in range(height):
        values = samples[y * per_row:(y + 1) * per_row]
        if depth == 8:
            rows.append(bytearray(values))
        elif depth == 16:
            rows.append(bytearray(b"".join(struct.pack(">H", v) for v in values)))
        else:
            row = bytearray(row_bytes)
            for i, v in enumerate(values):
                bit = i * depth
                row[bit // 8] |= (v & ((1 << depth) - 1)) << (8 - depth - bit % 8)
            rows.append(row)

    dist = max(1, channels * depth // 8)
    filters = spec.get("filters", [0, 1, 2, 3, 4])
    raw = bytearray()
    prev = bytearray(row_bytes)
    for y, row in enumerate(rows):
        raw += filtered(row, prev, filters[y % len(filters)], dist)
        prev = row
    raw += bytes(spec.get("raw_extra", 0))
    if spec.get("raw_cut"):
        raw = raw[:-spec["raw_cut"]]
    stream = zlib.compress(bytes(raw), 6)
    if spec.get("zcut"):
        stream = stream[:-spec["zcut"]]

    pieces = max(1, spec.get("idat_split", 1))
    step = -(-len(stream) // pieces)
    idat = [stream[i * step:(i + 1) * step] for i in range(pieces)]

    claimed = spec.get("claimed_size", [width, height])
    ihdr = struct.pack(">IIBBBBB", claimed[0], claimed[1], depth, ctype, spec.get("compression", 0),
                       spec.get("filter_method", 0), spec.get("interlace", 0))
    chunks = {
        "IHDR": [ihdr],
        "PLTE": [bytes(b for entry in palette for b in entry)] if palette else [],
        "tRNS": [bytes(spec["trns"])] if "trns" in spec else [],
        "IDAT": idat,
        "IDAT0": [b""],
        "IEND": [b""],
    }
    extra = {name: bytes.fromhex(data) for name, data in spec.get("extra_data", {}).items()}
    out = bytearray(b"\x89PNG\r\n\x1a\n")
    for name in spec.get("order", ["IHDR", "PLTE", "tRNS", "IDAT", "IEND"]):
        kind = "IDAT" if name.startswith("IDAT") else name
        pieces_here = [idat[int(name[5:])]] if name.startswith("IDAT:") else [extra[name]] if name in extra else chunks.get(name, [b""])
        for data in pieces_here:
            out += chunk(kind.encode(), data, spec.get("bad_crc") == name)
    out += bytes.fromhex(spec.get("tail", ""))
    with open(out_path, "wb") as f:
        f.write(out)


for i in range(1, len(sys.argv) - 1, 2):
    write_png(sys.argv[i], json.loads(sys.argv[i + 1]))
