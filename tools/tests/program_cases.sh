# Shell functions for the tests of our tools' command lines: each case runs the program with
# some arguments and checks its exit status and what it printed. Source it after setting
# `program`; the test fails at the end when any case failed.
#
#   case_of STATUS PATTERN [ARG...]
#       Runs "$program" ARG... (standard input empty) and checks that it ended with STATUS and
#       that its output, standard output and standard error together, matches the extended
#       regular expression PATTERN.
#   not_printed PATTERN
#       Checks that the last case's output does not match PATTERN.
#   finish
#       Ends the test: status 1 when a case failed, else 0.

failures=0
output=""

case_of() {
  local want="$1" pattern="$2" status=0
  shift 2
  output="$("$program" "$@" < /dev/null 2>&1)" || status=$?
  if [ "$status" -ne "$want" ] || ! grep -Eq -e "$pattern" <<< "$output"; then
    echo "FAIL: $(basename "$program") $*: status $status (wanted $want), output:" >&2
    echo "$output" | sed 's/^/    /' >&2
    echo "  wanted it to match: $pattern" >&2
    failures=$((failures + 1))
  fi
}

not_printed() {
  if grep -Eq -e "$1" <<< "$output"; then
    echo "FAIL: the output should not match: $1" >&2
    failures=$((failures + 1))
  fi
}

finish() {
  if [ "$failures" -ne 0 ]; then
    echo "$failures case(s) failed" >&2
    exit 1
  fi
  echo "all cases passed"
}
