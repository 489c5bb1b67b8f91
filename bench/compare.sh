#!/usr/bin/env bash
# Builds a baseline commit and the current tree, both optimised as the release preset builds, and
# runs their benchmarks interleaved (baseline, current, baseline, ...) pinned to one core, then
# prints for each benchmark the median time per item of both and the ratio current / baseline,
# then the speed targets: the one-thread render and the lattice node against the baseline, and the
# node against its hand-inlined reference.
#
#   bench/compare.sh [baseline-commit] [repetitions]
#
# Then the whole commands, as a user runs them: `qxhost render ... --threads 1` of the lattice
# alone on the plane and on the sphere at Subdivision 10 (bench/scenes, 4096x2048 .r32),
# hex_planet at 2048x1024 and continents at 1024x512 (.png), and every example scene at its own
# size (.png), both builds interleaved and pinned the same way; the wall time of each process from
# start to exit (loading, rendering, writing, syncing), median over the repetitions. Each output
# is compared byte for byte: the baseline's, the current build's and the current build's through
# `--evaluator per-sample` must be the same file (a difference fails the script; a scene the
# baseline cannot load is left out of the baseline's columns).
#
# Environment: QX_COMPARE_FILTER (benchmark regex), QX_COMPARE_CORE (the core to pin to, 0 by
# default), QX_COMPARE_MIN_TIME (seconds per benchmark and run, 0.2 by default), QX_COMPARE_DIR
# (where the builds and results go; a temporary folder, removed afterwards, by default),
# QX_COMPARE_COMMANDS (a regex of the commands' names to run, all by default; "none" for none),
# QX_COMPARE_CALLGRIND=1 (also each command's instructions, one callgrind run per build: minutes),
# QX_COMPARE_JOBS (build jobs; the cores up to 8 by default).
# Interleaving spreads a busy neighbour over both builds alike; on a shared machine read the ratios
# with the spread printed beside them.
set -euo pipefail
cd "$(dirname "$0")/.."
base=${1:-e2cbc5c}
reps=${2:-5}
filter=${QX_COMPARE_FILTER:-'^Node/HexLattice|^Kernel/|^Ref/(Plane|Sphere)|^Render/.*/threads:1(/|$)'}
core=${QX_COMPARE_CORE:-0}
minTime=${QX_COMPARE_MIN_TIME:-0.2}
jobs=${QX_COMPARE_JOBS:-$(($(nproc) < 8 ? $(nproc) : 8))}

if [ -n "${QX_COMPARE_DIR:-}" ]; then
  work=$QX_COMPARE_DIR
  mkdir -p "$work"
else
  work=$(mktemp -d)
