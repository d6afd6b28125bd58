// A file the page writes as it goes, to the browser's downloads: through the
// explorer's service worker (download-worker.js) as a stream the browser
// writes to disk while the page makes it, so the page holds only the piece
// it is writing however large the file grows. Where no service worker can
// run (a page not on loopback or HTTPS) the pieces are kept as blobs, which
// the browser keeps outside the page's memory, and offered at the end.
import { el } from './dom.js';

const PING_MS = 10000;
let registration = null;

async function worker() {
  if (!('serviceWorker' in navigator)) return null;
  try {
    registration ??= navigator.serviceWorker.register('download-worker.js', { scope: './' });
    await registration;
    return (await navigator.serviceWorker.ready).active;
  } catch {
    return null;
  }
}

// Opens the file name (type: its media type). write(text) resolves when the
// browser has room for more, and rejects once the user cancelled the
// download; close() ends the file, abort() drops it.
export async function saveAs(name, type) {
  const sw = await worker();
  if (!sw) {
    const parts = [];
    return {
      streamed: false,
      write: async (text) => { parts.push(new Blob([text])); },
      close: async () => { offer(URL.createObjectURL(new Blob(parts, { type })), name); },
      abort: async () => { parts.length = 0; },
    };
  }
  // Four pieces in the pipe at most: the page waits while the disk is slower.
  // The pieces go as text, made bytes in the worker: bytes made here would
  // live outside the page's heap, where it collects them late.
  const pipe = new TransformStream(undefined, { highWaterMark: 4 }, { highWaterMark: 4 });
  const id = crypto.randomUUID();
  const channel = new MessageChannel();
  const ready = new Promise((resolve) => { channel.port1.onmessage = resolve; });
  sw.postMessage({ kind: 'download', id, name, type, stream: pipe.readable, port: channel.port2 }, [pipe.readable, channel.port2]);
  await ready;
  const frame = el('iframe', { hidden: true, title: 'download', src: `downloads/${id}` });
  document.body.append(frame);
  const writer = pipe.writable.getWriter();
  const ping = setInterval(() => sw.postMessage({ kind: 'ping' }), PING_MS);
  const done = () => {
    clearInterval(ping);
    // The frame outlives the answer's start by a moment, then goes.
    setTimeout(() => frame.remove(), 60000);
  };
  return {
    streamed: true,
    async write(text) {
      await writer.ready;
      await writer.write(text);
    },
    async close() { done(); await writer.close(); },
    async abort(reason) { done(); await writer.abort(reason).catch(() => {}); },
  };
}

function offer(url, name) {
  const link = el('a', { href: url, download: name });
  document.body.append(link);
  link.click();
  link.remove();
  setTimeout(() => URL.revokeObjectURL(url), 60000);
}
