#pragma once

namespace testing_support {

// A service worker that, as it installs, keeps the page at /hosted, and from then on answers
// every load from what it keeps before asking the server.
inline constexpr const char* kOfflineCopyWorker =
    "self.addEventListener('install', e => e.waitUntil("
    "  caches.open('copy').then(c => c.addAll(['/hosted'])).then(() => self.skipWaiting())));"
    "self.addEventListener('activate', e => e.waitUntil(self.clients.claim()));"
    "self.addEventListener('fetch', e => e.respondWith("
    "  caches.match(e.request).then(r => r || fetch(e.request))));";

}  // namespace testing_support
