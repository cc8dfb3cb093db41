#!/usr/bin/env bash
# The machine simulator's command line: every refusal names the option and the value that was
# wrong, and what it must be.
# Usage: options_test.sh MACHINE_SIMULATOR
set -euo pipefail
program="$1"
source "$(dirname "$0")/../../tests/program_cases.sh"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
export OSTREL_PIPE_DIR="$work/pipes"

case_of 0 '^  6 BelmiQN-710$' --help
case_of 2 '^machine-simulator: --model 9: not a model number; the models are:$' --pty --model 9
case_of 2 '^  0 BelmiVEK-90-E/QN-90$' --pty --model 9
case_of 2 '^machine-simulator: --model x: not a model number' --pty --model x
case_of 2 '^machine-simulator: --model needs a value' --pty --model
case_of 2 '^machine-simulator: unknown option --models ' --pty --models 3
case_of 2 '^machine-simulator: --inventory 3:1: not a list of yen:count' --pty --inventory 3:1
case_of 2 '^machine-simulator: --switch 2,5=01: not B,N=HEX' --pty --switch 2,5=01
case_of 2 '^machine-simulator: --reply J=1FF: not L=HEX or L=silent' --pty --reply J=1FF
case_of 2 '^machine-simulator: --status 100: not a byte' --pty --status 100
case_of 2 '^machine-simulator: give --pty and/or --pipe' --model 0
case_of 1 "^machine-simulator: cannot serve the pty at $work/missing/port: No such file or directory$" \
  --link "$work/missing/port" --model 0
finish
