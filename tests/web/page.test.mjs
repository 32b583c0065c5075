// The browser build in headless Chromium, on a phone-sized touch screen: load to the
// title, start a new game, play the outdoor part to the bucket of water (item 5) by
// touches on the controls on screen, compare the page's pictures with the desktop
// build's, reload and continue the saved game; then a damaged save, a stage whose
// pictures arrive late, and two tabs of the game. Then, in a browser with the service
// worker: the installability check, offline play after one visit, and a second build
// on the server, taken whole at the next launch.
//
//   node tests/web/page.test.mjs SITE_DIR OUT_DIR [DESKTOP_GAME]
//
// playwright-core is found through NODE_PATH (scripts/ci-web.sh installs it under the
// build folder); Chromium is $CHROMIUM or the first of chromium/chromium-browser on
// PATH. DESKTOP_GAME, when given, is the native binary whose headless screenshot the
// page's frame is compared with. Prints one line per step and ends with PASS or FAIL.
import { createRequire } from "node:module";
import { execFileSync } from "node:child_process";
import { createHash } from "node:crypto";
import fs from "node:fs";
import http from "node:http";
import os from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";

const require = createRequire(import.meta.url);
const { chromium } = require("playwright-core");

const here = path.dirname(fileURLToPath(import.meta.url));
const [site, out, desktopGame] = process.argv.slice(2);
if (!site || !out) {
  console.error("usage: node page.test.mjs SITE_DIR OUT_DIR [DESKTOP_GAME]");
  process.exit(2);
}
fs.mkdirSync(out, { recursive: true });

// The splash is not loading: the title's time minus the splash's own is. Target 1.5 s.
const TITLE_BUDGET_MS = 1500;
const PHONE = { viewport: { width: 390, height: 844 }, deviceScaleFactor: 3, isMobile: true, hasTouch: true };

function findChromium() {
  if (process.env.CHROMIUM) return process.env.CHROMIUM;
  for (const name of ["chromium", "chromium-browser"]) {
    for (const dir of (process.env.PATH || "").split(":")) {
      const p = path.join(dir, name);
      if (fs.existsSync(p)) return p;
    }
  }
  throw new Error("no chromium on PATH; set CHROMIUM=/path/to/chromium");
}

const TYPES = {
  ".html": "text/html; charset=utf-8", ".js": "text/javascript", ".wasm": "application/wasm",
  ".data": "application/octet-stream", ".json": "application/json", ".svg": "image/svg+xml",
  ".ogg": "audio/ogg", ".ttf": "font/ttf", ".otf": "font/otf", ".png": "image/png",
  ".webmanifest": "application/manifest+json",
};

// A plain static server, as any would be. `site.dir` is the folder it serves now
// (a new build is put in place by changing it).
function serve(site) {
  const server = http.createServer((req, res) => {
    const root = path.resolve(site.dir);
    const url = decodeURIComponent(new URL(req.url, "http://x").pathname);
    if (url === "/blank.html") {  // a page of the site without the game
      res.writeHead(200, { "Content-Type": TYPES[".html"] });
      res.end('<!doctype html><link rel="icon" href="data:,"><title>blank</title>');
      return;
    }
    const file = path.join(root, url.endsWith("/") ? url + "index.html" : url);
    if (!file.startsWith(path.resolve(root)) || !fs.existsSync(file) || fs.statSync(file).isDirectory()) {
      res.writeHead(404);
      res.end();
      return;
    }
    res.writeHead(200, {
      "Content-Type": TYPES[path.extname(file)] || "application/octet-stream",
      "Content-Length": fs.statSync(file).size,
    });
    fs.createReadStream(file).pipe(res);
  });
  return new Promise((resolve) => server.listen(0, "127.0.0.1", () => resolve(server)));
}

// The taps of the walkthrough from the title to the bucket of water, with its checks.
function outdoorScript() {
  const lines = fs.readFileSync(path.join(here, "..", "play", "walkthrough.play"), "utf8").split("\n");
  const from = lines.findIndex((l) => l.startsWith("tap TitleManager.PushStartButton"));
  const to = lines.findIndex((l) => l.trim() === "expect status.5 got");
  if (from < 0 || to < 0) throw new Error("walkthrough.play: the outdoor part is not where it was");
  return lines.slice(from, to + 1).map((l) => l.trim()).filter((l) => l && !l.startsWith("#"));
}

