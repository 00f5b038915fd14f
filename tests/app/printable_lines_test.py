#!/usr/bin/env python3
"""Hostile names, paths, keys and script texts through the lines a user reads of both programs:

  printable_lines_test.py VELMORA_TWIN VELMORA_CLI GAME_FOLDER

Each text goes into a folder or file name, a map name, a script's key or a mod's map.json; every
line the program writes then stays one line of printable UTF-8 (no control byte, no C1 control, no
U+2028/U+2029, no byte that is not UTF-8), holds the text in its escaped form, and a 1 MiB key comes
out bounded. The texts also go in as the arguments that reach the last messages built from them (a
log file that cannot be opened, a source that cannot be read, an unknown word, mod id or crash kind,
a copy whose reading back fails); and a sweep gives every option and word of the usage texts the
text "x ESC [2J LF FORGED" as its value, once alone and once after a real source made from the
generated game folder, each run with a log file of its own whose lines are held to the same rule.
"""
import json
import os
import re
import resource
import shutil
import signal
import subprocess
import sys
import tempfile
import time

TWIN, CLI, GAME = (os.fsencode(a) for a in sys.argv[1:4])

failures = []

# The text as it goes into a name, and as the lines show it.
HOSTILE = [
    ("ESC", b"\x1b[2J", b"\\x1b[2J"),
    ("BEL", b"\x07", b"\\x07"),
    ("a forged line", b"\nFATAL x", b"\\x0aFATAL x"),
    ("U+0085", "\u0085".encode(), b"\\xc2\\x85"),
    ("U+009B", "\u009b".encode(), b"\\xc2\\x9b"),
    ("a lone 0x9B", b"\x9b", b"\\x9b"),
]
MIB = 1024 * 1024


def check(condition, what):
    if not condition:
        failures.append(what)
        print("FAIL:", what)


def utf8(text):
    try:
        text.decode("utf-8")
        return True
    except UnicodeDecodeError:
        return False


def bad_line(line):
    """What makes one output line unfit for a terminal or a log reader, or None."""
    try:
        text = line.decode("utf-8")
    except UnicodeDecodeError as e:
        return "not UTF-8: %s" % e
    for c in text:
        if (ord(c) < 0x20 and c != "\t") or 0x7F <= ord(c) <= 0x9F or c in "\u2028\u2029":
            return "holds U+%04X" % ord(c)
    return None


def lines_fit(what, output, marker, shown, limit=64 * 1024):
    """Every line of the output is printable, the line with the marker holds the shown text, and the
    output stays within the limit."""
    lines = output.split(b"\n")
    for line in lines:
        problem = bad_line(line)
        check(problem is None, "%s: a line %s: %r" % (what, problem, line[:200]))
    check(not any(line.upper().startswith(b"FATAL X") or line.startswith(b"FORGED") for line in lines),
          "%s: no forged line" % what)
    found = [line for line in lines if marker in line]
    # With no shown text, the line with the marker is only asked to be there.
    check(any(shown is None or shown in line for line in found), "%s: a line with %r holds %r: %r" %
          (what, marker, shown, found[:3] or output[-600:]))
    check(len(output) <= limit, "%s: %d bytes of output, at most %d" % (what, len(output), limit))


def no_core_file():
    resource.setrlimit(resource.RLIMIT_CORE, (0, 0))


def run(command):
    """The exit status and everything the program wrote, standard output first."""
    env = dict(os.environ)
    env.pop("VELMORA_LOG", None)
    result = subprocess.run(command, capture_output=True, env=env, timeout=300, preexec_fn=no_core_file)
    return result.returncode, result.stdout + result.stderr


def twin(user, *args, levels=b"warn"):
    return run([TWIN, b"--headless", b"--window", b"640x480", b"--user-dir", user, b"--log-level", levels] + list(args))


def cli(*args):
    return run([CLI, b"--log-level", b"warn"] + list(args))


def script(path, steps):
    with open(path, "wb") as out:
        for step in steps:
            out.write(step if isinstance(step, bytes) else json.dumps(step).encode())
            out.write(b"\n")
    return path


