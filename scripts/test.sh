#!/usr/bin/env bash
# Installs what is missing, builds the test configuration (AddressSanitizer and
# UndefinedBehaviorSanitizer) with the benchmarks, runs every test with ctest,
# then every fuzz driver for a few seconds with a fixed seed (scripts/fuzz.sh;
# longer and with drawn seeds by hand).
#
# The long campaigns (kill runs, damage and fuzz rounds, racing clients) run at
# the size KV_CAMPAIGN_SCALE gives, a quarter of their full size unless it is
# set: every kind of case, fewer rounds, so that the whole run fits into CI on
# two cores. KV_CAMPAIGN_SCALE=1 runs the full campaigns
# (tests/support/campaign_size.h).
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh
# Compiled in batches (unity build), with line tables as the only debug
# information: the sanitizers' reports still name file and line.
cmake -S . -B build/test -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKV_SANITIZE=ON -DKV_UNITY=ON \
  -DCMAKE_CXX_FLAGS_DEBUG=-g1 -DCMAKE_C_FLAGS_DEBUG=-g1
cmake --build build/test

export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
export KV_CAMPAIGN_SCALE="${KV_CAMPAIGN_SCALE:-0.25}"
ctest --test-dir build/test --output-on-failure -j "$(nproc)" --timeout 300

KV_FUZZ_SEED=1 bash scripts/fuzz.sh 5
