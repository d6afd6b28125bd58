// Import and export of files larger than the page could hold whole: a CSV of
// 200,000 rows (about 50 MB) imported through the page and exported again as
// JSON lines, with the page's JavaScript heap sampled throughout, and each
// cancelled midway. A page that held the file or the rows would grow by
// hundreds of megabytes; this one stays within a few pages of rows.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { createReadStream, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { createInterface } from 'node:readline';
import { CsvReader } from '../../server/explorer/assets/js/csv.js';
import { cli, downloadsInto, explorerSession, screenshotOnFailure, startServer } from './harness.mjs';

const OWNER = 'bulk';
const NS = 'bulk';
const ROWS = 200000;
// What the page may grow by while it moves the file: a few batches and pages
// of rows and their garbage, far below the file (50 MB) or its rows.
const HEAP_GROWTH_BYTES = 48 * 1024 * 1024;

let folder;
let downloads;
const session = explorerSession({
  start: () => {
    folder = mkdtempSync(path.join(tmpdir(), 'velatable-explorer-transfer-'));
    return startServer();
  },
  timeoutMs: 60000,
  setUp: async () => {
    for (const table of ['big', 'cancelled']) {
      if (table === 'big') await cli(session.server.url, OWNER, ['ns', 'create', NS]);
      await cli(session.server.url, OWNER, ['table', 'create', NS, table]);
    }
    downloads = await downloadsInto(session.page, folder, { timeoutMs: 120000 });
    await session.page.goto(`${session.server.url}/explorer/#owner=${OWNER}`);
  },
  beforeClose: async () => downloads?.detach(),
  afterStop: () => {
    if (folder) rmSync(folder, { recursive: true, force: true });
  },
});

const scenario = screenshotOnFailure(() => session.page);
const text = (selector) => session.page.$eval(selector, (node) => node.textContent);

// Rows with quoted cells that hold the delimiter, quotes and a line break,
// CRLF line ends: the slices of the file cut through all of them somewhere.
function bigCsv() {
  const file = path.join(folder, 'big.csv');
  const filler = 'x'.repeat(150);
  const lines = ['partition,rowKey,name,n,ratio,on,note'];
  for (let i = 0; i < ROWS; i++) {
    lines.push(`p${String(i % 100).padStart(3, '0')},r${String(i).padStart(7, '0')},"Name ""${i}"", with a comma\r\nand a second line",${i},${i}.5,${i % 2 === 0},${filler}`);
  }
  writeFileSync(file, lines.join('\r\n') + '\r\n');
  return file;
}

// Samples what the page's JavaScript heap holds (after a collection, so
// garbage not yet collected does not count) until stop(); resolves with the
// largest sample less the first.
function heapWatch() {
  const samples = [];
  let running = true;
  const done = (async () => {
    const cdp = await session.page.createCDPSession();
    while (running) {
      await cdp.send('HeapProfiler.collectGarbage');
      samples.push((await session.page.metrics()).JSHeapUsedSize);
      await new Promise((resolve) => setTimeout(resolve, 100));
    }
    await cdp.detach();
  })();
  return async () => {
    running = false;
    await done;
    return { growth: Math.max(...samples) - samples[0], samples: samples.length };
  };
}

async function openTable(table) {
  await session.page.waitForFunction((ns) => [...document.querySelectorAll('#ns-list button')].some((b) => b.textContent === ns), {}, NS);
  await session.page.$$eval('#ns-list button', (buttons, ns) => buttons.find((b) => b.textContent === ns).click(), NS);
  await session.page.waitForFunction((t) => [...document.querySelectorAll('#table-list button')].some((b) => b.textContent === t), {}, table);
  await session.page.$$eval('#table-list button', (buttons, t) => buttons.find((b) => b.textContent === t).click(), table);
  await session.page.waitForFunction((title) => document.querySelector('#table-title').textContent === title, {}, `${NS} / ${table}`);
}

const countRows = async (table) => Number(await cli(session.server.url, OWNER, ['count', NS, table]));

