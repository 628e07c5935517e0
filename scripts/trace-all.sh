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

run_one() {
    local name=$1 index extra="" saved frames run
    case $name in
        stageboss) index=30 ;;
        stageexboss) index=10; extra=1 ;;
        stageex*) index=$((10#${name#stageex} - 1)); extra=1 ;;
        *) index=$((10#${name#stage} - 1)) ;;
    esac
    frames=$(sed -n 's/.*# frames \([0-9]*\).*/\1/p' "$src/assets/stages/$name.input" | head -1)
    run=$(mktemp -d)
    mkdir -p "$run/data"
    for f in "$build/data"/*; do
        [ "$(basename "$f")" = state0.dat ] || ln -s "$f" "$run/data/"
    done
    local args=(--dir "$run" --frames "$frames" --input "$src/assets/stages/$name.input" --trace "$out/$name.jsonl")
    if [ -n "$extra" ]; then
        args+=(--arg "$index")
    else
        saved=$(( index < 29 ? index : 29 ))
        printf '%02d \0' "$saved" >"$run/data/state0.dat"
    fi
    "$sim" "${args[@]}" >/dev/null 2>&1 || echo "$name: runner failed" >&2
    rm -rf "$run"
}
export -f run_one
export src out build sim

names=$(cd "$src/assets/stages" && ls *.input | sed 's/\.input$//')
printf '%s\n' $names | xargs -P 2 -I{} bash -c 'run_one {}'

# A movie: stage02's script recorded, then replayed with a trace.
run=$(mktemp -d)
mkdir -p "$run/data"
for f in "$build/data"/*; do [ "$(basename "$f")" = state0.dat ] || ln -s "$f" "$run/data/"; done
printf '01 \0' >"$run/data/state0.dat"
"$sim" --dir "$run" --frames 1500 --input "$src/assets/stages/stage02.input" --record "$out/movie.qbm" >/dev/null 2>&1
printf '01 \0' >"$run/data/state0.dat"
"$sim" --dir "$run" --frames 1500 --replay "$out/movie.qbm" --trace "$out/movie-replay.jsonl" >/dev/null 2>&1 || echo "movie replay failed" >&2
rm -rf "$run"