fi
# A folder given is kept, builds included, so that a second comparison builds only what changed.
cleanup() {
  [ -n "${QX_COMPARE_DIR:-}" ] && return
  git worktree remove --force "$work/base-src" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# The release preset's settings, given explicitly: the baseline may predate the preset.
release=(-DCMAKE_BUILD_TYPE=Release "-DCMAKE_CXX_FLAGS_RELEASE=-O3 -DNDEBUG" -DQX_BUILD_TESTS=OFF)

if [ -d "$work/base-src" ]; then
  git -C "$work/base-src" checkout -q --detach "$base"
else
  git worktree add --force --detach "$work/base-src" "$base" >/dev/null
fi
cmake -S "$work/base-src" -B "$work/base-build" "${release[@]}" >/dev/null
cmake --build "$work/base-build" -j "$jobs" --target qx_bench qxfunctions qxhost >/dev/null
cmake -S . -B "$work/new-build" "${release[@]}" >/dev/null
cmake --build "$work/new-build" -j "$jobs" --target qx_bench qxfunctions qxhost >/dev/null

# The whole commands: name, scene, size, file ending. The scenes are the current tree's (the
# baseline reads the same files).
commands=("plane_lattice bench/scenes/plane_lattice.json 4096x2048 r32"
          "sphere_lattice bench/scenes/sphere_lattice.json 4096x2048 r32"
          "hex_planet.2048x1024 examples/hex_planet.json 2048x1024 png"
          "continents.1024x512 examples/continents.json 1024x512 png")
for f in examples/*.json; do
  commands+=("$(basename "$f" .json) $f scene png")
done
commandFilter=${QX_COMPARE_COMMANDS:-.}
selected=()
for c in "${commands[@]}"; do
  read -r name _ <<<"$c"
  [ "$commandFilter" != none ] && [[ $name =~ $commandFilter ]] && selected+=("$c")
done
mkdir -p "$work/cmd"
: >"$work/cmd/times"
# One command of one build: its wall time in nanoseconds on the times file, or "failed".
runCommand() {  # side name scene size ending [evaluator]
  local side=$1 name=$2 scene=$3 size=$4 ending=$5 args=()
  [ "$size" != scene ] && args+=(--size "$size")
  [ -n "${6:-}" ] && args+=(--evaluator "$6")
  local out="$work/cmd/$side${6:+.$6}.$name.$ending" t0 t1
  t0=$(date +%s%N)
  if taskset -c "$core" "$work/$side-build/bin/qxhost" render "$scene" -o "$out" "${args[@]}" \
    --threads 1 -q >/dev/null 2>>"$work/cmd/log"; then
    t1=$(date +%s%N)
    echo "$side${6:+.$6} $name $((t1 - t0))" >>"$work/cmd/times"
  else
    echo "$side${6:+.$6} $name failed" >>"$work/cmd/times"
  fi
}

for ((r = 1; r <= reps; r++)); do
  for side in base new; do
    taskset -c "$core" "$work/$side-build/bin/qx_bench" --benchmark_filter="$filter" \
      --benchmark_min_time="$minTime" --benchmark_out="$work/$side.$r.json" \
      --benchmark_out_format=json >/dev/null 2>>"$work/bench.log"
  done
  for c in "${selected[@]}"; do
    read -r name scene size ending <<<"$c"
    for side in base new; do runCommand "$side" "$name" "$scene" "$size" "$ending"; done
  done
  echo "repetition $r of $reps done" >&2
done

# The same bits: the current build's per-sample output, and the baseline's, against the batched.
: >"$work/cmd/differ"
for c in "${selected[@]}"; do
  read -r name scene size ending <<<"$c"
  runCommand new "$name" "$scene" "$size" "$ending" per-sample
  new="$work/cmd/new.$name.$ending"
  for other in "$work/cmd/new.per-sample.$name.$ending" "$work/cmd/base.$name.$ending"; do
    [ -f "$other" ] || continue
    cmp -s "$new" "$other" || echo "$name: $(basename "$other") differs" >>"$work/cmd/differ"
  done
done
sed -i '/^new\.per-sample /d' "$work/cmd/times"

if [ "${QX_COMPARE_CALLGRIND:-0}" = 1 ]; then
  : >"$work/cmd/instructions"
  for c in "${selected[@]}"; do
    read -r name scene size ending <<<"$c"
    args=()
    [ "$size" != scene ] && args+=(--size "$size")
    for side in base new; do
      valgrind --tool=callgrind --callgrind-out-file="$work/cmd/cg" \
        "$work/$side-build/bin/qxhost" render "$scene" -o "$work/cmd/cg.$ending" "${args[@]}" \
        --threads 1 -q >/dev/null 2>"$work/cmd/cg.log" &&
        echo "$side $name $(grep -o 'Collected : [0-9]*' "$work/cmd/cg.log" | grep -o '[0-9]*$')" \
          >>"$work/cmd/instructions"
    done
  done
fi

/usr/bin/python3 - "$work" "$reps" "$(git -C "$work/base-src" rev-parse --short HEAD)" \
  "$(git rev-parse --short HEAD)$(git diff --quiet HEAD || echo +changes)" <<'EOF'
import json, statistics, sys

work, reps, baseName, newName = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4]

def times(side):
    # Time per item (ns) of each benchmark in each repetition, against real time where the
    # benchmark measures real time.
    out = {}
    for r in range(1, reps + 1):
        with open(f"{work}/{side}.{r}.json") as f:
            for b in json.load(f)["benchmarks"]:
                rate = b.get("items_per_second")
                if b.get("run_type") == "iteration" and rate:
                    out.setdefault(b["name"], []).append(1e9 / rate)
    return out

base, new = times("base"), times("new")
print(f"baseline {baseName}, current {newName}; {reps} interleaved repetitions, "
      "median time per item (spread: lowest to highest repetition)\n")
print(f"| {'benchmark':<44} | {'baseline ns':>22} | {'current ns':>22} | {'current / base':>14} |")
print(f"|{'-' * 46}|{'-' * 24}|{'-' * 24}|{'-' * 16}|")
for name in new:
    if name not in base:
        continue
    b, n = base[name], new[name]
    mb, mn = statistics.median(b), statistics.median(n)
    cell = lambda m, v: f"{m:8.2f} ({min(v):.1f}-{max(v):.1f})"
    print(f"| {name:<44} | {cell(mb, b):>22} | {cell(mn, n):>22} | {mn / mb:14.3f} |")

# The speed targets, where their benchmarks ran: the current build against the baseline (the ratio
# of the medians), and the lattice node against its hand-inlined reference within the current build
# (the median over the repetitions of each one's own ratio, both measured in the same process).
speedups = [("hex_planet render, 1 thread, current / baseline",
             "Render/hex_planet.2048x1024/threads:1/real_time", 0.5),
            ("plane node per sample, current / baseline", "Node/HexLattice.plane/double", 0.6),
            ("sphere node per sample, current / baseline", "Node/HexLattice.sphere/double", 0.6)]
costs = [("plane node / reference, current", "Node/HexLattice.plane/double", "Ref/PlaneScalar", 1.15),
         ("sphere node / reference, current", "Node/HexLattice.sphere/double", "Ref/SphereScalar",
          1.15)]
rows = []
# The node's and the evaluation's speed-ups are budgets against e2cbc5c, the commit before that
# work; against another baseline they say nothing.
for label, name, budget in speedups if baseName.startswith("e2cbc5c") else []:
    if name in base and name in new:
        rows.append((label, statistics.median(new[name]) / statistics.median(base[name]), budget))
for label, node, ref, budget in costs:
    if node in new and ref in new and len(new[node]) == len(new[ref]):
        rows.append((label, statistics.median(a / b for a, b in zip(new[node], new[ref])), budget))
if rows:
    print(f"\n| {'target':<48} | {'value':>7} | {'budget':>8} | {'':>7} |")
    print(f"|{'-' * 50}|{'-' * 9}|{'-' * 10}|{'-' * 9}|")
    for label, v, budget in rows:
        verdict = "met" if v <= budget else "not met"
        print(f"| {label:<48} | {v:7.3f} | {'<= ' + str(budget):>8} | {verdict:>7} |")

# The whole commands: wall time per process, median over the repetitions.
import os
cmd = {}
with open(f"{work}/cmd/times") as f:
    for line in f:
        side, name, t = line.split()
        cmd.setdefault(name, {}).setdefault(side, []).append(None if t == "failed" else int(t))
instr = {}
if os.path.exists(f"{work}/cmd/instructions"):
    with open(f"{work}/cmd/instructions") as f:
        for line in f:
            side, name, n = line.split()
            instr[(side, name)] = int(n)
budgets = {"plane_lattice": 0.3, "sphere_lattice": 0.4, "hex_planet.2048x1024": 0.35,
           "continents.1024x512": 0.4}
if cmd:
    print(f"\nwhole commands, one thread: median wall time of the process in ms (lowest to highest)")
    head = f"| {'command':<36} | {'baseline ms':>20} | {'current ms':>20} | {'ratio':>6} | {'budget':>7} |"
    if instr:
        head += f" {'base Ir (M)':>11} | {'current Ir (M)':>14} | {'Ir ratio':>8} |"
    print(head)
    print("|" + "|".join("-" * (len(c)) for c in head.split("|")[1:-1]) + "|")
    slower = []
    for name, sides in cmd.items():
        n = sides.get("new", [])
        b = sides.get("base", [])
        if None in n or not n:
            print(f"| {name:<36} | the current build failed (see {work}/cmd/log)")
            slower.append(name)
            continue
        cell = lambda v: (f"{statistics.median(v) / 1e6:8.1f} ({min(v) / 1e6:.0f}-{max(v) / 1e6:.0f})"
                          if v and None not in v else "cannot render")
        ratio = statistics.median(n) / statistics.median(b) if b and None not in b else None
        budget = budgets.get(name)
        line = (f"| {name:<36} | {cell(b):>20} | {cell(n):>20} | "
                f"{'' if ratio is None else f'{ratio:6.3f}':>6} | "
                f"{'' if budget is None else '<= ' + str(budget):>7} |")
        if instr:
            bi, ni = instr.get(("base", name)), instr.get(("new", name))
            line += (f" {'' if bi is None else f'{bi / 1e6:.1f}':>11} |"
                     f" {'' if ni is None else f'{ni / 1e6:.1f}':>14} |"
                     f" {'' if not (bi and ni) else f'{ni / bi:.3f}':>8} |")
        print(line)
        if ratio is not None and ratio >= 1:
            slower.append(name)
    if slower:
        print("\nnot faster than the baseline: " + ", ".join(slower))
with open(f"{work}/cmd/differ") as f:
    differ = f.read()
if differ:
    print("\noutputs that differ (they must be the same file):\n" + differ, end="")
    sys.exit(1)
EOF
