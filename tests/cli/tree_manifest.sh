#!/bin/sh
# Prints the file lines of the manifest of a media tree, from sha256sum and stat alone, sorted by
# path in byte order: "file<TAB>kind<TAB>size<TAB>sha256<TAB>PATH" with PATH upper-cased.
# Kinds for a tree whose program file lies below HD/: HD/... game, MAPnn/... map, read-me files
# extra, everything else media.
set -eu
cd "$1"
find . -type f | while IFS= read -r f; do
    path=$(printf '%s' "${f#./}" | tr 'a-z' 'A-Z')
    case "$path" in
        MAP[0-9][0-9]/?*) kind=map ;;
        HD/*) kind=game ;;
        README?*|*/README?*) kind=extra ;;
        *) kind=media ;;
    esac
    size=$(stat -c %s "$f")
    digest=$(sha256sum "$f" | cut -c1-64)
    printf 'file\t%s\t%s\t%s\t%s\n' "$kind" "$size" "$digest" "$path"
done | LC_ALL=C sort -t "$(printf '\t')" -k5,5
