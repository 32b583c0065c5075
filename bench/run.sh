#!/usr/bin/env bash
# The game's benchmarks, one command:  bash bench/run.sh
# Builds the release preset, then prints one line per figure with its target.
# Set GE_BENCH_SKIP_BUILD=1 to reuse build/release as it is.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
build=build/release
if [ "${GE_BENCH_SKIP_BUILD:-0}" != 1 ]; then
  cmake --preset release > /dev/null
  cmake --build --preset release --parallel 2 > /dev/null
fi
game=$build/garden-escape
bench=$build/bench/ge_bench
assets=$root/$build/assets
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# The window keeps its picture store in the cache folder: the benchmark's own, so the
# first windowed launch below is a first launch and the rest are later ones.
export XDG_CACHE_HOME=$work/cache

printf 'wait 4.1\nexpect scene Title\nquit\n' > "$work/launch.play"

# Wall time and peak resident memory of child processes, from a monotonic clock.
python3 - "$game" "$work" "$root/tests/play/walkthrough.play" <<'PY'
import os, resource, subprocess, sys, time, statistics, shutil
game, work, walk = sys.argv[1:4]
def run(script, tag):
    save = os.path.join(work, "save_" + tag)
    shutil.rmtree(save, ignore_errors=True)
    t0 = time.monotonic()
    p = subprocess.run([game, "--headless", "--script", script, "--save-dir", save],
                       stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    t = (time.monotonic() - t0) * 1000
    if p.returncode != 0:
        sys.exit(f"{tag}: exit {p.returncode}: {p.stderr.decode()[-400:]}")
    return t
def line(name, v, unit, target):
    print(f"{name}: {v:.1f} {unit} (target <= {target:g} {unit}) {'OK' if v <= target else 'MISS'}")
runs = [run(os.path.join(work, "launch.play"), f"l{i}") for i in range(7)]
line("launch headless (exec to title taking taps, then quit; median of 7)", statistics.median(runs), "ms", 150)
walks = [run(walk, f"w{i}") for i in range(3)]
line("walkthrough headless (median of 3)", statistics.median(walks), "ms", 1000)
# ru_maxrss of waited-for children is the largest VmHWM among them; the walkthrough
# runs are the heaviest ones here.
peak = resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss / 1024
line("memory peak over the walkthrough, headless without drawing (VmHWM)", peak, "MB", 60)
PY

if command -v xvfb-run > /dev/null; then
  # No sound card here: the dummy audio driver keeps ALSA noise out of the figures.
  # First as the game chooses, then on the GL renderer forced, for comparison.
  for driver in "" opengl; do
    SDL_AUDIODRIVER=dummy SDL_RENDER_DRIVER=$driver xvfb-run -a "$bench" renderer "$assets" || true
    SDL_AUDIODRIVER=dummy SDL_RENDER_DRIVER=$driver xvfb-run -a "$bench" window "$assets" 5 || echo "launch windowed: not measured (no window under Xvfb)"
    SDL_AUDIODRIVER=dummy SDL_RENDER_DRIVER=$driver xvfb-run -a "$bench" window-tour "$assets" || echo "drawn tour windowed: not measured (no window under Xvfb)"
  done
  SDL_AUDIODRIVER=dummy xvfb-run -a "$bench" pacing "$assets" || true
  SDL_AUDIODRIVER=dummy xvfb-run -a "$bench" idle-window "$assets" 20 || echo "idle CPU windowed: not measured"
  SDL_AUDIODRIVER=dummy xvfb-run -a "$bench" fill-window "$assets" 10 || echo "store fill windowed: not measured"
else
  echo "launch windowed, drawn tour windowed, idle CPU windowed: not measured (xvfb-run missing)"
fi

"$bench" stages "$assets"
"$bench" tour "$assets"
"$bench" idle "$assets"
LD_PRELOAD=$root/$build/bench/libge_fsync_count.so "$bench" save "$assets"

cp "$game" "$work/stripped" && strip "$work/stripped"
bin=$(stat -c %s "$work/stripped")
ast=$(du -sb "$build/assets" | cut -f1)
python3 -c "
b, a = $bin / 1e6, $ast / 1e6
t = b + a
print(f'install size (stripped binary {b:.2f} MB + assets {a:.2f} MB): {t:.2f} MB (target <= 5 MB) ' + ('OK' if t <= 5 else 'MISS'))"
