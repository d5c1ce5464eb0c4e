#!/bin/bash
# Takes the desktop mail clients' pictures in docs/images/: for Thunderbird,
# Evolution, Claws Mail and KMail, the place where the signature file or
# command is set, and a compose window that shows a tagline.  Each client is
# the Debian package, run under Xvfb in a throwaway home directory that holds
# only the sample tagline file and the sample identity (Ann Example
# <ann@example.org>, with no real server), configured through its own files and
# driven with xdotool.  As root the home directory is seen as /home/ann, in a
# mount namespace of its own, so that the pictures show the paths a user has.
#
# It installs four desktop clients, so it is no part of scripts/test.sh or CI:
# run it by hand when a client changes, and look at each picture.  The clicks
# are placed for each client's windows at the sizes set here; a client whose
# layout changed needs its places measured anew (SCREENS_KEEP=1 keeps the
# full-screen shot of each step in the work directory).
#
#   scripts/screenshots.sh [thunderbird|evolution|claws-mail|kmail]...
set -eu
cd "$(dirname "$0")/.."
repo=$PWD
self=$repo/scripts/screenshots.sh
images=$repo/docs/images
quento_sig=$repo/build/screens/quento-sig

# --- helpers for a client's run ---------------------------------------------

pids=""
cleanup_client() {
  # shellcheck disable=SC2086 # one pid a word
  [ -z "$pids" ] || kill $pids 2>/dev/null || true
}

# counter: the tagline number that the counter on the tagline file names
# next (0 while it has none), as quento reads its six bytes.
counter() {
  getfattr --absolute-names --only-values -n user.NLK.QUENTO.SIGN "$QUENTO_TAGLINES" 2>/dev/null |
    od -An -tu1 | awk '{ n = $5 + 256 * $6 } END { print n + 0 }'
}

say() { echo "  $client: $*"; }

# start_follower SIGFILE: the follower as the user runs it, in the background.
start_follower() {
  mkdir -p "$(dirname "$1")"
  "$quento_sig" --follow -o "$1" >"$HOME/follower.log" 2>&1 &
  pids="$pids $!"
}

# launch COMMAND...: the client, in the background, its output in client.log.
launch() {
  "$@" >"$HOME/client.log" 2>&1 &
  pids="$pids $!"
}

# window REGEX [SECONDS [name|class]]: the newest visible window whose name
# (or class) matches.  KMail's main window has its name only as
# _NET_WM_NAME, which a search by name does not see.
window() {
  local tries=$((${2:-60} * 2)) id
  while [ "$tries" -gt 0 ]; do
    id=$(xdotool search --onlyvisible --"${3:-name}" "$1" 2>/dev/null | tail -1 || true)
    if [ -n "$id" ]; then
      echo "$id"
      return 0
    fi
    sleep 0.5
    tries=$((tries - 1))
  done
  echo "$client: no window named /$1/ appeared; the windows are:" >&2
  xdotool search --onlyvisible --name . getwindowname %@ >&2 || true
  step_shot failed
  return 1
}

# place WINDOW X Y W H: moves and sizes a window, so the clicks below land.
place() {
  xdotool windowmove "$1" "$2" "$3" windowsize "$1" "$4" "$5"
  sleep 1
  [ -z "${SCREENS_KEEP:-}" ] || xdotool getwindowgeometry "$1" | sed "s/^/    /"
  xdotool windowactivate --sync "$1" 2>/dev/null || xdotool windowfocus "$1"
  sleep 0.5
}

# click X Y [SECONDS]: a click at X Y on the screen, where a window that
# place put at 0 0 has its top left corner (its frame's, where it has one).
click() {
  xdotool mousemove "$1" "$2" click 1
  sleep "${3:-1.5}"
}

keys() { xdotool key --clearmodifiers "$@"; sleep 1; }
typed() { xdotool type --delay 30 "$1"; sleep 0.5; }

