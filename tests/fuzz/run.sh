#!/usr/bin/env bash
# Builds the fuzz targets with clang and the sanitizers, runs each for a bounded time,
# and reports executions, corpus size and anything found.
#
#   tests/fuzz/run.sh [SECONDS_PER_TARGET] [TARGET...]     (default 60 s, every target)
#
# New corpus entries go to build/fuzz/corpus/<target> (the checked-in seeds are read,
# never written); crashes, leaks and timeouts to build/fuzz/found/<target>/. A crash
# found belongs, once fixed, in tests/fuzz/regressions/<target>/, which the normal
# test run replays. Exits 1 when anything was found.
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
out="$root/build/fuzz"
seconds="${1:-60}"
shift || true
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(store_file template driver_script)

# The driver target plays the real game, so it needs a build's assets (the
# synthesised sounds among them): the dev build's, made by scripts/test.sh.
assets="${GE_FUZZ_ASSETS:-$root/build/dev/assets}"
if [ ! -f "$assets/scenes/Splash.json" ]; then
    echo "run.sh: no built assets in $assets; build the dev preset first (or set GE_FUZZ_ASSETS)" >&2
    exit 2
fi
cmake -S "$here" -B "$out" -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DGE_ASSET_DIR="$assets" >/dev/null
replays=(fuzz_replay_sanitized)
[[ " ${targets[*]} " == *" driver_script "* ]] && replays+=(fuzz_replay_driver_sanitized)
cmake --build "$out" -j2 --target $(printf 'fuzz_%s ' "${targets[@]}") "${replays[@]}" >/dev/null

# Scratch files of the targets, on a memory file system when there is one; a target
# that aborts cannot clean up after itself, so the whole folder goes at the end.
scratch="$( { [ -w /dev/shm ] && mktemp -d /dev/shm/ge-fuzz-run-XXXXXX; } || mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
export GE_FUZZ_TMP="$scratch"

# The targets run side by side: each gets its time on the clock, and CI waits for the
# longest one only.
echo "== ${targets[*]}: ${seconds}s each, side by side" >&2
pids=()
for t in "${targets[@]}"; do
    corpus="$out/corpus/$t"
    artifacts="$out/found/$t"
    mkdir -p "$corpus" "$artifacts"
    dict=()
    [ -f "$here/$t.dict" ] && dict=(-dict="$here/$t.dict")
    # libFuzzer exits non-zero when it finds something; the report below says what.
    "$out/fuzz_$t" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=65536 \
        -print_final_stats=1 -artifact_prefix="$artifacts/" "${dict[@]}" \
        "$corpus" "$here/corpus/$t" >"$out/$t.log" 2>&1 &
    pids+=($!)
done
for p in "${pids[@]}"; do wait "$p" || true; done

found=0
summary=()
for t in "${targets[@]}"; do
    corpus="$out/corpus/$t"
    artifacts="$out/found/$t"
    log="$out/$t.log"
    runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$' || echo "?")
    size=$(ls "$corpus" | wc -l)
    seeds=$(ls "$here/corpus/$t" | wc -l)
    hits=$(find "$artifacts" -type f \( -name 'crash-*' -o -name 'leak-*' -o -name 'timeout-*' -o -name 'oom-*' \) | wc -l)
    found=$((found + hits))
    summary+=("$t: $runs executions in ${seconds}s, corpus $size new + $seeds seeds, $hits found")
    if [ "$hits" -gt 0 ]; then
        grep -E '^(==[0-9]+==ERROR|SUMMARY|.* target: |.*runtime error)' "$log" | head -5 >&2 || true
        find "$artifacts" -type f | sed 's/^/  /' >&2
    fi
done

printf '%s\n' "${summary[@]}"
if [ "$found" -gt 0 ]; then
    echo "replay one with: $out/fuzz_replay_sanitized TARGET FILE" \
        "(fuzz_replay_driver_sanitized for driver_script)" >&2
    exit 1
fi