def map_named(work, name, folder_name):
    """A copy of the game folder's MAP01 whose map name is `name` (16 bytes at most)."""
    folder = os.path.join(work, folder_name)
    shutil.copytree(os.path.join(GAME, b"editions", b"de-twin", b"files", b"MAP01"), folder)
    av = os.path.join(folder, b"AV.DAT")
    data = bytearray(open(av, "rb").read())
    data[32:48] = name[:16].ljust(16, b" ")
    open(av, "wb").write(bytes(data))
    return folder


def the_game(work, label, raw, shown):
    # No imported game: the player folder's data folder is named.
    user = os.path.join(work, b"u" + raw)
    code, out = twin(user)
    check(code == 1, "%s: no imported game: exit %d" % (label, code))
    lines_fit(label + ": no imported game", out, b"no imported game in ", shown)

    # --reset-settings names its backup.
    os.makedirs(user, exist_ok=True)
    open(os.path.join(user, b"velmora.json"), "wb").write(b"{\"zoom\": 2}\n")
    code, out = twin(user, b"--data", GAME, b"--reset-settings", b"--frames", b"1")
    check(code == 0, "%s: --reset-settings: exit %d %r" % (label, code, out[-400:]))
    lines_fit(label + ": --reset-settings", out, b"settings backed up to ", shown)

    # A saved game writes its replay into the player folder; the script's own name is shown too.
    steps = script(os.path.join(work, b"s" + raw + b".jsonl"),
                   [{"do": "frames", "n": 2}, {"do": "save", "slot": 1}, {"do": "frames", "n": 2}])
    code, out = twin(user, b"--data", GAME, b"--new-game", b"1", b"--game-script", steps,
                     levels=b"warn,app=info,game_script=info")
    check(code == 0, "%s: the replay: exit %d %r" % (label, code, out[-400:]))
    lines_fit(label + ": the replay", out, b"replay written to ", shown)
    lines_fit(label + ": the script's name", out, b": all 3 steps ran", b"s" + shown + b".jsonl")

    # A script's unknown key fails its step with the key escaped and cut.
    for key, key_shown, what in ((raw, shown, "the key"), (raw + b"k" * MIB, shown + b"kkkk", "a 1 MiB key")):
        step = b"{\"do\": \"frames\", \"n\": 1, \"" + key.replace(b"\n", b"\\n").replace(b"\x1b", b"\\u001b") \
            .replace(b"\x07", b"\\u0007") + b"\": 1}"
        bad = script(os.path.join(work, b"k.jsonl"), [step])
        code, out = twin(user, b"--data", GAME, b"--new-game", b"1", b"--game-script", bad)
        check(code == 1, "%s: %s: exit %d" % (label, what, code))
        lines_fit("%s: %s" % (label, what), out, b"unknown field \"", key_shown)

    # The editor opens a map named so from a folder named so, saves it, and ends with a change unsaved.
    source = map_named(work, raw, b"m" + raw)
    edit = script(os.path.join(work, b"e.jsonl"), [{"cmd": "set_height", "x": 2, "y": 2, "height": 16}])
    saved = os.path.join(work, b"saved" + raw)
    code, out = twin(user, b"--data", GAME, b"--editor", source, b"--editor-script", edit, b"--save-as", saved,
                     levels=b"warn,editor.io=info")
    check(code == 0, "%s: the editor: exit %d %r" % (label, code, out[-400:]))
    lines_fit(label + ": the editor opens", out, b"opened '", b"m" + shown)
    lines_fit(label + ": the editor saves", out, b"saved '", b"saved" + shown)
    code, out = twin(user, b"--data", GAME, b"--editor", source, b"--editor-script", edit)
    check(code == 0, "%s: the editor's close: exit %d %r" % (label, code, out[-400:]))
    # The game's own text of the map's name has no control characters; the line stays whole.
    lines_fit(label + ": the editor's closing line", out, b"editor closed with unsaved changes in '",
              b"' (not autosaved)")


