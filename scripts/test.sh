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

# The tests must leave the source tree as they found it: after each run, `git status` must show
# what it showed before the run (nothing, on a fresh clone as CI has). Only in a git checkout of
# this tree; from a tarball there is nothing to compare with.
in_checkout() { [ "$(git rev-parse --show-toplevel 2>/dev/null)" = "$(pwd -P)" ]; }
tree_before=""
if in_checkout; then tree_before="$(git status --porcelain)"; fi
check_source_tree() {
  in_checkout || return 0
  local now
  now="$(git status --porcelain)"
  [ "$now" = "$tree_before" ] && return 0
  echo "FAIL: the $1 tests left the source tree changed (git status --porcelain, before and after):" >&2
  diff <(printf '%s\n' "$tree_before") <(printf '%s\n' "$now") >&2 || true
  return 1
}

for preset in default asan tsan; do
  echo "== ${preset}"
  scripts/build.sh "${preset}"
  ctest --preset "${preset}" -j "${jobs}"
  check_source_tree "${preset}"
done
