#!/usr/bin/env bash
# Runs every fuzzer of a fuzz build for a set time, from the generated seeds.
#   fuzz/run.sh BUILD_DIR SECONDS [TARGET ...]
# Each starts from the minimised corpus kept in fuzz/corpus/<target> and the
# seeds (made in code and cut from the built data in BUILD_DIR/data), with
# the dictionaries of its formats (fuzz/dict). The growing corpus stays in
# BUILD_DIR/fuzz/corpus/<target>; crashes land in
# BUILD_DIR/fuzz/findings/<target>/ and make the script fail.
# FUZZ_SEEDS_READY=1: the seeds are already written (the suite's short runs).
# FUZZ_JOBS=N: N fuzzers at a time (default 1); each line appears as its
# fuzzer ends.
set -uo pipefail
build=${1:?build folder}
seconds=${2:-60}
shift 2 || true
bin="$build/fuzz"
if [ "${FUZZ_SEEDS_READY:-0}" != 1 ]; then
  "$bin/quellbore-fuzz-seeds" "$bin/seeds" "$build/data" >/dev/null || exit 1
fi
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for f in "$bin"/fuzz_*; do targets+=("${f##*/fuzz_}"); done
fi
here=$(cd "$(dirname "$0")/.." && pwd)
# The dictionaries of the formats each harness reads.
dicts_of() {
  case "$1" in
    png) echo png ;;
    jpeg) echo jpeg ;;
    bmp) echo bmp ;;
    bgra) echo bgra ;;
    tga) echo tga ;;
    dds) echo dds ;;
    image) echo png jpeg bmp bgra tga dds ;;
    wave|waveconvert) echo wave ;;
    sound|soundload) echo wave ogg ;;
    archive|packreader|decompress) echo archive ;;
    stage|stagestream|save) echo stage ;;
    stageload) echo stage stagesource ;;
  esac
}
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$here/tests/lsan.supp:print_suppressions=0}
# One fuzzer's run; prints its line and fails when it found something.
run_one() {
  local t=$1
  mkdir -p "$bin/corpus/$t" "$bin/findings/$t"
  local log="$bin/findings/$t/last-run.log"
  local dict="$bin/dict-$t.dict"
  : >"$dict"
  for d in $(dicts_of "$t"); do cat "$here/fuzz/dict/$d.dict" >>"$dict"; done
  local flags=()
  [ -s "$dict" ] && flags+=(-dict="$dict")
  local kept=()  # read, never written: the first folder takes the new inputs
  [ -d "$here/fuzz/corpus/$t" ] && kept+=("$here/fuzz/corpus/$t")
  if "$bin/fuzz_$t" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=65536 \
       -artifact_prefix="$bin/findings/$t/" "${flags[@]}" "$bin/corpus/$t" "$bin/seeds/$t" "${kept[@]}" \
       >"$log" 2>&1; then
    printf '%-12s %ss ... ok (%s, %s, %s inputs)\n' "$t" "$seconds" "$(grep -o 'cov: [0-9]*' "$log" | tail -1)" \
      "$(grep -o 'exec/s: [0-9]*' "$log" | tail -1)" "$(ls "$bin/corpus/$t" | wc -l)"
  else
    printf '%-12s %ss ... FAILED: see %s\n' "$t" "$seconds" "$log"
    return 1
  fi
}
jobs=${FUZZ_JOBS:-1}
[[ "$jobs" =~ ^[1-9][0-9]*$ ]] || jobs=1
results=$(mktemp)
trap 'rm -f "$results"' EXIT
running=0
for t in "${targets[@]}"; do
  if [ "$jobs" -eq 1 ]; then
    run_one "$t" || echo "$t" >>"$results"
    continue
  fi
  { run_one "$t" || echo "$t" >>"$results"; } &
  running=$((running + 1))
  if [ "$running" -ge "$jobs" ]; then
    wait -n
    running=$((running - 1))
  fi
done
wait
failed=($(cat "$results"))
if [ ${#failed[@]} -gt 0 ]; then
  echo "fuzzers with findings: ${failed[*]}"
  exit 1
fi
