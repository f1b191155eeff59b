#!/bin/sh
# The instrument's remote side for siphon's tests, behind OpenSSH's sshd.
#   fake-instrument.sh setup DIR   (password on standard input)
#     makes or updates the user "orvan" with that password and the login
#     shell DIR/shell, empties /home/orvan/data and makes its seven folders,
#     and writes DIR/sshd_config, the host key DIR/host_key and a spare
#     DIR/spare_key. The test starts /usr/sbin/sshd -D -f DIR/sshd_config
#     with "-o Port=..." lines and stops it by its PID.
#   fake-instrument.sh teardown DIR
#     locks the user's password again.
# The login shell logs every command to DIR/commands.log and answers from
# DIR/state.PORT (else DIR/state), lines of key=value:
#   df=normal|none|garbled   listfiles=1|0   countfiles=real|TEXT   hang=0|1
#   rmfault=0|1 (the two delete commands answer on stderr)
# Run as root.
set -eu
command="$1"
dir="$2"
data=/home/orvan/data

case "$command" in
setup)
    IFS= read -r password
    if ! id orvan >/dev/null 2>&1; then
        useradd --home-dir /home/orvan --no-create-home --shell "$dir/shell" orvan
    fi
    usermod --shell "$dir/shell" orvan
    printf 'orvan:%s\n' "$password" | chpasswd
    usermod --unlock orvan >/dev/null 2>&1 || true
    mkdir -p /home/orvan
    rm -rf "$data"
    for folder in raw results summaries archive kobu image icos; do
        mkdir -p "$data/$folder"
    done
    chown -R orvan: /home/orvan
    chmod 755 "$dir"
    : > "$dir/commands.log"
    chmod 666 "$dir/commands.log"
    printf 'df=normal\nlistfiles=1\ncountfiles=real\nhang=0\n' > "$dir/state"
    chmod 644 "$dir/state"
    rm -f "$dir/host_key" "$dir/host_key.pub" "$dir/spare_key" "$dir/spare_key.pub"
    ssh-keygen -q -t ed25519 -N '' -f "$dir/host_key"
    ssh-keygen -q -t ed25519 -N '' -f "$dir/spare_key"
    cat > "$dir/shell" <<SHELL
#!/bin/sh
# Login shell of the fake instrument: sshd runs it as "shell -c COMMAND".
dir='$dir'
data='$data'
SHELL
    cat >> "$dir/shell" <<'SHELL'
[ "${1:-}" = "-c" ] || { echo "interactive logins are refused" >&2; exit 1; }
cmd="$2"
printf '%s\n' "$cmd" >> "$dir/commands.log"
port=$(echo "${SSH_CONNECTION:-}" | cut -d' ' -f4)
state="$dir/state"
[ -f "$dir/state.$port" ] && state="$dir/state.$port"
value() { sed -n "s/^$1=//p" "$state" | tail -n 1; }
[ "$(value hang)" = "1" ] && sleep 30
case "$cmd" in
df)
    echo "Filesystem     1K-blocks    Used Available Use% Mounted on"
    echo "/dev/root        7000000 3000000   4000000  43% /"
    case "$(value df)" in
    normal) echo "/dev/sdb1 900 800 100 89% $data" ;;
    garbled) echo "/dev/sdb1 9x0 8y0 1z0 89% $data" ;;
    esac
    ;;
"/usr/local/bin/listfiles "*)
    if [ "$(value listfiles)" = "1" ]; then
        find "${cmd#/usr/local/bin/listfiles }" -type f
    else
        echo "sh: 1: /usr/local/bin/listfiles: not found" >&2
        exit 127
    fi
    ;;
"/usr/local/bin/countfiles "*)
    count=$(value countfiles)
    if [ "$count" = "real" ]; then
        find "${cmd#/usr/local/bin/countfiles }" -maxdepth 1 -type f | wc -l
    else
        printf '%s\n' "$count"
    fi
    ;;
"rm $data/raw*"|"rm $data/archive*")
    # The instrument's own rm: the files of the folder go, the folder stays.
    if [ "$(value rmfault)" = "1" ]; then
        echo "rm: cannot remove: Read-only file system" >&2
        exit 1
    fi
    folder="${cmd#rm }"
    find "${folder%\*}" -maxdepth 1 -type f -delete
    ;;
*)
    echo "refused: $cmd" >&2
    exit 1
    ;;
esac
SHELL
    chmod 755 "$dir/shell"
    cat > "$dir/sshd_config" <<CONFIG
HostKey $dir/host_key
PidFile none
PasswordAuthentication yes
KbdInteractiveAuthentication no
PubkeyAuthentication no
PermitRootLogin no
AllowUsers orvan
UsePAM no
MaxSessions 16
MaxStartups 16
LoginGraceTime 30
Subsystem sftp internal-sftp
CONFIG
    mkdir -p /run/sshd
    ;;
teardown)
    usermod --lock orvan >/dev/null 2>&1 || true
    ;;
*)
    echo "usage: $0 setup|teardown DIR" >&2
    exit 2
    ;;
esac
