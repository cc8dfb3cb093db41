#!/usr/bin/env bash
# Installs what the project needs, builds it and runs the main job against the bundled
# machine simulator on a pseudo-terminal.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
scripts/build.sh default
exec build/default/machine-link/demo/link-demo "$@"
