#!/usr/bin/env bash
# Runs the benchmarks against the machine simulator and prints their figures with the goals.
# Builds the default preset first when needed. Nothing here is part of the test run.
#
# Usage: bench/run.sh [--quick]   (--quick: short runs that only show that everything works)
set -euo pipefail
cd "$(dirname "$0")/.."

exchanges=2000 idle_seconds=30 dispense_calls=30 answered_calls=10
if [ "${1:-}" = "--quick" ]; then
  exchanges=200 idle_seconds=5 dispense_calls=3 answered_calls=3
elif [ -n "${1:-}" ]; then
  echo "usage: bench/run.sh [--quick]" >&2
  exit 2
fi

build=build/default
[ -f "$build/build.ninja" ] || cmake --preset default > /dev/null
cmake --build --preset default --target exchange-cpu idle-cpu dispense-latency control-object-rss \
  registry-open ondara-load firmware-update > /dev/null

rows="$(mktemp)"
trap 'rm -f "$rows"' EXIT
run() {
  # A program that fails still prints its row ("not measured" with the reason).
  "$build/bench/$1" "${@:2}" | grep '^ROW' >> "$rows" || true
}

echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg)" >&2
run exchange-cpu "$exchanges"
run idle-cpu "$idle_seconds"
run dispense-latency silent "$dispense_calls"
run dispense-latency answered "$answered_calls"
run control-object-rss
run registry-open
run ondara-load
run firmware-update
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)" >&2

echo
awk -F'\t' '
  { m[NR] = $2; f[NR] = $3; g[NR] = $4; t[NR] = $5
    for (i = 2; i <= 5; i++) if (length($i) > w[i]) w[i] = length($i) }
  END {
    if (w[2] < 7) w[2] = 7; if (w[3] < 6) w[3] = 6; if (w[4] < 4) w[4] = 4; if (w[5] < 3) w[5] = 3
    fmt = "| %-" w[2] "s | %-" w[3] "s | %-" w[4] "s | %-" w[5] "s |\n"
    printf fmt, "measure", "figure", "goal", "met"
    line = "|"; for (i = 2; i <= 5; i++) { d = ""; for (j = 0; j < w[i] + 2; j++) d = d "-"; line = line d "|" }
    print line
    for (r = 1; r <= NR; r++) printf fmt, m[r], f[r], g[r], t[r]
  }' "$rows"
