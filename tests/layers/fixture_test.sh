#!/usr/bin/env bash
# The layer check on its fixture trees: the clean tree passes without a word, and
# in the tree with planted violations each one is found, nothing else is, and the
# check fails.
#   fixture_test.sh <layer_check program> <fixture folder>
set -uo pipefail
check="$1"
fixture="$2"
status=0

out="$("$check" "$fixture/clean")"
code=$?
if [ "$code" -ne 0 ] || [ -n "$out" ]; then
  echo "the clean tree should pass (exit $code):"
  echo "$out"
  status=1
fi

out="$("$check" "$fixture/violations")"
code=$?
if [ "$code" -ne 1 ]; then
  echo "the tree with planted violations should fail with 1, not $code"
  status=1
fi
if ! diff -u "$fixture/violations.expected" <(printf '%s\n' "$out"); then
  echo "the findings differ from the planted violations (- planted, + found)"
  status=1
fi

# The clean tree with one upward link planted in a build file: that link, and the
# include it would have allowed, are the findings.
planted="$(mktemp -d)"
trap 'rm -rf "$planted"' EXIT
cp -r "$fixture/clean/." "$planted"
sed -i 's/^kv_library(ui DEPS kv_platform Qt6::Widgets)$/kv_library(ui DEPS kv_platform kv_base Qt6::Widgets)/' \
  "$planted/src/CMakeLists.txt"
printf '#include "base/text.h"\n' >> "$planted/src/ui/widget.cpp"
out="$("$check" "$planted")"
code=$?
lines="$(wc -l < "$planted/src/ui/widget.cpp")"
expected="src/CMakeLists.txt:4: upward-link: ui links kv_base
src/ui/widget.cpp:$lines: include-of-unlinked-library: ui includes base/text.h"
if [ "$code" -ne 1 ] || [ "$out" != "$expected" ]; then
  echo "the planted upward link should be found and fail the check (exit $code):"
  echo "$out"
  status=1
fi

# The clean tree with one include upward inside the dialogs planted (the lists
# reach into the masks above them): that include is the one finding.
upward="$(mktemp -d)"
trap 'rm -rf "$planted" "$upward"' EXIT
cp -r "$fixture/clean/." "$upward"
printf '#include "dialogs/masks/mask.h"\n' >> "$upward/src/dialogs/lists/row.h"
out="$("$check" "$upward")"
code=$?
lines="$(wc -l < "$upward/src/dialogs/lists/row.h")"
expected="src/dialogs/lists/row.h:$lines: upward-include: dialogs/lists includes dialogs/masks/mask.h"
if [ "$code" -ne 1 ] || [ "$out" != "$expected" ]; then
  echo "the planted include upward inside the dialogs should be found and fail the check (exit $code):"
  echo "$out"
  status=1
fi

# Without its build file the links are unknown: the check cannot judge the tree.
rm "$planted/src/CMakeLists.txt"
"$check" "$planted" >/dev/null 2>&1
code=$?
if [ "$code" -ne 2 ]; then
  echo "a tree without src/CMakeLists.txt should end with 2, not $code"
  status=1
fi

"$check" "$fixture/missing" >/dev/null 2>&1
code=$?
if [ "$code" -ne 2 ]; then
  echo "a root without src/ should end with 2, not $code"
  status=1
fi
exit $status
