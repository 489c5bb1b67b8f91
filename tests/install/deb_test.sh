#!/usr/bin/env bash
# Builds the .deb from the build tree and checks its Depends: every shared library that a
# program or library in it needs, and that the package does not carry itself, comes from a
# package it depends on; with the Python package inside, python3-numpy too.
#
#   deb_test.sh BUILD_DIR
set -euo pipefail
build=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

cpack -G DEB -B "$work/out" --config "$build/CPackConfig.cmake" > "$work/cpack.log" 2>&1 ||
  { cat "$work/cpack.log"; fail "cpack does not make the .deb"; }
deb=$(find "$work/out" -maxdepth 1 -name '*.deb' | head -n 1)
[ -n "$deb" ] || fail "cpack made no .deb"
depends=$(dpkg-deb -f "$deb" Depends)
dpkg-deb -x "$deb" "$work/root"

# The package names of a Depends field, without versions.
names=" $(tr ',' '\n' <<< "$depends" | sed 's/(.*)//; s/ //g' | tr '\n' ' ') "

# The Debian package that holds a library; usrmerge lets ldd name /lib for /usr/lib.
owner() {
  dpkg -S "$1" 2> /dev/null || dpkg -S "/usr$1" 2> /dev/null || dpkg -S "${1#/usr}" 2> /dev/null
}

# The package's own library folders (the multiarch one), for ldd.
libdirs=$(find "$work/root/usr/lib" -name 'libvorn.so*' -printf '%h\n' | sort -u | paste -sd:)
[ -n "$libdirs" ] || fail "the .deb holds no libvorn"
case $libdirs in */usr/lib/*-linux-gnu*) ;; *) fail "the libraries are not in the multiarch folder: $libdirs" ;; esac

# Every program and library stripped, every shared library on the loader's path versioned.
while IFS= read -r -d '' f; do
  file -b "$f" | grep -q '^ELF' || continue
  file -b "$f" | grep -q 'not stripped' && fail "$f is not stripped"
done < <(find "$work/root" -type f -print0)
for lib in libvorn libvornutil libqxhost; do
  [ -n "$(find "$work/root/usr/lib" -name "$lib.so.3*" -type f)" ] || fail "$lib is not versioned (.so.3)"
done

# Each file's own needs (NEEDED), as ldd resolves them; what those libraries need in turn is
# their packages' to depend on.
checked=0
while IFS= read -r -d '' f; do
  file -b "$f" | grep -q '^ELF' || continue
  checked=$((checked + 1))
  resolved=$(LD_LIBRARY_PATH="$libdirs" ldd "$f")
  while read -r needed; do
    lib=$(awk -v n="$needed" '$1 == n && $2 == "=>" { print $3 }' <<< "$resolved")
    [ -n "$lib" ] || continue  # the loader itself
    [ "$lib" != "not" ] || fail "$f needs $needed, which the loader does not find"
    case $lib in "$work"/*) continue ;; esac         # carried by the package itself
    pkg=$(owner "$(readlink -f "$lib")" || owner "$lib") ||
      fail "$f needs $lib, which no installed package holds"
    pkg=${pkg%%:*}
    [[ $names == *" $pkg "* ]] || fail "$f needs $lib from $pkg, not in Depends: $depends"
  done < <(readelf -d "$f" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')
done < <(find "$work/root" -type f -print0)
[ "$checked" -gt 0 ] || fail "the .deb holds no program or library"

if [ -n "$(find "$work/root" -path '*/dist-packages/qxfunctions/__init__.py')" ]; then
  [ -f "$work/root/usr/lib/python3/dist-packages/qxfunctions/__init__.py" ] ||
    fail "the Python package is not in /usr/lib/python3/dist-packages, where python3 looks"
  [[ $names == *" python3-numpy "* ]] || fail "the Python package is inside but Depends lacks python3-numpy: $depends"
  [[ $names == *" python3 "* ]] || fail "the Python package is inside but Depends lacks python3: $depends"
fi
# Debian's own checks: no lintian error (its warnings are those of one package that holds the
# programs, the libraries and their development links).
if command -v lintian > /dev/null; then
  report=$(lintian --allow-root "$deb" 2>&1 || true)
  if grep -q '^E: ' <<< "$report"; then
    grep '^E: ' <<< "$report" >&2
    fail "lintian finds errors"
  fi
fi
echo "deb test passed: $checked ELF files, Depends: $depends"
