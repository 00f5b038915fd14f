#!/usr/bin/env python3
"""Every outside text a log call formats is made printable first.

  log_calls_test.py SOURCE_FOLDER                 paths: through log::path_text (or log::printable)
  log_calls_test.py --error-texts SOURCE_FOLDER   exception and error texts: every .what() and
                                                  .to_string() inside a printable(...) or path_text(...)

A path given to a log line as log::to_utf8(...) or .string() would carry its control bytes into the
terminal and the log file; so would an exception's text, which for a filesystem error holds its paths
raw, or an error's to_string(), which quotes names and file contents.
"""
import os
import re
import sys

CALL = re.compile(r"\bVLM_LOG(?:_SCOPE)?\s*\(")
WRAPPED = re.compile(r"^(?:::)?(?:vlm::)?(?:log::)?(?:printable|path_text)\(")
RAW_PATH = re.compile(r"\bto_utf8\(|\.string\(\)\s*$")
ERROR_TEXT = re.compile(r"(?:\.|->)\s*(?:what|to_string)\s*\(\s*\)")
ESCAPING = re.compile(r"\b(?:printable|path_text)\s*$")


def code(text, start):
    """The offsets from `start` on that are outside string and character literals."""
    quote, i = None, start
    while i < len(text):
        c = text[i]
        if quote:
            if c == "\\":
                i += 1
            elif c == quote:
                quote = None
        elif c in "\"'":
            quote = c
        else:
            yield i
        i += 1


def arguments(text, start):
    """The top-level arguments of the call whose "(" ends at `start`, and where the call ends."""
    found, depth, begin = [], 1, start
    for i in code(text, start):
        c = text[i]
        if c in "([{":
            depth += 1
        elif c in ")]}":
            depth -= 1
            if depth == 0:
                found.append(text[begin:i].strip())
                return found, i
        elif c == "," and depth == 1:
            found.append(text[begin:i].strip())
            begin = i + 1
    return found, len(text)


def unescaped_error_texts(text, start, end):
    """Offsets of the .what() / .to_string() calls between `start` and `end` that no enclosing
    printable(...) or path_text(...) call escapes."""
    found, escaping = [], []
    for i in code(text, start):
        if i >= end:
            break
        c = text[i]
        if c in "([{":
            escaping.append(c == "(" and ESCAPING.search(text, max(start, i - 40), i) is not None)
        elif c in ")]}":
            if escaping:
                escaping.pop()
        elif ERROR_TEXT.match(text, i) and not any(escaping):
            found.append(i)
    return found


def main():
    error_texts = sys.argv[1] == "--error-texts"
    folder = sys.argv[-1]
    offenders, calls = [], 0
    for base, _, names in os.walk(folder):
        for name in sorted(names):
            if not name.endswith((".cpp", ".hpp")):
                continue
            path = os.path.join(base, name)
            shown = os.path.relpath(path, folder)
            text = open(path, encoding="utf-8", errors="replace").read()
            for call in CALL.finditer(text):
                calls += 1
                found, end = arguments(text, call.end())
                if error_texts:
                    for at in unescaped_error_texts(text, call.end(), end):
                        line = text.count("\n", 0, at) + 1
                        source = text[text.rfind("\n", 0, at) + 1 : text.find("\n", at)].strip()
                        offenders.append("%s:%d: %s" % (shown, line, source))
                    continue
                # VLM_LOG(category, level, format, ...), VLM_LOG_SCOPE(name, format, ...)
                first = 3 if call.group(0).startswith("VLM_LOG(") else 2
                for argument in found[first:]:
                    if RAW_PATH.search(argument) and not WRAPPED.match(argument):
                        line = text.count("\n", 0, call.start()) + 1
                        offenders.append("%s:%d: %s" % (shown, line, argument))
    if error_texts:
        for offender in offenders:
            print("an error text not made printable:", offender)
        print("log calls: %d checked, %d unescaped" % (calls, len(offenders)))
    else:
        for offender in offenders:
            print("a path not made printable:", offender)
        if not offenders:
            print("every path in a log call is made printable")
    if offenders:
        sys.exit(1)


if __name__ == "__main__":
    main()
