#!/usr/bin/env bash
# The cloud demo (scripts/demo.sh --cloud): a local folder without a server folder
# under build/demo/cloud/local (drive L), the program files the server hands out
# under build/demo/cloud/served, and the database server stand-in (kv_testserver)
# on 127.0.0.1 checking the demo's access data. The launcher finds no "ServerOrdner",
# takes the cloud road and asks for the access data in its dialog.
#   scripts/demo_cloud.sh <build folder> <keep: 0|1> [launcher arguments...]
set -euo pipefail
cd "$(dirname "$0")/.."

build="$1"
keep="$2"
shift 2

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "The cloud demo shows the access-data dialog for a person to fill in: it needs a display" >&2
  echo "(DISPLAY or WAYLAND_DISPLAY). The end-to-end tests (tests/starter) run it without one." >&2
  exit 2
fi
for f in apps/launcher/KorvandiStarter tests/helpers/kv_mainprog tests/helpers/kv_testserver; do
  [ -x "$build/$f" ] || { echo "missing $build/$f: build it first" >&2; exit 2; }
done

customer=4711
company=Demo
password=demo

demo="$PWD/build/demo/cloud"
local="$demo/local"
served="$demo/served"
if [ "$keep" = 0 ] || [ ! -d "$local" ]; then
  rm -rf "$demo"
  mkdir -p "$local" "$served" "$demo/locks-local" "$demo/locks-global"
  cp "$build/apps/launcher/KorvandiStarter" "$local/KorvandiStarter.exe"
  cp "$build/tests/helpers/kv_mainprog" "$served/Korvandi.exe"
  [ -f "$build/texts/KorvSRes.IDA" ] || cmake --build "$build" --target language_table
  cp "$build/texts/KorvSRes.IDA" "$served/KorvSRes.ida"
  printf 'Korvandi cloud demo\r\n' > "$served/Liesmich.txt"
fi

export KV_DRIVE_L="$local"
export XDG_DATA_HOME="$demo"
export KV_LOCAL_LOCK_DIR="$demo/locks-local"
export KV_GLOBAL_LOCK_DIR="$demo/locks-global"
export KV_WIN_INI="$demo/win.ini"
export KV_REMOTE_SESSION=0
export KV_MAINPROG_LOG=

# The password reaches the server stand-in through a file of the user's alone,
# never its command line (which every local user can read).
umask 077
printf '%s\n' "$password" > "$demo/server.password"
umask 022

# The server keeps its port between runs of one demo installation, so that the
# access data stored by one run log in on the next (--keep). The first run takes
# a free port and notes it.
start_server() {
  : > "$demo/server.out"
  "$build/tests/helpers/kv_testserver" --port="$1" --files="$served" --customer="$customer" \
    --company="$company" --password-file="$demo/server.password" --idle=600000 --log="$demo/server.log" \
    > "$demo/server.out" 2>&1 &
  server=$!
  port=""
  for _ in $(seq 1 100); do
    port="$(sed -n 's/^PORT //p' "$demo/server.out" | head -n1)"
    [ -n "$port" ] && return 0
    kill -0 "$server" 2>/dev/null || return 1
    sleep 0.1
  done
  return 1
}
server=""
trap '[ -n "$server" ] && kill "$server" 2>/dev/null || true' EXIT
kept_port="$(cat "$demo/server.port" 2>/dev/null || true)"
if [ -n "$kept_port" ] && start_server "$kept_port"; then
  :
else
  if [ -n "$kept_port" ]; then
    echo "Port $kept_port of the last run is taken now: the server stand-in takes another one, and the" >&2
    echo "stored access data name the old port (the login fails, the dialog comes back)." >&2
  fi
  start_server 0 || { echo "the server stand-in did not start (see $demo/server.out)" >&2; exit 2; }
fi
printf '%s\n' "$port" > "$demo/server.port"

echo "Cloud demo: local folder $local (drive L:), server stand-in on 127.0.0.1:$port"
echo "Type into the dialog \"Eingabe der Zugangsdaten für Korvandi-Cloudzugang\":"
echo "  Korvandi-Anwendernummer: $customer"
echo "  Firmen-Kurzbezeichnung:  $company"
echo "  choose \"IP-Adresse eingeben\" (there is no lookup server here), then"
echo "  IP-Adresse: 127.0.0.1   Portnummer: $port"
echo "  Paßwort: $password"
echo "  tick \"Paßwort auf diesem Computer speichern\" to keep the password, then"
echo "  \"Zugangsdialog nicht mehr anzeigen\" so that the next start (--keep) logs in without the dialog"
echo "Starting L:\\KorvandiStarter.exe $*"
set +e
"$local/KorvandiStarter.exe" "$@"
code=$?
set -e
sleep 0.3
echo "Launcher ended with exit code $code."
echo "Files of the local folder:"
(cd "$local" && find . -type f | sort | sed 's|^\./|  |')
exit "$code"
