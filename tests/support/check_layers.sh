#!/usr/bin/env bash
# Every #include "folder/..." of a file under src/ names its own folder or a folder on a line
# above its own in src/layers.txt; a folder that is not a layer is refused too.
#   check_layers.sh SRC_DIR
set -uo pipefail
src=$1
mapfile -t layers < <(grep -E '^[a-z]+$' "$src/layers.txt")
declare -A rank
for i in "${!layers[@]}"; do rank[${layers[$i]}]=$i; done
status=0
for dir in "$src"/*/; do
  folder=$(basename "$dir")
  if [ -z "${rank[$folder]+x}" ]; then
    echo "src/$folder is not in src/layers.txt"; status=1; continue
  fi
  while IFS=: read -r file line text; do
    target=$(sed -E 's/^#include "([a-z_]+)\/.*/\1/' <<<"$text")
    if [ -z "${rank[$target]+x}" ]; then
      echo "${file#"$src"/}:$line: $text names no layer"; status=1
    elif [ "${rank[$target]}" -gt "${rank[$folder]}" ]; then
      echo "${file#"$src"/}:$line: $text reaches up from $folder to $target"; status=1
    fi
  done < <(grep -HnE '^#include "[a-z_]+/' "$dir"*.cc "$dir"*.h 2>/dev/null)
done
[ "$status" -eq 0 ] && echo "includes follow the layers: ${layers[*]}"
exit "$status"