let failures = 0;
function check(ok, what) {
  console.log((ok ? "ok   " : "FAIL ") + what);
  if (!ok) failures++;
}

// Polls `ok` until it is true or `ms` have passed; whether it came true.
async function waitFor(ok, ms) {
  for (const end = Date.now() + ms; Date.now() < end; await new Promise((r) => setTimeout(r, 100)))
    if (await ok()) return true;
  return false;
}

async function waitFrames(page, n) {
  const start = await page.evaluate(() => gardenEscape.frames());
  await page.waitForFunction((s) => gardenEscape.frames() >= s, start + n, { polling: 10 });
}

// A touch on the control, once it is on screen; then the frames a driver tap runs.
async function touch(page, target) {
  const handle = await page.waitForFunction((t) => gardenEscape.locate(t), target, { timeout: 5000, polling: 20 })
    .catch(() => null);
  if (!handle) throw new Error("no control on screen: " + target);
  const at = await handle.jsonValue();
  await page.touchscreen.tap(at.x, at.y);
  await waitFrames(page, 3);
}

async function loadToTitle(page, url) {
  await page.goto(url);
  await page.waitForFunction(() => window.gardenEscape && gardenEscape.timing.titleMs > 0, null,
    { timeout: 20000, polling: 10 });
  return page.evaluate(() => gardenEscape.timing);
}

// The build the page's service worker serves (its controller, else the one installed).
async function workerVersion(page) {
  return page.evaluate(async () => {
    const reg = await navigator.serviceWorker.ready;
    const worker = navigator.serviceWorker.controller || reg.active;
    return new Promise((resolve) => {
      const ch = new MessageChannel();
      ch.port1.onmessage = (e) => resolve(e.data);
      worker.postMessage("version", [ch.port2]);
    });
  });
}

// The files of the site that the page gets (through its worker, as the game's own
// requests do) as `other` has them and not as `own`, the build it runs: their paths.
async function mixedFiles(page, own, other) {
  const sha = (b) => createHash("sha256").update(b).digest("hex");
  const files = fs.readdirSync(own, { recursive: true }).filter((f) => f !== "sw.js"
    && fs.statSync(path.join(own, f)).isFile());
  const got = await page.evaluate(async (files) => {
    const hex = (b) => Array.from(new Uint8Array(b), (x) => x.toString(16).padStart(2, "0")).join("");
    return Promise.all(files.map(async (f) => {
      const r = await fetch(f);
      return r.ok ? hex(await crypto.subtle.digest("SHA-256", await r.arrayBuffer())) : "HTTP " + r.status;
    }));
  }, files);
  return files.filter((f, i) => got[i] !== sha(fs.readFileSync(path.join(own, f))))
    .map((f) => fs.existsSync(path.join(other, f)) && got[files.indexOf(f)] === sha(fs.readFileSync(path.join(other, f)))
      ? f : f + " (neither build's)");
}

// Whether the page's document and script are the second build's (see its markers).
async function runsSecondBuild(page) {
  return page.evaluate(() => window.geSecondBuild === true
    && document.lastChild.nodeType === Node.COMMENT_NODE && document.lastChild.data.includes("the second build"));
}

// The stored save, as the page's storage holds it.
async function saveText(page) {
  return page.evaluate(() => localStorage.getItem("garden-escape/save"));
}

async function command(page, line) {
  return page.evaluate((l) => gardenEscape.command(l), line);
}

