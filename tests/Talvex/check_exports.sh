#!/usr/bin/env bash
# The library exports exactly the functions its C header declares with TALVEX_EXPORT,
# nothing else (no C++ symbols, no template instances of the standard library).
set -euo pipefail
library=$1 header=$2

expected=$(grep -oE '^[[:space:]]*TALVEX_EXPORT[[:space:]][^(]*\b([A-Za-z_][A-Za-z0-9_]*)[[:space:]]*\(' "$header" \
  | sed -E 's/.*\b([A-Za-z_][A-Za-z0-9_]*)[[:space:]]*\($/\1/' | sort -u || true) 
actual=$(nm -D --defined-only "$library" | awk '$2 ~ /^[TtWwDdBbRrVvi]$/ {print $3}' \
  | sed 's/@.*//' | grep -v '^TALVEX_' | sort -u || true)

if [ "$expected" != "$actual" ]; then
  echo "exports differ from $header (< header, > library):"
  diff <(echo "$expected") <(echo "$actual") || true
  exit 1
fi
echo "exports match ($(echo -n "$expected" | grep -c . || true) functions)"
