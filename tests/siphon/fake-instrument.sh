#!/bin/sh
# The instrument's remote side for siphon's tests, behind OpenSSH's sshd, run
# inside private mount and PID namespaces
# (unshare --mount --pid --fork --kill-child /bin/sh fake-instrument.sh ...):
# there DIR/etc, a copy of the machine's /etc, is /etc, DIR/home is /home and
# a tmpfs is /run, so the user and everything else it makes stay in DIR.
#   fake-instrument.sh setup DIR   (password on standard input)
#     makes the user "orvan" with that password and the login shell
#     DIR/shell, its data folder /home/orvan/data with its seven folders,
#     DIR/sshd_config, the host key DIR/host_key and a spare DIR/spare_key,
#     and prints the user's numeric "UID GID".
#   fake-instrument.sh sshd DIR ARGUMENT...
#     runs /usr/sbin/sshd ARGUMENT... in that view of the machine.
# The login shell logs every command to DIR/commands.log and answers from
# DIR/state.PORT (else DIR/state), lines of key=value:
#   df=normal|none|garbled   listfiles=1|0   countfiles=real|TEXT   hang=0|1
#   rmfault=0|1 (the two delete commands answer on stderr)
#   hash=sha256|md5|none (default sha256: the hash tools offered to
#     "head -c N -- 'NAME' | sha256sum" and "... | md5sum", alone or several
#     joined by "; ", and to their check "printf TEXT | head -c N | sha256sum";
#     sha256 offers both, a tool not offered fails as a missing command does)
#   hashdelay=SECONDS (a hash of a file answers that much later, as on a
#     slow card)
#   head=no-c (head refuses -c, as some BusyBox builds do: the tool after it
#     hashes no bytes)
#   hashfault=wrong|cut|hang|hang-once|linger (sha256sum prints a wrong
#     digest of a file's bytes, its check right; prints a cut digest; never
#     ends; never ends the first time it hashes a file's bytes; prints its
#     digest and never ends)
#   swap=NAME (once data/NAME was hashed, /home/orvan/swap takes its place
#     with its time before the hash answers: moved there, so once)
#   clock=SECONDS (what "date +%s" answers; the machine's clock without it)
#   clockwhen=TEXT ("date +%s" answers once the relay's log holds TEXT, at
#     most 30 s later)
#   clockdelay=SECONDS|never ("date +%s" answers that much later, or never)
#   clocklinger=SECONDS ("date +%s" ends that much after its answer, its
#     output closed meanwhile)
# The marks of one-time faults are in DIR/marks, emptied as the state is
# written. sshd's Subsystem line names the SFTP server: internal-sftp, or
# DIR/sftp-subsystem, which the login shell runs; DIR/relay is the folder of
# the test relay's case, log and marks, the user's own.
# Run as root.
set -eu
command="$1"
dir="$2"
data=/home/orvan/data

enter() {
    mount --make-rprivate /
    mount --bind "$dir/etc" /etc
    mount --bind "$dir/home" /home
    mount -t tmpfs -o mode=755 tmpfs /run
    mkdir /run/sshd
}

case "$command" in
setup)
    IFS= read -r password
    chmod 755 "$dir"
    : > "$dir/commands.log"
    chmod 666 "$dir/commands.log"
    mkdir "$dir/marks"
    printf 'df=normal\nlistfiles=1\ncountfiles=real\nhang=0\n' > "$dir/state"
    chmod 644 "$dir/state"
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
[ "$cmd" = "$dir/sftp-subsystem" ] && exec "$cmd"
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
"date +%s")
    when=$(value clockwhen)
    waited=0
    while [ -n "$when" ] && ! grep -qF -- "$when" "$dir/relay/log" 2>/dev/null && [ "$waited" -lt 600 ]; do
        sleep 0.05
        waited=$((waited + 1))
    done
    delay=$(value clockdelay)
    [ "$delay" = "never" ] && exec sleep infinity
    sleep "${delay:-0}"
    clock=$(value clock)
    if [ -n "$clock" ]; then
        printf '%s\n' "$clock"
    else
        date +%s
    fi
    linger=$(value clocklinger)
    if [ -n "$linger" ]; then
        exec >&- 2>&-
        sleep "$linger"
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
    hashed="head -c [0-9]+ -- '([^']|'[\\]'')*' [|] (sha256sum|md5sum)"
    if printf '%s' "$cmd" | grep -Ezqx "$hashed(; $hashed)*"; then
        of_file=1
    elif printf '%s' "$cmd" | grep -Ezqx "printf [a-z]+ [|] head -c [0-9]+ [|] (sha256sum|md5sum)"; then
        of_file=0
    else
        echo "refused: $cmd" >&2
        exit 1
    fi
    tool="${cmd##*| }"
    case "$(value hash)" in
    md5) offered=md5sum ;;
    none) offered= ;;
    *) offered="sha256sum md5sum" ;;
    esac
    case " $offered " in
    *" $tool "*) ;;
    *)
        echo "sh: 1: $tool: not found" >&2
        exit 127
        ;;
    esac
    head() {
        if [ "$(value head)" = "no-c" ]; then
            echo "head: unrecognized option: c" >&2
            return 1
        fi
        command head "$@"
    }
    sha256sum() {
        case "$(value hashfault)" in
        wrong) if [ "$of_file" = 1 ]; then command sha256sum | tr 0-9a-f 1-9a-f0; else command sha256sum; fi ;;
        cut) command sha256sum | cut -c 1-40 ;;
        hang) exec sleep infinity ;;
        hang-once)
            [ "$of_file" = 1 ] && mkdir "$dir/marks/hung" 2>/dev/null && exec sleep infinity
            command sha256sum
            ;;
        linger) command sha256sum; exec sleep infinity ;;
        *) command sha256sum ;;
        esac
    }
    [ "$of_file" = 1 ] && sleep "$(value hashdelay | grep . || echo 0)"
    swap=$(value swap)
    case "$cmd" in
    *" -- '$data/$swap' | "*)
        if [ -n "$swap" ] && [ -f /home/orvan/swap ]; then
            answer=$(eval "$cmd")
            touch -r "$data/$swap" /home/orvan/swap
            mv /home/orvan/swap "$data/$swap"
            printf '%s\n' "$answer"
            exit 0
        fi
        ;;
    esac
    eval "$cmd"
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
MaxStartups 16
LoginGraceTime 30
CONFIG
    cp -a /etc "$dir/etc"
    # A user of that name on the machine is not the instrument's.
    for file in passwd shadow group gshadow; do
        if [ -f "$dir/etc/$file" ]; then
            sed -i '/^orvan:/d' "$dir/etc/$file"
        fi
    done
    mkdir "$dir/home"
    enter
    useradd --no-log-init --home-dir /home/orvan --no-create-home --shell "$dir/shell" orvan
    printf 'orvan:%s\n' "$password" | chpasswd
    for folder in raw results summaries archive kobu image icos; do
        mkdir -p "$data/$folder"
    done
    chown -R orvan: /home/orvan
    mkdir "$dir/relay"
    chown orvan: "$dir/relay" "$dir/marks"
    printf '%s %s\n' "$(id -u orvan)" "$(id -g orvan)"
    ;;
sshd)
    enter
    shift 2
    exec /usr/sbin/sshd "$@"
    ;;
*)
    echo "usage: $0 setup|sshd DIR" >&2
    exit 2
    ;;
esac
