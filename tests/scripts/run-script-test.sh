#!/usr/bin/env bash
# Runs a copy of run.sh in a stand-in checkout: setup.sh, cmake, the
# simulator and the programs are stubs that record their folder and
# arguments. Checks that the program starts in the caller's folder with its
# arguments unchanged, while the set-up and build run in the checkout.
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

[ "$failures" -eq 0 ] && echo "run.sh: all cases pass"
exit "$failures"
