#!/usr/bin/env bash
# Writes the figures table of docs/stages.md anew from the stage tool's
# own output (tests/stages holds the two together):
#   scripts/stage-table.sh [BUILD]      (default: build)
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build}"
tool="$build/tools/stage/quellbore-stage"
table=$(mktemp)
trap 'rm -f "$table" "$table.md"' EXIT
"$tool" stats --markdown --data "$build/data" --scripts assets/stages | grep '^|' >"$table"
# The table is the block of table lines that starts with its header row.
awk -v table="$table" '
  !done && /^\| stage \| world \| door \|/ { while ((getline line < table) > 0) print line; skipping = 1; next }
  skipping && /^\|/ { next }
  skipping { skipping = 0; done = 1 }
  { print }' docs/stages.md >"$table.md"
grep -q '^| stage | world | door |' "$table.md" || { echo "stage-table: no table in docs/stages.md" >&2; exit 1; }
cat "$table.md" >docs/stages.md
