#!/usr/bin/env bash
# Contact sheets of the game as a player sees it: every stage, every zoom view a stage
# control opens, every item view, and the stages again with every progress flag set.
#   tools/contact_sheet.sh [GAME_BINARY] [OUT_DIR]
#   defaults: build/dev/garden-escape, build/contact
# Writes OUT_DIR/stages.png (stages and their zoom views), items.png (item views),
# later.png (stages and zoom views with every flag set), the single frames under
# OUT_DIR/tiles/, and OUT_DIR/index.txt (one line per tile; failures say why).
# A stage that cannot be shown gets a labelled placeholder tile; the sheet is still made.
# Needs ImageMagick's montage (Debian "imagemagick"), installed here when missing.
set -euo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
game=${1:-$repo/build/dev/garden-escape}
out=${2:-$repo/build/contact}
[ -x "$game" ] || { echo "contact_sheet: no game binary at $game (build it first)" >&2; exit 2; }

bash "$repo/scripts/deps.sh" --contact-sheet
# Debian's own montage, whatever else is earlier on the PATH.
montage=/usr/bin/montage
[ -x "$montage" ] || montage=$(command -v montage)

# The templates the game itself loads (next to it), to know each stage's zoom views.
assets=$(dirname "$game")/assets
[ -d "$assets/GameScenes" ] || assets=$repo/assets

mkdir -p "$out/tiles"
exec python3 - "$game" "$out" "$assets" "$montage" <<'PY'
import concurrent.futures as cf
import json, os, subprocess, sys, tempfile

game, out, assets, montage = sys.argv[1:5]
tiles = os.path.join(out, "tiles")
font = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"
START = ["wait 4.5", "tap TitleManager.PushStartButton", "wait 0.2"]
# Controls that never open a zoom view of the stage they are on.
SKIP = ("SystemWindow.", "SpotReveal.", "HintbuttonManager.", "MoveMethod.", "Move.", "About.", "slot ")

def run(lines):
    """Runs one fresh game with a script; returns (states, error or None)."""
    with tempfile.TemporaryDirectory() as save:
        try:
            p = subprocess.run([game, "--headless", "--script", "-", "--save-dir", save],
                               input="\n".join(lines) + "\n", capture_output=True, text=True, timeout=120)
        except subprocess.TimeoutExpired:
            return [], "timed out"
    states = [json.loads(l[6:]) for l in p.stdout.splitlines() if l.startswith("state ")]
    if p.returncode != 0:
        err = [l for l in p.stderr.splitlines() if l.startswith("error:")]
        return states, (err[0] if err else "exit %d" % p.returncode)
    return states, None

def zoom_views(stage):
    """Names of the zoom views (tap-blocking close-ups) in a stage template."""
    try:
        with open(os.path.join(assets, "GameScenes", stage + ".json")) as f:
            doc = json.load(f)
    except (OSError, ValueError):
        return set()
    names = set()
    def walk(n):
        for c in n.get("children", []) if isinstance(n, dict) else []:
            if isinstance(c, dict):
                if c.get("blocks_taps"):
                    names.add(c.get("name", ""))
                walk(c)
    walk(doc)
    return names

def candidates(state):
    return [c for c in state.get("controls", [])
            if not c.startswith(SKIP) and "OnGetItem" not in c and "Close" not in c]

def shoot(prefix, steps, file):
    """Plays prefix + steps, screenshots, dumps. Returns (state after, error)."""
    lines = prefix + steps + ["wait 0.4", "screenshot " + file, "dump"]
    states, err = run(lines)
    return (states[-1] if states else None), err