step=0
step_shot() {
  step=$((step + 1))
  [ -z "${SCREENS_KEEP:-}" ] || import -window root "$SCREENS_WORK/$client-$step-$1.png"
}

# shoot WINDOW NAME: the window with its frame, in few colours, as
# docs/images/NAME.png; fewer colours when it comes out at 100 KB or more.
shoot() {
  local raw=$SCREENS_WORK/$2.raw.png out=$images/$2.png colours
  # The pointer away, so that no button shows as hovered.
  xdotool mousemove 1279 899
  sleep 1
  import -frame -window "$1" "$raw"
  for colours in 64 32 16; do
    convert "$raw" -strip +dither -colors "$colours" "PNG8:$out"
    [ "$(stat -c %s "$out")" -ge 102400 ] || break
  done
  say "$2.png: $(stat -c %s "$out") bytes, $colours colours"
}

# --- the clients -------------------------------------------------------------

thunderbird_prefs() {
  local sig=$1
  cat <<EOF
user_pref("mail.accountmanager.accounts", "account1,account2");
user_pref("mail.accountmanager.defaultaccount", "account1");
user_pref("mail.accountmanager.localfoldersserver", "server2");
user_pref("mail.account.account1.identities", "id1");
user_pref("mail.account.account1.server", "server1");
user_pref("mail.account.account2.server", "server2");
user_pref("mail.server.server1.type", "pop3");
user_pref("mail.server.server1.hostname", "pop.example.org");
user_pref("mail.server.server1.userName", "ann");
user_pref("mail.server.server1.name", "ann@example.org");
user_pref("mail.server.server1.login_at_startup", false);
user_pref("mail.server.server1.check_new_mail", false);
user_pref("mail.server.server2.type", "none");
user_pref("mail.server.server2.hostname", "Local Folders");
user_pref("mail.server.server2.userName", "nobody");
user_pref("mail.server.server2.name", "Local Folders");
user_pref("mail.smtpservers", "smtp1");
user_pref("mail.smtp.defaultserver", "smtp1");
user_pref("mail.smtpserver.smtp1.hostname", "smtp.example.org");
user_pref("mail.smtpserver.smtp1.username", "ann");
user_pref("mail.identity.id1.fullName", "Ann Example");
user_pref("mail.identity.id1.useremail", "ann@example.org");
user_pref("mail.identity.id1.smtpServer", "smtp1");
user_pref("mail.identity.id1.compose_html", false);
user_pref("mail.identity.id1.valid", true);
user_pref("mail.identity.id1.attach_signature", true);
user_pref("mail.identity.id1.sig_file", "$sig");
user_pref("mail.shell.checkDefaultClient", false);
user_pref("mailnews.start_page.enabled", false);
user_pref("mail.provider.enabled", false);
user_pref("mail.rights.version", 1);
user_pref("datareporting.policy.dataSubmissionEnabled", false);
user_pref("datareporting.policy.dataSubmissionPolicyBypassNotification", true);
user_pref("toolkit.telemetry.reportingpolicy.firstRun", false);
user_pref("app.update.auto", false);
user_pref("app.donation.eoy.version.viewed", 999);
EOF
}

client_thunderbird() {
  local sig=$HOME/.local/state/quento/signature.txt profile=$HOME/.thunderbird/ann.default
  mkdir -p "$profile"
  thunderbird_prefs "$sig" >"$profile/user.js"
  printf '{"chrome://messenger/content/messenger.xhtml":{"messengerWindow":%s}}\n' \
    '{"screenX":"0","screenY":"0","width":"1000","height":"800","sizemode":"normal"}' \
    >"$profile/xulstore.json"
  start_follower "$sig"
  launch thunderbird --profile "$profile" --no-remote
  local main
  main=$(window 'Mozilla Thunderbird$' 90)
  place "$main" 0 0 1000 780
  step_shot main
  # The "Account Settings" link at the top right of the account's page.
  click 900 94 3
  step_shot settings
  shoot "$main" thunderbird-signature-setting
  keys ctrl+n
  local compose
  compose=$(window '^Write: ')
  place "$compose" 0 0 760 420
  typed bob@example.org
  click 440 179 0.5
  typed 'Lunch on Friday'
  keys Tab
  typed 'Noon at the usual place?'
  keys Return
  step_shot compose
  shoot "$compose" thunderbird-compose
}

