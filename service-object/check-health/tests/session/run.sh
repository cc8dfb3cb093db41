#!/usr/bin/env bash
# CheckHealth end to end through the real programs: the machine simulator plays a model-2 cash
# changer on a pseudo-terminal, the control-object program loads the service library by ProgID
# and runs one script per round, whose expect lines decide. Rounds: every level on a machine
# that pays (the interactive level in a console host ends as cancelled), the interactive level
# with a window system (offscreen) and the user played by the script, a machine that cannot pay
# one of each, and a machine that falls silent when told to pay.
#
# Usage: run.sh BUILD_DIR
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
build="$1"
device="BelmiVEK-520/QN-520"

work="$(mktemp -d)"
ready_tries=200
source "$here/../../../../tools/simulator-session.sh"
cleanup() { stop_simulator; rm -rf "$work"; }
trap cleanup EXIT
export OSTREL_REGISTRY="$work/registry.reg"
export OSTREL_PIPE_DIR="$work/pipes"
mkdir -p "$work/logs"

full="10000:5,5000:5,2000:0,1000:20,500:20,100:50,50:50,10:50,5:50,1:50"

# start_machine INVENTORY [OPTION...]: serves the machine and writes the device key for it.
start_machine() {
  local inventory="$1"
  shift
  start_simulator "$build/tools/machine-simulator/machine-simulator" --pty --model 2 --quiet \
    --inventory "$inventory" "$@"
  write_device_key "$device" \
    "WriteLog=TRUE" "LogSaveDir=$work/logs" "LogSaveDate=7" "Port=$port" "DeviceName=$device" \
    "Description=cash changer" "BaudRate=9600" "RealRead=FALSE" "ReadCashCounts=FALSE" \
    "ReadCashCountsStyle=1"
}

# round NAME SCRIPT [CONTROL-OBJECT OPTION...]
round() {
  local name="$1" script="$2"
  shift 2
  echo "== $name"
  "$build/tools/control-object/control-object" "$@" \
    --register "$build/lib/Ostrel.so" "$here/$script"
  stop_simulator
}

# Bank-1 switch 23 bit 2 clear: the machine does not answer a dispense, so the service follows
# each movement to its end through its status polls.
start_machine "$full" --switch 1,23=80
round "every level" levels.txt

start_machine "$full" --switch 1,23=80
QT_QPA_PLATFORM=offscreen round "the dialog" dialog.txt --gui

start_machine "${full/5:50/5:0}" --switch 1,23=80
round "no 5-yen coin" cannot-pay.txt

# With bit 2 set the machine answers a dispense, and a missing answer is a fault.
start_machine "$full" --switch 1,23=84 --reply 5=silent
round "silent machine" silent.txt
