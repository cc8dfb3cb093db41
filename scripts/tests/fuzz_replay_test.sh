#!/usr/bin/env bash
# The fuzz replay (fuzz/replay_main.cpp) passes only when it replayed every input it was given:
# an input it cannot read, or a folder of seeds with nothing in it, fails the run instead of
# passing as replayed. Each case gives one target a good seed beside the fault, so that only the
# fault can fail it.
# Usage: fuzz_replay_test.sh TARGET SEEDS_FOLDER
set -euo pipefail
target="$1"
seed="$(find "$2" -maxdepth 1 -type f | sort | head -n 1)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
[ -n "$seed" ] || fail "no seed in $2"

# A folder holding the good seed and what the case adds.
folder() {
  mkdir "$work/$1"
  cp "$seed" "$work/$1/seed"
}
folder good
folder dangling && ln -s "$work/gone" "$work/dangling/link"
folder fifo && mkfifo "$work/fifo/pipe"  # opened without waiting for a writer, then refused
folder closed && cp "$seed" "$work/closed/closed" && chmod 000 "$work/closed/closed"
folder nested && folder nested/sub  # a subfolder is not replayed, and is no fault
mkdir "$work/empty"

# As root the file of mode 000 is only closed to a process without the capabilities that
# override file modes; where they cannot be dropped, that case is left out.
closed=(env)
if [ "$(id -u)" = 0 ]; then
  closed=(setpriv --bounding-set=-dac_override,-dac_read_search --)
  "${closed[@]}" true 2>/dev/null || closed=()
fi

# Each case: what the run is given, its exit status, and a line its output must hold.
run() {
  local want_status="$1" want_line="$2" status=0
  shift 2
  timeout 120 "$@" > "$work/out" 2>&1 || status=$?
  [ "$status" = "$want_status" ] || fail "$* ended with $status, not $want_status: $(cat "$work/out")"
  grep -qF -- "$want_line" "$work/out" || fail "$*: no \"$want_line\" in: $(cat "$work/out")"
}
run 0 "replayed 1 inputs" "$target" "$work/good"
run 0 "replayed 1 inputs" "$target" "$work/nested"
run 2 "cannot read $work/dangling/link" "$target" "$work/dangling"
run 2 "cannot read $work/fifo/pipe: no regular file" "$target" "$work/fifo"
run 2 "no input in $work/empty" "$target" "$work/empty" "$work/good"
run 2 "cannot read $work/gone: nothing there" "$target" "$work/good" "$work/gone"
if [ ${#closed[@]} -gt 0 ]; then
  run 2 "cannot read $work/closed/closed: Permission denied" "${closed[@]}" "$target" "$work/closed"
else
  echo "the unreadable file's case is left out: capabilities cannot be dropped here"
fi
echo "every fault failed the replay"