def mod_folder(at, manifest, files=()):
    os.makedirs(at, exist_ok=True)
    open(os.path.join(at, b"mod.json"), "wb").write(manifest)
    for name, text in files:
        os.makedirs(os.path.dirname(os.path.join(at, name)), exist_ok=True)
        open(os.path.join(at, name), "wb").write(text)
    return at


MANIFEST = b'{"manifest":1,"id":"%s","name":"M","version":"1.0.0","authors":["A"],"license":"MIT","game":"*"}'


def the_console_tool(work, label, raw, shown):
    game_files = os.path.join(GAME, b"editions", b"de-twin", b"files")
    # save info and map validate name the folder they were given.
    folder = os.path.join(work, b"f" + raw)
    shutil.copytree(os.path.join(game_files, b"MAP02"), folder)
    code, out = cli(b"save", b"info", folder)
    check(code == 0, "%s: save info: exit %d %r" % (label, code, out[-400:]))
    lines_fit(label + ": save info", out, b"f" + shown, b"f" + shown)
    code, out = cli(b"map", b"validate", folder)
    lines_fit(label + ": map validate", out, b" errors, ", b"f" + shown)
    code, out = cli(b"import", b"--probe", b"--source", folder)
    check(code == 3, "%s: import --probe: exit %d" % (label, code))
    lines_fit(label + ": import --probe", out, b"(folder): not a known edition", b"f" + shown)

    # mod list names the mods folder and each mod's path; mod validate names the mod.
    mods = os.path.join(work, b"mods" + raw)
    mod_folder(os.path.join(mods, b"good" + raw), MANIFEST % b"good_mod")
    mod_folder(os.path.join(mods, b"broken" + raw), b"{")
    code, out = cli(b"mod", b"list", b"--mods-dir", mods)
    lines_fit(label + ": mod list", out, b"mods folder: ", b"mods" + shown)
    lines_fit(label + ": mod list's mod", out, b"good_mod", b"good" + shown)
    lines_fit(label + ": mod list's broken mod", out, b"error", b"broken" + shown)
    code, out = cli(b"mod", b"validate", os.path.join(mods, b"broken" + raw))
    check(code == 1, "%s: mod validate: exit %d" % (label, code))
    lines_fit(label + ": mod validate", out, b"error(s)", b"broken" + shown)

    # A map.json member of that name is refused, named escaped and cut; a byte that is not UTF-8 is
    # refused by the JSON reader before any name is looked at.
    for member, member_shown, what in ((raw, shown, "a member"), (raw + b"m" * MIB, shown + b"mmmm", "a 1 MiB member")):
        key = member.replace(b"\n", b"\\n").replace(b"\x1b", b"\\u001b").replace(b"\x07", b"\\u0007")
        text = b'{"name": {"en": "MAP"}, "' + key + b'": 1}'
        mod = mod_folder(os.path.join(work, b"mapmod"), MANIFEST % b"map_mod", [(b"maps/extra/map.json", text)])
        code, out = cli(b"mod", b"check", mod)
        check(code == 1, "%s: %s of map.json: exit %d" % (label, what, code))
        if utf8(raw):
            lines_fit("%s: %s of map.json" % (label, what), out, b"unknown member", member_shown, 16 * 1024)
        else:
            lines_fit("%s: %s of map.json" % (label, what), out, b"maps/extra", b"invalid UTF-8", 16 * 1024)
        shutil.rmtree(mod)


def brief_form(raw):
    """The text as a mod's rejection quotes it: a JSON string whose controls, C1 controls and line
    separators are escapes."""
    out = ""
    for c in raw.decode():
        if c == "\n":
            out += "\\n"
        elif ord(c) < 0x20 or 0x7F <= ord(c) <= 0x9F or c in "\u2028\u2029":
            out += "\\u%04x" % ord(c)
        else:
            out += c
    return out.encode()


def crash_report_names(folder, seconds):
    """Takes every name a crash report could get in the next `seconds` seconds."""
    now = int(time.time())
    for second in range(now, now + seconds):
        stamp = b"crash-" + time.strftime("%Y%m%dT%H%M%SZ", time.gmtime(second)).encode()
        for n in range(100):
            open(os.path.join(folder, stamp + (b"-%d" % n if n else b"") + b".txt"), "wb").close()


