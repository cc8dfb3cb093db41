#!/usr/bin/env bash
# A whole point-of-sale session against the simulated machine: the simulator plays a model-0
# cash changer on a pseudo-terminal, the service library is registered and the device's
# settings written into a fresh registry file, and the control-object tool runs the session
# script, printing every result and event.
#
# Usage: demo/pos-session.sh [BUILD_DIR]   (default build/default)
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build/default}"
device="BelmiVEK-90-E/QN-90"

work="$(mktemp -d)"
source tools/simulator-session.sh
cleanup() { stop_simulator; rm -rf "$work"; }
trap cleanup EXIT
export OSTREL_REGISTRY="$work/registry.reg"
export OSTREL_PIPE_DIR="$work/pipes"
mkdir -p "$work/logs"

# Bank-1 switch 23 bit 2 clear: the machine does not answer a dispense, so the service follows
# each movement to its end through its status polls.
start_simulator "$build/tools/machine-simulator/machine-simulator" --pty --model 0 --quiet \
  --inventory 10000:5,5000:5,2000:0,1000:20,500:20,100:50,50:50,10:50,5:50,1:50 \
  --switch 1,23=80 --insert 1000:2,100:3
echo "simulated machine (model 0) on $port"

# The device's settings, as the configuration tool would write them.
write_device_key "$device" \
  "WriteLog=TRUE" "LogSaveDir=$work/logs" "LogSaveDate=7" "Port=$port" "DeviceName=$device" \
  "Description=Demo cash changer" "BaudRate=9600" "RealRead=FALSE" "ReadCashCounts=FALSE" \
  "ReadCashCountsStyle=1" "DataEventTiming=Realtime"

"$build/tools/control-object/control-object" \
  --register "$build/lib/Ostrel.so" demo/pos-session.txt
echo "log files: $(cd "$work/logs" && ls | tr "\n" " ")"
echo "operation log:"
cat "$work"/logs/J*.log | tr -d '\r'
