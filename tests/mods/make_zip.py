#!/usr/bin/env python3
"""Writes a zip package for the mods tests, hostile ones included.

Reads a JSON object from standard input:
  {"out": path, "entries": [entry, ...], "fill": N, "comment": hex bytes of the zip's comment}
An entry: {"name": str, and one of "text": str | "zeros": n | "random": n | "ratio": q,
           "method": "stored" | "deflate" | "bzip2" (default deflate),
           "attr": external attributes, "system": creating system (3 = Unix),
           "declare": a size written into both headers in place of the true one,
           "corrupt": true to flip a byte of the compressed data,
           "crc": a CRC-32 written into both headers in place of the true one,
           "stored": hex bytes written into both headers in place of the name, of its length}
"ratio": q makes incompressible bytes and zeros whose deflated sizes have the integer quotient q,
from at least 64 KiB. "fill": N appends N small text entries f/NNNNN.txt.
Prints one JSON object per entry: name, size and compress_size as written.
"""
import json
import random
import struct
import sys
import zipfile
import zlib

METHODS = {"stored": zipfile.ZIP_STORED, "deflate": zipfile.ZIP_DEFLATED, "bzip2": zipfile.ZIP_BZIP2}


def deflated_size(data):
    co = zlib.compressobj(zlib.Z_DEFAULT_COMPRESSION, zlib.DEFLATED, -15)
    return len(co.compress(data) + co.flush())


def ratio_data(quotient):
    noise = random.Random(quotient).randbytes(1000)
    zeros = 65536
    for _ in range(200):
        data = noise + bytes(zeros)
        c = deflated_size(data)
        if len(data) // c == quotient and len(data) >= 65536:
            return data
        zeros += quotient * c + c // 2 - len(data)
    raise SystemExit("no data of ratio %d" % quotient)


def data_of(entry):
    if "text" in entry:
        return entry["text"].encode("utf-8")
    if "zeros" in entry:
        return bytes(entry["zeros"])
    if "random" in entry:
        return random.Random(7).randbytes(entry["random"])
    if "ratio" in entry:
        return ratio_data(entry["ratio"])
    return b""


def patch(path, name, declare, corrupt, crc, stored):
    """Rewrites the uncompressed size, CRC-32 or name bytes in the local and central header of one
    entry, or flips a byte of its data."""
    blob = bytearray(open(path, "rb").read())
    end = blob.rfind(b"PK\x05\x06")
    count, _, cd_offset = struct.unpack_from("<HII", blob, end + 10)
    at = cd_offset
    for _ in range(count):
        name_len, extra_len, comment_len = struct.unpack_from("<HHH", blob, at + 28)
        local = struct.unpack_from("<I", blob, at + 42)[0]
        if bytes(blob[at + 46:at + 46 + name_len]) == name:
            if declare is not None:
                struct.pack_into("<I", blob, at + 24, declare)
                struct.pack_into("<I", blob, local + 22, declare)
            if crc is not None:
                struct.pack_into("<I", blob, at + 16, crc)
                struct.pack_into("<I", blob, local + 14, crc)
            if stored is not None:
                assert len(stored) == name_len
                blob[at + 46:at + 46 + name_len] = stored
                blob[local + 30:local + 30 + name_len] = stored
            if corrupt:
                l_name, l_extra = struct.unpack_from("<HH", blob, local + 26)
                blob[local + 30 + l_name + l_extra + 2] ^= 0x55
        at += 46 + name_len + extra_len + comment_len
    open(path, "wb").write(blob)


def main():
    spec = json.load(sys.stdin)
    entries = list(spec.get("entries", []))
    entries += [{"name": "f/%05d.txt" % i, "text": "x", "method": "stored"} for i in range(spec.get("fill", 0))]
    with zipfile.ZipFile(spec["out"], "w") as z:
        for entry in entries:
            info = zipfile.ZipInfo(entry["name"], date_time=(2020, 1, 1, 0, 0, 0))
            info.compress_type = METHODS[entry.get("method", "deflate")]
            if "system" in entry:
                info.create_system = entry["system"]
            if "attr" in entry:
                info.external_attr = entry["attr"]
            z.writestr(info, data_of(entry))
        if "comment" in spec:
            z.comment = bytes.fromhex(spec["comment"])
        infos = {i.filename: i for i in z.infolist()}
    for entry in entries:
        if "declare" in entry or "crc" in entry or "stored" in entry or entry.get("corrupt"):
            raw = entry["name"].encode("utf-8")
            stored = bytes.fromhex(entry["stored"]) if "stored" in entry else None
            patch(spec["out"], raw, entry.get("declare"), entry.get("corrupt", False), entry.get("crc"), stored)
    for entry in entries[: len(spec.get("entries", []))]:
        info = infos[entry["name"]]
        print(json.dumps({"name": entry["name"], "size": info.file_size, "compress_size": info.compress_size}))


main()
