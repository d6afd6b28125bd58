// By hand: a CSV of ROWS rows (10,000,000 by default, about 700 MB) imported
// through the explorer's page, then the table exported from it as JSON
// lines, in one headless Chromium against one velatable-server (SQLite file).
// Prints each one's time and, sampled every second, the page's renderer
// process (its resident memory) and its JavaScript heap (what it holds after
// a collection, every fifth sample). The page is driven through a bare
// DevTools session (DOM and Runtime only): puppeteer's own page keeps every
// request and answer body for its network events, in the renderer.
//
//   VELATABLE_SERVER_BIN=build/server/velatable-server VELATABLE_BIN=build/cli/velatable \
//   node bench/explorer/big-transfer.mjs [ROWS] [FOLDER]
import { createWriteStream, mkdirSync, readFileSync, readdirSync, rmSync, statSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { cli, launchBrowser, startServer } from '../../tests/explorer/harness.mjs';

const ROWS = Number(process.argv[2] || 10000000);
const folder = process.argv[3] || path.join(tmpdir(), 'velatable-big-transfer');
mkdirSync(folder, { recursive: true });
const csv = path.join(folder, 'big.csv');
const MB = 1024 * 1024;

// 70 bytes a row: a million partitions of ten rows.
const out = createWriteStream(csv);
out.write('partition,rowKey,name,n,ratio,on,note\n');
for (let i = 0; i < ROWS; i++) {
  const line = `p${String(i % 1000000).padStart(7, '0')},r${String(i).padStart(8, '0')},"Name ${i}",${i},${i}.5,${i % 2 === 0},xxxxxxxxxxxx\n`;
  if (!out.write(line)) await new Promise((resolve) => out.once('drain', resolve));
}
await new Promise((resolve) => out.end(resolve));
console.log(`${ROWS.toLocaleString('en-US')} rows, ${(statSync(csv).size / MB).toFixed(0)} MiB of CSV`);

const server = await startServer([], path.join(folder, 'store.db'));
await cli(server.url, 'big', ['ns', 'create', 'big']);
await cli(server.url, 'big', ['table', 'create', 'big', 'rows']);
const chromium = await launchBrowser();
const browser = await chromium.browser.target().createCDPSession();
await browser.send('Browser.setDownloadBehavior', { behavior: 'allow', downloadPath: folder, eventsEnabled: true });
let downloaded = null;
browser.on('Browser.downloadProgress', (event) => { if (event.state !== 'inProgress') downloaded = event.state; });
const { targetId } = await browser.send('Target.createTarget', { url: `${server.url}/explorer/#owner=big` });
const { sessionId } = await browser.send('Target.attachToTarget', { targetId, flatten: true });
const page = browser.connection().session(sessionId);
const evaluate = async (expression) => (await page.send('Runtime.evaluate', { expression, returnByValue: true, awaitPromise: true })).result.value;
const until = async (expression) => {
  for (;;) {
    const value = await evaluate(expression);
    if (value) return value;
    await new Promise((resolve) => setTimeout(resolve, 200));
  }
};

// This browser's renderers (descendants of its process), by resident bytes.
const parentOf = (pid) => Number(readFileSync(`/proc/${pid}/stat`, 'utf8').split(') ')[1].split(' ')[1]);
function rendererBytes() {
  const root = chromium.browser.process().pid;
  let most = 0;
  for (const pid of readdirSync('/proc').filter((name) => /^\d+$/.test(name))) {
    try {
      if (!readFileSync(`/proc/${pid}/cmdline`, 'utf8').includes('--type=renderer')) continue;
      let up = Number(pid);
      while (up > 1 && up !== root) up = parentOf(up);
      if (up !== root) continue;
      most = Math.max(most, Number(/VmRSS:\s+(\d+)/.exec(readFileSync(`/proc/${pid}/status`, 'utf8'))[1]) * 1024);
    } catch { /* ended meanwhile */ }
  }
  return most;
}

// Runs the step until done() says it ended; resolves with its seconds and
// the largest samples.
async function measured(start, done) {
  const peak = { renderer: 0, heapHeld: 0, heapTotal: 0 };
  const started = Date.now();
  await start();
  for (let sample = 0; ; sample++) {
    peak.renderer = Math.max(peak.renderer, rendererBytes());
    const heap = await page.send('Runtime.getHeapUsage');
    peak.heapTotal = Math.max(peak.heapTotal, heap.totalSize);
    if (sample % 5 === 0) {
      await page.send('HeapProfiler.collectGarbage');
      peak.heapHeld = Math.max(peak.heapHeld, (await page.send('Runtime.getHeapUsage')).usedSize);
    }
    if (await done()) break;
    await new Promise((resolve) => setTimeout(resolve, 1000));
  }
  return { seconds: (Date.now() - started) / 1000, ...peak };
}
const report = (what, m, summary) => console.log(`${what}: ${m.seconds.toFixed(0)} s; renderer at most ${(m.renderer / MB).toFixed(0)} MiB; `
  + `JS heap at most ${(m.heapTotal / MB).toFixed(0)} MiB, holding at most ${(m.heapHeld / MB).toFixed(1)} MiB after a collection; "${summary}"`);

await until(`[...document.querySelectorAll('#ns-list button')].some((b) => b.textContent === 'big')`);
await evaluate(`[...document.querySelectorAll('#ns-list button')].find((b) => b.textContent === 'big').click()`);
await until(`[...document.querySelectorAll('#table-list button')].some((b) => b.textContent === 'rows')`);
await evaluate(`[...document.querySelectorAll('#table-list button')].find((b) => b.textContent === 'rows').click()`);
await until(`document.querySelector('#table-title').textContent === 'big / rows'`);
console.log(`the idle page's renderer: ${(rendererBytes() / MB).toFixed(0)} MiB`);

const { root } = await page.send('DOM.getDocument');
const { nodeId } = await page.send('DOM.querySelector', { nodeId: root.nodeId, selector: '#import-file' });
const imported = await measured(() => page.send('DOM.setFileInputFiles', { nodeId, files: [csv] }),
  () => evaluate(`/^big\\.csv: /.test(document.querySelector('#import-summary').textContent)`));
report('import', imported, await evaluate(`document.querySelector('#import-summary').textContent`));

await until(`/rows match/.test(document.querySelector('#row-count').textContent)`);
const exported = await measured(() => evaluate(`document.querySelector('#export-jsonl').click()`), () => downloaded !== null);
const file = path.join(folder, 'big-rows.jsonl');
report('export', exported, `${await evaluate(`document.querySelector('#export-summary').textContent`)} (${downloaded}, ${(statSync(file).size / MB).toFixed(0)} MiB)`);

await chromium.close();
await server.stop();
rmSync(folder, { recursive: true, force: true });
