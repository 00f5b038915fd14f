#!/usr/bin/env python3
"""Prints python's verdict on each JSON text, one per line of the input file.

usage: json_verdicts.py CASES
CASES holds one text per line in hexadecimal. Prints "refuse", "accept", or for a string value
"accept <hex>" with the string's UTF-8 bytes (lone surrogates kept as their three bytes).
"""
import json
import sys

with open(sys.argv[1]) as f:
    for line in f:
        text = bytes.fromhex(line.strip()).decode("utf-8")
        try:
            value = json.loads(text)
        except (ValueError, RecursionError):
            print("refuse")
            continue
        if isinstance(value, str):
            print("accept", value.encode("utf-8", "surrogatepass").hex())
        else:
            print("accept")
