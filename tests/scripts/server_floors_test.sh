#!/usr/bin/env bash
# The server's folders are floors, each including only the floors below it
# (README.md, the layout table): an include that reaches up a floor, or a
# folder that is on no floor, fails here with the file and the line.
set -euo pipefail
server=$1/server
floors=(domain protocol counters storage service http auth faults metrics app explorer)

failed=0
for ((level = 0; level < ${#floors[@]}; level++)); do
  folder=${floors[level]}
  [ -d "$server/$folder" ] || { echo "no folder server/$folder" >&2; failed=1; continue; }
  while IFS= read -r found; do
    target=$(sed -E 's/.*#include "([a-z]+)\/.*/\1/' <<<"$found")
    for ((above = level + 1; above < ${#floors[@]}; above++)); do
      if [ "$target" = "${floors[above]}" ]; then
        echo "server/${found%%:#include*}: $folder includes $target, a floor above it" >&2
        failed=1
      fi
    done
  done < <(cd "$server" && grep -rnE '^#include "[a-z]+/' "$folder" --include='*.h' --include='*.cpp' || true)
done
for folder in "$server"/*/; do
  name=$(basename "$folder")
  [[ " ${floors[*]} " == *" $name "* ]] || { echo "server/$name is on no floor" >&2; failed=1; }
done
exit $failed
