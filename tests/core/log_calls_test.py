#!/usr/bin/env python3
"""Every path a log call formats goes through log::path_text (or log::printable): a path given to a
log line as log::to_utf8(...) or .string() would carry its control bytes into the terminal and the
log file.

  log_calls_test.py SOURCE_FOLDER
"""
import os
import re
import sys

CALL = re.compile(r"\bVLM_LOG(?:_SCOPE)?\s*\(")
WRAPPED = re.compile(r"^(?:::)?(?:vlm::)?(?:log::)?(?:printable|path_text)\(")
RAW_PATH = re.compile(r"\bto_utf8\(|\.string\(\)\s*$")


def arguments(text, start):
    """The top-level arguments of the call whose "(" ends at `start`, and where the call ends."""
    found, depth, quote, i, begin = [], 1, None, start, start
    while i < len(text):
        c = text[i]
        if quote:
            if c == "\\":
                i += 1
            elif c == quote:
                quote = None
        elif c in "\"'":
            quote = c
        elif c in "([{":
            depth += 1
        elif c in ")]}":
            depth -= 1
            if depth == 0:
                found.append(text[begin:i].strip())
                return found, i
        elif c == "," and depth == 1:
            found.append(text[begin:i].strip())
            begin = i + 1
        i += 1
    return found, i


def main():
    offenders = []
    for base, _, names in os.walk(sys.argv[1]):
        for name in names:
            if not name.endswith((".cpp", ".hpp")):
                continue
            path = os.path.join(base, name)
            text = open(path, encoding="utf-8", errors="replace").read()
            for call in CALL.finditer(text):
                found, _ = arguments(text, call.end())
                # VLM_LOG(category, level, format, ...), VLM_LOG_SCOPE(name, format, ...)
                first = 3 if call.group(0).startswith("VLM_LOG(") else 2
                for argument in found[first:]:
                    if RAW_PATH.search(argument) and not WRAPPED.match(argument):
                        line = text.count("\n", 0, call.start()) + 1
                        offenders.append("%s:%d: %s" % (os.path.relpath(path, sys.argv[1]), line, argument))
    for offender in offenders:
        print("a path not made printable:", offender)
    if offenders:
        sys.exit(1)
    print("every path in a log call is made printable")


if __name__ == "__main__":
    main()
