#!/usr/bin/env bash
# The layer check on what the build made: no object of a library or program
# outside the widget folders uses a symbol that a widget library exports.
#   check-widget-symbols.sh FOLDER
# FOLDER holds the lists that kv_list_core_files writes (ProjectLayers.cmake):
# core-files.txt, a line per file to check (its target, a tab, the file), and
# widget-libraries.txt, a line per widget library. Each object that uses a
# widget symbol is named with one of the symbols it uses.
set -euo pipefail
if [ $# -ne 1 ]; then
    echo "usage: check-widget-symbols.sh FOLDER" >&2
    exit 2
fi
cores=$1/core-files.txt
libraries=$1/widget-libraries.txt
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# What the widget libraries define for others: their dynamic symbols without
# the weak ones (inline and template code that any object may hold itself),
# each without its version.
while IFS= read -r library; do
    [ -n "$library" ] || continue
    nm -D --defined-only --format=posix "$library" | awk '$2 !~ /^[wWvVuU]$/ { sub(/@.*/, "", $1); print $1 }'
done <"$libraries" | sort -u >"$work/widget-symbols"
if [ ! -s "$work/widget-symbols" ]; then
    echo "no widget library symbols read from $libraries" >&2
    exit 2
fi

status=0
while IFS=$'\t' read -r target file; do
    [ -n "$target" ] || continue
    if [ ! -f "$file" ]; then
        echo "$target: $file was not built"
        status=1
        continue
    fi
    # nm -A names the archive member, or the file, before each symbol.
    nm -A --undefined-only --format=posix "$file" |
        awk 'NR == FNR { widget[$1]; next }
            { symbol = $(NF - 1); sub(/@.*/, "", symbol)
              object = substr($0, 1, index($0, ": ") - 1)
              if (match(object, /\[[^]]*\]$/)) object = substr(object, RSTART + 1, RLENGTH - 2)
              else sub(/.*\//, "", object)
              if (symbol in widget && !(object in named)) { named[object]; print object "\t" symbol } }' \
            "$work/widget-symbols" - >"$work/found"
    while IFS=$'\t' read -r object symbol; do
        echo "$target: $object uses $(c++filt "$symbol") of a widget library"
        status=1
    done <"$work/found"
done <"$cores"
exit $status
