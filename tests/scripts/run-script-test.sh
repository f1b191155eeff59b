#!/usr/bin/env bash
# Runs a copy of run.sh in a stand-in checkout: setup.sh, cmake, the
# simulator and the programs are stubs that record their folder and
# arguments. Checks that the program starts in the caller's folder with its
# arguments unchanged, while the set-up and build run in the checkout, and
# that a signal to the script closes analyzerctl before the simulator ends.
#   bash run-script-test.sh RUN_SH
set -euo pipefail
run_sh=$1
top=$(mktemp -d)
trap 'rm -rf "$top"' EXIT
checkout="$top/checkout"
log="$top/log"
mkdir -p "$checkout/scripts" "$checkout/build/bin" "$checkout/resources/defaults" "$top/stubs" "$top/data"
cp "$run_sh" "$checkout/scripts/run.sh"

# A stub that appends "NAME|folder|ARG|ARG..." and the environment it was
# given to the log.
stub() {
    cat >"$1" <<STUB
#!/usr/bin/env bash
{ printf '%s|%s' "$2" "\$PWD"; for argument in "\$@"; do printf '|%s' "\$argument"; done; printf '\n'
  printf '%s env|%s|%s\n' "$2" "\${HOMEPATH:-}" "\${XDG_CONFIG_HOME:-}"; } >>"$log"
STUB
    chmod +x "$1"
}
stub "$checkout/scripts/setup.sh" setup
stub "$top/stubs/cmake" cmake
for program in analyzerctl siphon lens44x0; do
    stub "$checkout/build/bin/$program" "$program"
done
cat >"$checkout/scripts/simulator.sh" <<'STUB'
echo 45678
STUB
printf 'txtAddr=\ntxtPort=4410\ntsEthernet=5\n' >"$checkout/resources/defaults/connect-default.ini"

failures=0
expect() {
    if ! grep -qxF -- "$1" "$log"; then
        echo "FAIL ($2): no line '$1' in:" >&2
        sed 's/^/    /' "$log" >&2
        failures=$((failures + 1))
    fi
}

run() {
    : >"$log"
    (cd "$top/data" && PATH="$top/stubs:$PATH" bash ../checkout/scripts/run.sh "$@") >/dev/null
}

home="$checkout/build/run-home"

# A relative file name reaches the viewer from the folder it was given in.
run lens44x0 mylog.txt -x "two words.txt"
expect "setup|$checkout" "lens44x0"
expect "cmake|$checkout|--build|build" "lens44x0"
expect "lens44x0|$top/data|mylog.txt|-x|two words.txt" "lens44x0"
expect "lens44x0 env|$home|$home/.config" "lens44x0"

run siphon 10.0.0.7 2222
expect "siphon|$top/data|10.0.0.7|2222" "siphon"
expect "siphon env|$home|" "siphon"

# analyzerctl, the default, with the simulator's address filled in.
run --some-option
expect "analyzerctl|$top/data|--some-option" "analyzerctl"
expect "analyzerctl env|$home|" "analyzerctl"
ini="$home/.orvan/4410-8.9.5/connect.ini"
if [ "$(cat "$ini")" != "$(printf 'txtAddr=127.0.0.1\ntxtPort=45678\ntsEthernet=0')" ]; then
    echo "FAIL (analyzerctl): connect.ini holds:" >&2
    sed 's/^/    /' "$ini" >&2
    failures=$((failures + 1))
fi

# A signal to the script closes analyzerctl while the simulator still runs;
# then both have ended. SIGTERM and SIGHUP go to the script, Ctrl+C's SIGINT
# to its process group. The stand-ins wait to be ended and write their
# process ids.
cat >"$checkout/scripts/simulator.sh" <<STUB
echo 45678
echo \$\$ >"$top/simulator.pid"
exec sleep 600
STUB
cat >"$checkout/build/bin/analyzerctl" <<STUB
#!/usr/bin/env bash
closed() {
    if kill -0 "\$(cat "$top/simulator.pid")" 2>/dev/null; then
        echo "analyzerctl|closed|simulator running" >>"$log"
    fi
    kill "\$waiting"
    exit 0
}
trap closed TERM
sleep 600 &
waiting=\$!
echo \$\$ >"$top/analyzerctl.pid"
echo started >"$top/started"
wait "\$waiting"
STUB
mkfifo "$top/started"
for signal in TERM HUP INT; do
    : >"$log"
    # In a process group of its own, with the signals' default handling (a
    # shell's background command starts with SIGINT ignored).
    (cd "$top/data" && PATH="$top/stubs:$PATH" exec setsid env --default-signal=INT,HUP \
        bash ../checkout/scripts/run.sh) >/dev/null &
    script=$!
    read -r _ <"$top/started"
    target=$script
    [ "$signal" != INT ] || target=-$script
    kill -s "$signal" -- "$target"
    status=0
    wait "$script" || status=$?
    expect "analyzerctl|closed|simulator running" "SIG$signal"
    if [ "$status" -ne 0 ]; then
        echo "FAIL (SIG$signal): run.sh ended with $status" >&2
        failures=$((failures + 1))
    fi
    for program in analyzerctl simulator; do
        if kill -0 "$(cat "$top/$program.pid")" 2>/dev/null; then
            echo "FAIL (SIG$signal): $program still runs" >&2
            failures=$((failures + 1))
        fi
    done
    kill -KILL -- "-$script" 2>/dev/null || true
done

[ "$failures" -eq 0 ] && echo "run.sh: all cases pass"
exit "$failures"
