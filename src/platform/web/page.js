// The page around the game: loading (with the bar), the canvas and its letterbox,
// picture rasterising, canvas text, Web Audio, and the test handle
// window.gardenEscape. library.js is how the game's code reaches Module.ge.
"use strict";

(function () {
  var LOGICAL_W = 720, LOGICAL_H = 1280;
  var BAR = "#3b2f2f";
  var PICTURE_CACHE_BYTES = 64 * 1024 * 1024;

  var canvas = document.getElementById("canvas");
  var screen2d = canvas.getContext("2d");
  var params = new URLSearchParams(location.search);

  // ---- layout ------------------------------------------------------------------
  var box = null;
  var layoutChanged = false;
  function layout() {
    if (box) return box;
    // Two device pixels per CSS pixel are as sharp as a phone shows at arm's length,
    // and a third of the pixels of three to rasterise and keep.
    var dpr = Math.min(2, window.devicePixelRatio || 1);
    var cssW = canvas.clientWidth || window.innerWidth, cssH = canvas.clientHeight || window.innerHeight;
    var outW = Math.max(1, Math.round(cssW * dpr)), outH = Math.max(1, Math.round(cssH * dpr));
    if (canvas.width !== outW || canvas.height !== outH) {
      canvas.width = outW;
      canvas.height = outH;
    }
    var scale = Math.min(outW / LOGICAL_W, outH / LOGICAL_H);
    var w = Math.max(1, Math.min(outW, Math.round(LOGICAL_W * scale)));
    var h = Math.max(1, Math.min(outH, Math.round(LOGICAL_H * scale)));
    box = { scale: scale, x: Math.floor((outW - w) / 2), y: Math.floor((outH - h) / 2), w: w, h: h, dpr: dpr };
    return box;
  }
  window.addEventListener("resize", function () {
    box = null;
    layoutChanged = true;
    layout();
    present();
  });

  // ---- assets ------------------------------------------------------------------
  var manifest = null;
  var images = new Map();   // path -> {state: "loading"|"ok"|"bad", img, why, promise}
  var buffers = new Map();  // clip -> AudioBuffer
  var fontFamilies = [];

  function loadPicture(path) {
    var e = images.get(path);
    if (e) return e.promise;
    e = { state: "loading", img: new Image(), why: "" };
    images.set(path, e);
    if (!manifest.pictures[path]) {
      e.state = "bad";
      e.why = "no such picture";
      e.promise = Promise.resolve();
      return e.promise;
    }
    e.img.decoding = "async";
    e.img.src = "assets/" + path;
    e.promise = e.img.decode().then(function () { e.state = "ok"; },
      function () { e.state = "bad"; e.why = "cannot load or decode the SVG"; });
    return e.promise;
  }

  var pictures = {
    has: function (path) {
      var e = images.get(path);
      if (e) return e.state !== "bad";
      return !!(manifest && manifest.pictures[path]);
    },
    problem: function (path) {
      var e = images.get(path);
      return e && e.state === "bad" ? e.why : (manifest && manifest.pictures[path] ? "" : "no such picture");
    },
  };

  // ---- drawing -----------------------------------------------------------------
  // Frames are drawn into `back` (the logical screen at device size) and shown on the
  // canvas only when whole; `front` keeps the last one shown, for screenshots.
  var back = document.createElement("canvas"), front = document.createElement("canvas");
  var ctx = back.getContext("2d");
  var frameWhole = true, hasFront = false;
  var rasters = new Map(), rasterBytes = 0;  // "path|w|h[|tint]" -> canvas, oldest first

  function css(r, g, b, a) {
    return "rgba(" + Math.round(r * 255) + "," + Math.round(g * 255) + "," + Math.round(b * 255) + "," + a + ")";
  }

  function rasterKey(path, w, h, tint) { return path + "|" + w + "|" + h + (tint ? "|" + tint : ""); }

  function cacheRaster(key, c) {
    rasters.set(key, c);
    rasterBytes += c.width * c.height * 4;
    for (var it = rasters.keys(); rasterBytes > PICTURE_CACHE_BYTES && rasters.size > 1;) {
      var old = it.next().value, oc = rasters.get(old);
      rasterBytes -= oc.width * oc.height * 4;
      rasters.delete(old);
    }
  }

  // The picture rasterised by the browser at w x h device pixels, tinted when asked.
  function raster(e, path, w, h, r, g, b) {
    var tint = (r < 1 || g < 1 || b < 1) ? [r, g, b].join(",") : "";
    var key = rasterKey(path, w, h, tint);
    var c = rasters.get(key);
    if (c) {
      rasters.delete(key);  // most recently used last
      rasters.set(key, c);
      return c;
    }
    if (tint) {
      var plain = raster(e, path, w, h, 1, 1, 1);
      c = document.createElement("canvas");
      c.width = w;
      c.height = h;
      var t = c.getContext("2d");
      t.drawImage(plain, 0, 0);
      t.globalCompositeOperation = "multiply";
      t.fillStyle = css(r, g, b, 1);
      t.fillRect(0, 0, w, h);
      t.globalCompositeOperation = "destination-in";
      t.drawImage(plain, 0, 0);
    } else {
      c = document.createElement("canvas");
      c.width = w;
      c.height = h;
      c.getContext("2d").drawImage(e.img, 0, 0, w, h);
    }
    cacheRaster(key, c);
    return c;
  }

  function deviceSize(w, h) {
    var s = layout().scale;
    return [Math.max(1, Math.round(w * s)), Math.max(1, Math.round(h * s))];
  }

  function present() {
    var b = layout();
    screen2d.setTransform(1, 0, 0, 1, 0, 0);
    screen2d.fillStyle = BAR;
    screen2d.fillRect(0, 0, canvas.width, canvas.height);
    if (hasFront) {
      screen2d.imageSmoothingEnabled = true;
      screen2d.drawImage(front, b.x, b.y, b.w, b.h);
    }
  }

  // The game breaks the lines itself (the same rules as on the desktop) and hands
  // them over separated by newlines.
  function textLines(text) { return text.split("\n"); }

  // As on the desktop, a text is set in one font: the first that has all its
  // characters. For the fonts shipped that is the Japanese one as soon as a text holds
  // any Japanese, and DejaVu (first in the list) for everything else.
  var CJK = /[\u2e80-\u9fff\uf900-\ufaff\ufe30-\ufe4f\uff00-\uffef]/;
  function familyFor(text) {
    return CJK.test(text) && fontFamilies.length > 1 ? fontFamilies[1] : fontFamilies[0];
  }

  function setFont(size, text) {
    var px = Math.max(1, Math.min(1024, Math.round(size * layout().scale)));
    ctx.font = px + 'px "' + familyFor(text) + '", sans-serif';
    return px;
  }

  // The font's own line spacing (ascent + descent), measured once per font.
  var lineFactors = {};
  function lineHeight(px, text) {
    var family = familyFor(text);
    if (!(family in lineFactors)) {
      var saved = ctx.font;
      ctx.font = '100px "' + family + '", sans-serif';
      var m = ctx.measureText("x");
      lineFactors[family] = m.fontBoundingBoxAscent !== undefined
        ? (m.fontBoundingBoxAscent + m.fontBoundingBoxDescent) / 100 : 1.164;
      ctx.font = saved;
    }
    return Math.round(px * lineFactors[family]);
  }

  var draw = {
    begin: function (r, g, b) {
      var l = layout();
      if (back.width !== l.w || back.height !== l.h) {
        back.width = l.w;
        back.height = l.h;
      }
      ctx.setTransform(1, 0, 0, 1, 0, 0);
      ctx.globalAlpha = 1;
      ctx.fillStyle = css(r, g, b, 1);
      ctx.fillRect(0, 0, back.width, back.height);
      frameWhole = true;
    },
    end: function () {
      if (!frameWhole) return false;
      if (front.width !== back.width || front.height !== back.height) {
        front.width = back.width;
        front.height = back.height;
      }
      front.getContext("2d").drawImage(back, 0, 0);
      hasFront = true;
      present();
      return true;
    },
    picture: function (path, x, y, w, h, r, g, b, a, degrees) {
      var e = images.get(path);
      if (!e) { loadPicture(path); e = images.get(path); }
      if (e.state === "bad") return false;
      if (e.state === "loading") { frameWhole = false; return true; }
      var s = layout().scale;
      var size = deviceSize(w, h);
      var c = raster(e, path, size[0], size[1], r, g, b);
      var dx = Math.round(x * s), dy = Math.round(y * s);
      ctx.globalAlpha = a;
      if (degrees % 360 === 0) {
        ctx.drawImage(c, dx, dy, size[0], size[1]);
      } else {
        ctx.save();
        ctx.translate(dx + size[0] / 2, dy + size[1] / 2);
        ctx.rotate(degrees * Math.PI / 180);
        ctx.drawImage(c, -size[0] / 2, -size[1] / 2, size[0], size[1]);
        ctx.restore();
      }
      ctx.globalAlpha = 1;
      return true;
    },
    fill: function (x, y, w, h, r, g, b, a) {
      var s = layout().scale;
      ctx.fillStyle = css(r, g, b, a);
      ctx.fillRect(x * s, y * s, w * s, h * s);
    },
    stroke: function (x, y, w, h, r, g, b, a, width) {
      var s = layout().scale, t = width * s;
      var X = x * s, Y = y * s, W = w * s, H = h * s;
      ctx.fillStyle = css(r, g, b, a);
      if (2 * t >= Math.min(W, H)) { ctx.fillRect(X, Y, W, H); return; }
      // Four bands that do not overlap, so a translucent outline has one alpha.
      ctx.fillRect(X, Y, W, t);
      ctx.fillRect(X, Y + H - t, W, t);
      ctx.fillRect(X, Y + t, t, H - 2 * t);
      ctx.fillRect(X + W - t, Y + t, t, H - 2 * t);
    },
    text: function (text, x, y, w, h, size, r, g, b, a, align) {
      var s = layout().scale;
      var px = setFont(size, text);
      var lines = textLines(text), lh = lineHeight(px, text);
      var X = x * s, Y = y * s, W = w * s, H = h * s;
      var top = Math.round(Y + (H - lines.length * lh) / 2);
      ctx.fillStyle = css(r, g, b, a);
      ctx.textBaseline = "alphabetic";
      lines.forEach(function (line, i) {
        var m = ctx.measureText(line);
        var lx = align === 1 ? X + (W - m.width) / 2 : align === 2 ? X + W - m.width : X;
        var ascent = m.fontBoundingBoxAscent !== undefined ? m.fontBoundingBoxAscent : px * 0.93;
        var descent = m.fontBoundingBoxDescent !== undefined ? m.fontBoundingBoxDescent : px * 0.24;
        ctx.fillText(line, Math.round(lx), top + i * lh + (lh - ascent - descent) / 2 + ascent);
      });
    },
    measure: function (text, size) {
      var s = layout().scale;
      var px = setFont(size, text);
      var lines = textLines(text);
      var widest = 0;
      lines.forEach(function (l) { widest = Math.max(widest, Math.ceil(ctx.measureText(l).width)); });
      return { w: widest / s, h: lines.length * lineHeight(px, text) / s };
    },
    width: function (line, size) {
      setFont(size, line);
      return ctx.measureText(line).width / layout().scale;
    },
    prepare: function (path, w, h) {
      var e = images.get(path);
      if (!e) { loadPicture(path); return; }
      if (e.state !== "ok") return;
      var size = deviceSize(w, h);
      raster(e, path, size[0], size[1], 1, 1, 1);
    },
    screenshot: function (name) {
      if (!hasFront) return false;
      shots[name] = front.toDataURL("image/png");
      return true;
    },
  };
  var shots = {};

  // ---- sound -------------------------------------------------------------------
  var AC = window.AudioContext || window.webkitAudioContext;
  var audioCtx = AC ? new AC() : null;
  var gains = [], sources = [new Set(), new Set()], held = [null, null];
  if (audioCtx) {
    for (var i = 0; i < 2; ++i) {
      gains[i] = audioCtx.createGain();
      gains[i].connect(audioCtx.destination);
    }
  }
  // Browsers start sound only from a player's gesture: the first touch, click or key.
  function unlock() {
    if (audioCtx && audioCtx.state !== "running") audioCtx.resume();
  }
  ["touchend", "pointerup", "mousedown", "keydown"].forEach(function (t) {
    window.addEventListener(t, unlock, { capture: true, passive: true });
  });

  var audio = {
    play: function (bus, clip, loop, isHeld) {
      if (!audioCtx) return;
      var buf = buffers.get(clip);
      if (isHeld && held[bus]) { try { held[bus].stop(); } catch (e) {} held[bus] = null; }
      if (bus === 0 && isHeld) audio.stop(0);
      if (!buf) return;
      // Effects asked for before sound may start would all sound at once later.
      if (bus === 1 && audioCtx.state !== "running") return;
      var src = audioCtx.createBufferSource();
      src.buffer = buf;
      src.loop = loop;
      src.connect(gains[bus]);
      sources[bus].add(src);
      src.onended = function () { sources[bus].delete(src); if (held[bus] === src) held[bus] = null; };
      if (isHeld) held[bus] = src;
      src.start();
    },
    stop: function (bus) {
      sources[bus].forEach(function (s) { try { s.stop(); } catch (e) {} });
      sources[bus].clear();
      held[bus] = null;
    },
    playing: function (bus) { return sources[bus].size > 0; },
    volume: function (bus, v) { if (audioCtx) gains[bus].gain.value = v; },
  };

  // ---- loading -----------------------------------------------------------------
  var bar = document.getElementById("bar"), loading = document.getElementById("loading");
  var progress = { assets: 0, assetsTotal: 1, data: 0, dataTotal: 0, wasm: 0, wasmTotal: 0 };
  function showProgress() {
    var done = progress.assets + progress.data + progress.wasm;
    var total = progress.assetsTotal + progress.dataTotal + progress.wasmTotal;
    bar.style.width = Math.min(100, 100 * done / Math.max(1, total)).toFixed(1) + "%";
  }

  // The game's code, read with its progress shown on the bar.
  function fetchWasm(url) {
    return fetch(url).then(function (r) {
      if (!r.ok) throw new Error(url + ": HTTP " + r.status);
      progress.wasmTotal = parseInt(r.headers.get("Content-Length") || "0", 10) || progress.wasmTotal;
      if (!r.body || !r.body.getReader) return r.arrayBuffer();
      var reader = r.body.getReader(), chunks = [], size = 0;
      function pump() {
        return reader.read().then(function (chunk) {
          if (chunk.done) {
            var bytes = new Uint8Array(size), at = 0;
            chunks.forEach(function (p) { bytes.set(p, at); at += p.length; });
            return bytes.buffer;
          }
          chunks.push(chunk.value);
          size += chunk.value.length;
          progress.wasm = Math.min(size, progress.wasmTotal);
          showProgress();
          return pump();
        });
      }
      return pump();
    });
  }

  function fetchBytes(url) {
    return fetch(url).then(function (r) {
      if (!r.ok) throw new Error(url + ": HTTP " + r.status);
      return r.arrayBuffer();
    });
  }

  // What the first frames need (fonts, sounds, the splash's and the title's pictures)
  // is loaded behind the bar, alongside the game's code; the other pictures follow
  // in the background during the splash. A frame that needs one still on its way
  // waits for it (see draw.picture), so none appears half-drawn.
  function loadAssets() {
    return fetch("assets/manifest.json").then(function (r) { return r.json(); }).then(function (m) {
      manifest = m;
      var jobs = [];
      var total = 0;
      m.first.forEach(function (p) { total += m.pictures[p] || 0; });
      m.fonts.forEach(function (f) { total += f.bytes; });
      m.sounds.forEach(function (s) { total += s.bytes; });
      progress.assetsTotal = total;
      function done(bytes) { progress.assets += bytes; showProgress(); }
      // Every font under fonts/, DejaVu first (see familyFor).
      m.fonts.forEach(function (f) {
        var family = f.path.replace(/^.*\//, "").replace(/\.[^.]*$/, "");
        fontFamilies.push(family);
        var face = new FontFace(family, "url(assets/" + f.path + ")");
        jobs.push(face.load().then(function (loaded) { document.fonts.add(loaded); done(f.bytes); },
          function () { console.error("font " + f.path + ": cannot be loaded"); done(f.bytes); }));
      });
      m.sounds.forEach(function (s) {
        jobs.push(fetchBytes("assets/" + s.path).then(function (bytes) {
          return audioCtx ? audioCtx.decodeAudioData(bytes) : null;
        }).then(function (buf) { if (buf) buffers.set(s.path, buf); done(s.bytes); },
          function (e) { console.error("sound " + s.path + ": " + e); done(s.bytes); }));
      });
      m.first.forEach(function (p) {
        jobs.push(loadPicture(p).then(function () { done(m.pictures[p] || 0); }));
      });
      return Promise.all(jobs);
    });
  }

  // One at a time, when the page is idle, so the splash keeps its frames.
  function loadTheRest() {
    var queue = Object.keys(manifest.pictures).filter(function (p) { return !images.has(p); });
    var idle = window.requestIdleCallback || function (f) { return setTimeout(f, 50); };
    function next() {
      var p = queue.shift();
      if (p) idle(function () { loadPicture(p).then(next); }, { timeout: 1000 });
    }
    next();
  }

  var assetsLoaded = loadAssets();
  fetch("garden-escape.size").then(function (r) { return r.ok ? r.text() : ""; }).then(function (t) {
    if (!progress.wasmTotal) progress.wasmTotal = parseInt(t, 10) || 0;
    showProgress();
  }, function () {});
  var assetsReady = false;
  assetsLoaded.then(function () {
    assetsReady = true;
    handle.timing.assetsMs = performance.now();
  }, function (e) {
    loading.querySelector("p").textContent = "The game could not be loaded: " + e.message;
  });

  // ---- the page's own panels ---------------------------------------------------
  // Drawn over the game's screen in its look: the dialog panel and the wide button of
  // the game's art, DejaVu Sans, sizes in logical pixels (--u is one logical pixel).
  var WORDS = {
    en: { elsewhere: "The game is open in another tab", playHere: "Play here",
          update: "New version ready: it starts next time" },
    ja: { elsewhere: "ゲームは別のタブで開いています", playHere: "ここで遊ぶ",
          update: "新しい版の準備ができました。次に開くと始まります" },
  };
  function words() {
    var lang = (params.get("lang") || navigator.language || "en").slice(0, 2).toLowerCase();
    return WORDS[lang] || WORDS.en;
  }
  // The panels follow the letterboxed screen.
  function placePanels() {
    var b = layout(), st = document.documentElement.style;
    st.setProperty("--gx", b.x / b.dpr + "px");
    st.setProperty("--gy", b.y / b.dpr + "px");
    st.setProperty("--gw", b.w / b.dpr + "px");
    st.setProperty("--gh", b.h / b.dpr + "px");
    st.setProperty("--u", b.w / b.dpr / LOGICAL_W + "px");
  }
  window.addEventListener("resize", placePanels);

  // ---- one tab at a time -------------------------------------------------------
  // Two tabs each holding the game would each write their own save over the other's.
  // The tab that plays holds a Web Lock; another tab shows the panel and does not
  // start the game (so it neither reads nor writes the save) until the first closes
  // or "Play here" takes the lock from it. The first tab then writes nothing more (its state is
  // stale from that moment), stops its frames and shows the panel; taking the game
  // back there reloads the page, so it goes on from the save the other tab left.
  // Without Web Locks (an old browser, a page not served securely) every tab plays.
  var TAB_LOCK = "garden-escape/play", TAKE_ON_LOAD = "garden-escape/take-on-load";
  var tab = { playing: false, lost: false, started: false };
  var elsewhere = document.getElementById("elsewhere");
  var tabReady = new Promise(function (resolve) { tab.resolve = resolve; });

  function showElsewhere(on) {
    elsewhere.hidden = !on;
    if (on) {
      placePanels();
      elsewhere.querySelector("button").focus({ preventScroll: true });
    }
  }

  // Holds the lock until another tab steals it (the request then fails). Without
  // `steal` the request waits its turn: the panel shows if that takes more than a
  // moment, and the game starts by itself once the other tab closes.
  function hold(steal) {
    var got = false;
    if (!steal) setTimeout(function () { if (!got && !tab.playing) showElsewhere(true); }, 1000);
    return navigator.locks.request(TAB_LOCK, steal ? { steal: true } : {}, function () {
      if (tab.playing || tab.lost) return null;  // a request that waited, after another took over
      got = true;
      tab.playing = true;
      showElsewhere(false);
      tab.resolve();
      return new Promise(function () {});  // held as long as the page
    }).then(null, function () {
      if (got) loseTab();
    });
  }

  function loseTab() {
    tab.playing = false;
    tab.lost = true;
    if (wakeLock) wakeLock.release();
    if (tab.started) Module.ccall("ge_stop_playing", null, [], []);
    showElsewhere(true);
  }

  function playHere() {
    if (!tab.lost) return hold(true);
    // Loaded again, the page takes the game at once.
    try { sessionStorage.setItem(TAKE_ON_LOAD, "1"); } catch (e) {}
    location.reload();
  }

  (function () {
    var w = words();
    elsewhere.querySelector("p").textContent = w.elsewhere;
    var button = elsewhere.querySelector("button");
    button.textContent = w.playHere;
    button.addEventListener("click", playHere);
    if (!navigator.locks || !navigator.locks.request) {
      tab.playing = true;
      tab.resolve();
      return;
    }
    var take = false;
    try {
      take = sessionStorage.getItem(TAKE_ON_LOAD) === "1";
      sessionStorage.removeItem(TAKE_ON_LOAD);
    } catch (e) {}
    hold(take);
  })();

  // ---- offline, and the next build ------------------------------------------------
  // sw.js keeps the whole site. A new build is fetched in the background and starts
  // on the next launch; the notice says so once it is ready. Registered after the
  // page has loaded, so it takes nothing from the first load.
  var update = document.getElementById("update");
  function updateReady() {
    placePanels();
    update.querySelector("p").textContent = words().update;
    update.classList.add("shown");
    update.dataset.ready = "1";
    setTimeout(function () { update.classList.remove("shown"); }, 10000);
  }
  function watchUpdates(reg) {
    if (!reg) return;
    // Only a page the old worker serves has an update; the first install is none.
    function follow(w) {
      if (!w) return;
      w.addEventListener("statechange", function () {
        if (w.state === "installed" && navigator.serviceWorker.controller) updateReady();
      });
    }
    if (reg.waiting && navigator.serviceWorker.controller) updateReady();
    follow(reg.installing);  // the check made at this page's loading may have found one
    reg.addEventListener("updatefound", function () { follow(reg.installing); });
  }
  if ("serviceWorker" in navigator && window.isSecureContext) {
    window.addEventListener("load", function () {
      navigator.serviceWorker.register("sw.js").then(function (reg) {
        watchUpdates(reg);
        if (reg && navigator.serviceWorker.controller) reg.update().catch(function () {});  // offline: later
      }, function (e) {
        console.warn("no offline play: " + e);
      });
    });
  }

  // ---- on a phone --------------------------------------------------------------
  // The back gesture (or button) is the desktop's Escape: the game closes its top-most
  // view. The page keeps one history entry of its own, so a back stays in the game;
  // on the title it is not put back, and the next back leaves the page.
  function pressEscape() {
    ["keydown", "keyup"].forEach(function (type) {
      window.dispatchEvent(new KeyboardEvent(type, { key: "Escape", code: "Escape", keyCode: 27, bubbles: true }));
    });
  }
  function armBack() {
    if (!(history.state && history.state.gardenEscape)) history.pushState({ gardenEscape: true }, "");
  }
  function onTitle() { return Module.ccall("ge_scene", "string", [], []) === "Title"; }
  window.addEventListener("popstate", function () {
    if (!tab.started || tab.lost) return;
    pressEscape();
    if (!onTitle()) armBack();
  });
  // A back on the title left no entry: entering another scene puts it back.
  function sceneChanged(name) {
    if (tab.started && !tab.lost && name !== "Title") armBack();
  }

  // The screen stays on while the game plays (where the browser can), and the game
  // and its sound pause while the page is hidden (the game hears of it itself).
  var wakeLock = null;
  function keepAwake() {
    if (!navigator.wakeLock || wakeLock || document.hidden || !tab.started || tab.lost) return;
    navigator.wakeLock.request("screen").then(function (l) {
      wakeLock = l;
      l.addEventListener("release", function () { wakeLock = null; });
    }, function () {});  // refused (power saving): the screen may dim
  }
  var soundWasOn = false;
  document.addEventListener("visibilitychange", function () {
    if (document.hidden) {
      soundWasOn = !!audioCtx && audioCtx.state === "running";
      if (soundWasOn) audioCtx.suspend();
    } else {
      if (soundWasOn) audioCtx.resume();
      keepAwake();
    }
  });

  // ---- the test handle ---------------------------------------------------------
  var readyResolve;
  var handle = {
    ready: new Promise(function (r) { readyResolve = r; }),
    // A play driver command (README); returns what it prints. Throws on failure.
    command: function (line) {
      var reply = Module.ccall("ge_command", "string", ["string"], [line]);
      var nl = reply.indexOf("\n");
      if (reply.slice(0, nl) !== "ok") throw new Error("error: " + reply.slice(nl + 1));
      return reply.slice(nl + 1).replace(/\n$/, "");
    },
    // The snapshot, parsed.
    snapshot: function () { return JSON.parse(handle.command("dump").replace(/^state /, "")); },
    // Where a tap reaches TARGET now, in page CSS pixels; null when nothing matches.
    locate: function (target) {
      var s = Module.ccall("ge_locate", "string", ["string"], [target]);
      if (!s) return null;
      var p = s.split(" ");
      return { x: parseFloat(p[0]), y: parseFloat(p[1]) };
    },
    screenshot: function (name) { return shots[name] || null; },
    frames: function () { return Module.ccall("ge_frame_count", "number", [], []); },
    // Load timing: ms from navigation start to the title taking taps, the engine
    // seconds the splash took (title.ms minus that is what loading cost).
    timing: { assetsMs: 0, mainMs: 0, titleMs: 0, splashSeconds: 0 },
    audioState: function () { return audioCtx ? audioCtx.state : "none"; },
    // Whether this tab has the game (see "one tab at a time").
    playing: function () { return tab.playing; },
    // Key presses and pauses the game was given lately ("key:Escape", "pause", ...).
    delivered: function () { return Module.ccall("ge_delivered", "string", [], []).split("\n").filter(Boolean); },
    awake: function () { return !!wakeLock; },
  };
  window.gardenEscape = handle;

  window.Module = {
    canvas: canvas,
    ge: {
      layout: layout,
      sceneChanged: function (name) { sceneChanged(name); },
      // Whether this tab may write the save.
      saving: function () { return !tab.lost; },
      takeLayoutChange: function () { var c = layoutChanged; layoutChanged = false; return c; },
      draw: draw,
      pictures: pictures,
      audio: audio,
      language: function () { return params.get("lang") || navigator.language || "en"; },
      titleReady: function (engineSeconds) {
        handle.timing.titleMs = performance.now();
        handle.timing.splashSeconds = engineSeconds;
      },
    },
    preRun: [function () {
      if (!tab.playing) {
        Module.addRunDependency("ge-tab");
        tabReady.then(function () { Module.removeRunDependency("ge-tab"); });
      }
      if (assetsReady) return;
      Module.addRunDependency("ge-assets");
      assetsLoaded.then(function () { Module.removeRunDependency("ge-assets"); });
    }],
    postRun: [function () {
      tab.started = true;
      if (tab.lost) Module.ccall("ge_stop_playing", null, [], []);
      armBack();
      keepAwake();
      // After the game's own listener (installed by main), which queues the pause.
      document.addEventListener("visibilitychange", function () {
        if (document.hidden && !tab.lost) Module.ccall("ge_frame_now", null, [], []);
      });
      handle.timing.mainMs = performance.now();
      loading.style.display = "none";
      readyResolve();
      loadTheRest();
    }],
    instantiateWasm: function (imports, receive) {
      fetchWasm("garden-escape.wasm").then(function (bytes) {
        return WebAssembly.instantiate(bytes, imports);
      }).then(function (result) { receive(result.instance); }, function (e) {
        loading.querySelector("p").textContent = "The game could not be loaded: " + e.message;
      });
      return {};
    },
    // The data pack's download, as emscripten reports it: "... (done/total)".
    setStatus: function (text) {
      var m = /\((\d+(?:\.\d+)?)\/(\d+)\)/.exec(text || "");
      if (m) {
        progress.data = parseFloat(m[1]);
        progress.dataTotal = parseFloat(m[2]);
        showProgress();
      }
    },
    print: function (t) { console.log(t); },
    printErr: function (t) { console.warn(t); },
  };
  layout();
  present();
  placePanels();
})();
