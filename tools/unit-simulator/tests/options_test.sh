#!/usr/bin/env bash
# The unit simulator's command line: --help tells every option, and every refusal names the
# option and the value that was wrong.
# Usage: options_test.sh UNIT_SIMULATOR
set -euo pipefail
program="$1"
source "$(dirname "$0")/../../tests/program_cases.sh"

case_of 0 '^Usage: unit-simulator \[options\]$' --help
case_of 0 '^  --version-address HEX, --version-size N$' --help
case_of 2 '^unit-simulator: unknown option --model ' --model 2
case_of 2 '^unit-simulator: --target 4: not a unit \(0, 1, 2, 3, 5 or 6\)' --target 4
case_of 2 '^unit-simulator: --target two: not a unit' --target two
case_of 2 '^unit-simulator: --program-size 2000x: not a size in hexadecimal' --program-size 2000x
case_of 2 '^unit-simulator: --version 2=01: not T=VVVV' --version 2=01
case_of 2 '^unit-simulator: --version-size 5: not a length from 1 to 4' --version-size 5
case_of 2 '^unit-simulator: --id needs a value' --id
finish