test('a CSV read in slices of any size gives the records of the whole text', () => {
  const text = '\ufeffa,b\r\n"x""y",2\r\n"multi\r\nline, with a comma",3\n\n"end"\r';
  const one = new CsvReader();
  const whole = [...one.push(text), ...one.end()];
  assert.equal(whole.length, 4);
  assert.deepEqual(whole[2].cells.map((c) => c.text), ['multi\r\nline, with a comma', '3']);
  for (let size = 1; size < text.length; size++) {
    const reader = new CsvReader();
    const records = [];
    for (let at = 0; at < text.length; at += size) records.push(...reader.push(text.slice(at, at + size)));
    records.push(...reader.end());
    assert.deepEqual(records, whole, `slices of ${size}`);
  }
});

scenario('imports a 50 MB CSV with progress and a flat heap', async () => {
  const file = bigCsv();
  await openTable('big');
  const stop = heapWatch();
  await (await session.page.$('#import-file')).uploadFile(file);
  // Progress shows while it runs.
  await session.page.waitForFunction(() => /^Imported [\d,]+ of [\d,]+ rows read \(\d+% of big\.csv\)…$/.test(document.querySelector('#import-summary').textContent)
    && document.querySelector('#import-progress').value > 0);
  await session.page.waitForFunction((n) => document.querySelector('#import-summary').textContent === `big.csv: imported ${n} rows, rejected 0.`,
    { timeout: 120000 }, ROWS.toLocaleString('en-US'));
  const { growth, samples } = await stop();
  assert.ok(samples > 5, `${samples} samples`);
  assert.ok(growth < HEAP_GROWTH_BYTES, `the page's heap grew by ${growth} bytes`);
  assert.equal(await countRows('big'), ROWS);
  const stored = JSON.parse(await cli(session.server.url, OWNER, ['-o', 'jsonl', 'row', 'get', NS, 'big', 'p042', 'r0000142']));
  assert.equal(stored.name, 'Name "142", with a comma\r\nand a second line');
  assert.equal(stored.n, 142);
});

scenario('exports the 200,000 rows as JSON lines, written as they come, with a flat heap', async () => {
  await session.page.waitForFunction(() => document.querySelector('#row-count').textContent === '200,000 rows match');
  const stop = heapWatch();
  await session.page.click('#export-jsonl');
  await session.page.waitForFunction(() => /^Exporting [\d,]+ of 200,000 rows…$/.test(document.querySelector('#export-summary').textContent));
  assert.equal(await downloads.ended(`${NS}-big.jsonl`), 'completed');
  await session.page.waitForFunction(() => document.querySelector('#export-summary').textContent === 'Exported 200,000 rows to bulk-big.jsonl.');
  const { growth } = await stop();
  assert.ok(growth < HEAP_GROWTH_BYTES, `the page's heap grew by ${growth} bytes`);
  // Every row once, in key order.
  let lines = 0;
  let previous = '';
  for await (const line of createInterface({ input: createReadStream(path.join(folder, `${NS}-big.jsonl`)) })) {
    const row = JSON.parse(line);
    const key = `${row.partition}\u0000${row.rowKey}`;
    assert.ok(key > previous, `${key} after ${previous}`);
    previous = key;
    lines += 1;
  }
  assert.equal(lines, ROWS);
});