# Evolution keeps its accounts as key files; the follower writes the text of
# Evolution's own plain-text signature, ~/.config/evolution/signatures/UID.
evolution_sources() {
  local dir=$1
  cat >"$dir/ann-account.source" <<'EOF'
[Data Source]
DisplayName=ann@example.org
Enabled=true
Parent=

[Mail Account]
BackendName=none
IdentityUid=ann-identity
NeedsInitialSetup=false
EOF
  cat >"$dir/ann-identity.source" <<'EOF'
[Data Source]
DisplayName=ann@example.org
Enabled=true
Parent=ann-account

[Mail Identity]
Address=ann@example.org
Name=Ann Example
SignatureUid=quento-signature

[Mail Submission]
TransportUid=ann-transport
SentFolder=folder://local/Sent

[Mail Composition]
DraftsFolder=folder://local/Drafts
EOF
  cat >"$dir/ann-transport.source" <<'EOF'
[Data Source]
DisplayName=ann@example.org
Enabled=true
Parent=ann-account

[Mail Transport]
BackendName=sendmail
EOF
  cat >"$dir/quento-signature.source" <<'EOF'
[Data Source]
DisplayName=quento
Enabled=true
Parent=

[Mail Signature]
MimeType=text/plain
EOF
}

client_evolution() {
  local sources=$XDG_CONFIG_HOME/evolution/sources
  mkdir -p "$sources" "$XDG_CONFIG_HOME/evolution/signatures"
  evolution_sources "$sources"
  gsettings set org.gnome.evolution.mail composer-no-signature-delim true
  start_follower "$XDG_CONFIG_HOME/evolution/signatures/quento-signature"
  launch evolution
  local main
  main=$(window '^Mail$' 90)
  place "$main" 0 0 1000 700
  step_shot main
  keys shift+ctrl+s
  local prefs
  prefs=$(window '^Evolution Preferences$')
  place "$prefs" 0 0 900 560
  # "Composer Preferences" in the list at the left, then its "Signatures" tab.
  click 125 227
  click 351 64
  step_shot settings
  shoot "$prefs" evolution-signature-setting
  xdotool windowactivate --sync "$main"
  keys ctrl+n
  local compose
  compose=$(window '^Compose Message$')
  place "$compose" 0 0 760 560
  typed bob@example.org
  keys Tab Tab
  typed 'Lunch on Friday'
  keys Tab
  typed 'Noon at the usual place?'
  keys Return
  step_shot compose
  shoot "$compose" evolution-compose
}

