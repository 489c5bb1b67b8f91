#!/usr/bin/env bash
# Instructions per call of the lattice kernels and the node, counted by callgrind: unlike times on
# a shared machine, the counts repeat from run to run.
#
#   bench/instructions.sh [qx_bench] [function-pattern] [benchmark-filter]
#
# The benchmarks (by default the lattice node and kernels; e.g. '^Render/.*64x32/threads:1' for
# the render) run once each, the shortest run the library allows; for every function whose name
# matches the pattern, the inclusive count is divided by its number of calls.
set -euo pipefail
bench=${1:-build-release/bin/qx_bench}
pattern=${2:-'FHexLattice::Eval\(double|hex::PlaneScalar|hex::SphereScalar|FaceCorners|FindFace|PlaneCorners|WeighCorners|SphereVector|CurveHolder::EvalGeneral|Gradient::GetColour'}
filter=${3:-'^Node/HexLattice.(plane|sphere)/double$|^Kernel/'}
out=$(mktemp)
trap 'rm -f "$out"' EXIT
valgrind --tool=callgrind --callgrind-out-file="$out" "$bench" --benchmark_min_time=0.0001 \
  --benchmark_filter="$filter" >/dev/null 2>&1
callgrind_annotate --inclusive=yes --tree=caller "$out" 2>/dev/null | /usr/bin/python3 -c '
import re, sys
pattern = re.compile(sys.argv[1])
calls, cost, pending = {}, {}, 0
# In the caller tree each function line (*) follows the lines of its callers (<) with their calls.
for line in sys.stdin:
    m = re.match(r"\s*([\d,]+) \([ \d.]+%\)\s+([<*])\s+\S*?:(.*?) (?:\(([\d,]+)x\) )?\[/", line)
    if not m:
        continue
    if m.group(2) == "<":
        pending += int((m.group(4) or "0").replace(",", ""))
        continue
    name, n, pending = m.group(3), pending, 0
    if pattern.search(name):
        cost[name], calls[name] = int(m.group(1).replace(",", "")), n
for name in sorted(cost, key=lambda n: -cost[n]):
    if calls.get(name):
        print(f"{cost[name] / calls[name]:8.1f} instructions per call, {calls[name]:>7} calls  {name}")
' "$pattern"
