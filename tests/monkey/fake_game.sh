#!/usr/bin/env bash
# Stands in for the game to show the monkey's checks fire: answers each `dump` with
# a sane state, and from the second on with the fault named by MONKEY_FAULT.
# Arguments are those the monkey passes to the game: --headless --script - --save-dir DIR.
# The faults of quitting and coming back show from the second launch over one folder.
fault=${MONKEY_FAULT:-none}
save_dir=${5:-.}
again=false
[ -e "$save_dir/launched" ] && again=true
touch "$save_dir/launched"
status='["got","","","","","","","","","","","","","","","","","","","","","","","","","","","","",""]'
positions='[0,-1,-1,-1,-1,-1,-1,-1,-1,-1]'
store='{"presentScene":"stage1","flag_a":0'
for n in $(seq 0 29); do v='""'; [ "$n" = 0 ] && v='"got"'; store+=",\"status$n\":$v"; done
for k in $(seq 0 9); do v=-1; [ "$k" = 0 ] && v=0; store+=",\"positions$k\":$v"; done
store+='}'
dumps=0
while read -r cmd; do
  [ "$cmd" = dump ] || continue
  dumps=$((dumps + 1))
  st=$status pos=$positions log='[]' stage=stage1 flag=false s=$store controls='["Fake.Tap"]'
  if $again; then
    controls='["TitleManager.OnLoadBtn","TitleManager.PushStartButton"]'
    case $fault in
      lost_on_quit)  s=${store/stage1/stage0} ;;  # the last save never reached the disk
      continue_from) [ "$dumps" -ge 2 ] && stage=stage3 ;;  # Continue loads something else
    esac
  fi
  if [ "$dumps" -ge 2 ]; then
    case $fault in
      two_slots) pos='[0,0,-1,-1,-1,-1,-1,-1,-1,-1]' ;;
      not_got)   st=${status/\"got\"/\"used\"} ;;
      log)       log='["アイテム3は、既に取得済みです。","stray debug line"]' ;;
      store)     stage=stage2 ;;  # a save point whose save never landed
      crash)     kill -SEGV $$ ;;
      sanitizer) echo "==1==ERROR: AddressSanitizer: heap-use-after-free" >&2 ;;
    esac
  fi
  printf 'state {"scene":"GameScene","stage":"%s","view":"","flags":{"flag_a":%s},"status":%s,"positions":%s,"log":%s,"controls":%s,"store":%s,"ads":{"video":"none"}}\n' \
    "$stage" "$flag" "$st" "$pos" "$log" "$controls" "$s"
done
