#!/usr/bin/env bash
# Installs the build into a temporary prefix, builds the consumer project against it with CMake
# and with pkg-config, and checks that both evaluate and render scenes exactly as the installed
# qxhost does, and the installed Python package too; then moves the installed tree and checks
# that qxhost still finds its module and its examples, and that without a module its error names
# --plugin and QX_PLUGIN, and the Python package's names QX_PLUGIN alone.
#
#   install_test.sh BUILD_DIR SOURCE_DIR LIBDIR CXX PYTHON PYTHONDIR
set -euo pipefail
build=$1 source=$2 libdir=$3 cxx=$4 python=$5 pythondir=$6
unset QX_PLUGIN
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

cmake --install "$build" --prefix "$work/prefix" > "$work/install.log"
prefix=$work/prefix

cmake -S "$source/tests/install/consumer" -B "$work/cmake" -DCMAKE_PREFIX_PATH="$prefix" \
  -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_BUILD_TYPE=Release > "$work/configure.log" ||
  { cat "$work/configure.log"; fail "the consumer does not configure with find_package"; }
cmake --build "$work/cmake" > "$work/build.log" ||
  { cat "$work/build.log"; fail "the consumer does not build with find_package"; }

export PKG_CONFIG_PATH="$prefix/$libdir/pkgconfig"
# shellcheck disable=SC2046
"$cxx" -std=c++20 -O2 -o "$work/qx_consumer_pc" "$source/tests/install/consumer/consumer.cpp" \
  $(pkg-config --cflags --libs qxfunctions) -Wl,-rpath,"$(pkg-config --variable=libdir qxfunctions)" ||
  fail "the consumer does not build with pkg-config"
"$cxx" -std=c++20 -O2 -o "$work/qx_render_pc" "$source/tests/install/consumer/render.cpp" \
  $(pkg-config --cflags --libs qxfunctions) -Wl,-rpath,"$(pkg-config --variable=libdir qxfunctions)" ||
  fail "the render consumer does not build with pkg-config"

# Random points, large and small, one a line.
awk 'BEGIN { srand(15); for (i = 0; i < 3000; ++i) {
  s = (i % 3 == 0) ? 1 : (i % 3 == 1) ? 1000 : 6400;
  printf "%.17g %.17g %.17g\n", (rand() * 2 - 1) * s, (rand() * 2 - 1) * s, (rand() * 2 - 1) * s } }' \
  > "$work/points.txt"

for scene in "$source"/examples/*.json; do
  for type in int double vec2 vec3 vec4 quat color colora; do
    "$prefix/bin/qxhost" eval "$scene" --type "$type" --points "$work/points.txt" > "$work/want" ||
      fail "installed qxhost eval $scene --type $type"
    for consumer in "$work/cmake/qx_consumer" "$work/qx_consumer_pc"; do
      "$consumer" "$scene" "$type" < "$work/points.txt" > "$work/got" ||
        fail "$consumer $scene $type"
      cmp -s "$work/want" "$work/got" || fail "$consumer $scene $type differs from qxhost eval"
    done
  done
done

# Renders, whole and one tile, equal the installed qxhost's .r32 files (the values as floats).
for scene in hex_planet heights twister; do
  for tile in "" "1 1 3 2"; do
    # shellcheck disable=SC2086
    tile_option=${tile:+--tile $(tr ' ' , <<< "$tile")}
    # shellcheck disable=SC2086
    "$prefix/bin/qxhost" render "$source/examples/$scene.json" -o "$work/want.r32" -q \
      --size 60x30 $tile_option > /dev/null || fail "installed qxhost render $scene $tile"
    for consumer in "$work/cmake/qx_render" "$work/qx_render_pc"; do
      # shellcheck disable=SC2086
      "$consumer" "$source/examples/$scene.json" 60 30 $tile > "$work/got.raw" 2> /dev/null ||
        fail "$consumer $scene $tile"
      cmp -s "$work/want.r32" "$work/got.raw" ||
        fail "$consumer $scene $tile differs from qxhost render"
    done
  done
done

# The installed Python package finds libqxhost and the module by its own location.
if [ -n "$pythondir" ]; then
pythondir=$prefix/$pythondir
out=$(PYTHONPATH="$pythondir" "$python" "$source/examples/embedding/eval_points.py" \
  "$source/examples/hex_planet.json" 50) || fail "the installed Python package does not run"
sed 's/ -> .*//' <<< "$out" > "$work/py-points.txt"
sed 's/.* -> //' <<< "$out" > "$work/py-got"
"$prefix/bin/qxhost" eval "$source/examples/hex_planet.json" --type color \
  --points "$work/py-points.txt" > "$work/py-want"
