#!/usr/bin/env bash
# expect_failure.sh PATTERN... -- COMMAND...: COMMAND must exit 1 and print a line
# matching each extended regular expression PATTERN.
set -u
patterns=()
while [ $# -gt 0 ] && [ "$1" != "--" ]; do patterns+=("$1"); shift; done
shift
out=$("$@"); status=$?
echo "$out"
[ "$status" = 1 ] || { echo "FAILED: exit $status, want 1"; exit 1; }
for p in "${patterns[@]}"; do
  grep -qE -- "$p" <<< "$out" || { echo "FAILED: no line matches: $p"; exit 1; }
done
