// The demo's offline copy: a service worker that keeps the editor's own files, so that the
// program starts the editor with its server stopped, or without a network, from the copy.
//
// Network first, the copy as the fallback: the demo is edited in place (its server says
// no-store), so a start with the server up gets the files as they are and renews the copy
// with them; only a start that cannot reach the server is given the copy. A server that does
// not answer within NETWORK_WAIT_MS (a name lookup without a network can take half a minute)
// counts as out of reach for that load. A new VERSION is a new copy: the old one is dropped
// when the new worker takes over.
const VERSION = "1";
const COPY = `zentrova-plivet-demo-${VERSION}`;
const COPY_PREFIX = "zentrova-plivet-demo-";
const FILES = ["./", "./index.html", "./app.mjs", "./markdown-table.mjs", "./style.css"];
const NETWORK_WAIT_MS = 4000;

// The pages (by client id) given something from the copy: each can ask.
const fromCopy = new Set();

self.addEventListener("install", (event) => {
  event.waitUntil(
    (async () => {
      const copy = await caches.open(COPY);
      await copy.addAll(FILES.map((file) => new Request(file, { cache: "reload" })));
      await self.skipWaiting();
    })(),
  );
});

self.addEventListener("activate", (event) => {
  event.waitUntil(
    (async () => {
      for (const name of await caches.keys()) {
        if (name.startsWith(COPY_PREFIX) && name !== COPY) await caches.delete(name);
      }
      await self.clients.claim();
    })(),
  );
});

// The server's answer, or nothing when it is out of reach: no connection, no answer in time,
// or an answer of a server that is down (a proxy's or gateway's 5xx).
async function fromNetwork(request) {
  let timer;
  const late = new Promise((resolve) => {
    timer = setTimeout(() => resolve(null), NETWORK_WAIT_MS);
  });
  const answered = fetch(request).then(
    (response) => (response.status >= 500 ? null : response),
    () => null,
  );
  const response = await Promise.race([answered, late]);
  clearTimeout(timer);
  return response;
}

async function answer(event) {
  const { request } = event;
  const copy = await caches.open(COPY);
  const response = await fromNetwork(request);
  if (response) {
    // The page need not wait for the copy to be renewed.
    if (response.ok) event.waitUntil(copy.put(request, response.clone()));
    return response;
  }
  // The page is one document whatever its query ("?stand-in").
  const kept = await copy.match(request, { ignoreSearch: request.mode === "navigate" });
  if (!kept) return Response.error();
  for (const id of [event.clientId, event.resultingClientId]) if (id) fromCopy.add(id);
  return kept;
}

self.addEventListener("fetch", (event) => {
  const { request } = event;
  if (request.method !== "GET" || new URL(request.url).origin !== self.location.origin) return;
  event.respondWith(answer(event));
});

// A page asks whether anything it was given came from the copy: "served-from-copy?", with a
// port for the answer, {fromCopy: boolean}.
self.addEventListener("message", (event) => {
  if (event.data !== "served-from-copy?" || !event.ports[0]) return;
  event.ports[0].postMessage({ fromCopy: fromCopy.has(event.source?.id) });
});
