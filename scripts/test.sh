#!/usr/bin/env bash
# Installs what the project needs, builds it and runs the whole test suite: once as built for
# use, then under the address and undefined-behaviour sanitizers, then under the thread
# sanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
for preset in default asan tsan; do
  echo "== ${preset}"
  scripts/build.sh "${preset}"
  ctest --preset "${preset}"
done
