#!/usr/bin/env bash
# Fails when a C++ source of the tree (src, apps, tests, bench, tools) differs
# from what .clang-format makes of it.
# Usage: check_format.sh [source folder]
set -euo pipefail
root="${1:-$(dirname "$0")/..}"
cd "$root"
fmt="$(command -v clang-format-14 || command -v clang-format || true)"
if [ -z "$fmt" ]; then
  echo "clang-format is not installed" >&2
  exit 1
fi
find src apps tests bench tools -name '*.cpp' -o -name '*.h' | sort | xargs "$fmt" --dry-run --Werror
