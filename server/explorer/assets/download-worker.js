// The explorer's service worker, for its downloads only: the page hands it
// a stream of text, then opens downloads/ID in a hidden frame, and the
// answer here is that stream in UTF-8, so the browser writes the file to
// disk as the page makes it. Every other request of the page goes to the
// service untouched.
const waiting = new Map();  // id → { stream, name, type }

self.addEventListener('install', () => self.skipWaiting());
self.addEventListener('activate', (event) => event.waitUntil(self.clients.claim()));

self.addEventListener('message', (event) => {
  const message = event.data;
  // The page's ping while a download runs keeps this worker alive.
  if (message?.kind !== 'download') return;
  waiting.set(message.id, { stream: message.stream, name: message.name, type: message.type });
  message.port.postMessage('ready');
});

self.addEventListener('fetch', (event) => {
  const match = /\/downloads\/([0-9a-f-]{36})$/.exec(new URL(event.request.url).pathname);
  if (!match || !waiting.has(match[1])) return;
  const { stream, name, type } = waiting.get(match[1]);
  waiting.delete(match[1]);
  // The name as RFC 6266 gives it: ASCII as is, the rest percent-encoded.
  const ascii = name.replace(/[^A-Za-z0-9._-]/g, '_');
  const encoder = new TextEncoder();
  // Bytes pass as they are (a page of an earlier version sends them).
  const utf8 = new TransformStream({
    transform(piece, out) { out.enqueue(typeof piece === 'string' ? encoder.encode(piece) : piece); },
  });
  event.respondWith(new Response(stream.pipeThrough(utf8), {
    headers: {
      'Content-Type': type,
      'Content-Disposition': `attachment; filename="${ascii}"; filename*=UTF-8''${encodeURIComponent(name)}`,
      'X-Content-Type-Options': 'nosniff',
    },
  }));
});
