#!/bin/sh
# A real mail client end to end: s-nail in batch mode composes messages, the compose hooks of
# docs/unix-mail-clients.md (s-nail) add the output of quento-sig, and a sendmail stand-in saves
# each message. Every sent message must carry the next tagline in rotation order (wrapping after
# the last), LF line ends only and exactly one "-- " line; an aborted message must not use up a
# tagline. Two accounts, each with its own tagline file, keep two rotations apart: every message
# carries the next tagline of its own account's file and nothing of the other's.
#
# Usage: snail_e2e_test.sh QUENTO_SIG.  Exit 77: s-nail (Debian package s-nail) is missing.
# quento-sig is run as `QUENTO_SIG TAGLINE_FILE`, or `QUENTO_SIG --rotation=NAME` for an
# account, once per sent message, with HOME and XDG_STATE_HOME inside a temporary directory. No
# network, no root, no files outside that directory, which must lie on a file system with user
# extended attributes (TMPDIR, else /tmp).
set -u

fail() {
    printf 'snail_e2e: FAIL: %s\n' "$*" >&2
    exit 1
}

[ $# -eq 1 ] || { printf 'usage: %s QUENTO_SIG\n' "$0" >&2; exit 2; }
prog=$1
case $prog in /*) ;; *) prog=$PWD/$prog ;; esac
{ [ -f "$prog" ] && [ -x "$prog" ]; } || fail "$prog is not an executable file"
if ! command -v s-nail >/dev/null 2>&1; then
    echo "SKIP: s-nail is not installed (Debian package s-nail)"
    exit 77
fi

tmp=$(mktemp -d "${TMPDIR:-/tmp}/snail_e2e.XXXXXX") || fail "cannot make a temporary directory"
trap 'rm -rf "$tmp"' EXIT
trap 'exit 1' HUP INT TERM
# The path goes unquoted into s-nail's command line and into a shell command.
case $tmp in *[!A-Za-z0-9._/-]*) fail "unusual characters in temporary path $tmp" ;; esac
mkdir "$tmp/home" || fail "cannot populate $tmp"
# quento-sig keeps its place records in the state directory: the test's own.
export HOME="$tmp/home" XDG_STATE_HOME="$tmp/state"

# s-nail waits for the mta (sendwait), so messages arrive one at a time, in order.
cat > "$tmp/sendmail" <<'EOF'
#!/bin/sh
i=1
while [ -e "$SNAIL_E2E_DIR/out/$i.eml" ]; do i=$((i + 1)); done
cat > "$SNAIL_E2E_DIR/out/$i.eml"
EOF

# s-nail ignores the exit status of ~<! commands, so this wrapper records it. Its arguments are
# quento-sig's, the recipe's tagline file when it has none. It sets HOME again: s-nail gives the
# commands of root its home from the password database, whatever HOME said.
cat > "$tmp/sig" <<'EOF'
#!/bin/sh
[ $# -gt 0 ] || set -- "$SNAIL_E2E_DIR/taglines.txt"
HOME=$SNAIL_E2E_HOME XDG_STATE_HOME=$SNAIL_E2E_HOME/.local/state "$SNAIL_E2E_PROG" "$@"
status=$?
echo "$status" >> "$SNAIL_E2E_DIR/status"
exit "$status"
EOF
chmod +x "$tmp/sendmail" "$tmp/sig"

# Two ways to add the signature. The splice hook runs when composing ends, before asksend; the
# leave hook runs after asksend and drops the signature when the program fails. A splice hook
# reads the protocol version line first ("version" itself is a read-only variable).
cat > "$tmp/splice.rc" <<EOF
define splice_signature {
  read proto
  echo '~<! $tmp/sig'
}
set on-compose-splice=splice_signature
EOF
# leave_hook NAME ARGS...: the leave hook's macro NAME, which runs the wrapper with ARGS.
leave_hook() {
    name=$1
    shift
    printf '%s\n' "define $name {" "  vput ! sig $tmp/sig $*" '  if $? -eq 0' \
        '    vput csop message-inject-tail trim-end "$sig"' '  end' '}'
}
{
    leave_hook inject_signature
    echo 'set on-compose-leave=inject_signature'
} > "$tmp/leave.rc"

compose() { printf 'mail bob@example.com\n~s %s\n%s body\n%s\n' "$1" "$1" "$2"; }
{
    compose 'Message 1' '~.'
    compose 'Aborted' '~x'
    compose 'Message 2' '~.'
    compose 'Message 3' '~.'
    compose 'Message 4' '~.'
} > "$tmp/input"

SNAIL_E2E_PROG=$prog SNAIL_E2E_HOME=$tmp/home
export SNAIL_E2E_PROG SNAIL_E2E_HOME

# Sends the messages of the file $2 with the hooks of $tmp/$1.rc. Each recipe has a tagline file
# of its own, so that both start at the first tagline.
send_with() {
    SNAIL_E2E_DIR=$tmp/$1
    export SNAIL_E2E_DIR
    mkdir "$SNAIL_E2E_DIR" "$SNAIL_E2E_DIR/out" || fail "cannot populate $tmp"
    # Written with CR LF line ends: the signature must still come out with LF only.
    printf '%s\r\n' '[Header]' '-- ' 'Ann Example <ann@example.org>' \
        '[Sig]' 'Tagline 1' '[Sig]' 'Tagline 2' '[Sig]' 'Tagline 3' > "$SNAIL_E2E_DIR/taglines.txt"
    # The bound only stops a hang: a loaded machine running a sanitized build takes seconds.
    HOME=$tmp/home XDG_STATE_HOME=$tmp/home/.local/state LC_ALL=C \
        timeout 60 s-nail -#:/ -Sv15-compat -Smta="$tmp/sendmail" -Sfrom=ann@example.org \
        -Shostname=example.org -Snosave -SDEAD="$tmp/dead.letter" -X "source $tmp/$1.rc" \
        < "$2" > "$SNAIL_E2E_DIR/snail.log" 2>&1
    rc=$?
    [ "$rc" -eq 0 ] || fail "$1: s-nail exited with $rc: $(cat "$SNAIL_E2E_DIR/snail.log")"
}

check_sent() {
    d=$tmp/$1
    sent=$(( $(find "$d/out" -name '*.eml' | wc -l) ))
    [ "$sent" -eq 4 ] || fail "$1: expected 4 sent messages, the stand-in mta got $sent"
    [ -f "$d/status" ] || : > "$d/status"
    runs=$(( $(wc -l < "$d/status") ))
    [ "$runs" -eq 4 ] || fail "$1: expected 4 runs of $prog (one per sent message), saw $runs"
    ! grep -qv '^0$' "$d/status" ||
        fail "$1: $prog exited non-zero: statuses $(tr '\n' ' ' < "$d/status")"
    for i in 1 2 3 4; do
        f=$d/out/$i.eml
        grep -qx "Subject: Message $i" "$f" || fail "$1: message $i is not the one expected there"
        [ "$(tr -dc '\r' < "$f" | wc -c)" -eq 0 ] || fail "$1: message $i contains CR characters"
        sed '1,/^$/d' "$f" > "$d/body"
        dashes=$(grep -c '^-- $' "$d/body")
        [ "$dashes" -eq 1 ] || fail "$1: message $i has $dashes '-- ' lines instead of one"
        tagline=$(( (i - 1) % 3 + 1 ))
        printf '%s\n' "Message $i body" '-- ' 'Ann Example <ann@example.org>' "Tagline $tagline" \
            > "$d/expected"
        cmp -s "$d/expected" "$d/body" ||
            fail "$1: message $i differs from the expected body (Tagline $tagline):
$(diff -u "$d/expected" "$d/body")"
    done
}

for recipe in splice leave; do
    send_with "$recipe" "$tmp/input"
    check_sent "$recipe"
done

# Two accounts, work and private, each with its leave hook on its own rotation. The accounts take
# turns unevenly, and each rotation wraps once.
for who in work private; do
    leave_hook "sig_$who" "--rotation=$who"
    printf '%s\n' "account $who {" "  set from=ann@$who.example on-compose-leave=sig_$who" '}'
done > "$tmp/accounts.rc"
printf '%s\r\n' '[Header]' '-- ' 'Ann at work' '[Sig]' 'Work tagline 1' '[Sig]' 'Work tagline 2' \
    '[Sig]' 'Work tagline 3' > "$tmp/home/.taglines-work"
printf '%s\n' '[Header]' '-- ' 'Ann at home' '[Sig]' 'Private tagline 1' '[Sig]' \
    'Private tagline 2' '[Footer]' 'Sent from home' > "$tmp/home/.taglines-private"
# Each message's account, and the lines its signature must end in.
turns='work|Work tagline 1
private|Private tagline 1|Sent from home
work|Work tagline 2
private|Private tagline 2|Sent from home
work|Work tagline 3
work|Work tagline 1
private|Private tagline 1|Sent from home'
printf '%s\n' "$turns" | awk -F'|' '{ printf "account %s\nmail bob@example.com\n", $1
    printf "~s Message %d\nMessage %d body\n~.\n", NR, NR }' > "$tmp/accounts.input"
send_with accounts "$tmp/accounts.input"
d=$tmp/accounts
sent=$(( $(find "$d/out" -name '*.eml' | wc -l) ))
[ "$sent" -eq 7 ] || fail "accounts: expected 7 sent messages, the stand-in mta got $sent"
i=0
printf '%s\n' "$turns" | while IFS='|' read -r who tagline footer; do
    i=$((i + 1))
    f=$d/out/$i.eml
    grep -qx "From: ann@$who.example" "$f" || fail "accounts: message $i is not from $who"
    sed '1,/^$/d' "$f" > "$d/body"
    name='Ann at home'
    [ "$who" = work ] && name='Ann at work'
    {
        printf '%s\n' "Message $i body" '-- ' "$name" "$tagline"
        [ -z "$footer" ] || echo "$footer"
    } > "$d/expected"
    cmp -s "$d/expected" "$d/body" || fail "accounts: message $i differs from the expected body:
$(diff -u "$d/expected" "$d/body")"
done || exit 1
echo "PASS: both hooks: 4 messages with taglines 1 2 3 1, LF line ends, one '-- ' line each;" \
    "two accounts: each message with the next tagline of its own account's file"
