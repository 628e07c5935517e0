#!/usr/bin/env bash
# Runs every clear script in the headless runner and writes its trace, and
# records one movie and its replay's trace, into OUT. Two builds' folders
# compared with `diff -r` show whether a change altered behaviour.
#   scripts/trace-all.sh BUILD OUT
set -euo pipefail
build=$(cd "${1:?build folder}" && pwd)
out=${2:?output folder}
src=$(cd "$(dirname "$0")/.." && pwd)
mkdir -p "$out"
out=$(cd "$out" && pwd)
sim="$build/quellbore-sim"

. "$src/tests/support/clear_script.sh"

run_one() {
    local name=$1 run
    clear_script "$name" || return 0
    run=$(mktemp -d)
    clear_script_run_folder "$build" "$run"
    "$sim" --dir "$run" --frames "$clear_frames" "${clear_args[@]}" --trace "$out/$name.jsonl" >/dev/null 2>&1 ||
        echo "$name: runner failed" >&2
    rm -rf "$run"
}
export -f run_one clear_script clear_script_save clear_script_run_folder
export src out build sim clear_script_root

names=$(cd "$src/assets/stages" && ls *.input | sed 's/\.input$//')
printf '%s\n' $names | xargs -P 2 -I{} bash -c 'run_one {}'

# A movie: stage02's script recorded, then replayed with a trace.
clear_script stage02
run=$(mktemp -d)
clear_script_run_folder "$build" "$run"
"$sim" --dir "$run" --frames 1500 "${clear_args[@]}" --record "$out/movie.qbm" >/dev/null 2>&1
clear_script_save "$run"
"$sim" --dir "$run" --frames 1500 --replay "$out/movie.qbm" --trace "$out/movie-replay.jsonl" >/dev/null 2>&1 || echo "movie replay failed" >&2
rm -rf "$run"
