#!/usr/bin/env bash
# The shared library exports exactly the names of the export list: C names one a line, and
# C++ members through "c++: PATTERN" lines (demangled, * as wildcard), each matching something.
set -euo pipefail
lib=$1 list=$2
symbols=$(nm -D --defined-only "$lib" | awk '$2 ~ /^[TDBRVWiu]$/ {print $3}' | sed 's/@.*//' | sort -u)
want=$(grep -E '^[A-Za-z_][A-Za-z0-9_]*$' "$list" | sort -u)
have=$(echo "$symbols" | grep -v '^_Z' || true)
status=0
if [ "$want" != "$have" ]; then
  echo "exported C names differ from $list (< listed, > exported):"
  diff <(echo "$want") <(echo "$have") || true
  status=1
fi
mapfile -t patterns < <(grep -E '^c\+\+: ' "$list" | sed 's/^c++: *//')
cxx=$(echo "$symbols" | grep '^_Z' | c++filt || true)
for p in "${patterns[@]}"; do
  # A here-string, not a pipe: grep -q leaves early, and under pipefail the writer's SIGPIPE
  # would fail a pattern that matched.
  if ! grep -q -- "^${p//\*/.*}" <<<"$cxx"; then
    echo "pattern '$p' exports nothing"; status=1
  fi
done
while IFS= read -r name; do
  [ -n "$name" ] || continue
  ok=0
  for p in "${patterns[@]}"; do
    [[ $name == $p ]] && ok=1 && break
  done
  [ "$ok" -eq 1 ] || { echo "unlisted C++ export: $name"; status=1; }
done <<<"$cxx"
[ "$status" -eq 0 ] && echo "exports match ($(echo "$want" | wc -l) C names, ${#patterns[@]} C++ patterns)"
exit "$status"
