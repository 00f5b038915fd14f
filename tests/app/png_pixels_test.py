"""The shot reader refuses a picture of one flat colour, unless the test expects one, and takes a
picture of two colours."""
import os
import shutil
import struct
import sys
import tempfile
import zlib

from png_pixels import FlatShot, read_rgba, shot_bytes


def write_png(path, width, height, colour_at):
    """An RGBA PNG whose pixel (x, y) is colour_at(x, y), rows without a filter as the game writes them."""
    raw = b"".join(b"\x00" + b"".join(bytes(colour_at(x, y)) for x in range(width)) for y in range(height))

    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))

    with open(path, "wb") as out:
        out.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)) +
                  chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b""))


def main():
    failures = []
    work = tempfile.mkdtemp(prefix="velmora-png-pixels-")
    try:
        flat, two = os.path.join(work, "flat.png"), os.path.join(work, "two.png")
        write_png(flat, 4, 3, lambda x, y: (120, 120, 120, 255))
        write_png(two, 4, 3, lambda x, y: (120, 120, 120, 255) if (x, y) != (3, 2) else (120, 120, 121, 255))
        for what, read in (("read_rgba", read_rgba), ("shot_bytes", shot_bytes)):
            try:
                read(flat)
                failures.append("%s took a flat picture" % what)
            except FlatShot as refused:
                expected = ("%s: the shot is one flat colour; the game folder's palettes are grey: make the folder "
                            "with --coloured-palettes" % flat)
                if str(refused) != expected:
                    failures.append("%s: the message is %r" % (what, str(refused)))
        width, height, pixels = read_rgba(flat, flat_expected=True)
        if (width, height, pixels) != (4, 3, bytes((120, 120, 120, 255)) * 12):
            failures.append("a flat picture that is expected reads as %r" % ((width, height, pixels[:8]),))
        width, height, pixels = read_rgba(two)
        if (width, height, pixels[-4:], pixels[:4]) != (4, 3, bytes((120, 120, 121, 255)), bytes((120, 120, 120, 255))):
            failures.append("the two-colour picture reads as %r" % ((width, height, pixels[-4:]),))
        if shot_bytes(two) != open(two, "rb").read():
            failures.append("shot_bytes changes the file's bytes")
    finally:
        shutil.rmtree(work, ignore_errors=True)
    for failure in failures:
        print("FAIL: " + failure)
    print("all checks passed" if not failures else "%d check(s) failed" % len(failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
