#!/usr/bin/env bash
# DirectIO end to end: the simulator plays a model-5 cash changer on a pseudo-terminal, the
# service library is registered, and the control-object tool runs direct_io_session.txt. Then
# the operation and history logs must show the calls and the cash they moved.
#
# Usage: direct_io_session.sh BUILD_DIR
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
build="$1"
device="BelmiVEK/QN-710"

work="$(mktemp -d)"
source "$here/../../../tools/simulator-session.sh"
cleanup() { stop_simulator; rm -rf "$work"; }
trap cleanup EXIT
export OSTREL_REGISTRY="$work/registry.reg"
export OSTREL_PIPE_DIR="$work/pipes"
mkdir -p "$work/logs"

# Bank-1 switch 23 bit 7: the machine does not answer a movement, so the service follows each
# one to its end through its status polls.
start_simulator "$build/tools/machine-simulator/machine-simulator" --pty --model 5 --quiet \
  --inventory 10000:5,5000:5,2000:0,1000:20,500:20,100:50,50:50,10:50,5:50,1:50 \
  --switch 1,23=80 --insert 1000:1,100:1

write_device_key "$device" \
  "WriteLog=TRUE" "LogSaveDir=$work/logs" "HardLogSaveDir=$work/logs" "LogSaveDate=7" \
  "Port=$port" "DeviceName=$device" "Description=DirectIO session" "BaudRate=9600" \
  "RealRead=FALSE" "ReadCashCounts=FALSE" "ReadCashCountsStyle=1"

"$build/tools/control-object/control-object" \
  --register "$build/lib/Ostrel.so" "$here/direct_io_session.txt"

journal="$(cat "$work"/logs/J*.log | tr -d '\r')"
for line in "END  ,CHAN_DI_ENQ,OPOS_SUCCESS,0,OPOS_SUCCESS,0,06" \
            "END  ,CHAN_DI_DISPENSECHANGEOUTSIDE,OPOS_SUCCESS,0,OPOS_SUCCESS,0,1230" \
            "END  ,CHAN_DI_ENDDEPOSIT,OPOS_SUCCESS" \
            "END  ,CHAN_DI_COLLECT,OPOS_SUCCESS,0,OPOS_SUCCESS,0,00010000" \
            "END  ,DirectIO,OPOS_E_ILLEGAL,0,OPOS_SUCCESS,0,5"; do
  if ! grep -qF -- "$line" <<< "$journal"; then
    echo "the operation log lacks: $line" >&2
    echo "$journal" >&2
    exit 1
  fi
done
history_lines="$(cat "$work"/logs/H*.log 2>/dev/null | wc -l)"
if [ "$history_lines" -lt 2 ]; then
  echo "the history log lacks the dispense and the collection" >&2
  exit 1
fi
echo "DirectIO session passed"
