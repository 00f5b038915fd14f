#!/usr/bin/env python3
"""Checks a JSON array of strings against the bytes they were written from.

usage: json_check.py JSON INPUTS
INPUTS holds one input per line in hexadecimal. Each decoded string must equal its input read as
UTF-8 with every invalid sequence replaced by U+FFFD. Prints "ok <count>" or the first mismatch.
"""
import json
import sys

with open(sys.argv[1], encoding="utf-8") as f:  # strict: invalid UTF-8 in the file fails here
    strings = json.load(f)
with open(sys.argv[2]) as f:
    inputs = [bytes.fromhex(line.strip()) for line in f if line.strip() or line == "\n"]
if len(strings) != len(inputs):
    sys.exit(f"{len(strings)} strings for {len(inputs)} inputs")
for i, (s, raw) in enumerate(zip(strings, inputs)):
    if s != raw.decode("utf-8", "replace"):
        sys.exit(f"string {i}: {s!r} from {raw.hex()}")
print(f"ok {len(strings)}")
