#!/usr/bin/env bash
# Runs the instrument simulator as an analyzer of the given model:
#   bash scripts/simulator.sh SIMULATOR MODEL [simulator options...]
# When an avahi-daemon answers on the system bus, the simulator announces
# itself by DNS-SD as "MODEL-SIM" (on the analyzer's port 4410 when that is
# free), so the Connect window lists it; otherwise one line on stderr says so
# and it runs unannounced. The simulator replaces this script's process and
# prints its port first, as it does when started directly.
set -euo pipefail
if [ $# -lt 2 ]; then
    echo "usage: simulator.sh SIMULATOR MODEL [simulator options...]" >&2
    exit 2
fi
simulator=$1
model=$2
shift 2

avahi_reachable() {
    timeout 5 dbus-send --system --print-reply --dest=org.freedesktop.Avahi / \
        org.freedesktop.Avahi.Server.GetVersionString >/dev/null 2>&1
}

port_taken() {
    (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null
}

if avahi_reachable; then
    name="$model-SIM"
    echo "instrument-sim is announced by DNS-SD as $name" >&2
    port=()
    port_taken 4410 || port=(--port 4410)
    exec "$simulator" --model "$model" --announce "$name" "${port[@]}" "$@"
fi
echo "No avahi-daemon on the system bus: instrument-sim is not announced (its address is filled in on the Connect window)" >&2
exec "$simulator" --model "$model" "$@"
