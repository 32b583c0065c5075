#!/usr/bin/env bash
# CI, after the browser build (scripts/ci-web.sh): Lighthouse on the served page with
# its mobile preset, in Debian's chromium. Prints the performance, accessibility and
# best-practices scores beside their targets. Fails when Lighthouse cannot run; a
# score below its target is reported, not failed: on a loaded machine the performance
# score moves by several points from run to run (86 to 94 seen on the same build).
#
#   CHROMIUM   the browser (default: chromium on PATH)
set -uo pipefail
cd "$(dirname "$0")/.."
lighthouse=lighthouse@13.8.0
site=build/web/site
tools=build/lighthouse
fail() {
  echo "lighthouse: FAIL ($*)"
  exit 1
}
[ -f "$site/index.html" ] || fail "no browser build in $site (run scripts/ci-web.sh)"
chrome="${CHROMIUM:-$(command -v chromium || command -v chromium-browser)}"
[ -x "$chrome" ] || fail "no chromium"

mkdir -p "$tools"
if [ ! -x "$tools/node_modules/.bin/lighthouse" ]; then
  [ -f "$tools/package.json" ] || echo '{ "name": "ge-lighthouse", "private": true }' >"$tools/package.json"
  (cd "$tools" && npm install --no-audit --no-fund --loglevel=error "$lighthouse") || fail "npm install $lighthouse"
fi

# Any static server does; this one is Python's.
port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
python3 -m http.server --bind 127.0.0.1 -d "$site" "$port" >/dev/null 2>&1 &
server=$!
trap 'kill "$server" 2>/dev/null' EXIT
for _ in $(seq 50); do
  curl -fs -o /dev/null "http://127.0.0.1:$port/index.html" && break
  sleep 0.1
done

# Performance varies from run to run on a shared machine: three runs, the median counts.
flags="--headless --disable-gpu"
[ "$(id -u)" -eq 0 ] && flags="$flags --no-sandbox"  # chromium refuses root otherwise
reports=()
for run in 1 2 3; do
  report="$tools/report-$run.json"
  CHROME_PATH="$chrome" timeout 180 "$tools/node_modules/.bin/lighthouse" "http://127.0.0.1:$port/index.html?lang=en" \
    --quiet --output=json --output-path="$report" --form-factor=mobile \
    --only-categories=performance,accessibility,best-practices \
    --chrome-flags="$flags" || fail "lighthouse did not finish"
  reports+=("$report")
done

node - "${reports[@]}" <<'JS' || exit 1
const fs = require("fs");
const reports = process.argv.slice(2).map((f) => JSON.parse(fs.readFileSync(f, "utf8")));
const targets = { performance: 90, accessibility: 90, "best-practices": 95 };
const median = (xs) => xs.slice().sort((a, b) => a - b)[Math.floor(xs.length / 2)];
let ok = true;
for (const [id, target] of Object.entries(targets)) {
  const runs = reports.map((r) => Math.round(r.categories[id].score * 100));
  const score = median(runs);
  console.log(`${id.padEnd(15)} ${String(score).padStart(3)}   target ${target}   (runs ${runs.join(", ")})${score < target ? "   BELOW" : ""}`);
  if (score < target) ok = false;
}
// What cost points in the first run, for whoever fixes it.
const report = reports[0];
for (const id of Object.keys(targets))
  for (const ref of report.categories[id].auditRefs) {
    const a = report.audits[ref.id];
    if (ref.weight > 0 && a.score !== null && a.score < 0.9)
      console.log(`  ${id}: ${a.id} (${Math.round(a.score * 100)}): ${a.title}${a.displayValue ? " - " + a.displayValue : ""}`);
  }
console.log(ok ? "lighthouse: PASS" : "lighthouse: BELOW TARGET (a score is below its target; see above)");
JS
