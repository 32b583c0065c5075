#!/usr/bin/env bash
# expect_problems.sh CHECKER ASSET_DIR LINE...: the checker must fail and print every LINE.
set -u
checker=$1; dir=$2; shift 2
out=$("$checker" --partial "$dir"); status=$?
echo "$out"
[ "$status" = 1 ] || { echo "FAILED: exit $status, want 1"; exit 1; }
for want in "$@"; do
  grep -qF -- "$want" <<< "$out" || { echo "FAILED: missing line: $want"; exit 1; }
done
