#!/usr/bin/env bash
# The memory manager's mix of block sizes (16 B to 64 KiB) against malloc, in
# rounds of separate processes: each round runs every side once, in an order
# that turns from round to round, so that both meet the machine's load alike.
# Prints per side the minimum, quartiles, median and maximum of the time per
# step, and the median of the rounds' own ratios (memory manager / malloc;
# below 1 the manager is faster), both for wall and processor time.
#   bench/memmanager_rounds.sh [build folder, default build/rel] [rounds, default 9]
# RUNS="100000/200000 100000/2000000" chooses the runs (blocks/steps; default all
# four of bench/memmanager.cpp). SIDES adds "nopf", the manager without the
# prefault (KV_BENCH_NO_PREFAULT=1). KV_BENCH_PREWARM_MB and KV_BENCH_SMALL_PAGES
# (the arena without large pages) are passed on.
set -euo pipefail
cd "$(dirname "$0")/.."

build="${1:-build/rel}"
rounds="${2:-9}"
bin="$build/bench/bench_memmanager"
[ -x "$bin" ] || cmake --build "$build" --target bench_memmanager >/dev/null
runs="${RUNS:-10000/20000 10000/200000 100000/200000 100000/2000000}"
sides="${SIDES:-malloc mm}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

one() {  # side, run -> "wall cpu" in ns per step
  local side="$1" run="$2" name env=()
  case "$side" in
    malloc) name=MallocMix ;;
    mm) name=MemManagerMix ;;
    nopf) name=MemManagerMix env=(KV_BENCH_NO_PREFAULT=1) ;;
  esac
  env "${env[@]}" "$bin" --benchmark_filter="^$name/$run/" --benchmark_format=csv 2>/dev/null |
    awk -F, -v n="\"$name/$run/" 'index($1, n) == 1 { print $3, $4 }'
}

# quartiles of a column of numbers: min q1 median q3 max
spread() {
  sort -g | awk '{ v[NR] = $1 }
    function q(p,  x, i) { x = 1 + (NR - 1) * p; i = int(x); return v[i] + (x - i) * (v[i + 1] - v[i]) }
    END { printf "%9.0f %9.0f %9.0f %9.0f %9.0f", v[1], q(0.25), q(0.5), q(0.75), v[NR] }'
}
median() { sort -g | awk '{ v[NR] = $1 } END { printf "%.2f", (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

read -ra list <<< "$sides"
echo "load: $(cut -d' ' -f1-3 /proc/loadavg), rounds: $rounds"
for run in $runs; do
  for r in $(seq 1 "$rounds"); do
    k=$((r % ${#list[@]}))
    for side in "${list[@]:k}" "${list[@]:0:k}"; do
      one "$side" "$run" >> "$work/$side"
      [ -s "$work/$side" ] || { echo "no figure from $side $run"; exit 1; }
    done
  done
  echo "blocks/steps $run, ns per step: min q1 median q3 max (wall; processor)"
  for side in "${list[@]}"; do
    printf '  %-7s %s ; %s\n' "$side" "$(cut -d' ' -f1 "$work/$side" | spread)" "$(cut -d' ' -f2 "$work/$side" | spread)"
  done
  for side in "${list[@]}"; do
    [ "$side" = malloc ] && continue
    printf '  %s/malloc, median of the rounds'"'"' ratios: wall %s, processor %s\n' "$side" \
      "$(paste -d' ' "$work/$side" "$work/malloc" | awk '{ print $1 / $3 }' | median)" \
      "$(paste -d' ' "$work/$side" "$work/malloc" | awk '{ print $2 / $4 }' | median)"
  done
  rm -f "$work"/*
done
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
