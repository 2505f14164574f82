#!/usr/bin/env bash
# Installs what is missing, builds the launcher and the stand-in main program
# (Release) and runs the launcher on a demo installation (scripts/demo.sh).
#   scripts/run.sh [--keep] [--local] [--self-update] [--cloud] [launcher arguments...]
# The switches are the demo's (see scripts/demo.sh); everything else goes to the
# launcher, e.g. "bash scripts/run.sh --local /Proto".
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build build/release --target KorvandiStarter kv_mainprog kv_testserver
exec bash scripts/demo.sh build/release "$@"
