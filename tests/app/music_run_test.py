#!/usr/bin/env python3
"""New games of the test twin of velmora in a window, with the music and the clips played on SDL's
disk audio driver (a headless run has no audio output at all):

  music_run_test.py VELMORA_TWIN GAME_DATA_SCRIPT FILES_WRITER

The game folder is the generated one with CD tracks 2 and 3 and a clip made by sox added; each
run's player folder holds a mod "mm" whose music replaces music 1.
"""
import json
import os
import shutil
import subprocess
import sys
import tempfile

from twin_runs import check, finish, home_inside

TWIN, GAME_DATA, FILES_WRITER = sys.argv[1:4]


def sox(*args):
    subprocess.run(["sox", *args], check=True, capture_output=True)


def write_mod(user, music):
    """The mod "mm" in the user's mods folder, its music file for music 1 written by `music`."""
    folder = os.path.join(user, "mods", "mm")
    os.makedirs(os.path.join(folder, "music"))
    with open(os.path.join(folder, "mod.json"), "w") as out:
        json.dump({"manifest": 1, "id": "mm", "name": "MM", "version": "1.0.0", "authors": ["A"],
                   "license": "MIT", "game": "*"}, out)
    music(os.path.join(folder, "music", "TRACK02.wav"))


def two_seconds(path):
    sox("-n", "-r", "22050", "-c", "1", "-b", "16", path, "synth", "2", "sine", "300", "vol", "0.3")


def one_frame_at_48k(path):
    sox("-n", "-r", "48000", "-c", "1", "-b", "16", path, "trim", "0", "1s")


def no_sound(path):
    with open(path, "w") as out:
        out.write("not a sound")


def run(work):
    game = os.path.join(work, "game")
    subprocess.run([sys.executable, GAME_DATA, game, "--files-writer", FILES_WRITER], check=True,
                   capture_output=True)
    files = os.path.join(game, "editions", "de-twin", "files")
    for track, pitch in (("TRACK02.FLAC", "400"), ("TRACK03.FLAC", "500")):
        sox("-n", "-r", "44100", "-c", "2", "-b", "16", os.path.join(files, track), "synth", "1", "sine", pitch,
            "vol", "0.3")
    # Time constant 255: 1,000,000 Hz, which no audio output plays.
    sox("-n", "-r", "1000000", "-c", "1", "-b", "8", os.path.join(files, "TURNPAGE.VOC"), "synth", "0.01", "sine",
        "440")

    wav = "'mm' 1.0.0 ({}): music/TRACK02.wav"
    decoding = "music 1 (CD track 2): decoding " + wav
    cases = [
        # name, the mod's music, lines expected once (in this order), texts that must not appear
        ("a mod's music", two_seconds,
         ["music 1: source mod", decoding, wav + " replaces music 1 (CD track 02)",
          "music 1: " + wav + " (loudness gain "],
         ["the mod's track is not used"]),
        ("a mod's music of one frame at 48 kHz", one_frame_at_48k,
         ["music 1: source mod", decoding, wav + " replaces music 1 (CD track 02)",
          "music 1: the mod's track is not used: too short: 1 frames at 48000 Hz give no sample at 44,100 Hz ("
          + wav + "); the CD track plays", "music 1 decoded: 1.0 s"],
         ["cannot decode", "(loudness gain "]),
        # Refused by its checks when the decode job reads it: the data's own track plays.
        ("a mod's music that is no sound", no_sound,
         ["music 1: source mod", decoding, wav + " rejected: ", "music 1: the mod's track is not used: ",
          "(" + wav + "); the CD track plays", "music 1 decoded: 1.0 s"],
         ["cannot decode", "(loudness gain ", " replaces music 1"]),
    ]
    for name, music, once, never in cases:
        user = os.path.join(work, "user-" + music.__name__)
        write_mod(user, music)
        mod = os.path.join(user, "mods", "mm")
        env = dict(os.environ)
        env.pop("VELMORA_LOG", None)
        env.update({"SDL_VIDEODRIVER": "dummy", "SDL_RENDER_DRIVER": "software", "SDL_AUDIODRIVER": "disk",
                    "SDL_DISKAUDIOFILE": os.path.join(work, "audio.raw")})
        # The page button of the sales bar plays TURNPAGE.VOC.
        result = subprocess.run(
            [TWIN, "--window", "640x480", "--data", game, "--user-dir", user, "--log-level",
             "warn,audio=debug,mods=info", "--new-game", "1", "--speed", "40", "--frames", "40", "--fps", "0",
             "--no-intro", "--no-videos", "--press", "sales"],
            capture_output=True, text=True, env=env, timeout=300)
        log = result.stderr
        check(result.returncode == 0, "%s: exit %d: %s" % (name, result.returncode, log[-2000:]))
        # The file is read on the decode worker, after the frame that starts the music logged the decode.
        at = -1
        for text in once:
            text = text.format(mod)
            check(log.count(text) == 1, "%s: %r once, found %d" % (name, text, log.count(text)))
            check(log.find(text) > at, "%s: %r after the line before it" % (name, text))
            at = log.find(text)
        for text in never:
            check(text not in log, "%s: no %r" % (name, text))
        clip = "clip TURNPAGE.VOC (%s) cannot be read: 1000000 Hz, not playable" % os.path.join(files, "TURNPAGE.VOC")
        check(log.count(clip) == 1, "%s: the clip no output plays is unreadable, once" % name)
        check("clip TURNPAGE.VOC is not in the data folder or cannot be read; silent" in log,
              "%s: the clip stays silent" % name)
        check("audio play failed" not in log, "%s: no clip reaches the output in a format it refuses" % name)


def main():
    work = tempfile.mkdtemp(prefix="vlm-music-run-")
    try:
        home_inside(work)
        run(work)
    finally:
        shutil.rmtree(work, ignore_errors=True)


main()
finish()
