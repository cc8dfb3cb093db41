# Shell functions for sessions that run the real programs against a simulator on a
# pseudo-terminal: the demos and the end-to-end session scripts. Source it after setting `work`
# (a scratch directory the caller removes) and, for write_device_key, OSTREL_REGISTRY.
#
#   start_simulator PROGRAM [ARG...]
#       Starts the simulator in the background with its output in $work/simulator.out, sets
#       sim_pid, and sets port to the pseudo-terminal its READY line names. Waits ready_tries
#       times 0.1 s (default 100) and ends the script when no READY line came.
#   stop_simulator
#       Ends the simulator that start_simulator started; does nothing when none runs.
#   write_device_key DEVICE NAME=VALUE...
#       Writes the registry file with the service object's settings key of DEVICE, as the
#       configuration tool would (CP932 text, CRLF).

sim_pid=""
port=""

start_simulator() {
  # Made before the simulator starts, so that reading it for the READY line never races the
  # background job's redirection.
  : > "$work/simulator.out"
  "$@" > "$work/simulator.out" &
  sim_pid=$!
  port=""
  for _ in $(seq 1 "${ready_tries:-100}"); do
    port="$(sed -n 's/^READY //p' "$work/simulator.out")"
    [ -n "$port" ] && return 0
    sleep 0.1
  done
  echo "the simulator ($(basename "$1")) did not start" >&2
  exit 1
}

stop_simulator() {
  if [ -n "$sim_pid" ]; then kill "$sim_pid" 2>/dev/null || true; wait "$sim_pid" 2>/dev/null || true; fi
  sim_pid=""
}

write_device_key() {
  local device="$1" pair
  shift
  {
    printf 'REGEDIT4\r\n\r\n'
    printf '[HKEY_LOCAL_MACHINE\\SOFTWARE\\OLEforRetail\\ServiceOPOS\\CashChanger\\%s]\r\n' "$device"
    for pair in "$@"; do
      printf '"%s"="%s"\r\n' "${pair%%=*}" "${pair#*=}"
    done
    printf '\r\n'
  } > "$OSTREL_REGISTRY"
}
