#!/usr/bin/env bash
# Installs what the project needs, builds it and runs the whole test suite: once as built for
# use, then under the address and undefined-behaviour sanitizers, then under the thread
# sanitizer.
#
# Test jobs follow the machine: two per core, since most tests spend their time waiting on a
# line or a peer rather than computing (OSTREL_TEST_JOBS overrides).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
jobs="${OSTREL_TEST_JOBS:-$(( $(nproc) * 2 ))}"
for preset in default asan tsan; do
  echo "== ${preset}"
  scripts/build.sh "${preset}"
  ctest --preset "${preset}" -j "${jobs}"
done
