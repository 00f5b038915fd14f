#!/usr/bin/env python3
"""Writes a data folder in the imported layout for the viewer's tests.

    make_data_folder.py <root>

Two editions: "de-cd" (priority 10, German) and "en-cd" (priority 20, English), both with CRLF
manifests, plus "zz-bare" without a manifest. Lower-case names, a subfolder inside "files", a
Creative Voice file made by sox and renamed .CD, a 10-byte fake .VOC, a FLAC track made by flac,
a .COL of four banks and a .PAL holding (255, 128, 3).
"""
import os
import subprocess
import sys


def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)


def manifest(priority, language):
    lines = ["format\t1", "edition\tx", "priority\t%s" % priority, "language\t%s" % language, "file\tR9.FMT\t0"]
    return ("\r\n".join(lines) + "\r\n").encode()


def main():
    root = sys.argv[1]
    eds = os.path.join(root, "editions")
    de = os.path.join(eds, "de-cd")
    en = os.path.join(eds, "en-cd")
    bare = os.path.join(eds, "zz-bare")
    write(os.path.join(de, "manifest.tsv"), manifest(10, "de"))
    write(os.path.join(en, "manifest.tsv"), manifest(20, "en"))
    write(os.path.join(eds, "stray.txt"), b"not an edition")
    write(os.path.join(root, "TOP.256"), b"not listed")

    col = bytes((i * 3 + bank) % 64 for bank in range(4) for i in range(768))
    pal = bytearray(768)
    pal[0:3] = bytes((255, 128, 3))
    for ed in (de, en):
        files = os.path.join(ed, "files")
        write(os.path.join(files, "t01.x32"), b"\0" * 16)
        write(os.path.join(files, "tile.dat"), b"\0" * 8)
        write(os.path.join(files, "R9.FMT"), b"")
        write(os.path.join(files, "pname.txt"), b"A\r\n")
        write(os.path.join(files, "PLT1.COL"), col)
        write(os.path.join(files, "NEWS0001.PAL"), bytes(pal))
        write(os.path.join(files, "sub", "INSIDE.256"), b"not listed")
    write(os.path.join(de, "files", "DIALH.TXT"), b"de")
    write(os.path.join(en, "files", "DIALH.TXT"), b"en")
    write(os.path.join(en, "files", "ONLYEN.256"), b"")
    write(os.path.join(de, "files", "FAKE.VOC"), b"0123456789")
    write(os.path.join(bare, "files", "BARE.LBM"), b"")

    voc = os.path.join(de, "audio", "SPEECH.CD")
    os.makedirs(os.path.dirname(voc), exist_ok=True)
    subprocess.run(["sox", "-D", "-n", "-r", "10000", "-c", "1", "-b", "8", voc + ".voc", "synth", "0.05", "sine", "440"],
                   check=True)
    os.rename(voc + ".voc", voc)
    wav = os.path.join(en, "audio", "t.wav")
    os.makedirs(os.path.dirname(wav), exist_ok=True)
    subprocess.run(["sox", "-D", "-n", "-r", "44100", "-c", "2", "-b", "16", wav, "synth", "0.05", "sine", "440"],
                   check=True)
    subprocess.run(["flac", "-s", "-f", "-o", os.path.join(en, "audio", "TRACK02.FLAC"), wav], check=True)
    os.remove(wav)


main()
