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

"$check" "$fixture/missing" >/dev/null 2>&1
code=$?
if [ "$code" -ne 2 ]; then
  echo "a root without src/ should end with 2, not $code"
  status=1
fi
exit $status
