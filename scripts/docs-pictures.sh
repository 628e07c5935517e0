#!/usr/bin/env bash
# Draws the pictures the docs show anew from a build's data and the stage
# sources, so that they follow the maps and the artwork:
#   docs/stages/series/NAME.png   every stage's field up to a screen past its
#                                 door (the whole field on the boss stages)
#   docs/stages/NAME.png          the README's five stages, a frame of play
#                                 from their clear scripts
#   docs/screenshots/title.png    the title menu
#   scripts/docs-pictures.sh [BUILD]      (default: build)
set -euo pipefail
src=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$src/build}" && pwd)
stage_tool="$build/tools/stage/quellbore-stage"
sim="$build/quellbore-sim"
. "$src/tests/support/clear_script.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The strips: a quarter size, cut a screen (16 strips) past the door.
for source in "$src"/assets/stages/*.txt; do
    name=$(basename "$source" .txt)
    said=$("$stage_tool" render "$source" "$work/whole.png" --scale 4 --data "$build/data")
    door=$(sed -n 's/.*door at row \([0-9]*\).*/\1/p' <<<"$said")
    strips=320
    [ -z "$door" ] || strips=$((door + 16 < 320 ? door + 16 : 320))
    "$stage_tool" render "$source" "$src/docs/stages/series/$name.png" --strips "$strips" \
        --scale 4 --data "$build/data" >/dev/null
done

# A frame of play per README stage: the clear script's frame where the
# stage shows its idea.
shot() {
    local name=$1 frame=$2 run="$work/$1"
    clear_script "$name"
    clear_script_run_folder "$build" "$run"
    "$sim" --dir "$run" --frames "$((frame + 1))" "${clear_args[@]}" \
        --shot "$frame:$src/docs/stages/$name.png" >/dev/null
}
shot stage01 600
shot stage08 900
shot stage14 700
shot stage20 800
shot stage26 700

# The title, once its first layer has drifted a little.
clear_save=""
clear_script_run_folder "$build" "$work/title"
"$sim" --dir "$work/title" --frames 200 --shot "199:$src/docs/screenshots/title.png" >/dev/null