"$python" - "$work/py-got" "$work/py-want" <<'PY' || fail "the Python example differs from qxhost eval"
import sys
got, want = (open(p).read().split() for p in sys.argv[1:])
assert len(got) == len(want) == 150 and all(float(a) == float(b) for a, b in zip(got, want))
PY
"$prefix/bin/qxhost" render "$source/examples/heights.json" -o "$work/want.r32" -q \
  --size 64x32 --tile 1,0,2,2 > /dev/null || fail "installed qxhost render heights"
PYTHONPATH="$pythondir" "$python" "$source/examples/embedding/render_map.py" \
  "$source/examples/heights.json" "$work/map.npy" 64 32 1 0 2 2 > /dev/null ||
  fail "the installed Python package does not render"
"$python" - "$work/map.npy" "$work/want.r32" <<'PY' || fail "the Python render differs from qxhost"
import sys
import numpy as np
got, want = np.load(sys.argv[1]), np.fromfile(sys.argv[2], dtype="<f4")
assert got.shape == (16, 32) and got.astype("<f4").tobytes() == want.tobytes()
PY
PYTHONPATH="$pythondir" "$python" -c "import qxfunctions.dask" ||
  fail "the installed package's dask module does not import"
fi

# A moved tree: qxhost finds its module by its own location.
mv "$prefix" "$work/moved"
out=$("$work/moved/bin/qxhost" eval "$source/examples/hex_planet.json" --type vec3 --at 0,0,1000) ||
  fail "a moved qxhost does not run"
[ -n "$out" ] || fail "a moved qxhost prints nothing"
out=$("$work/moved/bin/qxhost" list) || fail "a moved qxhost cannot list its module"
grep -q "module:  $work/moved/$libdir/qxfunctions/3_0_qxfunctions.so" <<< "$out" ||
  fail "a moved qxhost loads another module: $out"

# A moved qxhost renders the examples installed with it, from a folder that has none.
mkdir "$work/elsewhere"
(cd "$work/elsewhere" && "$work/moved/bin/qxhost" gallery -o g --size 16x8 -q > "$work/gallery.out") ||
  fail "a moved qxhost gallery fails: $(cat "$work/gallery.out")"
scenes=$(find "$source/examples" -maxdepth 1 -name '*.json' | wc -l)
[ "$(wc -l < "$work/gallery.out")" -eq "$scenes" ] && [ "$(find "$work/elsewhere/g" -name '*.png' | wc -l)" -eq "$scenes" ] ||
  fail "a moved qxhost gallery does not render the $scenes installed examples"

# Without a module, the message says how to give one.
rm "$work/moved/$libdir/qxfunctions/3_0_qxfunctions.so"
if err=$("$work/moved/bin/qxhost" list 2>&1); then fail "qxhost runs without its module"; fi
grep -q -- "--plugin" <<< "$err" && grep -q "QX_PLUGIN" <<< "$err" ||
  fail "the missing-module message names neither --plugin nor QX_PLUGIN: $err"
# The Python package says so in its own terms: no path to pass, only QX_PLUGIN to set.
if [ -n "$pythondir" ]; then
  err=$(PYTHONPATH="$work/moved/${pythondir#"$prefix"/}" "$python" -c \
    'import qxfunctions
try:
    qxfunctions.module_path()
except qxfunctions.Error as e:
    print(e)') || fail "the moved Python package does not import"
  grep -q "no such file (nor in the host library's folder; set QX_PLUGIN to the module's path)$" <<< "$err" ||
    fail "the Python package's missing-module message: $err"
fi
echo "install test passed"
