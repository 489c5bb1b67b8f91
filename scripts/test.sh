#!/usr/bin/env bash
# Set-up, build and every test: the command CI runs. The stages run in this order; QX_TEST_STAGES
# picks some of them (e.g. QX_TEST_STAGES="default asan").
#   default  the release build and its whole test suite
#   asan     the whole test suite under AddressSanitizer and UndefinedBehaviorSanitizer
#   tsan     the concurrency test under ThreadSanitizer
#   fuzz     the libFuzzer targets: each seed corpus replayed, then each target fuzzed for
#            QX_FUZZ_SECONDS (20 by default)
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
jobs=$(nproc)
stages=${QX_TEST_STAGES:-default asan tsan fuzz}

for stage in $stages; do
  start=$SECONDS
  echo "== stage $stage"
  case $stage in
    fuzz) cmake --preset fuzz -DQX_FUZZ_SECONDS="${QX_FUZZ_SECONDS:-20}" ;;
    default | asan | tsan) cmake --preset "$stage" ;;
    *) echo "unknown stage $stage" >&2; exit 2 ;;
  esac
  cmake --build --preset "$stage" -j "$jobs"
  echo "== stage $stage: configured and built in $((SECONDS - start)) s"
  ctest --preset "$stage" -j "$jobs"
done
