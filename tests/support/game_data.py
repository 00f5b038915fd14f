#!/usr/bin/env python3
"""Writes the game folder the tests share, made of our own fixtures only:

  game_data.py OUT --files-writer PROG [--second-rail-loop] [--coloured-palettes]

OUT/editions/de-twin (priority 10, language de) holds files/ with the 36 files a game folder needs:
R9.FMT with the title screen's windows (0-25, the System menu's 10, 11, 13 and 15 with their
buttons), tool windows 26-63 of seven buttons each and the
management windows 64-87, the four fonts cut from console-setup's fonts, the menu and
report pictures, DIALH.TXT and PNAME.TXT (all from tests/ui/title_data.py), PLTI.COL, and from PROG
(vlm_test_game_files) the program file _.EXE, the maps MAP01..MAP10, the palettes, the map graphics,
BASE.DAT and DIP.DAT. OUT/layout.json says where on MAP01 the rail loop's cells, the station, the train
slots in use, seven straight loop cells far from the station and a flat free area are. With
--second-rail-loop the train already on MAP01 runs on a second rail loop of its own, so that a train
placed on the first loop has that loop to itself. The palettes PROG writes are one grey each, which
the tests' pinned pictures rely on; with --coloured-palettes PLT1.COL has many colours, so that a shot
of the map shows its cells, and the windows that the game's own English labels fill (5-9, 78-80, 83,
84) hold the records those labels are made for, so that a game on the folder warns of none (the
tests' windows leave them out).

OUT is built beside it in OUT.part and then swapped in; a run holds OUT.lock meanwhile, so that a
second run on OUT waits for it. A run stopped at any point leaves OUT old or new, and what it leaves
beside OUT (OUT.part, OUT.part.stopped-N, OUT.old-N) the next run judges and removes.
"""
import errno
import fcntl
import os
import re
import shutil
import signal
import stat
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "ui"))

import title_data  # noqa: E402

EDITION = "de-twin"
# The speaker record of the secretary.
SECRETARY = 35
# The pictures of the menus and reports that the title data does not draw: name, width, height.
PICTURES = [("MENUTTL1", 320, 40), ("MENUSYS1", 144, 192), ("MENUDAY", 96, 48), ("MENUC1A", 160, 120),
            ("MENUC3A", 160, 120), ("MENUSAT1", 200, 100), ("MENUSAT2", 200, 100), ("MENUSAT3", 200, 100),
            ("MENUSATA", 64, 64), ("MENUSATB", 64, 64), ("MENUSATC", 64, 64), ("MENURPT", 320, 200),
            ("ONLINE", 352, 232), ("SELECT", 160, 24)]
# The map tools' windows (the rail tool's is 30): a row of seven buttons, the first two building and
# removing.
TOOL_WINDOWS = range(26, 64)
TOOL_LABELS = ["B", "A", "1", "2", "3", "4", "5"]


# The building and land tools (40-53) show their price in an empty 'D' row under the buttons.
PRICE_WINDOWS = range(40, 54)


# The Super Project windows (55, 56) reach over the small map (x 25..280, y 70..190 at the tool
# windows' place, 16, 16) and the cost lines: the two direction buttons where the state box goes
# once the project is accepted, and ACCEPT where the status box goes.
SUPER_PROJECT_WINDOWS = (55, 56)
SUPER_PROJECT_RECORDS = ["B,008,033,128,020,<,", "B,152,033,128,020,>,", "B,096,315,096,020,OK,"]


def tool_windows():
    text = ""
    for number in TOOL_WINDOWS:
        if number in SUPER_PROJECT_WINDOWS:
            text += "@%03d,%03d,%03d,\r\n" % (number, 288, 344)
            text += "".join(r + "\r\n" for r in SUPER_PROJECT_RECORDS)
            continue
        text += "@%03d,%03d,%03d,\r\n" % (number, 100, 40 if number not in PRICE_WINDOWS else 44)
        for i, label in enumerate(TOOL_LABELS):
            text += "B,%03d,004,012,012,%s,\r\n" % (4 + 13 * i, label)
        if number in PRICE_WINDOWS:
            text += "D,004,020,092,020,,\r\n"
    return text


