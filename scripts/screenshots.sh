#!/usr/bin/env bash
# Renders the dialogs offscreen, with the Japanese font that scripts/setup.sh installs, into
# docs/screenshots/ (the README shows them). Each program with dialogs has a small renderer that
# runs its dialogs on sample settings and saves each one as a PNG.
#
# Usage: scripts/screenshots.sh   (builds the default preset when needed)
set -euo pipefail
cd "$(dirname "$0")/.."
build=build/default
scripts/build.sh default >/dev/null
out=docs/screenshots
mkdir -p "$out"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
export QT_QPA_PLATFORM=offscreen

# The configuration tool, on a device made by the documented key step.
export OSTREL_REGISTRY="$work/registry.reg"
"$build/configuration-tool/ondara-make-keys" "Till 1" --key BelmiQN-710 --model BelmiQN-710 \
  --port COM1 --log-dir /var/log/ostrel >/dev/null
"$build/configuration-tool/ondara-screenshots" "$out"

# The download tool's SSW menu and its eighteen pages, on a pair of sample units.
mkdir -p "$out/ssw"
"$build/download-tool/ssw/vosik-ssw-screenshots" "$out/ssw"

# The service object's check-health dialog.
"$build/service-object/check-health/check-health-screenshot" "$out"

# The download tool's main dialog, on a port list of two ports.
export OSTREL_REGISTRY="$work/vosik.reg"
printf 'REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\HARDWARE\\DEVICEMAP\\SERIALCOMM]\r\n"/dev/ttyS0"="COM1"\r\n"/dev/ttyUSB0"="COM3"\r\n' \
  > "$OSTREL_REGISTRY"
"$build/download-tool/gui/vosik-gui-screenshots" "$out"
