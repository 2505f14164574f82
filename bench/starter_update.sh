#!/usr/bin/env bash
# Times the launcher's network road on a Release build:
#  1. a start on an installation of 5,000 unchanged files, against
#     `rsync -rt --dry-run` over the same two folders;
#  2. the copy of 200 MB of changed files (20 x 10 MB), against `cp -p`.
# Prints the times and the ratios (launcher / reference).
#   bench/starter_update.sh [build folder, default build/release]
set -euo pipefail
cd "$(dirname "$0")/.."

build="${1:-build/release}"
if [ ! -x "$build/apps/launcher/KorvandiStarter" ]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKV_TESTS=OFF >/dev/null
  cmake --build "$build" --target KorvandiStarter >/dev/null
fi

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
srv="$work/srv"; data="$work/data"; local="$data/KVLokal30"
mkdir -p "$srv" "$data" "$work/ll" "$work/gl"
cp "$build/apps/launcher/KorvandiStarter" "$srv/KorvandiStarter.exe"
cp "$(type -P true)" "$srv/Korvandi64.exe"
printf 'x' > "$srv/KorvandiServer.exe"
printf 'x' > "$srv/KorvSRes.ida"
printf '[Rechner-BENCH]\r\nBits=6\r\n' > "$srv/Netz.Ini"
for i in $(seq 1 5000); do printf 'file %d\n' "$i" > "$srv/f$i.dll"; done

export KV_DRIVE_S="$srv" KV_DRIVE_L="$data" XDG_DATA_HOME="$data"
export KV_LOCAL_LOCK_DIR="$work/ll" KV_GLOBAL_LOCK_DIR="$work/gl" KV_WIN_INI="$work/win.ini"
export KV_REMOTE_SESSION=0 QT_QPA_PLATFORM=offscreen KV_BOX_SCRIPT="$work/script" KV_BOX_LOG="$work/boxes"
: > "$work/script"

start() { "$srv/KorvandiStarter.exe" /Rechnername=BENCH >/dev/null 2>&1; }
now() { date +%s.%N; }
best() {  # best of 5 runs of a command, in seconds
  local b=""
  for _ in 1 2 3 4 5; do
    local t0 t1 d
    t0=$(now); "$@"; t1=$(now)
    d=$(echo "$t1 - $t0" | bc -l)
    if [ -z "$b" ] || [ "$(echo "$d < $b" | bc -l)" = 1 ]; then b=$d; fi
  done
  echo "$b"
}

start || { echo "first start failed"; cat "$work/boxes"; exit 1; }
t_start=$(best start)
t_rsync=$(best rsync -rt --dry-run "$srv/" "$local/")
printf 'Unchanged 5,000 files: launcher %.3f s, rsync -rt --dry-run %.3f s, ratio %.2f\n' \
  "$t_start" "$t_rsync" "$(echo "$t_start / $t_rsync" | bc -l)"

rm -f "$srv"/f*.dll "$local"/f*.dll
for i in $(seq 1 20); do head -c 10485760 /dev/urandom > "$srv/big$i.dll"; done
copy_launcher() { touch "$srv"/big*.dll; start; }
copy_cp() { touch "$srv"/big*.dll; cp -p "$srv"/big*.dll "$work/cpdest/"; }
mkdir -p "$work/cpdest"
t_copy=$(best copy_launcher)
t_cp=$(best copy_cp)
printf '200 MB changed: launcher %.3f s, cp -p %.3f s, ratio %.2f\n' \
  "$t_copy" "$t_cp" "$(echo "$t_copy / $t_cp" | bc -l)"
