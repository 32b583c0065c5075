// The page's service worker: the whole site, one build at a time, so the game loads
// and plays with the network off after one visit.
//
// The build writes VERSION (a hash of every file of the site) and FILES (each with
// its SHA-256) below. A new build is a new worker: it fetches every file of its build
// into a cache of its own, checking each against its hash (a server half-way through
// an upload gives no mix: the install fails and is tried again later), and waits.
// It takes over only once no page of the old build is open, so a running game never
// sees a file of the next build: the next launch runs the new build whole.
"use strict";
const VERSION = "@GE_SITE_VERSION@";
const FILES = { @GE_SITE_FILES@ };
const CACHE = "garden-escape-" + VERSION;

function hex(buffer) {
  return Array.from(new Uint8Array(buffer), (b) => b.toString(16).padStart(2, "0")).join("");
}

// The file as this build has it: the browser's HTTP cache first, the server if that
// copy is another build's.
async function fetchChecked(path) {
  for (const cache of ["no-cache", "reload"]) {
    const response = await fetch(path, { cache });
    if (!response.ok) continue;
    const bytes = await response.clone().arrayBuffer();
    if (hex(await crypto.subtle.digest("SHA-256", bytes)) === FILES[path]) return response;
  }
  throw new Error(path + ": the server does not have this build's file");
}

self.addEventListener("install", (event) => {
  event.waitUntil((async () => {
    const responses = await Promise.all(Object.keys(FILES).map(async (p) => [p, await fetchChecked(p)]));
    const cache = await caches.open(CACHE);
    await Promise.all(responses.map(([p, r]) => cache.put(p, r)));
  })());
});

self.addEventListener("activate", (event) => {
  event.waitUntil(caches.keys().then((names) => Promise.all(
    names.filter((n) => n.startsWith("garden-escape-") && n !== CACHE).map((n) => caches.delete(n)))));
});

self.addEventListener("fetch", (event) => {
  const request = event.request;
  if (request.method !== "GET") return;
  const scope = self.registration.scope;
  const url = new URL(request.url);
  url.search = "";
  url.hash = "";
  if (!url.href.startsWith(scope)) return;
  let path = url.href.slice(scope.length);
  if (path === "") path = "index.html";
  if (!(path in FILES)) return;
  event.respondWith(caches.open(CACHE).then((c) => c.match(path)).then((r) => r || fetch(request)));
});

// What the page asks: which build this worker serves.
self.addEventListener("message", (event) => {
  if (event.data === "version" && event.ports[0]) event.ports[0].postMessage(VERSION);
});
