"""Reads the RGBA PNG pictures that the game program writes (8 bits, colour type 6)."""
import os
import shutil
import struct
import sys
import zlib


FLAT = "the shot is one flat colour; the game folder's palettes are grey: make the folder with --coloured-palettes"


class FlatShot(AssertionError):
    """A shot of one colour only: a comparison of it cannot tell one picture from another."""


def refuse_flat(path, pixels):
    """Fails on a picture whose pixels are all the same colour."""
    if pixels and pixels == pixels[:4] * (len(pixels) // 4):
        raise FlatShot("%s: %s" % (path, FLAT))


def read_rgba(path, flat_expected=False):
    """(width, height, pixels): pixels holds four bytes per pixel, row by row.

    A picture of one colour fails (FlatShot): on the generated folder's grey palettes every shot is
    one flat grey, and comparing such shots passes whatever the game drew. A test that means to see
    a flat picture says so with flat_expected=True."""
    data = open(path, "rb").read()
    assert data[:8] == b"\x89PNG\r\n\x1a\n", path
    width, height = struct.unpack(">II", data[16:24])
    pos, idat = 8, b""
    while pos < len(data):
        length = struct.unpack(">I", data[pos:pos + 4])[0]
        kind = data[pos + 4:pos + 8]
        if kind == b"IDAT":
            idat += data[pos + 8:pos + 8 + length]
        pos += 12 + length
    raw = zlib.decompress(idat)
    # Undo the row filters.
    stride, previous, out = width * 4, bytearray(width * 4), bytearray()
    for r in range(height):
        kind, row = raw[r * (stride + 1)], bytearray(raw[r * (stride + 1) + 1:(r + 1) * (stride + 1)])
        # Rows without a filter (all that the game writes) are taken as they stand.
        for i in range(stride if kind else 0):
            left = row[i - 4] if i >= 4 else 0
            up, corner = previous[i], previous[i - 4] if i >= 4 else 0
            if kind == 1:
                row[i] = (row[i] + left) & 255
            elif kind == 2:
                row[i] = (row[i] + up) & 255
            elif kind == 3:
                row[i] = (row[i] + (left + up) // 2) & 255
            elif kind == 4:
                p = left + up - corner
                pa, pb, pc = abs(p - left), abs(p - up), abs(p - corner)
                row[i] = (row[i] + (left if pa <= pb and pa <= pc else up if pb <= pc else corner)) & 255
        out += row
        previous = row
    if not flat_expected:
        refuse_flat(path, out)
    return width, height, bytes(out)


def shot_bytes(path):
    """The file's bytes, for comparing two shots byte for byte, once the picture has passed the flat check."""
    read_rgba(path)
    return open(path, "rb").read()


def colour_palettes(files):
    """Gives a folder of game files the palette of many colours, so that its shots show what is drawn."""
    sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
    from game_data import coloured_palette
    with open(os.path.join(files, "PLT1.COL"), "wb") as out:
        out.write(coloured_palette())


def coloured_copy(game, target):
    """A copy of the generated game folder whose shots are in colour."""
    shutil.copytree(game, target)
    colour_palettes(os.path.join(target, "editions", "de-twin", "files"))
    return target
