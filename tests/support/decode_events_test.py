#!/usr/bin/env python3
"""Checks `app_probe decode-events` against an independent transcription of the right panels'
decoding: every code 0..2047 under the four combinations of the second- and third-view flags."""
import subprocess
import sys

SATELLITE_STAGE, PANEL_BUTTON, SPLIT_STEP, SATELLITE_MAP, SATELLITE_BAR, SCROLL_ARROW, SCROLL_STEP = range(7)


def main_panel(code):
    if 147 <= code <= 149:
        return (SATELLITE_STAGE, 0, code)
    if 150 <= code <= 156:
        return (PANEL_BUTTON, 0, code)
    if code == 157:
        return (SATELLITE_MAP, 0, 0)
    if code == 158:
        return (SATELLITE_BAR, 0, 0)
    if 49 <= code <= 57:
        return (SCROLL_ARROW, 0, code)
    if code == 230:
        return (SCROLL_STEP, 0, 1)
    if code == 231:
        return (SCROLL_STEP, 0, -1)
    return None


def second_panel(code):
    if 200 <= code <= 202:
        return (SATELLITE_STAGE, 1, code - 53)
    if 203 <= code <= 206 or code == 209:
        return (PANEL_BUTTON, 1, code - 53)
    if code == 207:
        return (SPLIT_STEP, 1, -1)
    if code == 208:
        return (SPLIT_STEP, 1, 1)
    if code == 210:
        return (SATELLITE_MAP, 1, 0)
    if code == 229:
        return (SATELLITE_BAR, 1, 0)
    if 211 <= code <= 219:
        return (SCROLL_ARROW, 1, code - 162)
    if code == 232:
        return (SCROLL_STEP, 1, 1)
    if code == 233:
        return (SCROLL_STEP, 1, -1)
    return None


def decode(code, second, third):
    if third and code >= 1792:
        if code == 1946:
            return (SPLIT_STEP, 2, -1)
        if code == 1947:
            return (SPLIT_STEP, 2, 1)
        event = decode(code - 1792, False, False)
        return None if event is None else (event[0], 2, event[2])
    event = main_panel(code)
    if event is None and second:
        event = second_panel(code)
    return event


def expected():
    lines = []
    for code in range(2048):
        for second, third in ((0, 0), (1, 0), (0, 1), (1, 1)):
            event = decode(code, second, third)
            if event is None:
                lines.append(f"{code} {second} {third} -")
            else:
                lines.append(f"{code} {second} {third} {event[0]} {event[1]} {event[2]}")
    return lines


def main():
    probe = sys.argv[1]
    got = subprocess.run([probe, "decode-events"], check=True, capture_output=True, text=True).stdout.splitlines()
    want = expected()
    if len(got) != len(want):
        sys.exit(f"decode-events printed {len(got)} lines, expected {len(want)}")
    for number, (g, w) in enumerate(zip(got, want), 1):
        if g != w:
            sys.exit(f"line {number}: got '{g}', expected '{w}'")
    print(f"{len(got)} lines agree")


if __name__ == "__main__":
    main()
