// B9 in the browser: how long the explorer takes to open a table of 10,000 and of
// 1,000,000 partitions, side by side in one run: from the click on the
// table in the tree until its first page of partitions, the chart of its
// largest and its first rows are drawn. Each table is served by its own
// velatable-server on a store written through the storage interface; one
// headless Chromium opens them in turn. Prints the median and the spread of
// each, and the ratio of the large table to the small one.
//
//   VELATABLE_SERVER_BIN=build/server/velatable-server \
//   VELA_PARTITIONS_STORE_BIN=build/tests/explorer/explorer_partitions_store \
//   node bench/explorer/open-table.mjs [ROUNDS]
import { launchBrowser, partitionsStore, startServer } from '../../tests/explorer/harness.mjs';

const ROUNDS = Number(process.argv[2] || 15);
const SIZES = [10000, 1000000];

// Clicks the table in the page and waits there, frame by frame, until what
// a user looks for is drawn; resolves with the milliseconds it took.
function openTable() {
  return new Promise((resolve) => {
    const shown = () => document.querySelectorAll('#partition-list button').length === 101
      && document.querySelectorAll('#partition-chart button').length === 20
      && document.querySelectorAll('#grid tbody tr').length === 25
      && document.querySelector('#row-count').textContent !== '';
    // The view of the last round goes first, so that the wait sees this one.
    document.querySelector('#table-pane').hidden = true;
    document.querySelector('#grid').replaceChildren();
    document.querySelector('#partition-list').replaceChildren();
    document.querySelector('#partition-chart').replaceChildren();
    document.querySelector('#row-count').textContent = '';
    const start = performance.now();
    [...document.querySelectorAll('#table-list button')].find((b) => b.textContent === 'million').click();
    const look = () => (shown() ? resolve(performance.now() - start) : requestAnimationFrame(look));
    requestAnimationFrame(look);
  });
}

async function tableOf(partitions, browser) {
  const store = await partitionsStore(partitions);
  const server = await startServer([], store.file);
  const page = await browser.newPage();
  const errors = [];
  page.on('pageerror', (error) => errors.push(error.message));
  await page.goto(`${server.url}/explorer/#owner=big`);
  const pick = async (list, name) => {
    await page.waitForFunction((l, n) => [...document.querySelectorAll(`${l} button`)].some((b) => b.textContent === n), {}, list, name);
    await page.$$eval(`${list} button`, (buttons, n) => buttons.find((b) => b.textContent === n).click(), name);
  };
  await pick('#ns-list', 'scale');
  await pick('#table-list', 'million');
  return { partitions, page, errors, times: [], close: async () => { await page.close(); await server.stop(); store.remove(); } };
}

const sorted = (values) => [...values].sort((a, b) => a - b);

const chromium = await launchBrowser();
try {
  const tables = [];
  for (const size of SIZES) tables.push(await tableOf(size, chromium.browser));
  // Interleaved rounds: a load on the machine falls on both alike.
  for (let round = 0; round < ROUNDS + 1; ++round) {
    for (const table of tables) {
      await table.page.bringToFront();
      const ms = await table.page.evaluate(openTable);
      if (round > 0) table.times.push(ms);  // the first warms the page up
    }
  }
  for (const table of tables) {
    const t = sorted(table.times);
    table.median = t[Math.floor(t.length / 2)];
    console.log(`${String(table.partitions).padStart(8)} partitions: median ${table.median.toFixed(1)} ms, `
      + `min ${t[0].toFixed(1)} ms, max ${t.at(-1).toFixed(1)} ms, ${t.length} opens, page errors: ${table.errors.length}`);
  }
  const ratio = tables[1].median / tables[0].median;
  console.log(`1M vs 10k: ${ratio.toFixed(2)}x`);
  for (const table of tables) await table.close();
} finally {
  await chromium.close();
}
