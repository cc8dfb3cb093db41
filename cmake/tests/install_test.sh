#!/usr/bin/env bash
# Installs the suite from a build into a scratch folder and starts the installed front end: the
# installation holds the four programs and their libraries and nothing else, every library they
# load resolves inside it, VOSIK.COM prints the help text, and it starts the VOSIK.EXE beside it
# (which refuses port 0 with error word 2 and writes its log).
#
# Usage: cmake/tests/install_test.sh CMAKE BUILD_DIR
set -euo pipefail
cmake_command="$1"
build="$2"
source_dir="$(cd "$(dirname "$0")/../.." && pwd)"
work="$(mktemp -d)"
# `cmake --install` always writes its list of installed files into the build folder; the test
# puts back what was there, so that it leaves the build as it found it.
manifest="$build/install_manifest.txt"
if [ -e "$manifest" ]; then cp -p "$manifest" "$work/manifest.before"; fi
restore_manifest() {
  if [ -e "$work/manifest.before" ]; then mv -f "$work/manifest.before" "$manifest"; else rm -f "$manifest"; fi
}
trap 'restore_manifest; rm -rf "$work"' EXIT
prefix="$work/ostrel"
fail() { echo "FAIL: $*" >&2; exit 1; }

"$cmake_command" --install "$build" --prefix "$prefix" > "$work/install.out" ||
  { cat "$work/install.out" >&2; fail "cmake --install failed"; }

installed="$(cd "$prefix" && find . -type f -o -type l | sort | tr '\n' ' ')"
want="./bin/Ondara.EXE ./bin/VOSIK.COM ./bin/VOSIK.EXE ./lib/Ostrel.so ./lib/libostrel_platform.so ./lib/libostrel_ui_qt.so "
[ "$installed" = "$want" ] || fail "installed: $installed; wanted: $want"

# The suite's own libraries come from the installation, never from the build tree.
for file in "$prefix"/bin/* "$prefix"/lib/*; do
  while read -r name _ path _; do
    case "$name" in
      libostrel_*|Ostrel.so)
        [ "$(realpath -m "$(dirname "$path")")" = "$(realpath "$prefix/lib")" ] ||
          fail "$(basename "$file") loads $name from $path" ;;
    esac
  done < <(ldd "$file")
done

# The help text, exactly as the tool's own, and no tool started.
mkdir "$work/run"
cd "$work/run"
export OSTREL_REGISTRY="$work/registry.reg" OSTREL_LOCK_DIR="$work/locks" OSTREL_PIPE_DIR="$work/pipes"
status=0
"$prefix/bin/VOSIK.COM" '/?' > help.out || status=$?
[ "$status" -eq 0 ] || fail "VOSIK.COM /? ended with $status"
printf '\n' | cat "$source_dir/resources/text/vosik-help.txt" - | cmp - help.out || fail "help text differs"
[ ! -e Vosik.Log ] || fail "VOSIK.COM /? started the tool"

# The installed front end starts the installed tool: port 0 is refused with error word 2.
status=0
"$prefix/bin/VOSIK.COM" /S /MODE:4 /COM:0 > tool.out 2>&1 || status=$?
[ "$status" -eq 2 ] || fail "VOSIK.COM /S /MODE:4 /COM:0 ended with $status (145: the tool was not started)"
[ ! -s tool.out ] || fail "the tool wrote to the console: $(cat tool.out)"
grep -q 'ERROR=Port parameter is improper' Vosik.Log || fail "no Exit line in Vosik.Log"
echo "installed into $prefix: $installed"
