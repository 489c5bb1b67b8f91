#!/usr/bin/env bash
# Instructions per pixel of a one-thread `qxhost render` of each example scene through each
# evaluator, counted by callgrind: the count of a 256x128 render less that of a 16x8 one (loading,
# preparing and writing cancel out), over the 32640 pixels between them. The EXR file is written
# uncompressed where qxhost offers the choice, so that the count is the evaluation's.
#
#   bench/evaluator_instructions.sh [qxhost] [scene ...]
#
# With no scenes, every example. A qxhost that predates --evaluator (a baseline) is counted once,
# under "per-sample".
set -euo pipefail
cd "$(dirname "$0")/.."
qxhost=${1:-build-release/bin/qxhost}
shift || true
scenes=("$@")
if [ ${#scenes[@]} -eq 0 ]; then
  for f in examples/*.json; do scenes+=("$(basename "$f" .json)"); done
fi
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
evaluators=(batched per-sample)
"$qxhost" render --help 2>&1 | grep -q -- --evaluator || evaluators=(baseline)
write=()
"$qxhost" render --help 2>&1 | grep -q -- --compression && write=(--compression none)
count() {  # scene evaluator size
  local flag=()
  [ "$2" != baseline ] && flag=(--evaluator "$2")
  valgrind --tool=callgrind --callgrind-out-file="$out/cg" "$qxhost" render "examples/$1.json" \
    -o "$out/image.exr" --size "$3" --threads 1 -q "${flag[@]}" "${write[@]}" >/dev/null \
    2>"$out/log"
  grep -o 'Collected : [0-9]*' "$out/log" | grep -o '[0-9]*$'
}
printf '| %-32s |' scene
for e in "${evaluators[@]}"; do printf ' %12s |' "$e"; done
[ ${#evaluators[@]} -eq 2 ] && printf ' %9s |' ratio
echo
for s in "${scenes[@]}"; do
  printf '| %-32s |' "$s"
  per=()
  for e in "${evaluators[@]}"; do
    big=$(count "$s" "$e" 256x128)
    small=$(count "$s" "$e" 16x8)
    p=$(( (big - small) / 32640 ))
    per+=("$p")
    printf ' %12s |' "$p"
  done
  [ ${#per[@]} -eq 2 ] && printf ' %9.3f |' "$(echo "${per[0]} / ${per[1]}" | bc -l)"
  echo
done
