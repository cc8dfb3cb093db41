#!/usr/bin/env bash
# The SSW renderer as scripts/screenshots.sh runs it, into a scratch folder so that the run
# leaves the build as it was: the menu and its eighteen pages, each in a picture of its own.
# Usage: screenshots_test.sh RENDERER
set -euo pipefail
renderer="$1"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
"$renderer" "$work"
count="$(find "$work" -name 'vosik-ssw-*.png' -size +0 | wc -l)"
[ "$count" -eq 19 ] || { echo "FAIL: $count pictures of the menu and its eighteen pages" >&2; exit 1; }
