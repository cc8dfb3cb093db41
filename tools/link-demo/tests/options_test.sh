#!/usr/bin/env bash
# The link demo's command line: --help tells what it does without running it, and an argument
# it does not take is named.
# Usage: options_test.sh LINK_DEMO
set -euo pipefail
program="$1"
source "$(dirname "$0")/../../tests/program_cases.sh"

case_of 0 '^Usage: link-demo \[--help\]$' --help
not_printed '^simulated machine on /'
case_of 2 '^link-demo: unknown argument --fast ' --fast
not_printed '^simulated machine on /'
finish