def explore(sheet, setup, stage, known=(), note="", with_stage=True):
    """Tiles of one stage: the stage itself, then each zoom view its controls open
    (one level deep inside a view too) that is not in `known`.
    Returns [(file, label, error)]."""
    prefix = START + setup + ["goto " + stage]
    base = os.path.join(tiles, "%s_%s.png" % (sheet, stage))
    state, err = shoot(prefix, [], base)
    result = [(base, stage + note, err)] if with_stage else []
    if err or state is None:
        return result
    views = zoom_views(stage)
    seen = {v for v in views if v in state.get("visible", [])} | set(known)  # open from the start
    queue = [[c] for c in candidates(state)]
    tried = set()
    while queue:
        steps = queue.pop(0)
        if tuple(steps) in tried:
            continue
        tried.add(tuple(steps))
        file = os.path.join(tiles, "%s_%s_try.png" % (sheet, stage))
        lines = prefix + ["tap " + s for s in steps]
        after, err = shoot(lines, [], file)
        if err or after is None or after.get("stage") != stage:
            continue
        opened = [v for v in views if v in after.get("visible", []) and v not in seen]
        if not opened:
            continue
        seen.update(opened)
        name = "+".join(opened)
        final = os.path.join(tiles, "%s_%s__%s.png" % (sheet, stage, name))
        os.replace(file, final)
        result.append((final, "%s / %s%s" % (stage, name, note), None))
        if len(steps) < 2:
            queue += [steps + [c] for c in candidates(after) if c not in steps]
    try_file = os.path.join(tiles, "%s_%s_try.png" % (sheet, stage))
    if os.path.exists(try_file):
        os.remove(try_file)
    return result

def sheet(name, title, tiles_list):
    args = [montage, "-font", font, "-pointsize", "18", "-background", "#e8e2d4",
            "-geometry", "270x480+8+8", "-tile", "8x", "-title", title]
    index = []
    for file, label, err in tiles_list:
        if err or not os.path.exists(file):
            why = err or "no picture"
            index.append("%s\tFAILED\t%s" % (label, why))
            args += ["-label", "%s\nFAILED: %s" % (label, why[:40]), "-size", "720x1280", "xc:#e6a0a0"]
        else:
            index.append("%s\t%s" % (label, os.path.relpath(file, out)))
            args += ["-label", label, file]
    target = os.path.join(out, name + ".png")
    subprocess.run(args + ["-depth", "8", target], check=True)
    return target, index

stages = sorted(f[:-5] for f in os.listdir(os.path.join(assets, "GameScenes")) if f.endswith(".json"))
first, err = run(START + ["dump"])
if err or not first:
    sys.exit("contact_sheet: the game does not start: %s" % err)
# Later states: the stages with every flag set and every item used; then the zoom
# views the start state does not open, tried with every item got, every item used,
# and every flag set.
items_got = ["set status.%d got" % n for n in range(28)]
items_used = ["set status.%d used" % n for n in range(28)]
flags_set = ["set flags.%s true" % f for f in sorted(first[0]["flags"])]
LATER = [("got", items_got, " (items got)"), ("used", items_used, " (items used)"),
         ("flags", flags_set + items_used, " (flags set)")]

def later(stage, known):
    tiles_list = explore("later", flags_set + items_used, stage, with_stage=True)[:1]
    tiles_list[0] = (tiles_list[0][0], tiles_list[0][1] + " (flags set)", tiles_list[0][2])
    known = set(known)
    for tag, setup, note in LATER:
        found = explore("later_" + tag, setup, stage, known, note, with_stage=False)
        tiles_list += found
        known |= {label.split(" / ")[1].split(" (")[0] for _, label, _ in found}
    return tiles_list

with cf.ThreadPoolExecutor(max_workers=os.cpu_count() or 2) as pool:
    now = list(pool.map(lambda s: explore("stages", [], s), stages))
    shown = {s: {label.split(" / ")[1] for _, label, _ in group[1:]} for s, group in zip(stages, now)}
    old = list(pool.map(lambda s: later(s, shown[s]), stages))
    def item(n):
        file = os.path.join(tiles, "item_%02d.png" % n)
        _, err = shoot(START, ["call Item.OnView(%d)" % n], file)
        return (file, "Item%d" % n, err)
    items = list(pool.map(item, range(28)))

index = []
for name, title, group in (("stages", "Stages and zoom views", sum(now, [])),
                           ("items", "Item views", items),
                           ("later", "Later states: every flag set; views that need items or flags", sum(old, []))):
    target, lines = sheet(name, title, group)
    index += ["[%s]" % name] + lines
    print(target)
with open(os.path.join(out, "index.txt"), "w") as f:
    f.write("\n".join(index) + "\n")
failed = [l for l in index if "\tFAILED\t" in l]
print("%d tiles, %d failed (see %s)" % (sum(1 for l in index if not l.startswith("[")), len(failed),
                                       os.path.join(out, "index.txt")))
PY
