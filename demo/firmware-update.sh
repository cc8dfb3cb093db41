#!/usr/bin/env bash
# A firmware update of a simulated coin unit through the console front end, then the version
# check: the unit simulator plays the machine's units on a pseudo-terminal that the registry
# names COM7, VOSIK.COM of the build's bin/ starts the tool beside it in silent mode, and the
# script prints each exit status, "Version.txt" (which the tool writes beside itself) and the
# tool's log "Vosik.Log" (written in the current directory, here a scratch one). The two
# programs run as copies in the scratch folder, so that "Version.txt" lands there and the
# build's bin/ stays as it was.
#
# Usage: demo/firmware-update.sh [BUILD_DIR]   (default build/default)
set -euo pipefail
cd "$(dirname "$0")/.."
build="$(cd "${1:-build/default}" && pwd)"

work="$(mktemp -d)"
source tools/simulator-session.sh
cleanup() { stop_simulator; rm -rf "$work"; }
trap cleanup EXIT
export OSTREL_REGISTRY="$work/registry.reg"
export OSTREL_LOCK_DIR="$work/locks"
mkdir -p "$work/run" "$work/bin"
cp "$build/bin/VOSIK.COM" "$build/bin/VOSIK.EXE" "$work/bin/"
bin="$work/bin"

# The coin unit runs version 0100 and keeps its version text at 0x1FF0 of its program; the other
# units report theirs. After the update the coin unit reports the new program's version and sum.
start_simulator "$build/tools/unit-simulator/unit-simulator" --target 2 --program-size 2000 --id QN710C \
  --version-address 1FF0 --version-size 4 \
  --version 6=0300 --version 2=0100 --version 0=0210 --version 3=0110 --version 1=0120 \
  --version 5=0130
echo "simulated units on $port (COM7)"
printf 'REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\HARDWARE\\DEVICEMAP\\SERIALCOMM]\r\n"%s"="COM7"\r\n' \
  "$port" > "$OSTREL_REGISTRY"

# The image: 8 KiB with the file ID QN710C at 0x100 and the version 0101 at 0x1FF0, as S214
# records; and the download parameters that describe it.
cd "$work/run"
head -c 8192 /dev/zero | tr '\0' '\132' > image.bin
printf 'QN710C' | dd of=image.bin bs=1 seek=256 conv=notrunc status=none
printf '0101' | dd of=image.bin bs=1 seek=8176 conv=notrunc status=none
srec_cat image.bin -binary -o QN_C0101.MOT -motorola -address-length=3 -obs=16
printf 'PROGRAM_SIZE 2000\r\nBLOCK1 1\r\nADDRESS1 0\r\nVER_ADDRESS 1FF0\r\nVER_SIZE 4\r\n' > Dl.ini
printf 'CHECK_DATA QN710C\r\nCHECK_ADDRESS 100\r\n' >> Dl.ini

status=0
echo "\$ VOSIK.COM /S /MODE:1 /FW:2 /INI:Dl.ini /FWFILE:QN_C0101.MOT /COM:7"
"$bin/VOSIK.COM" /S /MODE:1 /FW:2 /INI:Dl.ini /FWFILE:QN_C0101.MOT /COM:7 || status=$?
echo "exit status $status"
[ "$status" -eq 0 ] || exit 1

echo "\$ VOSIK.COM /S /MODE:4 /COM:7"
"$bin/VOSIK.COM" /S /MODE:4 /COM:7 || status=$?
echo "exit status $status"
[ "$status" -eq 0 ] || exit 1
echo "Version.txt:"
iconv -f CP932 -t UTF-8 "$bin/Version.txt" | tr -d '\r' | tee "$work/version.txt"
# The coin unit (硬貨本体部) runs the image now: its version, and the image's sum, which the
# update checked against the unit's check code.
sum="$(od -An -v -tu1 image.bin | tr -s ' ' '\n' | awk '{s += $1} END {printf "%04X", s % 65536}')"
grep -qx "硬貨本体部:0101/$sum" "$work/version.txt" || { echo "the version check does not show 0101/$sum" >&2; exit 1; }
echo "Vosik.Log:"
tr -d '\r' < Vosik.Log
