#!/usr/bin/env bash
# Installs what the project needs, builds it and runs the whole test suite: once as built for
# use, then under the address and undefined-behaviour sanitizers, then under the thread
# sanitizer. After each run the source tree must be as the checkout left it: a test writes only
# inside a temporary folder of its own.
#
# Test jobs follow the machine: two per core, since most tests spend their time waiting on a
# line or a peer rather than computing (OSTREL_TEST_JOBS overrides).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
jobs="${OSTREL_TEST_JOBS:-$(( $(nproc) * 2 ))}"

# Fails, listing them, when files of the source tree were left changed, added or removed. Only
# in a git checkout of this tree; from a tarball there is nothing to compare with.
check_source_tree() {
  [ "$(git rev-parse --show-toplevel 2>/dev/null)" = "$(pwd -P)" ] || return 0
  local left
  left="$(git status --porcelain)"
  [ -z "$left" ] && return 0
  echo "FAIL: after the $1 tests the source tree is not as the checkout left it (git status --porcelain):" >&2
  echo "$left" >&2
  echo "(changes made before the run count too: run the tests on a clean checkout)" >&2
  return 1
}

for preset in default asan tsan; do
  echo "== ${preset}"
  scripts/build.sh "${preset}"
  ctest --preset "${preset}" -j "${jobs}"
  check_source_tree "${preset}"
done
