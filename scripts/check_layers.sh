#!/bin/sh
# SPDX-License-Identifier: Apache-2.0
# Fails when a source file includes a header from a folder in its own layer or above.
#
# usage: scripts/check_layers.sh [SOURCE_ROOT [TABLE]]
#   SOURCE_ROOT  default: src beside this script
#   TABLE        default: CONTRIBUTING.md beside this script's folder
#
# The layers are read from the table of TABLE (its rows "| N | `folder`, `folder` | ... |"), the
# same table the build reads to link each folder's library to the layer below it. A file may
# include headers from its own folder and from folders in lower layers, never from another folder
# of its own layer or from above. Includes of system or library headers (<...>) are not looked at.
# Every folder under the root must be in the table, so a new folder is placed before its first
# include is accepted.
set -eu

root=${1:-$(dirname "$0")/../src}
table=${2:-$(dirname "$0")/../CONTRIBUTING.md}

# "folder layer" pairs, one a line: the backquoted names of each row's second column.
layers=$(awk -F'|' '$2 ~ /^ *[0-9]+ *$/ {
    n = $2; gsub(/ /, "", n)
    rest = $3
    while (match(rest, /`[A-Za-z0-9_]+`/)) {
      print substr(rest, RSTART + 1, RLENGTH - 2), n
      rest = substr(rest, RSTART + RLENGTH)
    }
  }' "$table")
if [ -z "$layers" ]; then
  echo "$table: no layer table found" >&2
  exit 1
fi

layer_of() {
  found=$(printf '%s\n' "$layers" | awk -v f="$1" '$1 == f {print $2; exit}')
  echo "${found:-unknown}"
}

status=0
for folder in "$root"/*/; do
  name=$(basename "$folder")
  own=$(layer_of "$name")
  if [ "$own" = unknown ]; then
    echo "$name/: this folder has no layer; add it to the table of $table" >&2
    status=1
    continue
  fi
  # Every '#include "folder/..."' line of every source file below the folder.
  found=$(grep -rnE '^[[:space:]]*#[[:space:]]*include[[:space:]]+"[A-Za-z0-9_]+/' \
            --include='*.h' --include='*.cpp' --include='*.inc' "$folder" || true)
  [ -n "$found" ] || continue
  upward=$(printf '%s\n' "$found" | while IFS= read -r line; do
    target=${line#*\"}
    target=${target%%/*}
    [ "$target" = "$name" ] && continue
    other=$(layer_of "$target")
    if [ "$other" = unknown ] || [ "$other" -ge "$own" ]; then
      location=${line%%:[[:space:]#]*}
      echo "$location: $name/ (layer $own) includes $target/ (layer $other)"
    fi
  done)
  if [ -n "$upward" ]; then
    printf '%s\n' "$upward" >&2
    status=1
  fi
done
[ $status -eq 0 ] && echo "every include looks down"
exit $status
