#!/usr/bin/env bash
# The whole suite on a busy machine: runs every test of the test configuration
# three times in a row (ctest, as scripts/test.sh does) while the machine is kept
# busy with twice its cores of other work. A test that waits on real time beside
# a virtual clock, or races a peer thread against a limit, fails here. Run by
# hand, not in CI:
#
#   bash scripts/busy_suite.sh [BUILD_DIR] [RUNS] [TESTS]
#
# BUILD_DIR defaults to build/test (built first), RUNS to 3; TESTS narrows the
# runs (all tests without it): a ctest name pattern, or "suites:" and suite
# names with commas for whole suites by their labels, e.g.
#
#   bash scripts/busy_suite.sh build/test 3 suites:storage,serverclient,tables The load is a set of
# spinning shells plus a compiler job per core, so that memory and the scheduler
# are busy as well as the cores. Exits 0 only when every run passed.
set -uo pipefail
cd "$(dirname "$0")/.."

build="${1:-build/test}"
runs="${2:-3}"
filter=()
if [[ "${3:-}" == suites:* ]]; then
  suites="${3#suites:}"
  filter=(-L "^(${suites//,/|})\$")
elif [ -n "${3:-}" ]; then
  filter=(-R "$3")
fi
cores="$(nproc)"
workers=$((2 * cores))

if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKV_SANITIZE=ON || exit 2
fi
cmake --build "$build" -j "${BUILD_JOBS:-3}" || exit 2

export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"

load_dir="$(mktemp -d)"
load_pids=()
stop_load() {
  for pid in "${load_pids[@]}"; do
    kill "$pid" 2>/dev/null
  done
  for pid in "${load_pids[@]}"; do
    wait "$pid" 2>/dev/null
  done
  rm -rf "$load_dir"
}
trap stop_load EXIT
# An interrupted script stops the load and ends (the EXIT trap runs once more
# and finds nothing left to stop).
trap 'stop_load; load_pids=(); exit 130' INT TERM

# Half the workers spin on the processor, half compile a source of the tree again
# and again (memory, caches and the file system busy as well).
source_file="$(pwd)/src/base/strings/cstr.cpp"
compiler="${CXX:-g++}"
for ((i = 0; i < workers; ++i)); do
  if ((i % 2 == 0)); then
    bash -c 'while :; do :; done' &
  else
    bash -c 'while :; do "$0" -std=c++20 -O2 -I"$1/src" -fsyntax-only "$2" 2>/dev/null; done' \
      "$compiler" "$(pwd)" "$source_file" &
  fi
  load_pids+=($!)
done
echo "busy_suite: $workers load workers on $cores cores; $runs runs of the suite in $build"

status=0
for ((run = 1; run <= runs; ++run)); do
  echo "busy_suite: run $run of $runs, load $(cut -d' ' -f1 /proc/loadavg)"
  if ctest --test-dir "$build" "${filter[@]}" --output-on-failure --no-tests=error -j "$cores" --timeout 600 \
      >"$load_dir/run$run.log" 2>&1; then
    echo "busy_suite: run $run passed ($(grep -E 'tests passed' "$load_dir/run$run.log"))"
  else
    echo "busy_suite: run $run FAILED"
    grep -E '^\s*[0-9]+ - |tests passed|Failed|\*\*\*' "$load_dir/run$run.log" | tail -40
    cp "$load_dir/run$run.log" "$build/busy_suite_run$run.log"
    echo "busy_suite: the whole log is in $build/busy_suite_run$run.log"
    status=1
  fi
done
exit $status