// How far apart two PNG data URLs are, both drawn at 180 x 320: the mean difference
// per channel (0..255) over the whole picture and over its worst 20 x 20 tile, so a
// missing label or picture shows even where the rest agrees.
async function pictureDifference(page, a, b) {
  return page.evaluate(async ([a, b]) => {
    const W = 180, H = 320, T = 20;
    const px = async (src) => {
      const img = new Image();
      img.src = src;
      await img.decode();
      const c = document.createElement("canvas");
      c.width = W;
      c.height = H;
      const g = c.getContext("2d");
      g.drawImage(img, 0, 0, W, H);
      return g.getImageData(0, 0, W, H).data;
    };
    const [p, q] = [await px(a), await px(b)];
    const tiles = new Float64Array((W / T) * (H / T));
    let sum = 0;
    for (let y = 0; y < H; ++y)
      for (let x = 0; x < W; ++x) {
        const i = (y * W + x) * 4;
        const d = Math.abs(p[i] - q[i]) + Math.abs(p[i + 1] - q[i + 1]) + Math.abs(p[i + 2] - q[i + 2]);
        sum += d;
        tiles[Math.floor(y / T) * (W / T) + Math.floor(x / T)] += d;
      }
    return { mean: sum / (W * H * 3), worst: Math.max(...tiles) / (T * T * 3) };
  }, [a, b]);
}

// Compares a frame of the page with the desktop build's headless screenshot after
// the same commands.
// `limits`: a page of text differs more everywhere (two font rasterisers) but must
// keep every line where the desktop has it, so it allows a higher mean and a lower
// worst tile.
async function sameAsDesktop(page, name, web, script, lang = "en", limits = { mean: 6, worst: 30 }) {
  fs.writeFileSync(path.join(out, `web-${name}.png`), Buffer.from(web.split(",")[1], "base64"));
  const file = path.join(out, `desktop-${name}.play`);
  const shot = path.join(out, `desktop-${name}.png`);
  fs.writeFileSync(file, [...script, `screenshot ${shot}`, ""].join("\n"));
  const saves = fs.mkdtempSync(path.join(os.tmpdir(), "ge-desktop-"));
  execFileSync(desktopGame, ["--headless", "--script", file, "--save-dir", saves, "--lang", lang],
    { stdio: ["ignore", "ignore", "ignore"] });
  fs.rmSync(saves, { recursive: true, force: true });
  const desk = "data:image/png;base64," + fs.readFileSync(shot).toString("base64");
  const d = await pictureDifference(page, web, desk);
  check(d.mean < limits.mean && d.worst < limits.worst, `${name}: the page's frame matches the desktop build's`
    + ` (mean difference ${d.mean.toFixed(2)} of 255, worst tile ${d.worst.toFixed(2)})`);
}

const t0 = Date.now();
const served = { dir: site };
const server = await serve(served);
const url = `http://127.0.0.1:${server.address().port}/index.html?lang=en`;
const profile = fs.mkdtempSync(path.join(os.tmpdir(), "ge-chromium-"));
const args = ["--headless", "--disable-gpu", "--disable-quic", "--no-first-run", "--disable-background-networking",
  "--disable-component-update", "--disable-sync"];
// The service worker would serve what the late-pictures part delays (page.route does
// not see its requests); the installed app's part below has its own browser with it.
const browser = await chromium.launchPersistentContext(profile, {
  executablePath: findChromium(), args, headless: true, serviceWorkers: "block", ...PHONE,
});
const appProfile = fs.mkdtempSync(path.join(os.tmpdir(), "ge-chromium-app-"));
let app = null;
const page = browser.pages()[0] || await browser.newPage();
const problems = [];
page.on("pageerror", (e) => problems.push("page error: " + e.message));
page.on("console", (m) => {
  if (m.type() === "error") problems.push("console: " + m.text());
});

