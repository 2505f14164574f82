#!/usr/bin/env bash
# Where the download's time goes: runs bench_cloud_download once (its untimed
# first download and three timed iterations) under `perf record` with the
# software clock (no hardware counters needed), then splits the launcher's
# processor time of each timed download and of each start with nothing to
# download by what it was spent on (inflate, copies, checksums, the kernel's
# socket, file and page work, the toolkit's start...), shows how busy each of
# its threads was over the run's span (the rest is waiting), and the test
# server's processor time in the same span.
#   bench/cloud_download_profile.sh [build folder, default build/release] [-- bench options]
# Pin it as the benchmark is pinned, e.g. `taskset -c 5-7 bench/cloud_download_profile.sh`.
# PROFILE_KEEP=<folder> keeps perf.data and the sample dump there.
set -euo pipefail
cd "$(dirname "$0")/.."

build="${1:-build/release}"
[ $# -gt 0 ] && shift
[ "${1:-}" = "--" ] && shift
bench="$build/bench/bench_cloud_download"
launcher="$build/apps/launcher/KorvandiStarter"
[ -x "$bench" ] && [ -x "$launcher" ] || { echo "build $bench and $launcher first (Release)"; exit 1; }
command -v perf >/dev/null || { echo "perf is not installed"; exit 1; }

out="${PROFILE_KEEP:-$(mktemp -d)}"
mkdir -p "$out"
[ -n "${PROFILE_KEEP:-}" ] || trap 'rm -rf "$out"' EXIT
hz=2000
perf record -q -e cpu-clock -F "$hz" -g -o "$out/perf.data" -- \
  "$bench" --benchmark_repetitions=1 --benchmark_filter=BM_CloudDownload "$@" 2>&1 | grep -E 'BM_|^-|Benchmark' || true
# The launcher runs from a folder the benchmark removes at its end: its own
# functions are named from the build's copy (the same file) by address.
perf script -i "$out/perf.data" -F comm,pid,tid,time,ip,sym,dso --comm KorvandiStarter > "$out/launcher.txt" 2>/dev/null
perf script -i "$out/perf.data" -F comm,pid,tid,time --comm kv_testserver > "$out/server.txt" 2>/dev/null
nm -C --defined-only -n "$launcher" | grep -i ' t ' > "$out/symbols.txt"

python3 - "$out" "$hz" <<'EOF'
import bisect, collections, re, sys

out, hz = sys.argv[1], float(sys.argv[2])
symbols = []
for line in open(f"{out}/symbols.txt"):
    fields = line.rstrip("\n").split(" ", 2)
    symbols.append((int(fields[0], 16), fields[2]))
symbols.sort()
starts = [s[0] for s in symbols]

def own_symbol(address):
    i = bisect.bisect_right(starts, address) - 1
    return symbols[i][1] if i >= 0 else "?"

head = re.compile(r"\s*\S+\s+(\d+)/(\d+)\s+([\d.]+):")
frame = re.compile(r"\s*([0-9a-f]+)\s+(.*?)\s+\((.*)\)\s*$")
samples, current = [], None
for line in open(f"{out}/launcher.txt"):
    if not line.strip():
        if current:
            samples.append(current)
        current = None
        continue
    m = head.match(line)
    if m and not line.startswith("\t"):
        current = {"pid": int(m[1]), "tid": int(m[2]), "t": float(m[3]), "stack": []}
        continue
    m = frame.match(line)
    if m and current is not None:
        address, symbol, dso = m.groups()
        if "KorvandiStarter" in dso and (symbol in ("[unknown]", "") or symbol.startswith("0x")):
            symbol = own_symbol(int(address, 16))
        current["stack"].append((symbol, dso))
if current:
    samples.append(current)

def category(stack):
    if not stack:
        return "?"
    leaf, dso = stack[0]
    names = " ".join(s for s, _ in stack)
    if "kernel" in dso:
        if re.search(r"tcp_|sock_|inet_|skb|__sys_recv|__sys_send|ip_|netif|net_rx", names):
            return "kernel: socket send/receive"
        if re.search(r"ext4|vfs_write|generic_perform_write|filemap|ksys_write|unlink|openat|fsync|rename", names):
            return "kernel: files (open/write/rename)"
        if "page_fault" in names:
            return "kernel: page faults"
        if "poll" in names:
            return "kernel: poll"
        if "futex" in names:
            return "kernel: futex (thread wait/wake)"
        if re.search(r"execve|mmap|munmap|mprotect|exit|clone|brk", names):
            return "kernel: exec/mmap/exit/threads"
        return "kernel: other"
    if re.search(r"DecodeBlock|Inflate|ReadLengths", leaf):
        return "inflate"
    if re.search(r"Adler|Crc|ByteSum|Checksum|CheckPacketSums", leaf):
        return "checksums"
    if re.search(r"memmove|memcpy", leaf):
        return "memcpy"
    if "memset" in leaf:
        return "memset"
    if re.search(r"Qt6|glib|fontconfig|harfbuzz|freetype|libxcb|libX", dso):
        return "toolkit (Qt, fonts)"
    if "ld-linux" in dso:
        return "dynamic loader"
    if "poll" in leaf or "futex" in leaf or "pthread_cond" in leaf:
        return "libc waits/wakes"
    return "other"

by_pid = collections.defaultdict(list)
for s in samples:
    by_pid[s["pid"]].append(s)
runs = sorted(by_pid.values(), key=lambda ss: ss[0]["t"])
# Downloads take far more time than the starts with nothing to download; the
# first download (while the server compresses its blocks) is left out.
big = [ss for ss in runs if len(ss) > 0.5 * hz]
downloads, fixed = big[1:], [ss for ss in runs if 0.02 * hz < len(ss) <= 0.5 * hz]
server = [(float(m[3]), int(m[2])) for m in map(head.match, open(f"{out}/server.txt")) if m]

def split(title, group):
    if not group:
        return
    total = sum(len(ss) for ss in group)
    count = collections.Counter(category(s["stack"]) for ss in group for s in ss)
    print(f"\n{title}: {len(group)} runs, launcher processor time {1000 * total / hz / len(group):.0f} ms per run")
    for name, n in count.most_common(14):
        print(f"  {100 * n / total:5.1f}%  {1000 * n / hz / len(group):6.0f} ms  {name}")

split("Download", downloads)
split("Start with nothing to download", fixed)
print("\nThreads of each download (busy share of the run's span; the rest waits):")
for ss in downloads:
    t0, t1 = min(s["t"] for s in ss), max(s["t"] for s in ss)
    span = max(t1 - t0, 1e-9)
    in_span = sum(1 for t, _ in server if t0 <= t <= t1)
    print(f"  span {1000 * span:.0f} ms; test server {1000 * in_span / hz:.0f} ms processor time in it")
    threads = collections.defaultdict(list)
    for s in ss:
        threads[s["tid"]].append(s)
    for tid, ts in sorted(threads.items(), key=lambda kv: -len(kv[1]))[:4]:
        top = collections.Counter(category(s["stack"]) for s in ts).most_common(3)
        role = "main  " if tid == ss[0]["pid"] else "thread"
        print(f"    {role} {1000 * len(ts) / hz:5.0f} ms ({100 * len(ts) / hz / span:3.0f}%): "
              + ", ".join(f"{k} {1000 * v / hz:.0f}" for k, v in top))
EOF
