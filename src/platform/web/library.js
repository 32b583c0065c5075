// What the browser backend (web_platform.cpp) calls in the page: drawing on a 2D
// canvas, Web Audio, storage, and the page's layout. The page's own code (page.js)
// loads the assets and sets up Module.ge before main runs; these functions only use it.
mergeInto(LibraryManager.library, {
  // ---- layout --------------------------------------------------------------------
  // Fills out[0..4] with scale, x, y, w, h of the logical screen on the canvas, in
  // device pixels, and out[5] with device pixels per CSS pixel.
  ge_layout: function (out) {
    var b = Module.ge.layout();
    HEAPF32[(out >> 2) + 0] = b.scale;
    HEAPF32[(out >> 2) + 1] = b.x;
    HEAPF32[(out >> 2) + 2] = b.y;
    HEAPF32[(out >> 2) + 3] = b.w;
    HEAPF32[(out >> 2) + 4] = b.h;
    HEAPF32[(out >> 2) + 5] = b.dpr;
  },

  // 1 once after the page changed size: the frame must be drawn again.
  ge_layout_changed: function () { return Module.ge.takeLayoutChange() ? 1 : 0; },

  // ---- drawing -------------------------------------------------------------------
  ge_begin_frame: function (r, g, b) { Module.ge.draw.begin(r, g, b); },
  ge_end_frame: function () { return Module.ge.draw.end() ? 1 : 0; },
  // 1 drawn (or loading: the frame is then not shown), 0 the picture cannot be had.
  ge_draw_picture: function (path, x, y, w, h, r, g, b, a, degrees) {
    return Module.ge.draw.picture(UTF8ToString(path), x, y, w, h, r, g, b, a, degrees) ? 1 : 0;
  },
  ge_fill_rect: function (x, y, w, h, r, g, b, a) { Module.ge.draw.fill(x, y, w, h, r, g, b, a); },
  ge_stroke_rect: function (x, y, w, h, r, g, b, a, width) { Module.ge.draw.stroke(x, y, w, h, r, g, b, a, width); },
  ge_draw_text: function (text, x, y, w, h, size, r, g, b, a, align) {
    Module.ge.draw.text(UTF8ToString(text), x, y, w, h, size, r, g, b, a, align);
  },
  // Width of one line in logical pixels, for the line breaking in C++.
  ge_text_width: function (text, size) { return Module.ge.draw.width(UTF8ToString(text), size); },
  ge_measure_text: function (text, size, out) {
    var m = Module.ge.draw.measure(UTF8ToString(text), size);
    HEAPF32[(out >> 2) + 0] = m.w;
    HEAPF32[(out >> 2) + 1] = m.h;
  },
  ge_prepare_picture: function (path, w, h) { Module.ge.draw.prepare(UTF8ToString(path), w, h); },
  // 1 known and loadable, 0 not.
  ge_has_picture: function (path) { return Module.ge.pictures.has(UTF8ToString(path)) ? 1 : 0; },
  // Why a picture cannot be had, for the log; "" when it can.
  ge_picture_problem: function (path) {
    var why = Module.ge.pictures.problem(UTF8ToString(path));
    var n = lengthBytesUTF8(why) + 1, p = _malloc(n);
    stringToUTF8(why, p, n);
    return p;
  },
  ge_save_screenshot: function (name) { return Module.ge.draw.screenshot(UTF8ToString(name)) ? 1 : 0; },

  // ---- sound ---------------------------------------------------------------------
  ge_audio_play: function (bus, clip, loop, held) { Module.ge.audio.play(bus, UTF8ToString(clip), !!loop, !!held); },
  ge_audio_stop: function (bus) { Module.ge.audio.stop(bus); },
  ge_audio_playing: function (bus) { return Module.ge.audio.playing(bus) ? 1 : 0; },
  ge_audio_volume: function (bus, v) { Module.ge.audio.volume(bus, v); },

  // ---- storage -------------------------------------------------------------------
  // Returns a malloc'd "1<text>" for an entry, "0" for none, "E<reason>" on failure.
  ge_storage_get: function (key) {
    var s;
    try {
      var v = window.localStorage.getItem(UTF8ToString(key));
      s = v === null ? "0" : "1" + v;
    } catch (e) {
      s = "E" + (e && e.name ? e.name + ": " + e.message : String(e));
    }
    var n = lengthBytesUTF8(s) + 1, p = _malloc(n);
    stringToUTF8(s, p, n);
    return p;
  },
  // One setItem: the whole entry is replaced, or nothing is. Returns a malloc'd
  // reason on failure, 0 on success. A tab that gave the game to another writes
  // nothing: what it holds is older than the other tab's save.
  ge_storage_set: function (key, value) {
    try {
      if (!Module.ge.saving()) throw new Error("the game is playing in another tab");
      window.localStorage.setItem(UTF8ToString(key), UTF8ToString(value));
      return 0;
    } catch (e) {
      var s = e && e.name ? e.name + ": " + e.message : String(e);
      var n = lengthBytesUTF8(s) + 1, p = _malloc(n);
      stringToUTF8(s, p, n);
      return p;
    }
  },
  ge_storage_remove: function (key) {
    try {
      if (Module.ge.saving()) window.localStorage.removeItem(UTF8ToString(key));
    } catch (e) {}
  },

  // ---- device --------------------------------------------------------------------
  // The language the page asks for (?lang=xx), else the browser's; malloc'd.
  ge_language: function () {
    var s = Module.ge.language();
    var n = lengthBytesUTF8(s) + 1, p = _malloc(n);
    stringToUTF8(s, p, n);
    return p;
  },
  ge_online: function () { return navigator.onLine === false ? 0 : 1; },
  ge_open_url: function (url) {
    // With noopener the browser answers null even when it opened the page.
    window.open(UTF8ToString(url), "_blank", "noopener");
    return 1;
  },
  ge_title_ready: function (engineSeconds) { Module.ge.titleReady(engineSeconds); },
  ge_scene_changed: function (name) { Module.ge.sceneChanged(UTF8ToString(name)); },
});
