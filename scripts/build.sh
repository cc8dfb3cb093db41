#!/usr/bin/env bash
# Configures and builds one preset (default unless named): scripts/build.sh [preset]
# OSTREL_JOBS sets how many compile jobs run at once (default: one per core).
set -euo pipefail
cd "$(dirname "$0")/.."
preset="${1:-default}"
cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset" -j "${OSTREL_JOBS:-$(nproc)}"
