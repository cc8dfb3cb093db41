#!/usr/bin/env bash
# scripts/make-registry-keys.sh as the README uses it: --help lists the seven models, an unknown
# model is refused with that list before anything is written, a device made with a listed
# name opens in the service object, an argument that the registry file cannot hold as given and
# a device without a name are refused, and a log folder named in Japanese holds the logs.
# Usage: make_registry_keys_test.sh BUILD_DIR
set -euo pipefail
build="$(cd "$1" && pwd)"
root="$(cd "$(dirname "$0")/../.." && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
export OSTREL_BUILD_DIR="$build" OSTREL_REGISTRY="$work/registry.reg" OSTREL_PIPE_DIR="$work/pipes"
script="$root/scripts/make-registry-keys.sh"
fail() { echo "FAIL: $*" >&2; exit 1; }

"$script" --help > "$work/help.out"
grep -Eq '^ +BelmiQN-710 +machine-simulator --model 6$' "$work/help.out" || fail "--help lists no models"
! grep -q "$build" "$work/help.out" || fail "--help prints the build path"

status=0
"$script" Till --model NoSuchModel > "$work/refused.out" 2>&1 || status=$?
[ "$status" -eq 2 ] || fail "an unknown model ended with $status"
grep -q '^make-registry-keys: unknown model "NoSuchModel"; the models are:$' "$work/refused.out" ||
  fail "no message: $(cat "$work/refused.out")"
grep -Eq '^ +BelmiVEK-90-E/QN-90 +machine-simulator --model 0$' "$work/refused.out" || fail "no model list"
[ ! -e "$OSTREL_REGISTRY" ] || fail "the registry was written for an unknown model"

"$script" "Till 1" --key BelmiQN-710 --model BelmiQN-710 --port NULL --log-dir "$work/logs" > /dev/null
printf 'OpenService "CashChanger" "BelmiQN-710"\nexpect 0\nCloseService\n' |
  "$build/tools/control-object/control-object" --register "$build/lib/Ostrel.so" > "$work/open.out" ||
  fail "the device made does not open: $(cat "$work/open.out")"

# An argument that the registry file cannot hold as given (here a folder whose name holds the
# bytes 83 0A, no UTF-8 text) is refused by name, and the file stays as it was.
cp "$OSTREL_REGISTRY" "$work/before.reg"
odd_dir="$work/logs-"$'\x83\n'
status=0
"$script" "Till 2" --key Till2 --port NULL --log-dir "$odd_dir" > "$work/odd.out" 2> "$work/odd.err" || status=$?
[ "$status" -ne 0 ] || fail "a --log-dir that cannot be stored ended with status 0: $(cat "$work/odd.out")"
grep -q -- '--log-dir ".*logs-\\x83\\x0A" cannot be stored as given' "$work/odd.err" ||
  fail "the refusal does not name the argument: $(cat "$work/odd.err")"
! grep -q 'made' "$work/odd.out" || fail "a refused device is reported made"
cmp -s "$OSTREL_REGISTRY" "$work/before.reg" || fail "the refused device changed the registry file"

# A device needs a name: an empty LOGICAL_NAME, or a key that is empty or only backslashes (which
# name the class key itself), is refused by name, and the file stays as it was.
refused_without_name() {
  local shown="$1"
  shift
  status=0
  "$script" "$@" --port NULL > "$work/none.out" 2> "$work/none.err" || status=$?
  [ "$status" -ne 0 ] || fail "$shown ended with status 0: $(cat "$work/none.out")"
  grep -qF -- "$shown names no device" "$work/none.err" || fail "no message for $shown: $(cat "$work/none.err")"
  ! grep -q 'made' "$work/none.out" || fail "$shown is reported made"
  cmp -s "$OSTREL_REGISTRY" "$work/before.reg" || fail "$shown changed the registry file"
}
refused_without_name 'LOGICAL_NAME ""' ""
refused_without_name '--key ""' "Till 3" --key ""
refused_without_name '--key "\x5C\x5C"' "Till 3" --key '\\'

# A log folder named in Japanese is the folder the logs go to: the registry holds the name as
# CP932 text, and the service object hands the file system its UTF-8 form. The 710 model reads
# both LogSaveDir and HardLogSaveDir.
ja_registry="$work/ja.reg"
ja_dir="$work/ログ"
OSTREL_REGISTRY="$ja_registry" "$script" BelmiQN-710 --model BelmiQN-710 --port NULL --log-dir "$ja_dir" > /dev/null
! grep -q 'ログ' "$ja_registry" || fail "the registry file holds the folder's name as UTF-8, not CP932"
printf 'OpenService "CashChanger" "BelmiQN-710"\nexpect 0\nCloseService\n' |
  OSTREL_REGISTRY="$ja_registry" "$build/tools/control-object/control-object" --register "$build/lib/Ostrel.so" \
  > "$work/ja.out" || fail "the device with a Japanese log folder does not open: $(cat "$work/ja.out")"
[ -d "$ja_dir" ] || fail "the log folder $ja_dir was not made"
[ -n "$(ls -A "$ja_dir")" ] || fail "no log was written into $ja_dir"
[ ! -e "$work/"$'\x83\x8D\x83\x4F' ] || fail "a folder named by the CP932 bytes of ログ was made"
echo "keys made and opened; an argument the file cannot hold and a device without a name refused;" \
  "a Japanese log folder holds the logs"
