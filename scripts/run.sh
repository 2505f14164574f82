#!/usr/bin/env bash
# Installs what is missing, builds the launcher and the stand-in main program
# (Release) and runs the launcher on a demo installation (scripts/demo.sh).
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build build/release --target KorvandiStarter kv_mainprog
exec bash scripts/demo.sh build/release "$@"