def the_last_lines(work, label, raw, shown):
    # A crash names the report's folder; a folder where no report can be made is named too.
    folder = os.path.join(work, b"c" + raw)
    code, out = run([CLI, b"--log-level", b"warn", b"--crash-dir", folder, b"selftest-crash", b"segv"])
    check(code == -signal.SIGSEGV, "%s: a crash: exit %d %r" % (label, code, out[-400:]))
    lines_fit(label + ": a crash report", out, b"report written to ", b"c" + shown)
    full = os.path.join(work, b"n" + raw)
    os.makedirs(full)
    crash_report_names(full, 5)
    code, out = run([CLI, b"--log-level", b"warn", b"--crash-dir", full, b"selftest-crash", b"segv"])
    check(code == -signal.SIGSEGV, "%s: a crash with no room: exit %d %r" % (label, code, out[-400:]))
    lines_fit(label + ": no crash report", out, b"cannot create a crash report in ", b"n" + shown + b". Reason: ")

    # A mod's manifest rejected for its id, in mod list and in the game's log; the game's notice of
    # it names the mod's folder, too long for its box.
    user = os.path.join(work, b"g" + raw)
    mods = os.path.join(user, b"mods")
    text = raw if not utf8(raw) else json.dumps(raw.decode()).encode()[1:-1]
    mod_folder(os.path.join(mods, b"x" * 64 + raw), MANIFEST % (b"x" + text))
    quoted = b'"x' + brief_form(raw) + b'"' if utf8(raw) else b"invalid UTF-8"
    code, out = cli(b"mod", b"list", b"--mods-dir", mods)
    lines_fit(label + ": mod list's rejection", out, b"rejected: mod.json: ", quoted)
    code, out = twin(user, b"--data", GAME, b"--new-game", b"1", b"--frames", b"2")
    check(code == 0, "%s: a game with a rejected mod: exit %d %r" % (label, code, out[-400:]))
    lines_fit(label + ": the game's rejection", out, b"rejected: mod.json: ", quoted)
    # The box shows the game's own letters: C0 bytes stay, upper case, and others become "?".
    boxed = shown.replace(b"FATAL x", b"FATAL X") if all(b < 0x80 for b in raw) else None
    lines_fit(label + ": the notice's box", out, b"does not fit the box", boxed)

    # language check names the file, its stem, an unknown key and the pack's name.
    # A line feed would end the line in the file: there the key and the name hold an ESC instead.
    inner, inner_shown = (raw, shown) if b"\n" not in raw else (HOSTILE[0][1], HOSTILE[0][2])
    pack = os.path.join(work, b"p" + raw + b".txt")
    with open(pack, "wb") as out_file:
        out_file.write(b"pack.name = N" + inner + b"\nk" + inner + b" = X\nok = JA\n")
    code, out = cli(b"language", b"check", pack)
    check(code == 1, "%s: language check: exit %d %r" % (label, code, out[-400:]))
    lines_fit(label + ": language check's key", out, b"no such text id", b"p" + shown + b".txt:2 k" + inner_shown)
    lines_fit(label + ": language check's summary", out, b"texts translated", b"p" + shown + b" (N")
    folder = os.path.join(work, b"d" + raw + b".txt")
    os.makedirs(folder)
    code, out = cli(b"language", b"check", folder)
    check(code == 1, "%s: language check of a folder: exit %d" % (label, code))
    lines_fit(label + ": language check of a folder", out, b"cannot read ", b"d" + shown + b".txt: Is a directory")


