#!/usr/bin/env bash
# Instructions per call of the table layer's record calls, counted by callgrind
# on the Release benchmark programs (repeatable where wall times on a shared
# machine are not). Only the instructions inside the named calls are counted
# (--toggle-collect), the filling of the tables is not:
#  - a point read: DB_Read by key (EngineRandomRead, 100,000 reads);
#  - a scan step: DB_NextGet along the main index (EngineScan);
#  - a count: one DB_Count over the whole index (EngineCountAll, one walk),
#    per record counted; and a count by a field (EngineCountField, one walk
#    that reads each record), per record counted;
#  - a locked read and write of each record inside a held write access
#    (EngineWrite): DB_Read with lock and DB_Write, per record;
#  - the same per call on a multi-user table, each call its own access
#    (EngineMultiUserUpdateEach), per record.
# The tables hold KV_BENCH_RECORDS records (default 100,000; the multi-user run
# KV_BENCH_MULTIUSER_RECORDS, default 2,000).
#   bench/percall_instructions.sh [build folder, default build/release]
set -euo pipefail
cd "$(dirname "$0")/.."

build="${1:-build/release}"
records="${KV_BENCH_RECORDS:-100000}"
multi="${KV_BENCH_MULTIUSER_RECORDS:-2000}"
for target in bench_tables_records bench_tables_write; do
    [ -x "$build/bench/$target" ] || cmake --build "$build" --target "$target" >/dev/null
done
command -v valgrind >/dev/null || { echo "valgrind is needed" >&2; exit 1; }
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
export KV_BENCH_TABLE_RECORDS="$records" KV_BENCH_WRITE_RECORDS="$records" KV_BENCH_MULTIUSER_RECORDS="$multi"

# name, calls, program, filter, functions counted...
one() {
    local name="$1" calls="$2" program="$3" filter="$4"
    shift 4
    local toggles=()
    for f in "$@"; do toggles+=("--toggle-collect=$f*"); done
    valgrind --tool=callgrind --callgrind-out-file="$work/$name.out" "${toggles[@]}" "$build/bench/$program" \
        --benchmark_filter="$filter" --benchmark_min_time=0.0001 >"$work/$name.log" 2>&1
    local total
    total=$(grep -o 'refs: *[0-9,]*' "$work/$name.log" | tr -dc '0-9')
    awk -v n="$name" -v t="$total" -v c="$calls" \
        'BEGIN { printf "%-24s %14.0f instructions, %9d calls, %10.1f per call\n", n, t, c, t / c }'
}

one point-read 100000 bench_tables_records '^EngineRandomRead/' DB_Read &
one scan-step "$records" bench_tables_records '^EngineScan/' DB_NextGet &
one count-per-record "$records" bench_tables_records '^EngineCountAll/' DB_Count &
one count-field-per-record "$records" bench_tables_records '^EngineCountField/' DB_Count &
one locked-read-write-held "$records" bench_tables_write '^EngineWrite/' DB_Read DB_Write &
one locked-read-write-each "$multi" bench_tables_write '^EngineMultiUserUpdateEach/' DB_Read DB_Write &
wait
