#!/usr/bin/env bash
# Makes a small demo installation under build/demo and runs the launcher on it:
# a server folder (drive S) with "Netz.Ini", a stand-in server program and the
# stand-in main program as "Korvandi64.exe"/"Korvandi.exe", and the user's local
# folder (drive L). The stand-in prints the arguments it was started with.
#   scripts/demo.sh <build folder> [launcher arguments...]
set -euo pipefail
cd "$(dirname "$0")/.."

build="${1:-build/release}"
shift || true
demo="$PWD/build/demo"
srv="$demo/server"
data="$demo/localdata"
rm -rf "$demo"
mkdir -p "$srv/Logos" "$data" "$demo/locks-local" "$demo/locks-global"

cp "$build/apps/launcher/KorvandiStarter" "$srv/KorvandiStarter.exe"
cp "$build/tests/helpers/kv_mainprog" "$srv/Korvandi64.exe"
cp "$build/tests/helpers/kv_mainprog" "$srv/Korvandi.exe"
cp "$build/tests/helpers/kv_mainprog" "$srv/KVClientUpdate.exe"
printf 'stand-in server program\n' > "$srv/KorvandiServer.exe"
printf 'language table\n' > "$srv/KorvSRes.ida"
printf 'Korvandi demo installation\r\n' > "$srv/Liesmich.txt"
printf 'logo\n' > "$srv/Logos/logo.bmp"
printf '[Rechner-DEMO]\r\nBits=6\r\n' > "$srv/Netz.Ini"

export KV_DRIVE_S="$srv"
export KV_DRIVE_L="$data"
export XDG_DATA_HOME="$data"
export KV_LOCAL_LOCK_DIR="$demo/locks-local"
export KV_GLOBAL_LOCK_DIR="$demo/locks-global"
export KV_WIN_INI="$demo/win.ini"
export KV_REMOTE_SESSION=0
export KV_MAINPROG_LOG=
# Boxes go to the screen when there is one; without a display they are answered
# with their default buttons and listed in build/demo/boxes.log.
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  export QT_QPA_PLATFORM=offscreen
  : > "$demo/box-script"
  export KV_BOX_SCRIPT="$demo/box-script"
  export KV_BOX_LOG="$demo/boxes.log"
fi

echo "Demo installation: $srv (drive S:), local folder: $data/KVLokal30 (drive L:)"
echo "Starting S:\\KorvandiStarter.exe /Rechnername=DEMO $*"
set +e
"$srv/KorvandiStarter.exe" /Rechnername=DEMO "$@"
code=$?
set -e
sleep 0.3
echo "Launcher ended with exit code $code."
echo "Files of the local folder:"
(cd "$data/KVLokal30" && find . -type f | sort | sed 's|^\./|  |')
[ -s "$demo/boxes.log" ] && { echo "Boxes:"; sed 's/^/  /' "$demo/boxes.log"; }
exit "$code"