def the_raw_texts(work, label, raw, shown):
    # A log file below a plain file cannot be opened: both programs name it, and the error's text
    # names it again.
    blocker = os.path.join(work, b"b" + raw)
    open(blocker, "wb").close()
    log_file = os.path.join(blocker, b"l" + raw + b".log")
    empty = os.path.join(work, b"empty")
    os.makedirs(empty)
    code, out = run([CLI, b"--log-level", b"warn", b"--log-file", log_file, b"mod", b"list", b"--mods-dir", empty])
    check(code == 1, "%s: velmora-cli's log file: exit %d %r" % (label, code, out[-400:]))
    lines_fit(label + ": velmora-cli's log file", out, b"cannot open log file '", b"b" + shown + b"/l" + shown)
    code, out = twin(os.path.join(work, b"u"), b"--log-file", log_file, b"--frames", b"1")
    check(code == 1, "%s: velmora's log file: exit %d %r" % (label, code, out[-400:]))
    lines_fit(label + ": velmora's log file", out, b"cannot open log file '", b"b" + shown + b"/l" + shown)

    # A source that cannot be read, in the log, on the status line and in the JSON report.
    source = os.path.join(work, b"s" + raw)
    target = os.path.join(work, b"t")
    code, out = run([CLI, b"--log-level", b"warn,content=info", b"import", b"--source", source, b"--target", target])
    check(code == 3, "%s: import of an unreadable source: exit %d %r" % (label, code, out[-400:]))
    lines_fit(label + ": import of an unreadable source", out, b"cannot read source '", b"s" + shown)
    code, out = twin(os.path.join(work, b"u"), b"--import", source, b"--data", target, levels=b"warn,content=info")
    check(code == 3, "%s: velmora --import of an unreadable source: exit %d %r" % (label, code, out[-400:]))
    lines_fit(label + ": velmora --import of an unreadable source", out, b"cannot read source '", b"s" + shown)

    code, out = cli(b"language", b"w" + raw)
    check(code == 2, "%s: an unknown language word: exit %d" % (label, code))
    lines_fit(label + ": an unknown language word", out, b"unknown or incomplete subcommand '", b"'w" + shown + b"'")

    code, out = cli(b"mod", b"list", b"--mods-dir", empty, b"--enable", b"e" + raw)
    lines_fit(label + ": an --enable id not installed", out, b"not loaded: not installed", b"mod 'e" + shown + b"'")

    code, out = cli(b"selftest-crash", b"k" + raw)
    check(code == 2, "%s: a crash kind: exit %d" % (label, code))
    lines_fit(label + ": a crash kind", out, b"expected one of", b"got 'k" + shown + b"'")

    # A copy into a DOSBox slot whose sidecar the reading back refuses: the note says why.
    folder = os.path.join(work, b"v" + raw)
    shutil.copytree(os.path.join(GAME, b"editions", b"de-twin", b"files", b"MAP01"), folder)
    open(os.path.join(folder, b"VELMORA.JSON"), "wb").write(raw)
    drive = os.path.join(work, b"c")
    os.makedirs(os.path.join(drive, b"KELDMARK", b"R9"))
    code, out = cli(b"map", b"dosbox", folder, b"--drive-c", drive, b"--slot", b"3")
    check(code == 0, "%s: map dosbox: exit %d %r" % (label, code, out[-400:]))
    lines_fit(label + ": map dosbox's note", out, b"the copy cannot be read back: ", b"VELMORA.JSON")


FORGED = b"x\x1b[2J\nFORGED"


def usage_words(command, text):
    """The actions a usage text offers after the command's name, and the options it names."""
    actions = set()
    for found in re.finditer(rb"\b" + re.escape(command) + rb" ([a-z][a-z-]*(?:\|[a-z][a-z-]*)*)", text):
        actions.update(found.group(1).split(b"|"))
    return sorted(actions), sorted(set(re.findall(rb"(?<![\w-])--[a-z][a-z0-9-]*", text)) - {b"--help"})


