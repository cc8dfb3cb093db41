#!/usr/bin/env bash
# Installs what the project needs, builds it and runs the main job: a whole point-of-sale
# session through the control object against the bundled machine simulator.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
scripts/build.sh default
exec demo/pos-session.sh build/default