try {
  // ---- first visit: the title in time, then a new game by touch ------------------
  const first = await loadToTitle(page, url);
  const loadMs = first.titleMs - first.splashSeconds * 1000;
  console.log(`load: title at ${first.titleMs.toFixed(0)} ms from navigation, splash ${first.splashSeconds.toFixed(2)} s,`
    + ` so ${loadMs.toFixed(0)} ms of loading (assets ${first.assetsMs.toFixed(0)} ms, main ${first.mainMs.toFixed(0)} ms)`);
  check(loadMs <= TITLE_BUDGET_MS, `title within ${TITLE_BUDGET_MS} ms of loading (${loadMs.toFixed(0)} ms)`);
  let s = await page.evaluate(() => gardenEscape.snapshot());
  check(s.scene === "Title" && s.controls.includes("TitleManager.PushStartButton"), "the title takes taps");
  check(await page.evaluate(() => gardenEscape.audioState()) !== "running", "no sound before the first touch");
  await command(page, "screenshot title");
  const webTitle = await page.evaluate(() => gardenEscape.screenshot("title"));

  const steps = outdoorScript();
  let touches = 0;
  for (const line of steps) {
    if (line.startsWith("tap ")) {
      await touch(page, line.slice(4));
      touches++;
    } else if (line.startsWith("expect ")) {
      await command(page, line);  // throws with the driver's reason
    } else {
      throw new Error("unexpected line in the outdoor part: " + line);
    }
    if (touches === 1 && line.startsWith("tap ")) {
      await page.waitForFunction(() => gardenEscape.audioState() === "running", null, { timeout: 3000 })
        .catch(() => {});
      check(await page.evaluate(() => gardenEscape.audioState()) === "running", "sound starts on the first touch");
    }
  }
  s = await page.evaluate(() => gardenEscape.snapshot());
  check(s.status[5] === "got" && s.store.status5 === "got", `outdoor part to item 5 by ${touches} touches, saved`);
  const stage = s.stage, positions = s.positions;
  await page.screenshot({ path: path.join(out, "outdoor-item5.png") });

  // ---- the same pictures as the desktop build --------------------------------------
  if (desktopGame) {
    await command(page, "screenshot item5");
    await sameAsDesktop(page, "title", webTitle, ["wait 4.1"]);
    await sameAsDesktop(page, "item5", await page.evaluate(() => gardenEscape.screenshot("item5")),
      ["wait 4.1", ...steps]);
  }

  // ---- reload: the saved game goes on (in Japanese, as ?lang=ja asks) -------------
  const again = await loadToTitle(page, url.replace("lang=en", "lang=ja"));
  console.log(`reload: title at ${again.titleMs.toFixed(0)} ms`);
  await touch(page, "TitleManager.OnLoadBtn");
  await page.waitForFunction(() => gardenEscape.snapshot().scene === "GameScene", null, { timeout: 5000 });
  s = await page.evaluate(() => gardenEscape.snapshot());
  check(s.stage === stage && s.status[5] === "got" && JSON.stringify(s.positions) === JSON.stringify(positions),
    `the saved game continues after a reload (stage ${s.stage}, item 5 ${s.status[5]})`);
  check(s.jpn === true, "?lang=ja is the language the game sees");
  await page.screenshot({ path: path.join(out, "after-reload.png") });

  // ---- a save that is not one: kept aside, and the game starts afresh ---------------
  // (with the flower bed's pictures slow to arrive, for the next part)
  // (Put in with no game on the page: a game that is left saves as it pauses.)
  await page.goto(new URL("blank.html", url).href);
  await page.evaluate(() => localStorage.setItem("garden-escape/save", '{"format":"garden-escape-prefs","val'));
  const slow = 1500;
  await page.route("**/assets/art/scene1/**", async (r) => {
    await new Promise((done) => setTimeout(done, slow));
    await r.continue();
  });
  await loadToTitle(page, url);
  s = await page.evaluate(() => gardenEscape.snapshot());
  const aside = await page.evaluate(() => Object.keys(localStorage).filter((k) => k.startsWith("garden-escape/save.bad-"))
    .map((k) => localStorage.getItem(k)));
  check(Object.keys(s.store).length === 0 && !s.controls.includes("TitleManager.OnLoadBtn")
    && aside.length === 1 && aside[0].endsWith('"val') && s.log.some((l) => l.includes("unusable (not JSON)")),
    "a damaged save is logged, kept aside, and the game starts from defaults");

  // ---- a stage whose pictures are still on their way is not shown half-drawn -------
  await command(page, "screenshot title-again");
  const titleAgain = await page.evaluate(() => gardenEscape.screenshot("title-again"));
  await touch(page, "TitleManager.PushStartButton");
  await command(page, "screenshot early");
  const early = await pictureDifference(page, await page.evaluate(() => gardenEscape.screenshot("early")), titleAgain);
  s = await page.evaluate(() => gardenEscape.snapshot());
  check(s.scene === "GameScene" && early.worst < 1,
    `while the flower bed's pictures load, the title stays on screen (worst tile ${early.worst.toFixed(2)})`);
  await page.waitForTimeout(slow + 1000);
  await command(page, "screenshot late");
  const late = await page.evaluate(() => gardenEscape.screenshot("late"));
  if (desktopGame) await sameAsDesktop(page, "scene1", late, ["wait 4.1", "tap TitleManager.PushStartButton"]);
  await page.unrouteAll({ behavior: "ignoreErrors" });

  // ---- Japanese: the same fonts and the same line breaks as the desktop build -----
  await page.evaluate(() => localStorage.clear());
  await loadToTitle(page, url.replace("lang=en", "lang=ja"));
  await touch(page, "SystemWindow.OnOpen");
  await touch(page, "SystemWindow.Howtobutton");
  await command(page, "screenshot howto-ja");
  if (desktopGame)
    await sameAsDesktop(page, "howto-ja", await page.evaluate(() => gardenEscape.screenshot("howto-ja")),
      ["wait 4.1", "tap SystemWindow.OnOpen", "tap SystemWindow.Howtobutton"], "ja", { mean: 8, worst: 20 });

  // ---- one tab at a time: a second tab waits, takes over, and no save is overwritten
  await page.evaluate(() => localStorage.clear());
  await loadToTitle(page, url);
  const upTo = (n) => steps.slice(0, steps.indexOf(`expect status.${n} got`) + 1);
  const toItem2 = upTo(2), toItem1 = upTo(1).slice(upTo(2).length);
  for (const line of toItem2) await command(page, line);
  const withItem2 = await saveText(page);
  const other = await browser.newPage();
  other.on("pageerror", (e) => problems.push("second tab: page error: " + e.message));
  await other.goto(url);
  const panelOf = (p) => p.locator("#elsewhere");
  await panelOf(other).waitFor({ state: "visible", timeout: 20000 });
  await other.waitForTimeout(1000);  // time enough to have started, were it going to
  check(await other.evaluate(() => gardenEscape.timing.mainMs === 0 && !gardenEscape.playing())
    && await saveText(page) === withItem2, "a second tab shows the panel and does not start the game");
  await other.screenshot({ path: path.join(out, "tab-elsewhere.png") });

  await other.bringToFront();
  await panelOf(other).locator("button").tap();
  await other.waitForFunction(() => gardenEscape.timing.titleMs > 0, null, { timeout: 20000, polling: 10 });
  await panelOf(page).waitFor({ state: "visible", timeout: 5000 });
  check(await page.evaluate(() => !gardenEscape.playing()) && await other.evaluate(() => gardenEscape.playing()),
    "Play here takes the game: the first tab shows the panel");
  // The first tab's game still runs commands: what it does now must reach no save.
  for (const line of toItem1) await command(page, line);
  check(await saveText(page) === withItem2, "the first tab, still playing on, writes nothing");
  await command(other, "tap TitleManager.OnLoadBtn");
  // A continued game opens on its stage, with no close-up open.
  await command(other, "expect stage scene2");
  for (const line of toItem1.slice(toItem1.findIndex((l) => l.startsWith("tap MoveMethod.")))) await command(other, line);
  const fromOther = await saveText(page);
  check(fromOther !== withItem2 && JSON.parse(fromOther).values.status1 === "got",
    "the second tab goes on from the first tab's save and saves its own progress");
  await command(page, "key LeftShift+C");  // the erase shortcut, in the tab that lost the game
  check(await saveText(page) === fromOther, "the first tab cannot erase the second tab's save");

  // Back to the first tab: it reloads and goes on from the second tab's save.
  await page.bringToFront();
  await panelOf(page).locator("button").tap();
  await page.waitForFunction(() => window.gardenEscape && gardenEscape.timing.titleMs > 0, null,
    { timeout: 20000, polling: 10 });
  await panelOf(other).waitFor({ state: "visible", timeout: 5000 });
  await command(page, "tap TitleManager.OnLoadBtn");
  s = await page.evaluate(() => gardenEscape.snapshot());
  check(s.status[1] === "got" && s.status[2] === "got" && await saveText(page) === fromOther,
    "taken back, the first tab plays on from the second tab's save");
  await other.close();

  // ---- on a phone: back is Escape; hidden is paused; the screen stays on ------------
  const escapes = async () => (await page.evaluate(() => gardenEscape.delivered())).filter((d) => d === "key:Escape").length;
  // Back closes the top zoom view, exactly as its close control would.
  await command(page, "goto scene2");
  await touch(page, "Scene2Manager.Upbenchbutton");
  const zoomed = (await page.evaluate(() => gardenEscape.snapshot())).controls.includes("Scene2Manager.Close_upbanch");
  await page.evaluate(() => history.back());
  await page.waitForFunction(() => !gardenEscape.snapshot().controls.includes("Scene2Manager.Close_upbanch"), null,
    { timeout: 3000, polling: 20 }).catch(() => {});
  s = await page.evaluate(() => gardenEscape.snapshot());
  check(zoomed && s.stage === "scene2" && s.controls.includes("Scene2Manager.Upbenchbutton"),
    "back closes the bench's close-up and stays on the bench");
  const before = await escapes();
  await page.evaluate(() => history.back());
  await page.waitForFunction(() => history.state && history.state.gardenEscape, null, { timeout: 3000 }).catch(() => {});
  await waitFrames(page, 2);
  s = await page.evaluate(() => gardenEscape.snapshot());
  check(await escapes() === before + 1 && s.scene === "GameScene"
    && await page.evaluate(() => !!(history.state && history.state.gardenEscape)),
    "in the game, back gives the game one Escape press and stays on the page");
  check(await page.evaluate(() => gardenEscape.awake()), "the screen is kept awake while playing");
  // (A headless page is never hidden: the page is told it is, as a phone would.)
  const setHidden = (page, hidden) => page.evaluate((h) => {
    Object.defineProperty(document, "hidden", { configurable: true, get: () => h });
    Object.defineProperty(document, "visibilityState", { configurable: true, get: () => (h ? "hidden" : "visible") });
    document.dispatchEvent(new Event("visibilitychange"));
  }, hidden);
  await setHidden(page, true);
  const hiddenSeen = await page.evaluate(() => gardenEscape.delivered().slice(-1)[0]);
  await setHidden(page, false);
  await waitFrames(page, 2);
  check(hiddenSeen === "pause" && await page.evaluate(() => gardenEscape.delivered().slice(-1)[0]) === "resume",
    `hidden, the game is paused, and shown again it resumes (${hiddenSeen})`);
  await loadToTitle(page, url);
  const atTitle = await escapes();
  await page.evaluate(() => history.back());
  await waitFrames(page, 2);
  check(await escapes() === atTitle + 1 && await page.evaluate(() => !(history.state && history.state.gardenEscape)),
    "on the title, back gives the game its Escape and the next back leaves the page");
  await touch(page, "TitleManager.OnLoadBtn");
  check(await page.evaluate(() => !!(history.state && history.state.gardenEscape)),
    "back into the game, back is caught again");


  // ---- the installed app: installable, offline after one visit, a new build whole ----
  app = await chromium.launchPersistentContext(appProfile, {
    executablePath: findChromium(), args, headless: true, ...PHONE,
  });
  let appPage = app.pages()[0] || await app.newPage();
  const watch = (p) => p.on("pageerror", (e) => problems.push("app: page error: " + e.message));
  watch(appPage);
  await loadToTitle(appPage, url);
  const cdp = await app.newCDPSession(appPage);
  const installability = (await cdp.send("Page.getInstallabilityErrors")).installabilityErrors;
  check(installability.length === 0, "Chrome finds the page installable"
    + (installability.length ? ": " + JSON.stringify(installability) : ""));
  const firstVersion = await workerVersion(appPage);
  check(/^[0-9a-f]{16}$/.test(firstVersion), `after one visit the whole site is kept (build ${firstVersion})`);

  await app.setOffline(true);
  await loadToTitle(appPage, url);
  for (const line of upTo(1)) {
    if (line.startsWith("tap ")) await touch(appPage, line.slice(4));
    else await command(appPage, line);
  }
  s = await appPage.evaluate(() => gardenEscape.snapshot());
  await appPage.screenshot({ path: path.join(out, "offline-item1.png") });
  // A picture the browser cannot draw is logged online too; offline, each must still
  // arrive whole.
  const unloaded = [];
  for (const l of s.log) {
    const m = /picture (\S+): (.*)/.exec(l);
    if (!m) continue;
    console.log("     (the page logged: " + m[0] + ")");
    const got = await appPage.evaluate((p) => fetch("assets/" + p).then((r) => r.status === 200 ? r.text() : null,
      () => null), m[1]);
    if (got !== fs.readFileSync(path.join(site, "assets", m[1]), "utf8")) unloaded.push(m[1]);
  }
  check(s.status[2] === "got" && s.status[1] === "got" && unloaded.length === 0,
    "offline, a reload reaches the title and the first items are got by touch"
    + ` (items 2, 1: ${s.status[2]}, ${s.status[1]}; not delivered: ${unloaded.join(", ") || "none"})`);
  await app.setOffline(false);

  // A second build on the server: the running game stays on its own, says a new one
  // is ready, and the next launch runs the new one, every file of it.
  const secondSite = fs.mkdtempSync(path.join(os.tmpdir(), "ge-site-2-"));
  fs.cpSync(site, secondSite, { recursive: true });
  fs.appendFileSync(path.join(secondSite, "page.js"), "\nwindow.geSecondBuild = true;\n");
  fs.appendFileSync(path.join(secondSite, "index.html"), "<!-- the second build -->\n");
  fs.appendFileSync(path.join(secondSite, "assets/art/ui/panel.svg"), "<!-- the second build -->\n");
  execFileSync("cmake", [`-DSITE=${secondSite}`, `-DWORKER=${path.join(here, "../../src/platform/web/sw.js")}`,
    "-P", path.join(here, "../../src/platform/web/offline.cmake")]);
  served.dir = secondSite;
  await loadToTitle(appPage, url);
  await appPage.waitForSelector("#update[data-ready]", { state: "attached", timeout: 30000 });
  await appPage.screenshot({ path: path.join(out, "update-ready.png") });
  await command(appPage, "tap TitleManager.OnLoadBtn");
  const mixedBefore = await mixedFiles(appPage, site, secondSite);
  check(!(await appPage.evaluate(() => window.geSecondBuild)) && await workerVersion(appPage) === firstVersion
    && mixedBefore.length === 0, "with a new build on the server, the open game says a new one is ready"
    + " and gets only its own build's files" + (mixedBefore.length ? ": " + mixedBefore.join(", ") : ""));

  await appPage.close();  // the launch ends: with no page of it left, the new build takes over
  const taken = await waitFor(async () => {
    for (const w of app.serviceWorkers()) {
      if (await w.evaluate(() => !self.registration.waiting && self.registration.active
        && self.registration.active.state === "activated").catch(() => false)) return true;
    }
    return false;
  }, 10000);
  check(taken, "once the game is closed, the new build takes over");
  appPage = await app.newPage();
  watch(appPage);
  await loadToTitle(appPage, url);
  await command(appPage, "tap TitleManager.OnLoadBtn");
  const secondVersion = await workerVersion(appPage);
  const mixedAfter = await mixedFiles(appPage, secondSite, site);
  check(await runsSecondBuild(appPage) && secondVersion !== firstVersion && mixedAfter.length === 0,
    `the next launch runs the new build (${secondVersion}), and only its files` + (mixedAfter.length ? ": "
    + mixedAfter.join(", ") : ""));
  fs.rmSync(secondSite, { recursive: true, force: true });

  check(problems.length === 0, "no page errors" + (problems.length ? ": " + problems.join("; ") : ""));
} catch (e) {
  check(false, String(e && e.stack || e));
} finally {
  await browser.close();
  if (app) await app.close();
  server.close();
  fs.rmSync(profile, { recursive: true, force: true });
  fs.rmSync(appProfile, { recursive: true, force: true });
}
console.log(`browser test: ${((Date.now() - t0) / 1000).toFixed(1)} s`);
console.log(failures ? `FAIL (${failures})` : "PASS");
process.exit(failures ? 1 : 0);
