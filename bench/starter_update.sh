#!/usr/bin/env bash
# Times the launcher's network road on a Release build, side by side with the
# tools a user would otherwise use, in interleaved runs (the order of the two
# sides alternates from round to round):
#  1. a start on an installation of 5,000 unchanged files, against
#     `rsync -rt --dry-run` over the same two folders;
#  2. the copy of 2,000 changed files of 100 KB, against `cp -p` followed by
#     `sync -f` of the target (the same durability: the launcher's copy is on
#     disk before the program starts);
#  3. the copy of 20 changed files of 10 MB, against the same.
# Prints the minimum and the median of each side and their ratios (launcher /
# reference; below 1 the launcher is faster). For the copies each launcher side
# is followed by a start with nothing left to copy (its fixed part: start-up,
# the check of the files, the program's launch), and the ratio of the copy alone
# (the median of the differences) to the reference is printed too.
#   bench/starter_update.sh [build folder, default build/release] [rounds, default 11]
# BENCH_ONLY=start|small|large runs one of the three. BENCH_BEFORE=<launcher
# binary> adds a third side to each: that launcher (an earlier build) on an
# installation of its own, in the same rounds.
# BENCH_CPU_LOAD=<n> runs n busy loops (at the caller's priority, without end) beside all three,
# for the figures on a loaded machine.
# BENCH_DISK_LOAD=1 runs a writer beside the copies (dd of 200 MB at a time into
# the work folder's file system, without end), for the figures on a busy disk.
# The work folder lies under the build folder (on disk, not in a memory file
# system, so that the flushes cost what they cost); BENCH_DIR overrides it.
set -euo pipefail
cd "$(dirname "$0")/.."

build="${1:-build/release}"
rounds="${2:-11}"
if [ ! -x "$build/apps/launcher/KorvandiStarter" ] || [ ! -f "$build/texts/KorvSRes.IDA" ]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKV_TESTS=OFF >/dev/null
  cmake --build "$build" --target KorvandiStarter language_table >/dev/null
fi
launcher="$(realpath "$build/apps/launcher/KorvandiStarter")"
texts="$(realpath "$build/texts/KorvSRes.IDA")"

mkdir -p "${BENCH_DIR:-$build}"
work="$(mktemp -d "$(realpath "${BENCH_DIR:-$build}")/starter-bench.XXXXXX")"
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/ll" "$work/gl"
export KV_LOCAL_LOCK_DIR="$work/ll" KV_GLOBAL_LOCK_DIR="$work/gl" KV_WIN_INI="$work/win.ini"
export KV_REMOTE_SESSION=0 QT_QPA_PLATFORM=offscreen KV_BOX_SCRIPT="$work/script" KV_BOX_LOG="$work/boxes"
: > "$work/script"

# An installation in $work/$1: server folder srv, local data folder data; $2:
# the launcher (default: the build's).
install() {
  local srv="$work/$1/srv"
  mkdir -p "$srv" "$work/$1/data"
  cp "${2:-$launcher}" "$srv/KorvandiStarter.exe"
  cp "$(type -P true)" "$srv/Korvandi64.exe"
  printf 'x' > "$srv/KorvandiServer.exe"
  cp "$texts" "$srv/KorvSRes.IDA"  # the name the language loader opens
  printf '[Rechner-BENCH]\r\nBits=6\r\n' > "$srv/Netz.Ini"
}
# One start of the launcher of installation $1.
start() {
  KV_DRIVE_S="$work/$1/srv" KV_DRIVE_L="$work/$1/data" XDG_DATA_HOME="$work/$1/data" \
    "$work/$1/srv/KorvandiStarter.exe" /Rechnername=BENCH >/dev/null 2>&1 ||
    { echo "the launcher failed:"; cat "$work/boxes"; exit 1; }
}
ns() { date +%s%N; }

# minimum, median and maximum of a list of numbers (nanoseconds) -> "min median max" in ms
stats() {
  sort -n | awk '{ v[NR] = $1 } END { m = (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2;
                                     printf "%.1f %.1f %.1f\n", v[1] / 1e6, m / 1e6, v[NR] / 1e6 }'
}
# The ratios of each round (launcher / reference of the same round) -> "min median max".
round_ratios() {  # file of launcher times, file of reference times
  paste "$1" "$2" | awk '$2 > 0 { printf "%d\n", $1 / $2 * 1e9 }' | stats |
    awk '{ printf "%.3f %.3f %.3f\n", $1 / 1000, $2 / 1000, $3 / 1000 }'
}
report() {  # title, file of launcher times, file of reference times, reference name
  read -r lmin lmed lmax < <(stats < "$2")
  read -r rmin rmed rmax < <(stats < "$3")
  read -r qmin qmed qmax < <(round_ratios "$2" "$3")
  printf '%s (%d rounds)\n  launcher   min %8.1f ms  median %8.1f ms  max %8.1f ms\n  %-10s min %8.1f ms  median %8.1f ms  max %8.1f ms\n' \
    "$1" "$rounds" "$lmin" "$lmed" "$lmax" "$4" "$rmin" "$rmed" "$rmax"
  printf '  ratio      min %8.2f     median %8.2f\n' "$(echo "$lmin / $rmin" | bc -l)" "$(echo "$lmed / $rmed" | bc -l)"
  printf '  ratio of each round: min %.2f  median %.2f  max %.2f\n' "$qmin" "$qmed" "$qmax"
}

