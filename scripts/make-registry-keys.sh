#!/usr/bin/env bash
# Makes the registry keys that the configuration tool and the service object expect for one
# device; the suite has no installer, so this is the step that stands in for it. It writes the
# logical device name that the tool edits (LogDevName), that name's mapping to the device key,
# and the device key with starting values that the service object accepts. Values the device key
# already holds are kept. The registry file is $OSTREL_REGISTRY, else ~/.config/ostrel/registry.reg.
#
# Usage: scripts/make-registry-keys.sh LOGICAL_NAME [--key DEVICE_KEY] [--model DEVICE_NAME]
#                                      [--port PORT] [--log-dir DIR]
#   --key      the device key's name (default: the logical name)
#   --model    the machine model, one of the seven device names (default BelmiVEK-90-E/QN-90)
#   --port     COMn, a device path, PIPE (the simulator pipe) or NULL, no machine (default NULL)
#   --log-dir  the log directory (default ~/.local/state/ostrel/logs)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${OSTREL_BUILD_DIR:-$root/build/default}"
tool="$build/configuration-tool/ondara-make-keys"
if [ ! -x "$tool" ]; then "$root/scripts/build.sh" default >/dev/null; fi

args=("$@")
case " $* " in
  *" --log-dir "*) ;;
  *) args+=(--log-dir "${XDG_STATE_HOME:-$HOME/.local/state}/ostrel/logs") ;;
esac
exec "$tool" "${args[@]}"