# Claws Mail runs quento-sig itself, once for each compose window.
client_claws_mail() {
  local dir=$HOME/.claws-mail mail=$HOME/Mail
  mkdir -p "$dir" "$mail/inbox" "$mail/sent" "$mail/queue" "$mail/trash" "$mail/draft"
  # Protocol 6 is "None (SMTP only)"; signature type 1 is "Command output".
  cat >"$dir/accountrc" <<'EOF'
[Account: 1]
account_name=ann@example.org
is_default=1
name=Ann Example
address=ann@example.org
protocol=6
smtp_server=
auto_signature=1
signature_type=1
signature_path=quento-sig
signature_separator=
EOF
  printf '[Common]\nenable_aspell=0\n' >"$dir/clawsrc"
  cat >"$dir/folderlist.xml" <<'EOF'
<?xml version="1.0" encoding="UTF-8"?>
<folderlist>
    <folder type="mh" name="Mailbox" path="Mail" collapsed="0">
        <folderitem type="normal" name="Mailbox">
            <folderitem type="inbox" name="inbox" path="inbox" />
            <folderitem type="outbox" name="sent" path="sent" />
            <folderitem type="queue" name="queue" path="queue" />
            <folderitem type="trash" name="trash" path="trash" />
            <folderitem type="draft" name="draft" path="draft" />
        </folderitem>
    </folder>
</folderlist>
EOF
  launch claws-mail
  local main
  main=$(window 'Claws Mail [0-9]' 60)
  place "$main" 0 0 900 650
  step_shot main
  # Configuration > Preferences for current account..., then its Compose page.
  click 302 32 1
  click 389 82 3
  local prefs
  prefs=$(window 'Account preferences$')
  place "$prefs" 0 0 700 570
  click 75 153
  step_shot settings
  shoot "$prefs" claws-mail-signature-setting
  keys Escape
  claws-mail --compose 'mailto:bob@example.org?subject=Lunch%20on%20Friday&body=Noon%20at%20the%20usual%20place%3F' >/dev/null 2>&1
  local compose
  compose=$(window 'Compose message$')
  place "$compose" 0 0 700 460
  # A click in the text repaints the window, which the resize left in part black.
  click 350 400 2
  step_shot compose
  shoot "$compose" claws-mail-compose
}

