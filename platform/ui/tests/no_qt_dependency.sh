#!/bin/sh
# Fails when one of the given libraries would load Qt when it is loaded itself.
status=0
for library in "$@"; do
  if ldd "$library" | grep -i 'libQt'; then
    echo "$library depends on Qt"
    status=1
  fi
done
[ "$status" -eq 0 ] && echo "no Qt dependency: $*"
exit "$status"
