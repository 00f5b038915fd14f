#!/usr/bin/env python3
"""`mod validate` of a zip package of small HD pictures against `unzip -tq` of the same zip, in
one hyperfine run per size, and how the validate time grows from the first size to the second.

    bench/mod_validate_bench.py <velmora-cli> [small=2000] [large=8000]

Prints the median times, the ratio to unzip for each size (and that of the mean processor times,
which counts the HD check's threads together) and the large/small ratio of validate.
"""
import json
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import zipfile
import zlib

MANIFEST = ('{"manifest":1,"id":"bench","name":"BENCH","version":"1.0.0","authors":["A"],'
            '"license":"MIT","game":"*"}')


def png(width, height, seed):
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    rows = b"".join(b"\0" + bytes((seed + x + y) % 256 for x in range(width * 3)) for y in range(height))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))


def make_zip(path, pictures):
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr("mod.json", MANIFEST)
        for i in range(pictures):
            z.writestr("hd/2x/pictures/P%05d.png" % i, png(8, 8, i))


def median(result):
    return result["median"]


def main():
    cli = os.path.abspath(sys.argv[1])
    small = int(sys.argv[2]) if len(sys.argv) > 2 else 2000
    large = int(sys.argv[3]) if len(sys.argv) > 3 else 8000
    scratch = tempfile.mkdtemp(prefix="vlm-mod-validate-bench-")
    try:
        medians = {}
        for count in (small, large):
            zip_path = os.path.join(scratch, "hd%d.zip" % count)
            make_zip(zip_path, count)
            out = os.path.join(scratch, "hyperfine%d.json" % count)
            subprocess.run(["hyperfine", "-N", "-w", "3", "-m", "30", "--export-json", out,
                            "%s mod validate %s" % (cli, zip_path), "unzip -tq %s" % zip_path],
                           check=True, stdout=subprocess.DEVNULL)
            results = json.load(open(out))["results"]
            ours, unzip = median(results[0]), median(results[1])
            medians[count] = ours
            # Processor time too: on a shared machine the wall-clock median also counts waiting.
            cpu = [r["user"] + r["system"] for r in results]
            print("%5d pictures: validate %.4f s, unzip -tq %.4f s, ratio %.2f (processor time %.4f s vs %.4f s, %.2f)"
                  % (count, ours, unzip, ours / unzip, cpu[0], cpu[1], cpu[0] / cpu[1]))
        print("validate %d / %d pictures: %.2f" % (large, small, medians[large] / medians[small]))
    finally:
        shutil.rmtree(scratch, ignore_errors=True)


main()
