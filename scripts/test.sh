#!/usr/bin/env bash
# Set-up, build and every test: the command CI runs. The stages run in this order; QX_TEST_STAGES
# picks some of them (e.g. QX_TEST_STAGES="default asan").
#   default  the development build (RelWithDebInfo) and its whole test suite
#   asan     the test suite under AddressSanitizer and UndefinedBehaviorSanitizer, but for the
#            million-argument math ranges and the Python cross-check (arithmetic; run in default)
#   tsan     the concurrency tests, the host library's and the editor server's, under
#            ThreadSanitizer
#   fuzz     the libFuzzer targets: each seed corpus replayed, then each target fuzzed for
#            QX_FUZZ_SECONDS (20 by default)
#   determinism  the example scenes' results (gallery renders, eval over a fixed point set in every
#            output type) from the default build and from one optimised for this machine
#            (-O3 -march=native), each run normally and with glibc's FMA and AVX2 variants turned
#            off: all four must be the same bytes, and as stored in tests/determinism/results.txt
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
jobs=$(nproc)
stages=${QX_TEST_STAGES:-default determinism asan tsan fuzz}

# The default build targets the distribution's baseline instruction set (x86-64 on Debian amd64).
determinism() {
  cmake --preset default
  cmake --build --preset default -j "$jobs" --target qxhost qxfunctions
  cmake --preset det-native
  cmake --build --preset det-native -j "$jobs"
  echo "== stage determinism: configured and built in $((SECONDS - start)) s"
  local out first="" status=0
  out=$(mktemp -d)
  for build in build build-det-native; do
    for variants in default no-fma-avx2; do
      local tunables=""
      [ "$variants" = no-fma-avx2 ] && tunables="glibc.cpu.hwcaps=-FMA,-AVX2"
      local name="$build.$variants"
      GLIBC_TUNABLES=$tunables /usr/bin/python3 scripts/result_hashes.py --print \
        --qxhost "$build/bin/qxhost" --plugin "$build/lib/3_0_qxfunctions.so" >"$out/$name"
      if [ -z "$first" ]; then
        first=$name
      elif ! diff -u "$out/$first" "$out/$name"; then
        echo "determinism: $name gives other results than $first" >&2
        status=1
      fi
    done
  done
  if ! diff -u tests/determinism/results.txt "$out/$first"; then
    echo "determinism: the results differ from tests/determinism/results.txt; if the change is" \
      "intended, run scripts/result_hashes.py --write and commit the file" >&2
    status=1
  fi
  rm -rf "$out"
  [ $status -eq 0 ] && echo "determinism: 4 builds and variants, the same results as stored"
  echo "== stage determinism: done in $((SECONDS - start)) s"
  return $status
}

for stage in $stages; do
  start=$SECONDS
  echo "== stage $stage"
  case $stage in
    determinism) determinism; continue ;;
    fuzz) cmake --preset fuzz -DQX_FUZZ_SECONDS="${QX_FUZZ_SECONDS:-20}" ;;
    default | asan | tsan) cmake --preset "$stage" ;;
    *) echo "unknown stage $stage" >&2; exit 2 ;;
  esac
  cmake --build --preset "$stage" -j "$jobs"
  echo "== stage $stage: configured and built in $((SECONDS - start)) s"
  ctest --preset "$stage" -j "$jobs"
done