def sweep_sources(work):
    """The arguments after a command's words that give it a real source (and the other values it needs
    to go on), so that each option's value reaches the line where it is echoed. Outputs are named
    relative to the run's own folder."""
    files = os.path.join(GAME, b"editions", b"de-twin", b"files")
    sources = os.path.join(work, b"sources")
    os.makedirs(sources)
    map01, map02 = os.path.join(files, b"MAP01"), os.path.join(files, b"MAP02")
    picture = os.path.join(files, b"MENUSYS1.256")
    on_disc = os.path.join(sources, b"disc")
    os.makedirs(on_disc)
    open(os.path.join(on_disc, b"README.TXT"), "wb").write(b"read me\n")
    disc = os.path.join(sources, b"disc.iso")
    subprocess.run([b"xorriso", b"-as", b"mkisofs", b"-quiet", b"-o", disc, on_disc], check=True, capture_output=True)
    mods = os.path.join(sources, b"mods")
    mod = mod_folder(os.path.join(mods, b"good"), MANIFEST % b"good_mod")
    pack = os.path.join(sources, b"pack.txt")
    open(pack, "wb").write(b"pack.name = N\nok = JA\n")
    edit = script(os.path.join(sources, b"edit.jsonl"), [{"cmd": "set_height", "x": 2, "y": 2, "height": 16}])
    # A map of the editor's own, which may be packaged, and its package.
    blank, package = os.path.join(sources, b"blank"), os.path.join(sources, b"package")
    for made in ([b"map", b"edit", b"--blank", b"--script", edit, b"--out", blank],
                 [b"map", b"export", blank, b"--as", b"package", b"--out", package, b"--author", b"A", b"--license",
                  b"MIT"]):
        code, out = cli(*made)
        check(code == 0, "the sweep's %s: exit %d %r" % (made[1].decode(), code, out[-400:]))
    # A manifest of the game folder, by which identify and import know it.
    editions = os.path.join(sources, b"editions")
    os.makedirs(editions)
    code, out = cli(b"make-manifest", files, b"twin", b"--name", b"N", b"--language", b"de", b"--out",
                    os.path.join(editions, b"twin.tsv"))
    check(code == 0, "the sweep's manifest: exit %d %r" % (code, out[-400:]))
    to_package = [b"--as", b"package", b"--out", b"pkg", b"--author", b"A", b"--license", b"MIT"]
    return {
        (b"asset", b"info"): [[picture]],
        (b"asset", b"export"): [[picture, b"--out", b"p.png"]],
        (b"image", b"tracks"): [[disc]],
        (b"image", b"ls"): [[disc]],
        (b"image", b"cat"): [[disc, b"README.TXT"]],
        (b"identify",): [[files, b"--editions", editions]],
        (b"import",): [[b"--source", files, b"--target", b"imported", b"--editions", editions],
                       [b"--probe", b"--source", files, b"--editions", editions]],
        (b"make-manifest",): [[files, b"twin", b"--name", b"N", b"--language", b"de"]],
        (b"map", b"render"): [[map01, b"--exe", os.path.join(files, b"_.EXE"), b"--out", b"r.png"]],
        (b"map", b"info"): [[map01]],
        (b"map", b"validate"): [[map01], [package]],
        (b"map", b"export"): [[blank] + to_package, [package, b"--as", b"map", b"--out", b"m"]],
        (b"map", b"dosbox"): [[map01, b"--drive-c", b"c", b"--slot", b"3"]],
        (b"map", b"edit"): [[map01, b"--script", edit, b"--out", b"edited"]],
        (b"save", b"info"): [[map02]],
        (b"save", b"roundtrip"): [[map02, b"--out", b"round"]],
        (b"save", b"to-save"): [[map02, b"--out", b"saved"]],
        (b"save", b"newgame"): [[map02, b"--out", b"new"]],
        (b"mod", b"validate"): [[mod], [package]],
        (b"mod", b"check"): [[mod, b"--days", b"0"]],
        (b"mod", b"list"): [[b"--mods-dir", mods]],
        (b"language", b"check"): [[pack]],
    }


