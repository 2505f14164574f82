#!/usr/bin/env bash
# Single durable creates under write-through beside SQLite, two builds of
# bench_tables_write alternating in the same rounds (the order within a round
# turns each time), on a fresh table and on one of RECORDS records with every
# tenth deleted. Prints per round and binary the milliseconds of each run, then
# the medians of ours / SQLite per binary with the spread of the per-round
# ratios, and new / old.
#   tables_write_durable.sh OLD_BINARY NEW_BINARY RECORDS ROUNDS [SYNC_RECORDS]
set -euo pipefail
old="$1" new="$2" records="$3" rounds="$4" sync="${5:-300}"
filter='^(EngineCreateFullSync|SqliteCreateFullSync|SqliteCreateEach|EngineCreateAfterDeletesFullSync|SqliteCreateAfterDeletesFullSync|SqliteCreateAfterDeletes)/'
out="$(mktemp)"
for ((r = 1; r <= rounds; ++r)); do
  if ((r % 2)); then order="old new"; else order="new old"; fi
  for which in $order; do
    bin="$old"; [ "$which" = new ] && bin="$new"
    load="$(cut -d' ' -f1 /proc/loadavg)"
    KV_BENCH_WRITE_RECORDS="$records" KV_BENCH_WRITE_SYNC_RECORDS="$sync" "$bin" \
      --benchmark_filter="$filter" --benchmark_enable_random_interleaving=true 2>/dev/null |
      awk -v r="$r" -v w="$which" -v l="$load" '/\/iterations:1\/real_time/ { split($1, n, "/"); print r, w, l, n[1], $2 }' |
      tee -a "$out"
  done
done
python3 - "$out" "$records" "$sync" <<'PY'
import sys, statistics as st
rows = [l.split() for l in open(sys.argv[1])]
t = {}
loads = []
for r, w, l, name, ms in rows:
    t[(int(r), w, name)] = float(ms)
    loads.append(float(l))
rounds = sorted({k[0] for k in t})
def ratios(w, a, b):
    return [t[(r, w, a)] / t[(r, w, b)] for r in rounds if (r, w, a) in t and (r, w, b) in t]
def show(label, xs):
    print(f"  {label}: median {st.median(xs):.2f}x (rounds {min(xs):.2f}-{max(xs):.2f}, n={len(xs)})")
print(f"records {sys.argv[2]}, {sys.argv[3]} durable creates per run, load {min(loads):.1f}-{max(loads):.1f}")
for case, ours, peers in [("fresh table", "EngineCreateFullSync", ["SqliteCreateFullSync", "SqliteCreateEach"]),
                          ("after deletes", "EngineCreateAfterDeletesFullSync",
                           ["SqliteCreateAfterDeletesFullSync", "SqliteCreateAfterDeletes"])]:
    print(case)
    for w in ("old", "new"):
        print(f" {w}: ours {st.median([t[(r, w, ours)] for r in rounds]):.0f} ms")
        for p in peers:
            show(f"{w} ours / {p} ({st.median([t[(r, w, p)] for r in rounds]):.0f} ms)", ratios(w, ours, p))
    show("ours new / old", [t[(r, "new", ours)] / t[(r, "old", ours)] for r in rounds])
PY
rm -f "$out"
