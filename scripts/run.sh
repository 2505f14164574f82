#!/usr/bin/env bash
# Installs what is missing, builds the launcher (Release) and runs it.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DKV_TESTS=OFF
cmake --build build/release --target KorvandiStarter
exec ./build/release/apps/launcher/KorvandiStarter "$@"
