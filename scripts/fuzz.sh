#!/usr/bin/env bash
# Builds the fuzz targets of fuzz/ with clang (libFuzzer, address and undefined-behaviour
# sanitizers) and runs each of them for a while. The test run only replays the targets' kept
# inputs; this is where new ones are found.
#
#   scripts/fuzz.sh [-t SECONDS] [-j PARALLEL] [TARGET...]
#
# -t: how long each target runs (default 600); -j: how many targets run at once (default 1).
# Without TARGET names every target in fuzz/ runs. Each target keeps its corpus in
# build/fuzz/corpus/<target> (seeded from fuzz/corpus/<target> and fuzz/regressions/<target>)
# and its log in build/fuzz/logs/<target>.log; an input that crashes is saved as
# build/fuzz/crashes/<target>/crash-*. Once the fault is mended, the input goes into
# fuzz/regressions/<target>/, which the test run replays. The script fails when any target found
# a crash.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=600
parallel=1
while getopts "t:j:" opt; do
  case "$opt" in
    t) seconds="$OPTARG" ;;
    j) parallel="$OPTARG" ;;
    *) echo "usage: $0 [-t SECONDS] [-j PARALLEL] [TARGET...]" >&2; exit 2 ;;
  esac
done
shift $((OPTIND - 1))

scripts/setup.sh --fuzz
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "${OSTREL_JOBS:-$(nproc)}"

out=build/fuzz
if (($#)); then targets=("$@"); else mapfile -t targets < "$out/fuzz_targets.txt"; fi

run_one() {
  local target="$1"
  local corpus="$out/corpus/$target" crashes="$out/crashes/$target"
  mkdir -p "$corpus" "$crashes" "$out/logs"
  local seeds=() kept
  for kept in "fuzz/corpus/$target" "fuzz/regressions/$target"; do
    if [ -d "$kept" ]; then seeds+=("$kept"); fi
  done
  echo "== $target: ${seconds}s"
  if "$out/fuzz/$target" -max_total_time="$seconds" -print_final_stats=1 \
      -artifact_prefix="$crashes/" "$corpus" "${seeds[@]}" > "$out/logs/$target.log" 2>&1; then
    echo "== $target: no crash ($(grep -m1 -o 'stat::number_of_executed_units: [0-9]*' \
      "$out/logs/$target.log" | awk '{print $2}') runs)"
  else
    echo "== $target: FAILED, see $out/logs/$target.log and $crashes/"
    return 1
  fi
}

failed=0
running=0
for target in "${targets[@]}"; do
  run_one "$target" &
  running=$((running + 1))
  if ((running >= parallel)); then
    wait -n || failed=1
    running=$((running - 1))
  fi
done
while ((running > 0)); do
  wait -n || failed=1
  running=$((running - 1))
done
exit "$failed"
