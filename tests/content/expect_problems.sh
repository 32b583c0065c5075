#!/usr/bin/env bash
# expect_problems.sh CHECKER ASSET_DIR LINE...: the checker must fail and print every LINE.
# CHECK_ARGS holds more options for the checker (e.g. "--clues FILE").
set -u
checker=$1; dir=$2; shift 2
read -r -a more <<< "${CHECK_ARGS:-}"
out=$("$checker" --partial "${more[@]}" "$dir"); status=$?
echo "$out"
[ "$status" = 1 ] || { echo "FAILED: exit $status, want 1"; exit 1; }
for want in "$@"; do
  grep -qF -- "$want" <<< "$out" || { echo "FAILED: missing line: $want"; exit 1; }
done