# The earlier launcher's figures beside the reference, when it ran.
report_before() {  # title, name, reference name
  [ -s "$work/$2.b" ] && report "$1, the earlier launcher" "$work/$2.b" "$work/$2.r" "${3:-cp+sync}"
  return 0
}
only="${BENCH_ONLY:-}"
run() { [ -z "$only" ] || [ "$only" = "$1" ]; }

cpu_load=()
if [ -n "${BENCH_CPU_LOAD:-}" ]; then
  for _ in $(seq 1 "$BENCH_CPU_LOAD"); do
    (while :; do :; done) &
    cpu_load+=($!)
  done
  trap 'kill "${cpu_load[@]}" 2>/dev/null; rm -rf "$work"' EXIT
fi

# 1. Start with 5,000 unchanged files.
if run start; then
sides="l r"
install start
for i in $(seq 1 5000); do printf 'file %d\n' "$i" > "$work/start/srv/f$i.dll"; done
start start  # the first start copies everything
if [ -n "${BENCH_BEFORE:-}" ]; then
  install start-b "$BENCH_BEFORE"
  cp -p "$work/start/srv"/f*.dll "$work/start-b/srv/"
  start start-b
  sides="l r b"
fi
local_start="$work/start/data/KVLokal30"
: > "$work/start.l"; : > "$work/start.r"; : > "$work/start.b"
for r in $(seq 1 "$rounds"); do
  read -ra order <<< "$sides"
  k=$((r % ${#order[@]}))
  for side in "${order[@]:k}" "${order[@]:0:k}"; do
    t0=$(ns)
    case "$side" in
      l) start start ;;
      b) start start-b ;;
      r) rsync -rt --dry-run "$work/start/srv/" "$local_start/" ;;
    esac
    t1=$(ns)
    echo $((t1 - t0)) >> "$work/start.$side"
  done
done
report "Start, 5,000 unchanged files" "$work/start.l" "$work/start.r" "rsync"
report_before "Start, 5,000 unchanged files" start rsync
fi

# 2. and 3. Copies of changed files: each round gives every server file a new
# time, so the launcher copies all of them; cp copies the same files over the
# copies of the round before and syncs the target's file system.
copy_bench() {  # name, count, size in KiB
  local name="$1" count="$2" kib="$3"
  install "$name"
  local srv="$work/$name/srv" dest="$work/$name/cpdest" sides="l r"
  mkdir -p "$dest"
  for i in $(seq 1 "$count"); do head -c $((kib * 1024)) /dev/urandom > "$srv/c$i.dll"; done
  start "$name"
  if [ -n "${BENCH_BEFORE:-}" ]; then
    install "$name-b" "$BENCH_BEFORE"
    cp -p "$srv"/c*.dll "$work/$name-b/srv/"
    start "$name-b"
    sides="l r b"
  fi
  cp -p "$srv"/c*.dll "$dest/"
  sync
  : > "$work/$name.l"; : > "$work/$name.r"; : > "$work/$name.b"; : > "$work/$name.lf"; : > "$work/$name.bf"
  local base load=
  base=$(date +%s)
  if [ -n "${BENCH_DISK_LOAD:-}" ]; then
    (while :; do dd if=/dev/zero of="$work/load" bs=1M count=200 status=none; sleep 0.2; done) &
    load=$!
  fi
  for r in $(seq 1 "$rounds"); do
    touch -d "@$((base - 86400 + r))" "$srv"/c*.dll
    [ -z "${BENCH_BEFORE:-}" ] || touch -d "@$((base - 86400 + r))" "$work/$name-b/srv"/c*.dll
    sync
    read -ra order <<< "$sides"
    k=$((r % ${#order[@]}))
    for side in "${order[@]:k}" "${order[@]:0:k}"; do
      t0=$(ns)
      case "$side" in
        l) start "$name" ;;
        b) start "$name-b" ;;
        r) cp -p "$srv"/c*.dll "$dest/" && sync -f "$dest" ;;
      esac
      t1=$(ns)
      echo $((t1 - t0)) >> "$work/$name.$side"
      case "$side" in
        l | b)  # the same launcher once more, with nothing left to copy
          [ "$side" = l ] && inst="$name" || inst="$name-b"
          start "$inst"
          t2=$(ns)
          echo $((t1 - t0 - (t2 - t1))) >> "$work/$name.${side}f" ;;
      esac
    done
  done
  if [ -n "$load" ]; then kill "$load"; wait "$load" 2>/dev/null || true; fi
}
# The copy alone (each round's launcher time less its fixed start) beside the
# reference: name, side (l or b), title.
report_copy_alone() {
  [ -s "$work/$1.${2}f" ] || return 0
  read -r cmin cmed cmax < <(stats < "$work/$1.${2}f")
  read -r _ rmed _ < <(stats < "$work/$1.r")
  printf '%s: the copy alone min %.1f median %.1f max %.1f ms, ratio of the medians to cp+sync %.2f\n' \
    "$3" "$cmin" "$cmed" "$cmax" "$(echo "$cmed / $rmed" | bc -l)"
}
if run small; then
  copy_bench small 2000 100
  report "Copy, 2,000 changed files of 100 KB" "$work/small.l" "$work/small.r" "cp+sync"
  report_before "Copy, 2,000 changed files of 100 KB" small
  report_copy_alone small l "  launcher"
  report_copy_alone small b "  the earlier launcher"
fi
if run large; then
  copy_bench large 20 10240
  report "Copy, 20 changed files of 10 MB" "$work/large.l" "$work/large.r" "cp+sync"
  report_before "Copy, 20 changed files of 10 MB" large
  report_copy_alone large l "  launcher"
  report_copy_alone large b "  the earlier launcher"
fi
