#!/usr/bin/env bash
# Sets up the machine, builds everything and starts one program, with its
# settings in build/run-home, not in your home:
#   bash scripts/run.sh [analyzerctl|siphon|lens44x0] [ARGUMENT...]
# The arguments go to the program. analyzerctl, the default, starts with the
# instrument simulator on 127.0.0.1 and the simulator's address filled in on
# the Connect window: press Connect. When an avahi-daemon runs, the simulator
# is also announced by DNS-SD and listed on the Connect window (see
# simulator.sh). The simulator stops when analyzerctl ends; a signal that
# ends this script closes analyzerctl first. KV_SIM_MODEL picks the
# simulated model (KV-4410, KV-4410RS, KV-4420A, KV-4420RS, KV-4420DS).
# siphon and lens44x0 start alone: siphon needs an instrument to download
# from, lens44x0 opens the data files it is given. The program starts in the
# folder this script was run from, so that relative paths name files there.
set -euo pipefail
checkout=$(cd "$(dirname "$0")/.." && pwd)
program=analyzerctl
case "${1:-}" in
    analyzerctl | siphon | lens44x0) program=$1; shift ;;
esac
(
    cd "$checkout"
    bash scripts/setup.sh
    cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKV_TESTS=OFF -DKV_BENCH=OFF
    cmake --build build
)
bin="$checkout/build/bin"

# analyzerctl and siphon keep their settings below HOMEPATH, lens44x0 in
# Qt's settings store below XDG_CONFIG_HOME.
export HOMEPATH="$checkout/build/run-home"
case "$program" in
    siphon) exec "$bin/siphon" "$@" ;;
    lens44x0) XDG_CONFIG_HOME="$HOMEPATH/.config" exec "$bin/lens44x0" "$@" ;;
esac

model=${KV_SIM_MODEL:-KV-4410}
portfile=$(mktemp)
sim=
cleanup() {
    if [ -n "$sim" ]; then
        kill "$sim" 2>/dev/null || true
        wait "$sim" 2>/dev/null || true
    fi
    rm -f "$portfile"
}
trap cleanup EXIT

# Ends by itself after 10 minutes without a connection, or after 8 hours.
bash "$checkout/scripts/simulator.sh" "$bin/instrument-sim" "$model" --idle-limit 600000 --time-limit 28800000 >"$portfile" &
sim=$!
for _ in $(seq 100); do
    [ -s "$portfile" ] && break
    sleep 0.1
done
port=$(head -n 1 "$portfile")
case "$port" in
    '' | *[!0-9]*) echo "instrument-sim did not start" >&2; exit 1 ;;
esac
echo "instrument-sim ($model) listens on 127.0.0.1 port $port"

settings="$HOMEPATH/.orvan/4410-8.9.5"
mkdir -p "$settings"
[ -f "$settings/connect.ini" ] || cp "$checkout/resources/defaults/connect-default.ini" "$settings/connect.ini"
sed -i -e "s/^txtAddr=.*/txtAddr=127.0.0.1/" -e "s/^txtPort=.*/txtPort=$port/" \
    -e "s/^ts\(Ethernet\|Serial\|Disconnect\|Reconnect\)=.*/ts\1=0/" "$settings/connect.ini"

# analyzerctl runs in the background, so that this script's trap runs while
# it does: SIGTERM, SIGHUP or Ctrl+C's SIGINT to the script reaches it as
# SIGTERM, it closes as its window does, and the simulator ends after it.
app=
signalled=
pass_on() {
    signalled=1
    [ -z "$app" ] || kill -TERM "$app" 2>/dev/null || true
}
trap pass_on TERM HUP INT
"$bin/analyzerctl" "$@" &
app=$!
[ -z "$signalled" ] || pass_on
while :; do
    signalled=
    status=0
    wait "$app" || status=$?
    # A signal ends the wait early, while analyzerctl is still closing.
    [ -n "$signalled" ] || break
done
exit "$status"