scenario('an export while another client deletes and adds rows behind it lists every other row once', async () => {
  const name = `${NS}-big.jsonl`;
  downloads.forget(name);
  // Behind the scan, 200 rows of each of p000 to p009 go and 100 new ones
  // come into each of p010 to p019: pages by number would then skip 2,000
  // rows nobody touched and list 1,000 twice.
  const partitions = Array.from({ length: 10 }, (_, k) => [`p${String(k).padStart(3, '0')}`, `p${String(10 + k).padStart(3, '0')}`]);
  const gone = new Set();
  const write = (method, route, body) => fetch(`${session.server.url}/thirdtable/table/${NS}/big/${route}`, {
    method, headers: { 'Content-Type': 'application/json' }, body: JSON.stringify(body),
  }).then(async (answer) => assert.equal(JSON.parse(await answer.text()).code, 10000));
  const exported = async () => Number(/^Exporting ([\d,]+) of/.exec(await text('#export-summary'))?.[1].replaceAll(',', '') ?? ROWS);
  await session.page.click('#export-jsonl');
  // Past p019 (2,000 rows a partition).
  await session.page.waitForFunction(() => Number(/^Exporting ([\d,]+) of/.exec(document.querySelector('#export-summary').textContent)?.[1]
    .replaceAll(',', '')) >= 40000, { polling: 'mutation' });
  // All at once, while the scan goes on.
  await Promise.all(partitions.flatMap(([fewer, more], k) => {
    // Partition k holds the rows i with i % 100 == k.
    const rowKeys = Array.from({ length: 200 }, (_, j) => `r${String(k + 100 * j).padStart(7, '0')}`);
    for (const key of rowKeys) gone.add(`${fewer}/${key}`);
    return [write('DELETE', 'row', { owner: OWNER, partition: fewer, rowKeys }), write('POST', 'row/batch', {
      owner: OWNER,
      rows: Array.from({ length: 100 }, (_, j) => ({ etag: '', fields: [{ name: 'n', type: 1, value: String(j) }], partition: more, rowKey: `new${String(j).padStart(3, '0')}` })),
    })];
  }));
  // The scan had pages left to ask for when the writes were done.
  assert.ok(await exported() < ROWS - 10000, await text('#export-summary'));
  assert.equal(await downloads.ended(name), 'completed');
  const seen = new Set();
  let untouched = 0;
  for await (const line of createInterface({ input: createReadStream(path.join(folder, name)) })) {
    const row = JSON.parse(line);
    const key = `${row.partition}/${row.rowKey}`;
    assert.ok(!seen.has(key), `${key} twice`);
    seen.add(key);
    if (!gone.has(key) && !row.rowKey.startsWith('new')) untouched += 1;
  }
  // Every row nobody touched, once; what was deleted or added meanwhile may
  // or may not be there, as the scan met it.
  assert.equal(untouched, ROWS - gone.size);
});

scenario('a cancelled export stops scanning and leaves no file', async () => {
  downloads.forget(`${NS}-big.jsonl`);
  await session.page.evaluate(() => fetch('/__explorer/traffic', { method: 'DELETE' }));
  await session.page.click('#export-jsonl');
  await session.page.waitForFunction(() => /^Exporting [1-9][\d,]* of/.test(document.querySelector('#export-summary').textContent));
  await session.page.click('#export-cancel');
  assert.equal(await downloads.ended(`${NS}-big.jsonl`), 'canceled');
  await session.page.waitForFunction(() => /^Export cancelled after [\d,]+ rows; no file was saved\.$/.test(document.querySelector('#export-summary').textContent));
  const written = Number((await text('#export-summary')).match(/after ([\d,]+)/)[1].replaceAll(',', ''));
  assert.ok(written > 0 && written < ROWS, `${written} rows written`);
  // Once it has stopped, the page had asked for the pages it wrote and at
  // most the one in flight at the cancel: nothing after.
  await session.page.waitForFunction(() => !document.querySelector('#export-jsonl').disabled);
  const scans = JSON.parse(await session.page.evaluate(() => fetch('/__explorer/traffic?after=0').then((r) => r.text())))
    .data.entries.filter((e) => e.path === `/thirdtable/tools/table/${NS}/big/scan`).length;
  assert.ok([written / 1000, written / 1000 + 1].includes(scans), `${scans} scans for ${written} rows`);
});

scenario('a cancelled import stops after the batch in flight, and says how many rows went in', async () => {
  await openTable('cancelled');
  await (await session.page.$('#import-file')).uploadFile(path.join(folder, 'big.csv'));
  await session.page.waitForFunction(() => /^Imported [1-9][\d,]* of/.test(document.querySelector('#import-summary').textContent));
  await session.page.click('#import-cancel');
  await session.page.waitForFunction(() => /^big\.csv: cancelled; imported [\d,]+ rows, rejected 0 before it stopped\.$/.test(document.querySelector('#import-summary').textContent));
  const imported = Number((await text('#import-summary')).match(/imported ([\d,]+)/)[1].replaceAll(',', ''));
  assert.ok(imported > 0 && imported < ROWS, `${imported} rows imported`);
  assert.equal(await countRows('cancelled'), imported);
  assert.equal(await session.page.$eval('#import-cancel', (b) => b.hidden), true);
});

scenario('the page ran without script errors', async () => {
  assert.deepEqual(session.pageErrors, []);
});
