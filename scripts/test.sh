#!/usr/bin/env bash
# Installs what the project needs, builds it and runs the whole test suite: once as built for
# use, then under the address and undefined-behaviour sanitizers, then under the thread
# sanitizer. After each run the source tree must be as the checkout left it, and the preset's
# build folder as the build left it: a test writes only inside a temporary folder of its own.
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

# git sees nothing of build/, yet a test's working folder is its build folder, so a test that
# writes where it runs leaves its files there: the preset's build folder must list the same
# names (and its files the same times of last write) after the tests as before. Left out are
# what ctest itself writes: its records in Testing/, and each test program's list of tests
# ("<program>[1]_tests.cmake"), which it makes at the program's first run. Listing takes a
# fraction of a second.
build_listing() {
  find "$1" -path "$1/Testing" -prune -o -name '*\[[0-9]*\]_tests.cmake' -prune \
    -o -type d -printf '%p/\n' -o -printf '%p %T@\n' | LC_ALL=C sort
}
check_build_folder() {
  local now
  now="$(build_listing "$2")"
  [ "$now" = "$3" ] && return 0
  echo "FAIL: the $1 tests left $2 changed (before <, after >):" >&2
  diff <(printf '%s\n' "$3") <(printf '%s\n' "$now") | grep '^[<>]' >&2 || true
  return 1
}

for preset in default asan tsan; do
  echo "== ${preset}"
  scripts/build.sh "${preset}"
  build_before="$(build_listing "build/${preset}")"
  ctest --preset "${preset}" -j "${jobs}"
  left=0
  check_source_tree "${preset}" || left=1
  check_build_folder "${preset}" "build/${preset}" "${build_before}" || left=1
  [ "${left}" = 0 ] || exit 1
done