# The management windows after the tools' (64..87, addressed by position): each one's buttons in
# the order whose codes the windows count from 1000; windows no test draws stay empty.
CITY_WINDOWS = {
    # The sales bar's three sizes: a button per chart line the size allows (lines 0, 0..9,
    # 0..12), the tallest with the three periods after them.
    70: (576, 32, ["B,004,004,020,014,0,"]),
    71: (576, 96, ["B,%03d,004,020,014,%d," % (4 + 22 * n, n) for n in range(10)]),
    72: (576, 144, ["B,%03d,004,020,014,%d," % (4 + 22 * n, n % 10) for n in range(13)] +
         ["B,%03d,120,040,014,P," % (300 + 44 * p) for p in range(3)]),
    # The report's five panels.
    73: (280, 200, ["D,004,004,272,016,,"]),
    74: (280, 232, ["D,004,004,272,016,,"]),
    75: (296, 140, ["D,004,004,288,016,,"]),
    76: (296, 100, ["D,004,004,288,016,,"]),
    77: (296, 192, ["D,004,004,288,016,,"]),
    # The subsidiaries: the list with scrolling, the three views and the trade button (78), and
    # under it own and market and the 21 categories (79).
    78: (576, 200, ["B,008,070,013,016,^,", "B,028,004,008,008,,", "B,008,174,013,014,v,",
                    "C,424,004,040,016,1,", "C,468,004,040,016,2,", "C,512,004,040,016,3,",
                    "B,454,177,056,016,,"]),
    79: (576, 168, ["C,008,004,064,018,E,", "C,080,004,064,018,M,"] +
         ["B,%03d,%03d,135,018,," % (9 + 136 * (i // 7), 32 + 19 * (i % 7)) for i in range(21)]),
    # The growth window: the city's and the company's name fields.
    80: (576, 176, ["b,078,011,144,016,,", "b,246,030,128,016,,"]),
    # The stock exchange: the list with its scroll buttons and six rows, then the trading panel
    # with buy, sell, the digit cursor and digit keys and the trade button.
    81: (272, 190, ["B,008,020,016,016,^,", "B,008,056,016,060,|,", "B,008,124,016,016,v,"] +
         ["B,024,%03d,080,017,," % (32 + 19 * i) for i in range(6)]),
    82: (280, 180, ["C,136,006,040,018,K,", "C,180,006,040,018,V,", "B,160,112,016,016,<,",
                    "B,180,112,016,016,>,", "B,200,112,016,016,+,", "B,220,112,016,016,-,",
                    "B,160,136,080,018,OK,"]),
    # The station window: small (85), with the name and stage buttons (86), the bus stop's (87).
    85: (256, 100, ["B,008,012,064,018,NAME,"]),
    86: (256, 156, ["B,008,012,064,018,NAME,", "B,008,100,064,018,-,", "B,184,100,064,018,+,"]),
    87: (256, 80, ["B,008,012,064,018,NAME,"]),
    # The bank's two panels: the loans on the left, the new loan with its term buttons at y 33,
    # the digit cursor and digit keys and the loan button on the right.
    83: (288, 176, ["D,000,000,288,176,,"]),
    84: (288, 176, ["C,008,033,040,018,1J,", "C,052,033,040,018,2J,", "C,096,033,040,018,3J,",
                    "B,184,080,016,018,<,", "B,204,080,016,018,>,", "B,224,080,016,018,+,",
                    "B,244,080,016,018,-,", "B,184,140,088,018,OK,"]),
}


# The System menu's windows among the title data's (addressed by position):
# the buttons whose codes the windows count from 1000.
SYSTEM_WINDOWS = {
    10: (240, 64, ["B,008,008,020,012,-,", "B,212,008,020,012,+,"]),
    11: (200, 120, ["B,%03d,008,024,012,%s," % (8 + 30 * i, label) for i, label in enumerate("AE<>+-")]),
    13: (192, 64, ["B,008,020,176,016,BEENDEN,"]),
    15: (448, 40, []),
    # The map view's display size (normal, large), its rotation (upright, turned, flip) and level.
    20: (240, 64, ["B,008,024,108,018,NORMAL,", "B,124,024,108,018,GROSS,"]),
    21: (224, 64, ["B,008,024,064,018,0,", "B,080,024,064,018,180,", "B,152,024,064,018,X,"]),
    22: (96, 176, []),
    # The game information: its menu of three pages, the overview (scales 8 and 4, export) and the
    # line map (without and with lines, export) above the map field, the diagram (export, a row up
    # and down in its scroll column) and the name bar under the first two.
    5: (144, 96, ["1,008,004,INFORMATION,"] +
        ["B,008,%03d,128,020,%s," % (20 + 24 * i, label) for i, label in enumerate(["PLAN", "LINIEN", "DIAGRAMM"])]),
    6: (576, 312, ["B,008,010,060,020,8,", "B,072,010,060,020,4,", "B,480,010,088,020,BMP,"]),
    7: (576, 312, ["B,008,010,060,020,OHNE,", "B,072,010,060,020,MIT,", "B,480,010,088,020,BMP,"]),
    8: (576, 344, ["B,470,010,088,020,BMP,", "B,012,050,013,014,^,", "B,012,318,013,014,v,"]),
    9: (576, 36, ["D,008,008,560,020,,"]),
}


# The program file's grid, as the map tools step over it: a step in direction d (0 up, 1 up-left, ...
# 7 up-right) moves the column by the row's parity and the row by a step of its own.
EVEN_STEPS, ODD_STEPS, ROW_STEPS = [0, -1, -1, -1, 0, 0, 1, 0], [0, 0, -1, 0, 0, 1, 1, 1], [-2, -1, 0, 1, 2, 1, 0, -1]


def grid_step(cell, direction):
    """The map cell one step from `cell` in `direction`, as [x, y]."""
    x, y = cell
    return [x + (ODD_STEPS if y & 1 else EVEN_STEPS)[direction], y + ROW_STEPS[direction]]


FILLER = "0,000,000,,"


def filled(records, last):
    """Records 0..last: the given ones at their places, empty labels between them."""
    return [records.get(i, FILLER) for i in range(last + 1)]


# The same windows for a folder to look at (--coloured-palettes): the game's own English labels
# find the records they are made for (by place, type and a box wide enough), so that a game on the
# folder warns of none. The buttons keep their order; panels and labels take the places between.
LABELLED_WINDOWS = {
    5: (144, 96, ["1,008,004,INFORMATION,", FILLER] + SYSTEM_WINDOWS[5][2][1:]),
    6: (576, 312, ["D,008,034,088,016,,", "D,104,034,064,016,,"] + SYSTEM_WINDOWS[6][2]),
    7: (576, 312, ["D,008,034,064,016,,", "D,080,034,064,016,,"] +
        ["C" + record[1:] for record in SYSTEM_WINDOWS[7][2]]),
    8: (576, 344, filled({0: "D,008,010,064,020,,", 1: "D,080,010,104,020,,", 3: "C,470,010,088,020,BMP,",
                          4: "B,012,050,013,014,^,", 5: "B,012,318,013,014,v,", 11: "5,200,014,,"}, 11)),
    9: (576, 36, ["D,008,008,280,020,,", FILLER, "D,296,008,272,020,,"]),
    78: (576, 200, filled({**{0: "B,008,070,013,016,^,", 1: "B,028,004,008,008,,", 12: "B,008,174,013,014,v,",
                                18: "C,376,004,040,016,1,", 19: "C,420,004,040,016,2,", 20: "C,464,004,080,016,3,",
                                21: "B,454,177,056,016,,"},
                               **{i: "0,040,%03d,," % (20 + 12 * (i - 2)) for i in range(2, 12)}}, 21)),
    79: (576, 168, filled({**{0: "d,160,004,088,018,,", 1: "C,008,004,064,018,E,", 2: "C,080,004,064,018,M,",
                                3: "d,256,004,064,018,,", 36: "5,400,008,,"},
                               **{4 + i: record for i, record in enumerate(CITY_WINDOWS[79][2][2:])}}, 36)),
    80: (576, 176, filled({**{0: "D,008,004,064,016,,", 1: "b,078,011,144,016,,", 3: "b,246,030,128,016,,",
                                16: "D,008,060,064,016,,", 19: "5,008,080,,", 21: "D,300,004,064,016,,",
                                34: "D,300,060,104,016,,"},
                               **{i: "0,008,%03d,," % (4 + 2 * i) for i in (2, 4, 6, 10, 12, 14)},
                               **{i: "0,300,%03d,," % (2 * i - 20) for i in range(22, 33, 2)},
                               **{i: "0,300,%03d,," % (2 * i + 20) for i in (48, 50, 52, 54)}}, 54)),
    83: (288, 176, filled({0: "d,000,000,288,176,,", 2: "E,008,030,064,016,,", 3: "E,080,030,048,016,,",
                           4: "E,136,030,064,016,,", 11: "0,008,150,,"}, 11)),
    84: (288, 176, filled({0: "d,008,004,080,016,,", 1: "0,100,008,,", 2: "D,200,010,048,016,,",
                           3: "C,008,033,048,018,1J,", 4: "C,060,033,056,018,2J,", 5: "C,120,033,056,018,3J,",
                           6: "B,184,080,016,018,<,", 7: "5,008,060,,", 8: "B,204,080,016,018,>,",
                           9: "e,008,100,056,016,,", 10: "e,008,120,072,016,,", 11: "e,008,140,032,016,,",
                           12: "B,224,080,016,018,+,", 13: "B,244,080,016,018,-,", 14: "B,184,140,088,018,OK,",
                           26: "D,008,156,120,016,,"}, 26)),
}


def with_system_windows(fmt_text, windows):
    """The title data's window file with the System menu's windows replaced."""
    blocks = fmt_text.split("@")
    out = blocks[0]
    for block in blocks[1:]:
        number = int(block[:3])
        if number in windows:
            width, height, records = windows[number]
            block = "%03d,%03d,%03d,\r\n" % (number, width, height) + "".join(r + "\r\n" for r in records)
        out += "@" + block
    return out


def city_windows(windows):
    text = ""
    for number in range(64, 88):
        width, height, records = windows.get(number, (16, 16, []))
        text += "@%03d,%03d,%03d,\r\n" % (number, width, height)
        for record in records:
            text += record + "\r\n"
    return text


def coloured_palette():
    """PLT1.COL with many colours in all eight banks, so that a shot of the map tells its cells apart."""
    bank = bytearray()
    for i in range(256):
        bank += bytes([i % 64, i * 5 % 64, i * 11 % 64])
    return bytes(bank) * 8


USAGE = "usage: game_data.py OUT --files-writer PROG [--second-rail-loop] [--coloured-palettes]"
MANIFEST = "format\t1\npriority\t10\nlanguage\tde\n"
# What this script puts at the top of OUT and of its edition's folder.
TOP_NAMES = {"layout.json", "editions"}
EDITION_NAMES = {"files", "manifest.tsv"}
# What a stopped run leaves below the edition's files that the finished folder does not hold: the
# files writer's part files (NAME.PID-N.part), the title data's program file and portrait before
# they are removed, and the writer's layout.json before it moves to the top.
FILES = os.path.join("editions", EDITION, "files") + os.sep
LEFT_IN_FILES = {"GAME.EXE", "F071.256", "layout.json"}
PART_FILE = re.compile(r".+\.[0-9]+-[0-9]+\.part")
# A test hook: "POINT:SIGNAL" sends this process SIGNAL at POINT of the swap (judged, blocked,
# aside, placed), so that the tests show what a signal or a kill there leaves; at "starting" the
# files writer's process sends it to this one before it runs the writer, while this one waits for
# the writer to start.
SIGNAL_AT = "GAME_DATA_SIGNAL_AT"


class Interrupted(BaseException):
    """SIGINT or SIGTERM: the run undoes what it began and ends by that signal."""

    def __init__(self, number):
        super().__init__(number)
        self.number = number


def on_signal(number, frame):
    raise Interrupted(number)


def hook(point):
    wanted = os.environ.get(SIGNAL_AT, "")
    if wanted.partition(":")[0] == point:
        os.kill(os.getpid(), getattr(signal, wanted.partition(":")[2]))


def manifest_begun(edition):
    """A work folder that a run stopped before its manifest was whole: the edition's folder holds
    no more than the start of the manifest."""
    names = os.listdir(edition)
    if not names:
        return True
    manifest = os.path.join(edition, "manifest.tsv")
    if names != ["manifest.tsv"] or os.path.islink(manifest) or not os.path.isfile(manifest):
        return False
    with open(manifest, "rb") as text:
        return MANIFEST.encode().startswith(text.read(len(MANIFEST) + 1))


def holds_our_manifest(folder, finished=True):
    """The folder's top levels hold no more than this script writes there, and the edition's
    manifest.tsv reads as it writes it (in a work folder, also the folders it makes before the
    manifest and the manifest's start)."""
    editions = os.path.join(folder, "editions")
    edition = os.path.join(editions, EDITION)
    manifest = os.path.join(edition, "manifest.tsv")
    try:
        if not set(os.listdir(folder)) <= TOP_NAMES:
            return False
        if not finished and os.listdir(folder) == ["editions"] and not os.listdir(editions):
            return True
        if os.listdir(editions) != [EDITION]:
            return False
        if not finished and manifest_begun(edition):
            return True
        if not set(os.listdir(edition)) <= EDITION_NAMES or os.path.islink(manifest):
            return False
        with open(manifest, "rb") as text:
            return text.read(len(MANIFEST) + 1) == MANIFEST.encode()
    except OSError:
        return False


def replace_refusal(folder, finished, whole=True):
    """Why the folder must not be replaced, or None: only a folder that does not exist, an empty
    one, a finished game folder this script wrote (its layout.json and manifest) or its work folder
    (the manifest, which it writes first) is replaced, and never the current folder or one above it.
    A folder that is not `whole` (one that a run was removing) needs no manifest. What the folder
    holds below those names is judged once the new folder is built (`unwritten`)."""
    if not os.path.lexists(folder):
        return None
    here = os.path.realpath(os.getcwd())
    real = os.path.realpath(folder)
    if here == real or here.startswith(real.rstrip(os.sep) + os.sep):
        return "is the current folder or holds it"
    if os.path.islink(folder) or not os.path.isdir(folder):
        return "is not a folder"
    if not whole or not os.listdir(folder):
        return None
    if not holds_our_manifest(folder, finished):
        return "holds files that game_data.py did not write"
    layout = os.path.join(folder, "layout.json")
    if finished and (os.path.islink(layout) or not os.path.isfile(layout)):
        return "holds no layout.json that game_data.py wrote"
    return None


def below_a_file(folder):
    """The nearest existing folder above `folder` when that is no folder (a plain file), else None."""
    above = os.path.dirname(os.path.abspath(folder))
    while not os.path.lexists(above):
        above = os.path.dirname(above)
    return None if os.path.isdir(above) else above


def entries(folder):
    """Every file and folder below `folder`, as paths relative to it in a fixed order, each with
    whether it is a folder; links are files, never followed."""
    found = []
    for root, dirs, files in os.walk(folder):
        dirs.sort()
        for name in sorted(dirs + files):
            path = os.path.join(root, name)
            found.append((os.path.relpath(path, folder), os.path.isdir(path) and not os.path.islink(path)))
    return found


def left_by_a_run(path, is_folder, work):
    """A file that a run leaves below the edition's files and the finished folder lacks: a writer's
    part file (two runs at once may put one in place), and in a `work` folder also the files that a
    run stopped in its build leaves there, which a finished folder never holds."""
    if is_folder or not path.startswith(FILES):
        return False
    return (work and path[len(FILES):] in LEFT_IN_FILES) or PART_FILE.fullmatch(os.path.basename(path)) is not None


def unwritten(folder, built, work):
    """The first entry below `folder` that `built` has no entry of the same path and type for, or
    None: the folder holds only what the new build replaces."""
    if not os.path.lexists(folder):
        return None
    ours = set(entries(built))
    return next((path for path, is_folder in entries(folder)
                 if (path, is_folder) not in ours and not left_by_a_run(path, is_folder, work)), None)


def free_name(start):
    """START-N for the smallest N from 1 that names nothing yet."""
    number = 1
    while os.path.lexists("%s-%d" % (start, number)):
        number += 1
    return "%s-%d" % (start, number)


def mount_points():
    """The folders that the system's mount table names as mounts' roots, as real paths: a bind mount
    of a folder of the same file system among them, which os.path.ismount does not tell."""
    def unescaped(field):
        return re.sub(rb"\\([0-7]{3})", lambda octal: bytes([int(octal.group(1), 8)]), field)
    try:
        with open("/proc/self/mountinfo", "rb") as table:
            return {os.fsdecode(unescaped(line.split()[4])) for line in table if len(line.split()) > 4}
    except OSError:
        return set()


def mount_roots():
    """The (device, inode) of each mount's root in the system's mount table, by which a folder once
    opened is told for one."""
    roots = set()
    for path in mount_points():
        try:
            status = os.stat(path)
        except OSError:
            continue
        roots.add((status.st_dev, status.st_ino))
    return roots


# For tests that change a tree while remove_tree walks it: called with the path of each folder that
# the walk has judged a folder, before it opens it.
removal_watch = None


def remove_tree(folder):
    """Removes `folder` and what it holds, never following a link and never entering a mount point:
    one stays as it is, with the folders that hold it. Each folder is opened by its name in the open
    folder above it and listed and emptied through that descriptor, so that one swapped for a link
    during the walk goes as the link it now is. The mount points that stayed."""
    roots = mount_roots()
    stayed = []

    def removed(parent, name, path):
        """Removes the entry `name` of the folder open as `parent` (None: the working folder)."""
        try:
            status = os.lstat(name, dir_fd=parent)
        except FileNotFoundError:
            return True
        is_folder = stat.S_ISDIR(status.st_mode)
        if is_folder:
            if removal_watch:
                removal_watch(path)
            try:
                opened = os.open(name, os.O_RDONLY | os.O_DIRECTORY | os.O_NOFOLLOW, dir_fd=parent)
            except FileNotFoundError:
                return True
            except OSError as error:
                # Swapped for a link or a file since it was judged: it goes as what it is now.
                if error.errno not in (errno.ELOOP, errno.ENOTDIR):
                    raise
                is_folder = False
        if is_folder:
            try:
                own = os.fstat(opened)
                above = os.stat("..", dir_fd=opened) if parent is None else os.fstat(parent)
                if ((own.st_dev, own.st_ino) in roots or own.st_dev != above.st_dev or
                        own.st_ino == above.st_ino):
                    stayed.append(path)
                    return False
                with os.scandir(opened) as listing:
                    names = sorted(entry.name for entry in listing)
                if not all([removed(opened, entry, os.path.join(path, entry)) for entry in names]):
                    return False
            finally:
                os.close(opened)
        try:
            try:
                (os.rmdir if is_folder else os.unlink)(name, dir_fd=parent)
            except NotADirectoryError:
                # No longer a folder: a link or a file took its name after it was emptied.
                os.unlink(name, dir_fd=parent)
        except FileNotFoundError:
            pass
        except OSError as error:
            # A mount the table did not show, a bind mount of a file among them.
            if error.errno != errno.EBUSY:
                raise
            stayed.append(path)
            return False
        return True

    # A trailing separator would make the system follow a link at the name.
    top = folder.rstrip(os.sep) or os.sep
    removed(None, top, top)
    return stayed


def discard(folder, out):
    """Removes a folder that replace_refusal and unwritten let through. It is renamed OUT.old-N first,
    so that a kill during the removal leaves a name that the next run knows and removes. A mount
    point in it stays, with the folders that hold it, and a line says so."""
    if not os.path.lexists(folder):
        return
    if not OLD.fullmatch(os.path.basename(folder)[len(os.path.basename(out)):]):
        gone = free_name(out + ".old")
        os.rename(folder, gone)
        folder = gone
    for mount in remove_tree(folder):
        print("game_data.py: %s is a mount point: it was left as it is, with the folders that hold it" % mount,
              file=sys.stderr, flush=True)


# The names beside OUT that runs leave: OUT.part.stopped-N, a work folder that a run set aside
# before building anew, and OUT.old-N, a folder that a run was removing.
STOPPED = re.compile(r"\.part\.stopped-[0-9]+")
OLD = re.compile(r"\.old-[0-9]+")


def left_beside(out, pattern):
    """The folders beside OUT whose names OUT and `pattern` make, in a fixed order."""
    parent, base = os.path.split(out)
    return sorted(os.path.join(parent, name) for name in os.listdir(parent or ".")
                  if name.startswith(base) and pattern.fullmatch(name[len(base):]))


def refuse(folder, refusal, how="move it away or name another OUT"):
    sys.exit("game_data.py: %s %s; it replaces only an empty folder or one that it wrote, and nothing was "
             "changed: %s" % (folder, refusal, how))


def take_lock(out):
    """Holds OUT.lock, so that runs on one OUT take turns; says once that it waits for another run.
    The files writer that the run starts holds it too, so that a run killed while the writer works
    keeps the next one waiting until the writer has ended."""
    path = out + ".lock"
    os.makedirs(os.path.dirname(os.path.abspath(path)), exist_ok=True)
    said = False
    while True:
        # Opened without waiting, so that a pipe or a device at the name neither holds the run nor is
        # taken: only a regular file is a lock, and only that one is removed at the end.
        try:
            lock = os.open(path, os.O_RDWR | os.O_CREAT | os.O_NOFOLLOW | os.O_NONBLOCK | os.O_NOCTTY | os.O_CLOEXEC,
                           0o644)
        except OSError as error:
            why = "not a regular file" if error.errno in (errno.ELOOP, errno.EISDIR) else error.strerror
            sys.exit("game_data.py: cannot take the lock %s (%s); nothing was changed: move it away or "
                     "name another OUT" % (path, why))
        if not stat.S_ISREG(os.fstat(lock).st_mode):
            os.close(lock)
            sys.exit("game_data.py: cannot take the lock %s (not a regular file); nothing was changed: move it "
                     "away or name another OUT" % path)
        try:
            fcntl.flock(lock, fcntl.LOCK_EX | fcntl.LOCK_NB)
        except BlockingIOError:
            if not said:
                print("game_data.py: waiting for another run on %s to end" % out, file=sys.stderr, flush=True)
                said = True
            fcntl.flock(lock, fcntl.LOCK_EX)
        # The run before removed the file it held: its lock keeps no later run out.
        try:
            if os.path.samestat(os.fstat(lock), os.stat(path, follow_symlinks=False)):
                return lock
        except FileNotFoundError:
            pass
        os.close(lock)


def release_lock(out, lock):
    """Removes OUT.lock while still holding it (a waiting run then takes a new one), only while it is
    the empty regular file that it took: bytes are never this script's."""
    path = out + ".lock"
    try:
        held = os.fstat(lock)
        if (stat.S_ISREG(held.st_mode) and held.st_size == 0 and
                os.path.samestat(held, os.stat(path, follow_symlinks=False))):
            os.remove(path)
    except OSError:
        pass
    os.close(lock)


def main():
    options = sys.argv[4:]
    coloured = "--coloured-palettes" in options
    options = [option for option in options if option != "--coloured-palettes"]
    if len(sys.argv) < 4 or sys.argv[2] != "--files-writer" or options not in ([], ["--second-rail-loop"]):
        sys.exit(USAGE)
    # A trailing separator would put the work folder inside OUT.
    out, writer = os.path.normpath(sys.argv[1]), sys.argv[3]
    above = below_a_file(out)
    if above:
        sys.exit("game_data.py: %s lies below %s, which is not a folder; nothing was changed" % (out, above))
    # A SIGTERM (a timeout, a cancelled job, a closed terminal) undoes a run as a SIGINT does.
    signal.signal(signal.SIGINT, on_signal)
    signal.signal(signal.SIGTERM, on_signal)
    try:
        lock = take_lock(out)
        try:
            replace(out, writer, options, coloured, lock)
        finally:
            release_lock(out, lock)
    except Interrupted as stop:
        signal.signal(stop.number, signal.SIG_DFL)
        signal.pthread_sigmask(signal.SIG_UNBLOCK, {stop.number})
        os.kill(os.getpid(), stop.number)


def replace(out, writer, options, coloured, lock):
    """Builds the game folder beside OUT and puts it in place of OUT."""
    files = os.path.join(out, "editions", EDITION, "files")
    # Written anew each time, into a folder beside the old one that replaces it at the end.
    building = out + ".part"
    stopped_before, old_before = left_beside(out, STOPPED), left_beside(out, OLD)
    for folder, finished, whole in ([(out, True, True), (building, False, True)] +
                                    [(folder, False, True) for folder in stopped_before] +
                                    [(folder, False, False) for folder in old_before]):
        refusal = replace_refusal(folder, finished, whole)
        if refusal:
            refuse(folder, refusal, "run it in another folder or name another OUT"
                   if refusal.startswith("is the current") else "move it away or name another OUT")
    # A stopped run's work folder waits beside it until the new one shows that it holds nothing else.
    stopped = None
    if os.path.lexists(building):
        stopped = free_name(building + ".stopped")
        os.rename(building, stopped)
    try:
        build(building, writer, options, coloured, lock)
        # A finished OUT holds no more than a writer's part file of what a stopped build leaves.
        judged = ([(out, out, False), (building, stopped, True)] +
                  [(folder, folder, True) for folder in stopped_before + old_before])
        for folder, kept, work in judged:
            left = unwritten(kept, building, work) if kept else None
            if left:
                refuse(folder, "holds %s, which game_data.py did not write" % left)
        hook("judged")
    except BaseException:
        discard(building, out)
        if stopped:
            os.rename(stopped, building)
        raise
    # From the first rename to the second, an interrupt waits, so that it finds OUT old or new; a
    # kill there leaves the old OUT aside and the new one whole beside it, which the next run takes.
    held = signal.pthread_sigmask(signal.SIG_BLOCK, {signal.SIGINT, signal.SIGTERM})
    old = None
    hook("blocked")
    if os.path.lexists(out):
        old = free_name(out + ".old")
        os.rename(out, old)
    hook("aside")
    os.rename(building, out)
    hook("placed")
    try:
        signal.pthread_sigmask(signal.SIG_SETMASK, held)
    finally:
        for folder in [old, stopped] + stopped_before + old_before:
            if folder:
                discard(folder, out)
    print("game folder %s" % files)


def writer_starts(held):
    """In the files writer's process before it runs the writer: the signals as the script had them
    before it held its interrupts (a signal held for the script is never pending here)."""
    wanted = os.environ.get(SIGNAL_AT, "")
    if wanted.partition(":")[0] == "starting":
        os.kill(os.getppid(), getattr(signal, wanted.partition(":")[2]))
    for number in (signal.SIGINT, signal.SIGTERM):
        signal.signal(number, signal.SIG_DFL)
    signal.pthread_sigmask(signal.SIG_SETMASK, held)


def run_writer(argv, lock):
    """Runs the files writer and waits for it. An interrupt waits while the writer starts, until its
    process is known here; from then on it ends the writer (SIGKILL) and waits for it, so that the
    work folder is judged or removed only once no writer writes into it."""
    held = signal.pthread_sigmask(signal.SIG_BLOCK, {signal.SIGINT, signal.SIGTERM})
    started = None
    try:
        started = subprocess.Popen(argv, pass_fds=[lock], preexec_fn=lambda: writer_starts(held))
        signal.pthread_sigmask(signal.SIG_SETMASK, held)
        code = started.wait()
    except BaseException:
        if started:
            # A second interrupt waits until the writer has ended.
            signal.pthread_sigmask(signal.SIG_BLOCK, {signal.SIGINT, signal.SIGTERM})
            started.kill()
            started.wait()
        raise
    finally:
        signal.pthread_sigmask(signal.SIG_SETMASK, held)
    if code:
        raise subprocess.CalledProcessError(code, argv)


def build(building, writer, options, coloured, lock):
    """Writes the whole game folder into `building`, which does not exist yet."""
    # The manifest goes first, so that a work folder that a stopped run leaves is known as ours.
    manifest_path = os.path.join(building, "editions", EDITION, "manifest.tsv")
    os.makedirs(os.path.dirname(manifest_path))
    with open(manifest_path, "w") as manifest:
        manifest.write(MANIFEST)
    part_files = os.path.join(building, "editions", EDITION, "files")
    title_data.write_folder(part_files)
    # The speakers of the title data, filled up to record 35: the secretary who greets the first new
    # game of a run.
    names = open(os.path.join(part_files, "PNAME.TXT"), "rb").read()
    count = len(names) // 36
    extra = [("00", "Niemand %d" % i) for i in range(count, SECRETARY)] + [("01", "Frau Lind")]
    open(os.path.join(part_files, "PNAME.TXT"), "wb").write(names + title_data.records(36, extra))
    fmt_path = os.path.join(part_files, "R9.FMT")
    title_fmt = open(fmt_path, "rb").read().decode("latin-1")
    system, city = dict(SYSTEM_WINDOWS), dict(CITY_WINDOWS)
    if coloured:
        system.update((n, w) for n, w in LABELLED_WINDOWS.items() if n in SYSTEM_WINDOWS)
        city.update((n, w) for n, w in LABELLED_WINDOWS.items() if n in CITY_WINDOWS)
    with open(fmt_path, "wb") as fmt:
        fmt.write((with_system_windows(title_fmt, system) + tool_windows() + city_windows(city)).encode("latin-1"))
    os.remove(os.path.join(part_files, "GAME.EXE"))  # the program file comes from the writer
    os.remove(os.path.join(part_files, "F071.256"))  # a portrait of the title data, no game file
    for number, (name, width, height) in enumerate(PICTURES):
        pixels = bytes((x + 3 * y + 17 * number) % 200 + 20 for y in range(height) for x in range(width))
        title_data.write_256(os.path.join(part_files, name + ".256"), width, height, pixels, name.encode())
    open(os.path.join(part_files, "PLTI.COL"), "wb").write(bytes((i * 7) % 64 for i in range(768 * 8)))
    # The stock exchange's 36 company names, nine bytes a record.
    brands = b"".join(("FIRMA%02d" % i).encode().ljust(9, b"\0") for i in range(36))
    open(os.path.join(part_files, "BRAND.DAT"), "wb").write(brands)
    run_writer([writer, part_files] + options, lock)
    if coloured:
        open(os.path.join(part_files, "PLT1.COL"), "wb").write(coloured_palette())
    os.rename(os.path.join(part_files, "layout.json"), os.path.join(building, "layout.json"))


if __name__ == "__main__":
    main()
