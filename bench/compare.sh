#!/usr/bin/env bash
# Builds a baseline commit and the current tree, both optimised as the release preset builds, and
# runs their benchmarks interleaved (baseline, current, baseline, ...) pinned to one core, then
# prints for each benchmark the median time per item of both and the ratio current / baseline,
# then the speed targets: the one-thread render and the lattice node against the baseline, and the
# node against its hand-inlined reference.
#
#   bench/compare.sh [baseline-commit] [repetitions]
#
# Environment: QX_COMPARE_FILTER (benchmark regex), QX_COMPARE_CORE (the core to pin to, 0 by
# default), QX_COMPARE_MIN_TIME (seconds per benchmark and run, 0.2 by default), QX_COMPARE_DIR
# (where the builds and results go; a temporary folder, removed afterwards, by default).
# Interleaving spreads a busy neighbour over both builds alike; on a shared machine read the ratios
# with the spread printed beside them.
set -euo pipefail
cd "$(dirname "$0")/.."
base=${1:-e2cbc5c}
reps=${2:-5}
filter=${QX_COMPARE_FILTER:-'^Node/HexLattice|^Kernel/|^Ref/(Plane|Sphere)|^Render/.*/threads:1(/|$)'}
core=${QX_COMPARE_CORE:-0}
minTime=${QX_COMPARE_MIN_TIME:-0.2}
jobs=$(($(nproc) < 8 ? $(nproc) : 8))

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
cmake --build "$work/base-build" -j "$jobs" --target qx_bench qxfunctions >/dev/null
cmake -S . -B "$work/new-build" "${release[@]}" >/dev/null
cmake --build "$work/new-build" -j "$jobs" --target qx_bench qxfunctions >/dev/null

for ((r = 1; r <= reps; r++)); do
  for side in base new; do
    taskset -c "$core" "$work/$side-build/bin/qx_bench" --benchmark_filter="$filter" \
      --benchmark_min_time="$minTime" --benchmark_out="$work/$side.$r.json" \
      --benchmark_out_format=json >/dev/null 2>>"$work/bench.log"
  done
  echo "repetition $r of $reps done" >&2
done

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
for label, name, budget in speedups:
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
EOF