client_kmail() {
  local sig=$HOME/.local/state/quento/signature.txt
  mkdir -p "$XDG_CONFIG_HOME/akonadi"
  printf '[%%General]\nDriver=QSQLITE3\n' >"$XDG_CONFIG_HOME/akonadi/akonadiserverrc"
  cat >"$XDG_CONFIG_HOME/emailidentities" <<EOF
[General]
Default Identity=1000

[Identity #0]
Identity=Ann Example
Name=Ann Example
Email Address=ann@example.org
uoid=1000
Signature Enabled=true
Signature Type=file
Signature File=$sig
Inline Signature=
EOF
  printf '[General]\nfirst-start=false\nAskEnableUnifiedMailboxes=false\n' >"$XDG_CONFIG_HOME/kmail2rc"
  start_follower "$sig"
  # Its web view refuses to start as root without this.
  export QTWEBENGINE_DISABLE_SANDBOX=1
  launch kmail
  local main
  # Qt's windows are moved by their inner corner: 0 20 puts the frame at 0 0.
  main=$(window '^kmail2$' 120 class)
  sleep 5
  place "$main" 0 20 1000 700
  step_shot main
  # Settings > Configure KMail..., its first page lists the identities:
  # select the one and Modify..., then its Signature tab.
  click 364 30 1
  click 418 362 3
  local config
  config=$(window '^Configure$')
  place "$config" 0 20 800 600
  click 239 145 0.5
  click 720 158 3
  local identity
  identity=$(window 'Edit Identity')
  place "$identity" 0 20 700 420
  click 428 46
  step_shot settings
  shoot "$identity" kmail-signature-setting
  keys Escape
  keys Escape
  xdotool windowactivate --sync "$main"
  keys ctrl+n
  local compose
  compose=$(window '^\(unnamed\)$')
  place "$compose" 0 20 760 460
  typed bob@example.org
  keys alt+u
  typed 'Lunch on Friday'
  keys Tab
  typed 'Noon at the usual place?'
  keys Return
  step_shot compose
  shoot "$compose" kmail-compose
  keys ctrl+q
  akonadictl stop >/dev/null 2>&1 || true
}

# --- the runs ---------------------------------------------------------------

# enter_client CLIENT: the client's environment, in a mount namespace of its own
# as root (the throwaway home seen as /home/ann) and a D-Bus session of its own,
# in which the script runs again for the client, so that all it starts ends
# with it.
enter_client() {
  if [ "$(id -u)" -eq 0 ]; then
    mount -t tmpfs -o mode=755 tmpfs /home
    mkdir /home/ann
    mount --bind "$SCREENS_HOME" /home/ann
    SCREENS_HOME=/home/ann
  fi
  export HOME=$SCREENS_HOME
  export XDG_CONFIG_HOME=$HOME/.config XDG_DATA_HOME=$HOME/.local/share
  export XDG_CACHE_HOME=$HOME/.cache XDG_STATE_HOME=$HOME/.local/state
  export XDG_RUNTIME_DIR=$HOME/.run QUENTO_TAGLINES=$HOME/taglines.txt
  export PATH=$HOME/.local/bin:$PATH NO_AT_BRIDGE=1 LANG=C.UTF-8
  mkdir -p "$XDG_RUNTIME_DIR"
  chmod 700 "$XDG_RUNTIME_DIR"
  # What the bus and the services it starts print goes to a log; the run's
  # own lines keep standard output and standard error, as 4 and 3.
  exec 3>&2 4>&1
  exec dbus-run-session -- "$self" --client "$client" --bus >"$HOME/session.log" 2>&1
}

run_client() {
  exec 1>&4 2>&3 3>&- 4>&-
  trap cleanup_client EXIT
  cp "$repo/sample/taglines.txt" "$QUENTO_TAGLINES"
  mkdir -p "$HOME/.local/bin"
  ln -s "$quento_sig" "$HOME/.local/bin/quento-sig"
  say "counter $(counter) at the start"
  "client_${client//-/_}"
  say "counter $(counter) at the end"
}

server_pid=""
wm_pid=""
finish() {
  [ -z "$wm_pid" ] || kill "$wm_pid" 2>/dev/null || true
  [ -z "$server_pid" ] || kill "$server_pid" 2>/dev/null || true
  if [ -n "${SCREENS_KEEP:-}" ]; then
    echo "The steps' screenshots are in $SCREENS_WORK"
  else
    rm -rf "$SCREENS_WORK"
  fi
}

# start_display: Xvfb on a free display, with a window manager for the frames.
start_display() {
  exec 5>"$SCREENS_WORK/display"
  Xvfb -displayfd 5 -screen 0 1280x900x24 -nolisten tcp >"$SCREENS_WORK/xvfb.log" 2>&1 &
  server_pid=$!
  exec 5>&-
  for _ in $(seq 50); do
    [ -s "$SCREENS_WORK/display" ] && break
    sleep 0.1
  done
  DISPLAY=:$(head -1 "$SCREENS_WORK/display")
  export DISPLAY
  mkdir -p "$SCREENS_WORK/wm"
  HOME=$SCREENS_WORK/wm openbox >"$SCREENS_WORK/openbox.log" 2>&1 &
  wm_pid=$!
  sleep 1
}

main() {
  . scripts/packages.sh
  require_packages cmake g++ make attr xvfb xdotool x11-utils openbox imagemagick \
    dbus dbus-x11 dconf-gsettings-backend dconf-service fonts-dejavu-core \
    thunderbird evolution claws-mail kmail akonadi-backend-sqlite
  cmake -S . -B build/screens -DCMAKE_BUILD_TYPE=Release -DQUENTO_TESTS=OFF >/dev/null
  cmake --build build/screens -j "$(nproc 2>/dev/null || echo 2)" >/dev/null
  SCREENS_WORK=$(mktemp -d)
  export SCREENS_WORK
  trap finish EXIT
  start_display
  mkdir -p "$images"
  local status=0 one
  [ "$#" -gt 0 ] || set -- thunderbird evolution claws-mail kmail
  for one in "$@"; do
    echo "$one:"
    SCREENS_HOME=$SCREENS_WORK/$one
    mkdir -p "$SCREENS_HOME"
    export SCREENS_HOME
    if [ "$(id -u)" -eq 0 ]; then
      unshare --mount --propagation private "$self" --client "$one" || status=1
    else
      "$self" --client "$one" || status=1
    fi
  done
  return "$status"
}

if [ "${1:-}" = --client ]; then
  client=$2
  if [ "${3:-}" = --bus ]; then
    run_client
  else
    enter_client
  fi
else
  main "$@"
fi
