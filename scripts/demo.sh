#!/usr/bin/env bash
# Makes a small demo installation under build/demo and runs the launcher on it:
# a server folder (drive S) with "Netz.Ini", a stand-in server program and the
# stand-in main program as "Korvandi64.exe"/"Korvandi.exe", and the user's local
# folder (drive L). The stand-in prints the arguments it was started with.
#   scripts/demo.sh <build folder> [--keep] [--local] [--self-update] [--cloud] [launcher arguments...]
#     --keep         keep the demo installation of the last run (default: made anew)
#     --local        start the launcher from the local copy (L:\KVLokal30), as a user
#                    does after the first start; implies --keep (a first start from
#                    the server folder runs before when there is no local copy yet)
#     --self-update  give the server a newer KorvandiStarter.exe and start from the
#                    local copy: the launcher starts the self-update program instead
#                    of the main program; implies --local
#     --cloud        a cloud installation instead (build/demo/cloud): a local folder
#                    (drive L) with the launcher and no server folder, and the
#                    database server stand-in (kv_testserver) on 127.0.0.1 serving
#                    the program files; the launcher asks for the access data in
#                    its dialog, the script prints what to type. Needs a display.
#                    With --keep the next start uses the stored access data.
set -euo pipefail
cd "$(dirname "$0")/.."

build="${1:-build/release}"
shift || true
keep=0
local=0
selfupdate=0
cloud=0
args=()
for a in "$@"; do
  case "$a" in
    --keep) keep=1 ;;
    --cloud) cloud=1 ;;
    --local) keep=1; local=1 ;;
    --self-update) keep=1; local=1; selfupdate=1 ;;
    *) args+=("$a") ;;
  esac
done

demo="$PWD/build/demo"
if [ "$cloud" = 1 ]; then
  exec bash scripts/demo_cloud.sh "$build" "$keep" "${args[@]}"
fi
srv="$demo/server"
data="$demo/localdata"
if [ "$keep" = 0 ] || [ ! -d "$srv" ]; then
  rm -rf "$demo"
  mkdir -p "$srv/Logos" "$data" "$demo/locks-local" "$demo/locks-global"
  cp "$build/apps/launcher/KorvandiStarter" "$srv/KorvandiStarter.exe"
  cp "$build/tests/helpers/kv_mainprog" "$srv/Korvandi64.exe"
  cp "$build/tests/helpers/kv_mainprog" "$srv/Korvandi.exe"
  cp "$build/tests/helpers/kv_mainprog" "$srv/KVClientUpdate.exe"
  printf 'stand-in server program\n' > "$srv/KorvandiServer.exe"
  # The language table the build made from the text source (data/texts).
  [ -f "$build/texts/KorvSRes.IDA" ] || cmake --build "$build" --target language_table
  cp "$build/texts/KorvSRes.IDA" "$srv/KorvSRes.ida"
  printf 'Korvandi demo installation\r\n' > "$srv/Liesmich.txt"
  printf 'logo\n' > "$srv/Logos/logo.bmp"
  printf '[Rechner-DEMO]\r\nBits=6\r\n' > "$srv/Netz.Ini"
fi

export KV_DRIVE_S="$srv"
export KV_DRIVE_L="$data"
export XDG_DATA_HOME="$data"
export KV_LOCAL_LOCK_DIR="$demo/locks-local"
export KV_GLOBAL_LOCK_DIR="$demo/locks-global"
export KV_WIN_INI="$demo/win.ini"
export KV_REMOTE_SESSION=0
export KV_MAINPROG_LOG=
# Boxes go to the screen when there is one and wait for a person there; without
# a display they are answered with their default buttons and listed in
# build/demo/boxes.log (UTF-8, boxes only). The launcher's own log
# (build/demo/boxes.raw.log) is in the system's code page 1252 and also holds the
# texts its dialogs showed.
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  export QT_QPA_PLATFORM=offscreen
  : > "$demo/box-script"
  : > "$demo/boxes.raw.log"
  : > "$demo/boxes.log"
  export KV_BOX_SCRIPT="$demo/box-script"
  export KV_BOX_LOG="$demo/boxes.raw.log"
fi

# Runs one launcher file (a host path, shown with its drive) with the arguments.
run() {
  local launcher="$1" shown="$2"
  shift 2
  echo "Starting $shown /Rechnername=DEMO $*"
  set +e
  "$launcher" /Rechnername=DEMO "$@"
  code=$?
  set -e
  sleep 0.3
  echo "Launcher ended with exit code $code."
}

echo "Demo installation: $srv (drive S:), local folder: $data/KVLokal30 (drive L:)"
localcopy="$data/KVLokal30/KorvandiStarter.exe"
if [ "$local" = 1 ] && [ ! -f "$localcopy" ]; then
  echo "No local copy yet: a first start from the server folder makes it."
  run "$srv/KorvandiStarter.exe" 'S:\KorvandiStarter.exe' "${args[@]}"
fi
if [ "$selfupdate" = 1 ]; then
  echo "The server gets a newer KorvandiStarter.exe."
  touch "$srv/KorvandiStarter.exe"
fi
if [ "$local" = 1 ]; then
  run "$localcopy" 'L:\KVLokal30\KorvandiStarter.exe' "${args[@]}"
else
  run "$srv/KorvandiStarter.exe" 'S:\KorvandiStarter.exe' "${args[@]}"
fi
echo "Files of the local folder:"
(cd "$data/KVLokal30" && find . -type f | sort | sed 's|^\./|  |')
if [ -f "$demo/boxes.raw.log" ]; then
  grep -av -e '^CAPTION'$'\t' -e '^TEXT'$'\t' "$demo/boxes.raw.log" | iconv -f CP1252 -t UTF-8 > "$demo/boxes.log" || true
fi
[ -s "$demo/boxes.log" ] && { echo "Boxes:"; sed 's/^/  /' "$demo/boxes.log"; }
exit "$code"
