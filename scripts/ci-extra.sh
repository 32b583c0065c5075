#!/usr/bin/env bash
# CI, after scripts/test.sh: the Debian package installed and played as a user would,
# the sanitizer build and its tests, monkey play under the sanitizers, and a bounded
# fuzz run. Ends with the asan ctest summary line.
#
#   GE_MONKEY_TAPS       taps in all for the monkey in the dev build (default 100000)
#   GE_MONKEY_ASAN_TAPS  taps in all for the monkey in the asan build (default 100000;
#                        about 150 taps/s a core, so some 6 minutes on two cores)
#   GE_FUZZ_SECONDS  seconds per fuzz target (default 60)
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=2
monkey_taps="${GE_MONKEY_TAPS:-100000}"
asan_taps="${GE_MONKEY_ASAN_TAPS:-100000}"
fuzz_seconds="${GE_FUZZ_SECONDS:-60}"
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0${ASAN_OPTIONS:+:$ASAN_OPTIONS}"
export UBSAN_OPTIONS="print_stacktrace=1${UBSAN_OPTIONS:+:$UBSAN_OPTIONS}"

step() { echo "== $* ($(date -u +%H:%M:%S))"; }

# Leak checking silently does nothing where ptrace is forbidden; say so rather than
# pass quietly.
step "LeakSanitizer self-check"
probe=$(mktemp -d)
printf '#include <stdlib.h>\nint main(void) { void *volatile p = malloc(77); p = 0; return 0; }\n' >"$probe/leak.c"
cc -fsanitize=address -g "$probe/leak.c" -o "$probe/leak"
probe_out=$("$probe/leak" 2>&1 || true)
if grep -q 'ERROR: LeakSanitizer: detected memory leaks' <<<"$probe_out"; then
    echo "LeakSanitizer works here"
else
    echo "WARNING: LeakSanitizer does not report leaks on this machine; leak checks are off" >&2
fi
rm -rf "$probe"

# The package from the release settings, in a folder of its own so the release
# preset's own tree (the benchmarks') is left as it is. Installed with apt-get (CI is
# root), then run with every build tree moved out of reach, then removed.
step "Debian package: build, install, play, remove"
deb_ok=0
deb_check() {
    local tools=()
    command -v lintian >/dev/null || tools+=(lintian)
    command -v desktop-file-validate >/dev/null || tools+=(desktop-file-utils)
    command -v appstreamcli >/dev/null || tools+=(appstream)
    if [ ${#tools[@]} -gt 0 ]; then
        apt-get -o DPkg::Lock::Timeout=600 update -qq &&
            DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 install -y -qq \
                --no-install-recommends "${tools[@]}" >/dev/null || return 1
    fi
    cmake --preset release -B build/deb -DGE_BUILD_BENCH=OFF >/dev/null || return 1
    cmake --build build/deb -j"$jobs" >/dev/null || return 1
    (cd build/deb && rm -f garden-escape_*.deb && cpack -G DEB >/dev/null) || return 1
    local deb
    deb=$(ls "$PWD"/build/deb/garden-escape_*.deb) || return 1
    # Errors fail; the warnings kept are listed in the README.
    lintian "$deb" || return 1
    DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 install -y -qq "$deb" >/dev/null || return 1
    local id=io.github.gardenescape.GardenEscape rc=0
    desktop-file-validate /usr/share/applications/$id.desktop || rc=1
    appstreamcli validate --no-net /usr/share/metainfo/$id.metainfo.xml || rc=1
    local away home
    away=$(mktemp -d "$PWD/.build-away.XXXXXX")
    home=$(mktemp -d)
    mv build "$away/"
    (
        src=$PWD
        cd "$home" || exit 1
        export HOME="$home" XDG_DATA_HOME="$home/data"
        /usr/games/garden-escape --version &&
            bash "$src/tests/play/run_play.sh" /usr/games/garden-escape "$src/tests/play/walkthrough.play" >walk.txt &&
            echo "walkthrough from the installed copy: passed"
    ) || rc=1
    mv "$away/build" build
    rmdir "$away"
    rm -rf "$home"
    DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 remove -y -qq garden-escape >/dev/null || rc=1
    [ ! -e /usr/games/garden-escape ] || rc=1
    return "$rc"
}
deb_check || deb_ok=1

step "asan build"
cmake --preset asan >/dev/null
cmake --build --preset asan -j"$jobs"

# Two monkeys side by side, one per core: one starts each seed from a new game, the
# other from a random point along the walkthrough, so that the later stages get their
# share. Both quit and come back now and then. Prints the summary lines and returns
# non-zero when either failed.
monkeys() {
    local build=$1 taps=$2 seed=$3 half=$(($2 / 2)) ok=0
    local monkey=build/dev/tests/monkey/ge_monkey game=build/$1/garden-escape
    "$monkey" --game "$game" --first-seed "$seed" --seeds 25 --taps "$half" >"build/$build/monkey-a.txt" 2>&1 &
    local a=$!
    "$monkey" --game "$game" --first-seed "$((seed + 500))" --seeds 25 --taps "$((taps - half))" \
        --from tests/play/walkthrough.play >"build/$build/monkey-b.txt" 2>&1 &
    local b=$!
    wait "$a" || ok=1
    wait "$b" || ok=1
    cat "build/$build/monkey-a.txt" "build/$build/monkey-b.txt"
    return "$ok"
}
# The player itself comes from the dev build (scripts/test.sh built it): under the
# sanitizers it would only slow the game's checks down, not check the game more.
monkey_ok=0
step "monkey play, dev build: $monkey_taps taps"
monkeys dev "$monkey_taps" 1000 || monkey_ok=1
step "monkey play under asan: $asan_taps taps"
monkeys asan "$asan_taps" 5000 || monkey_ok=1

step "fuzz: ${fuzz_seconds}s per target"
fuzz_ok=0
bash tests/fuzz/run.sh "$fuzz_seconds" || fuzz_ok=1

step "asan ctest"
ctest_ok=0
ctest --preset asan -j"$jobs" || ctest_ok=1

[ "$deb_ok" -eq 0 ] || echo "FAILED: the Debian package (see above)" >&2
[ "$monkey_ok" -eq 0 ] || echo "FAILED: monkey play (see above)" >&2
[ "$fuzz_ok" -eq 0 ] || echo "FAILED: fuzz run found something (see above)" >&2
[ "$ctest_ok" -eq 0 ] || echo "FAILED: asan ctest" >&2
lighthouse_ok=0
bash scripts/ci-lighthouse.sh || lighthouse_ok=1  # the browser build, scored (after scripts/ci-web.sh)
[ "$lighthouse_ok" -eq 0 ] || echo "FAILED: lighthouse could not score the page (see above)" >&2
[ $((deb_ok + monkey_ok + fuzz_ok + ctest_ok + lighthouse_ok)) -eq 0 ]
