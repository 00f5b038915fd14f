#!/usr/bin/env python3
"""What a stack of data and folder layers shows for some lookups, worked out on its own.

usage: vfs_expect.py SPEC
SPEC is a text file of lines, TAB-separated:
  data <root> <classes> [<edition id>=<priority> ...]
  folder <id> <folder> <classes>
  find <path>
  list <folder>
Prints one line per match: "find|list <TAB> query <TAB> layer id <TAB> mount position <TAB> name".
"""
import os
import re
import sys

GAME_FOLDERS = (b"MAPS", b"RULES", b"SCRIPTS")


def key_of(name: bytes) -> bytes:
    return name.upper()  # bytes.upper changes a-z only


def content_class(key: bytes) -> int:
    first, slash, rest = key.partition(b"/")
    return 2 if slash and first in GAME_FOLDERS else 1


def regular_files(folder: bytes):
    """(relative name, path) of every regular file below folder; links are not followed."""
    found = []
    for here, _, names in os.walk(folder):
        for name in names:
            path = os.path.join(here, name)
            if not os.path.islink(path) and os.path.isfile(path):
                found.append((os.path.relpath(path, folder), path))
    return sorted(found)


def data_names(root: bytes, priorities):
    editions = os.path.join(root, b"editions")
    folders = []
    if os.path.isdir(editions):
        ids = [e for e in os.listdir(editions) if os.path.isdir(os.path.join(editions, e, b"files"))]
        ids.sort(key=lambda e: (priorities.get(e, 1000000), e))
        folders = [os.path.join(editions, e, b"files") for e in ids]
    index = {}
    for folder in folders or [root]:
        for _, path in regular_files(folder):
            parent = key_of(os.path.basename(os.path.dirname(path)))
            name = key_of(os.path.basename(path))
            key = b"maps/" + parent + b"/" + name if re.fullmatch(rb"MAP[0-9]{2}", parent) else name
            index.setdefault(key, path)
    return sorted(index)


mounts = []  # (id, classes, {key: name})
queries = []
with open(sys.argv[1], "rb") as spec:
    for line in spec.read().decode().splitlines():
        word, *args = line.split("\t")
        if word == "data":
            priorities = {k.encode(): int(v) for k, v in (a.split("=") for a in args[2:])}
            names, layer_id, classes = data_names(args[0].encode(), priorities), b"base", int(args[1])
        elif word == "folder":
            names = [rel for rel, _ in regular_files(args[1].encode())]
            layer_id, classes = args[0].encode(), int(args[2])
        else:
            queries.append((word, args[0].encode()))
            continue
        keys = {}
        for name in names:
            keys.setdefault(key_of(name), name)
        mounts.append((layer_id, classes, keys))

out = sys.stdout.buffer
for word, query in queries:
    key = key_of(query)
    if word == "find":
        for position in reversed(range(len(mounts))):
            layer_id, classes, keys = mounts[position]
            if classes & content_class(key) and key in keys:
                out.write(b"find\t%s\t%s\t%d\t%s\n" % (query, layer_id, position, keys[key]))
    else:
        prefix = key.rstrip(b"/")
        visible = {}
        for position in reversed(range(len(mounts))):
            layer_id, classes, keys = mounts[position]
            for k, name in keys.items():
                if classes & content_class(k) and (not prefix or k.startswith(prefix + b"/")):
                    visible.setdefault(k, (layer_id, position, name))
        for k in sorted(visible):
            layer_id, position, name = visible[k]
            out.write(b"list\t%s\t%s\t%d\t%s\n" % (query, layer_id, position, name))
