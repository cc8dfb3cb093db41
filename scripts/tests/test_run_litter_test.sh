#!/usr/bin/env bash
# scripts/test.sh fails a test run that leaves anything behind: in the source tree, or in the
# preset's build folder, which git ignores. The script runs as it is, in a scratch checkout
# whose set-up and build do next to nothing and whose ctest only writes what ctest writes, plus
# the litter of the case.
# Usage: test_run_litter_test.sh
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

tree="$work/tree"
mkdir -p "$tree/scripts" "$work/bin"
cp "$root/scripts/test.sh" "$tree/scripts/test.sh"
printf '#!/bin/sh\n' > "$tree/scripts/setup.sh"
printf '#!/bin/sh\nmkdir -p "build/$1/bin" && : > "build/$1/bin/program"\n' > "$tree/scripts/build.sh"
printf '/build/\n' > "$tree/.gitignore"
git -C "$tree" init -q

# ctest --preset PRESET -j JOBS, as test.sh calls it: ctest's own records, then LITTER's.
cat > "$work/bin/ctest" <<'EOF'
#!/usr/bin/env bash
set -eu
preset="$2"
mkdir -p "build/$preset/Testing/Temporary"
echo "ran" > "build/$preset/Testing/Temporary/LastTest.log"
echo "# the tests" > "build/$preset/bin/program_test[1]_tests.cmake"
case "${LITTER:-}" in
  "folders $preset")
    for i in $(seq 24); do mkdir -p "build/$preset/configuration-tool/scratch.$i"; done ;;
  "rewrite $preset") touch -d 2000-01-01 "build/$preset/bin/program" ;;
  "source $preset") echo "x" > left.txt ;;
esac
EOF
chmod +x "$tree/scripts/setup.sh" "$tree/scripts/build.sh" "$work/bin/ctest"

# Each case: the litter, the exit status of test.sh, and a line its output must hold.
run() {
  local status=0
  LITTER="$1" PATH="$work/bin:$PATH" "$tree/scripts/test.sh" > "$work/out" 2>&1 || status=$?
  rm -rf "$tree/build" "$tree/left.txt"
  [ "$status" = "$2" ] || fail "litter \"$1\": test.sh ended with $status, not $2: $(cat "$work/out")"
  grep -qF -- "$3" "$work/out" || fail "litter \"$1\": no \"$3\" in: $(cat "$work/out")"
}
run "" 0 "== tsan"
run "folders default" 1 "> build/default/configuration-tool/scratch.24/"
run "folders default" 1 "FAIL: the default tests left build/default changed"
run "folders tsan" 1 "FAIL: the tsan tests left build/tsan changed"
run "rewrite asan" 1 "< build/asan/bin/program "
run "source default" 1 "FAIL: the default tests left the source tree changed"
echo "every litter failed the run"