def sweep(work):
    """Every option and word of the usage texts with the forged text as its value, once without and
    once after a real source: whatever each run says, it says it in printable lines, and so does the
    log file that each run is given."""
    home = os.path.join(work, b"home")
    os.makedirs(home)
    # The game's runs get a copy of the game folder: an import or a save writes into it.
    game = os.path.join(work, b"game")
    shutil.copytree(GAME, game)
    env = dict(os.environ, HOME=os.fsdecode(home), XDG_DATA_HOME=os.fsdecode(home), XDG_CONFIG_HOME=os.fsdecode(home))
    env.pop("VELMORA_LOG", None)
    runs = [0]

    def given(what, command):
        # Each run in a folder of its own, with a drive C for map dosbox, and a log file of its own.
        at = os.path.join(work, b"run%d" % runs[0])
        runs[0] += 1
        os.makedirs(os.path.join(at, b"c", b"KELDMARK", b"R9"))
        logs = os.path.join(at, b"log")
        os.makedirs(logs)
        command = command[:1] + [b"--log-file", os.path.join(logs, b"run.log")] + command[1:]
        result = subprocess.run(command, capture_output=True, env=env, cwd=at, stdin=subprocess.DEVNULL,
                                timeout=120, preexec_fn=no_core_file)
        lines_fit(what, result.stdout + result.stderr, b"", None, 1 << 30)
        for name in sorted(os.listdir(logs)):
            lines_fit("%s: its log file %s" % (what, os.fsdecode(name)), open(os.path.join(logs, name), "rb").read(),
                      b"", None, 1 << 30)
        shutil.rmtree(at)
        return result.stdout + result.stderr

    sources = sweep_sources(work)
    help_text = given("velmora-cli --help", [CLI, b"--help"])
    commands = re.findall(rb"^  ([a-z][a-z-]*)", help_text.split(b"\ncommands:\n")[1], re.M)
    check(len(commands) > 5, "the usage text lists the commands: %r" % commands)
    _, global_options = usage_words(b"velmora-cli", help_text.split(b"\ncommands:\n")[0])
    for option in global_options:
        given("velmora-cli %s" % option, [CLI, option, FORGED, b"language", b"template"])
    sourced = set()
    for command in commands:
        text = given("%s --help" % command, [CLI, command, b"--help"])
        actions, options = usage_words(command, text)
        own = {(command,): options}
        for action in actions:
            action_text = given("%s %s --help" % (command, action), [CLI, command, action, b"--help"])
            own[(command, action)] = usage_words(command, action_text)[1]
            text += action_text
        actions, options = usage_words(command, text)
        for words in [[command]] + [[command, action] for action in actions]:
            name = b" ".join(words).decode()
            given(name + " <text>", [CLI, b"--log-level", b"warn"] + words + [FORGED])
            for option in options:
                given(name + " %s <text>" % option.decode(), [CLI, b"--log-level", b"warn"] + words + [option, FORGED])
            if tuple(words) in sources:
                sourced.add(tuple(words))
            # After a source the options of the words' own usage, the last value of each counting.
            for n, source in enumerate(sources.get(tuple(words), [])):
                given(name + " <source %d> <text>" % (n + 1), [CLI, b"--log-level", b"warn"] + words + source + [FORGED])
                for option in own.get(tuple(words), own[(command,)]):
                    given(name + " <source %d> %s <text>" % (n + 1, option.decode()),
                          [CLI, b"--log-level", b"warn"] + words + source + [option, FORGED])
    check(sourced == set(sources), "every source is used: %r" % sorted(set(sources) - sourced))
    user = os.path.join(work, b"user")
    _, options = usage_words(b"velmora", given("velmora --help", [TWIN, b"--help"]))
    for option in options:
        given("velmora %s <text>" % option.decode(), [TWIN, b"--headless", b"--user-dir", user, b"--log-level",
                                                      b"warn", b"--data", game, b"--frames", b"2", option, FORGED])
    print("-- the sweep: %d runs" % runs[0])


def main():
    work = tempfile.mkdtemp(prefix="vlm-printable-").encode()
    try:
        for label, raw, shown in HOSTILE:
            print("--", label)
            case = os.path.join(work, str(len(os.listdir(work))).encode())
            os.makedirs(case)
            the_game(case, label, raw, shown)
            the_console_tool(case, label, raw, shown)
            the_last_lines(case, label, raw, shown)
            the_raw_texts(case, label, raw, shown)
        sweep(os.path.join(work, b"sweep"))
    finally:
        shutil.rmtree(work, ignore_errors=True)
    if failures:
        print("%d check(s) failed" % len(failures))
        sys.exit(1)
    print("all checks passed")


if __name__ == "__main__":
    main()
