#!/usr/bin/env bash
# Runs one play scenario through the headless driver.
#   run_play.sh GAME_BINARY SCENARIO.play
# A scenario holds one or more launches over the same fresh save folder, separated
# by lines "--- launch". A launch headed "--- launch expect-exit N" must end with
# status N (default 0). Extra arguments for a launch follow the status:
#   --- launch expect-exit 0 --lang ja
set -u
game=$1
scenario=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/save"

# Split into launch files with their headers.
awk -v dir="$work" '
  BEGIN { n = 1; hdr[1] = ""; file = dir "/launch1.script" }
  /^--- launch/ { if (started) { n++; file = dir "/launch" n ".script" } hdr[n] = $0; started = 1; printf "" > file; next }
  { started = 1; print > file }
  END { for (i = 1; i <= n; i++) print hdr[i] > (dir "/launch" i ".hdr") }
' "$scenario"

status=0
for script in $(ls "$work"/launch*.script | sort -V); do
  base=${script%.script}
  hdr=$(cat "$base.hdr")
  want=0
  extra=()
  if [[ $hdr =~ expect-exit[[:space:]]+([0-9]+)(.*)$ ]]; then
    want=${BASH_REMATCH[1]}
    read -r -a extra <<< "${BASH_REMATCH[2]}"
  fi
  echo "== $(basename "$script") (want exit $want) ${extra[*]:-}"
  "$game" --headless --script "$script" --save-dir "$work/save" "${extra[@]}" \
    > "$base.out" 2> "$base.err"
  got=$?
  cat "$base.out"
  if [ "$got" != "$want" ]; then
    echo "FAILED: exit $got, want $want"
    grep -v '^log: ' "$base.err" || true
    status=1
    break
  fi
done
exit $status
