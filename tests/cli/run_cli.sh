#!/usr/bin/env bash
# The command line as a user meets it: exit statuses, the help, where the assets
# are looked for, and what is said when they are not found.
#   run_cli.sh GAME_BINARY ASSET_DIR
set -u
game=$1
assets=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fails=0
fail() { echo "FAILED: $*"; fails=$((fails + 1)); }

# Runs the game; sets out (stdout and stderr together) and rc.
run() { out=$("$@" 2>&1); rc=$?; }

printf 'wait 4.1\nexpect scene Title\n' >"$work/title.play"
mkdir -p "$work/folder"

# status | what the output must hold | the command line
cases=(
  "0|--headless|$game --help"
  "0|garden-escape |$game --version"
  "2|unknown option --nope|$game --nope"
  "2|is a folder|$game --headless --script $work/folder --save-dir $work/s1"
  "2|needs --script|$game --headless"
  "2|--save-dir needs a folder|$game --save-dir"
  "0|\"x y\" is not a language code|$game --headless --script $work/title.play --save-dir $work/s2 --lang x?y"
  "1|$work/none (--assets)|$game --headless --script $work/title.play --save-dir $work/s3 --assets $work/none"
)
for c in "${cases[@]}"; do
  IFS='|' read -r want text cmd <<<"$c"
  read -r -a argv <<<"$cmd"
  # "x?y" stands for an argument with a space in it.
  argv=("${argv[@]//x\?y/x y}")
  run "${argv[@]}"
  [ "$rc" = "$want" ] || fail "$cmd: exit $rc, want $want"
  grep -qF -- "$text" <<<"$out" || fail "$cmd: no \"$text\" in: $out"
done

# The help names every flag, file, key and exit status.
run "$game" --help
for word in --save-dir --lang --assets --headless --script --help --version GARDEN_ESCAPE_ASSETS \
    settings.json window.json save.db Escape F11 Alt+Enter Shift+C "standard error" "  2  " "  3  "; do
  grep -qF -- "$word" <<<"$out" || fail "--help does not mention $word"
done

# An installed tree finds its assets from where the program is, wherever it is put.
mkdir -p "$work/prefix/bin" "$work/prefix/share"
cp "$game" "$work/prefix/bin/garden-escape"
cp -r "$assets" "$work/prefix/share/garden-escape"
run "$work/prefix/bin/garden-escape" --headless --script "$work/title.play" --save-dir "$work/s4"
[ "$rc" = 0 ] || fail "installed tree: exit $rc: $out"

# Without them, the message names each folder looked in and the flag.
rm -rf "$work/prefix/share/garden-escape"
run "$work/prefix/bin/garden-escape" --headless --script "$work/title.play" --save-dir "$work/s5"
[ "$rc" = 1 ] || fail "no assets: exit $rc, want 1"
for text in "$work/prefix/share/garden-escape" "$work/prefix/bin/assets" "--assets DIR"; do
  grep -qF -- "$text" <<<"$out" || fail "no assets: no \"$text\" in: $out"
done

[ "$fails" = 0 ] && echo "command line: all cases passed"
[ "$fails" = 0 ]
