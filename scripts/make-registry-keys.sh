#!/usr/bin/env bash
# Makes the registry keys that the configuration tool and the service object expect for one
# device; the suite has no installer, so this is the step that stands in for it. It writes the
# logical device name that the tool edits (LogDevName), that name's mapping to the device key,
# and the device key with starting values that the service object accepts. Values the device key
# already holds are kept. The registry file is $OSTREL_REGISTRY, else the user's own
# ($XDG_CONFIG_HOME/ostrel/registry.reg, else ~/.config/ostrel/registry.reg), so it is run as the
# account of the point-of-sale application.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"

# The seven device names; the machine simulator's --model N plays model N.
models=("BelmiVEK-90-E/QN-90" "BelmiQN-520" "BelmiVEK-520/QN-520" "BelmiVEK-520/QN-90"
        "BelmiVEK-90-E/QN-520" "BelmiVEK/QN-710" "BelmiQN-710")

model_list() {
  local n
  for n in "${!models[@]}"; do printf '    %-22s machine-simulator --model %d\n' "${models[$n]}" "$n"; done
}

usage() {
  cat <<TEXT
Usage: scripts/make-registry-keys.sh LOGICAL_NAME [--key DEVICE_KEY] [--model DEVICE_NAME]
                                     [--port PORT] [--log-dir DIR]
Makes the registry keys of one device in \$OSTREL_REGISTRY, else in the user's own registry file
(\$XDG_CONFIG_HOME/ostrel/registry.reg, else ~/.config/ostrel/registry.reg): run it as the account
of the point-of-sale application. It makes the device the configuration tool Ondara.EXE edits
(LOGICAL_NAME), and the device key that the service object opens, OpenService "CashChanger"
"DEVICE_KEY". Values already there are kept. It runs the helper ondara-make-keys of the build in
\$OSTREL_BUILD_DIR (default: build/default of this source tree), building it there first when
it is missing.

  --key      the device key's name (default: LOGICAL_NAME). OpenService chooses the machine
             model by this name, so name the key after its model: a name that is none of the
             seven device names leaves the model as it was (model 0 in a fresh process).
  --model    the machine model, one of the seven device names (default BelmiVEK-90-E/QN-90);
             the machine simulator plays each with the --model number beside it:
$(model_list)
  --port     COMn, a device path, PIPE (the simulator pipe) or NULL, no machine (default NULL)
  --log-dir  the log directory (default \${XDG_STATE_HOME:-~/.local/state}/ostrel/logs)
TEXT
}

args=("$@")
for ((i = 0; i < ${#args[@]}; i++)); do
  case "${args[$i]}" in
    -h|--help) usage; exit 0 ;;
    --model)
      if ((i + 1 < ${#args[@]})); then
        known=""
        for name in "${models[@]}"; do
          # The service object takes the device name in any letter case.
          if [ "${name,,}" = "${args[$((i + 1))],,}" ]; then known="$name"; fi
        done
        if [ -z "$known" ]; then
          echo "make-registry-keys: unknown model \"${args[$((i + 1))]}\"; the models are:" >&2
          model_list >&2
          exit 2
        fi
      fi
      i=$((i + 1)) ;;
    --key|--port|--log-dir) i=$((i + 1)) ;;
  esac
done

build="${OSTREL_BUILD_DIR:-$root/build/default}"
tool="$build/configuration-tool/ondara-make-keys"
if [ ! -x "$tool" ]; then
  # First use on a fresh checkout: build the one helper, with the build's progress shown.
  echo "make-registry-keys: building its helper ondara-make-keys in $build (once; a few minutes)" >&2
  if [ -z "${OSTREL_BUILD_DIR:-}" ]; then
    (cd "$root" && cmake --preset default > /dev/null)
  fi
  cmake --build "$build" --target ondara-make-keys >&2
fi

case " $* " in
  *" --log-dir "*) ;;
  *) args+=(--log-dir "${XDG_STATE_HOME:-$HOME/.local/state}/ostrel/logs") ;;
esac
exec "$tool" "${args[@]}"
