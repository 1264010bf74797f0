#!/usr/bin/env bash
# The shared library exports exactly the names of the export list.
set -euo pipefail
lib=$1 list=$2
want=$(grep -E '^[A-Za-z_]' "$list" | sort -u)
have=$(nm -D --defined-only "$lib" | awk '$2 ~ /^[TDBRVW]$/ {print $3}' | sed 's/@.*//' | sort -u)
if [ "$want" != "$have" ]; then
  echo "exported symbols differ from $list:"
  diff <(echo "$want") <(echo "$have") || true
  exit 1
fi
echo "exports match ($(echo "$want" | wc -l) names)"
