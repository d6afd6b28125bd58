// The explorer on a table of a million partitions (a store written through
// the storage interface, partitions_store.cpp): it opens with its first
// partitions, its largest and its first rows, pages through the partitions
// and finds them by prefix, with no page error and the page's size bounded
// by what it shows. How long the opening takes is bench/explorer's.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { explorerSession, partitionsStore, screenshotPath, startServer } from './harness.mjs';

const PARTITIONS = 1000000;
// partitions_store.cpp: partition 40000 k holds k + 2 rows (k < 25), every
// other partition one.
const TOTAL_ROWS = PARTITIONS - 25 + (2 * 25 + (24 * 25) / 2);
// Counts as the page writes them: 1,000,325.
const shown = (n) => n.toLocaleString('en-US');

let store;
const session = explorerSession({
  start: async () => {
    store = await partitionsStore(PARTITIONS);
    return startServer([], store.file);
  },
  setUp: () => session.page.goto(`${session.server.url}/explorer/#owner=big`),
  afterStop: () => store?.remove(),
});

function scenario(name, body) {
  test(name, async () => {
    try {
      await body();
      assert.deepEqual(session.pageErrors, []);
    } catch (error) {
      await session.page.screenshot({ path: screenshotPath(`scale-${name}`), fullPage: true }).catch(() => {});
      throw error;
    }
  });
}

const labels = (list) => session.page.$$eval(`${list} button`, (buttons) => buttons.map((b) => b.getAttribute('aria-label')));
const cells = (column) => session.page.$$eval('#grid tbody tr', (rows, c) => rows.map((r) => r.children[c].textContent), column);
// Waits until the list's first partition (after "All partitions") is name.
const waitFirst = (name) => session.page.waitForFunction(
  (n) => document.querySelectorAll('#partition-list button')[1]?.getAttribute('aria-label')?.startsWith(`${n}:`), {}, name);
async function clickIn(list, label) {
  await session.page.waitForSelector(`${list} button[aria-label^="${label}"]`);
  await session.page.$eval(`${list} button[aria-label^="${label}"]`, (button) => button.click());
}
// Clicks the button of that text in a tree list.
async function pick(list, name) {
  await session.page.waitForFunction((l, n) => [...document.querySelectorAll(`${l} button`)].some((b) => b.textContent === n), {}, list, name);
  await session.page.$$eval(`${list} button`, (buttons, n) => buttons.find((b) => b.textContent === n).click(), name);
}
async function search(prefix) {
  await session.page.$eval('#partition-prefix', (input) => { input.value = ''; });
  await session.page.type('#partition-prefix', prefix);
}

scenario('opens a table of a million partitions with its first partitions, its largest and its first rows', async () => {
  await pick('#ns-list', 'scale');
  await pick('#table-list', 'million');
  await session.page.waitForFunction(() => document.querySelectorAll('#partition-list button').length === 101
    && document.querySelectorAll('#partition-chart button').length === 20
    && document.querySelectorAll('#grid tbody tr').length === 25);

  const list = await labels('#partition-list');
  assert.deepEqual(list.slice(0, 3), [`All partitions: ${shown(TOTAL_ROWS)} rows`, 'p0000000: 2 rows', 'p0000001: 1 row']);
  assert.equal(list.at(-1), 'p0000099: 1 row');
  assert.equal(await session.page.$eval('#partitions-range', (n) => n.textContent), '1–100');
  const chart = await labels('#partition-chart');
  assert.deepEqual([chart[0], chart[1], chart.at(-1)], ['p0960000: 26 rows', 'p0920000: 25 rows', 'p0200000: 7 rows']);
  assert.equal(await session.page.$eval('#partition-total', (n) => n.textContent),
    `${shown(TOTAL_ROWS)} rows in the table; the 20 largest of its partitions`);
  // The largest bar is full; a partition of one row in the list is 1/26 of it.
  const width = (selector) => session.page.$eval(selector, (fill) => fill.getBoundingClientRect().width);
  const full = await width('#partition-chart li:first-child .fill');
  assert.ok(Math.abs(await width('#partition-list li:nth-child(3) .fill') / full - 1 / 26) < 0.01);

  assert.deepEqual((await cells(1)).slice(0, 3), ['p0000000', 'p0000000', 'p0000001']);
  assert.deepEqual((await cells(2)).slice(0, 3), ['r0000000', 'r0000001', 'r0000000']);
  await session.page.waitForFunction((n) => document.querySelector('#row-count').textContent === `${n} rows match`, {}, shown(TOTAL_ROWS));
  // What the page holds is what it shows, not what the table holds.
  assert.ok(await session.page.$$eval('*', (all) => all.length) < 3000);
});

scenario('pages through the partitions and finds them by a prefix', async () => {
  await session.page.click('#partitions-next');
  await waitFirst('p0000100');
  assert.equal(await session.page.$eval('#partitions-range', (n) => n.textContent), '101–200');
  await session.page.click('#partitions-next');
  await waitFirst('p0000200');
  await session.page.click('#partitions-prev');
  await waitFirst('p0000100');
  assert.equal(await session.page.$eval('#partitions-prev', (b) => b.disabled), false);

  await search('p09999');
  await waitFirst('p0999900');
  assert.equal((await labels('#partition-list')).at(-1), 'p0999999: 1 row');
  assert.equal(await session.page.$eval('#partitions-next', (b) => b.disabled), true);
  assert.equal(await session.page.$eval('#partitions-range', (n) => n.textContent), '1–100');

  await search('q');
  await session.page.waitForFunction(() => document.querySelector('#partition-list .empty')?.textContent === 'No partition starts with "q"');

  // A bar of the chart shows its partition's rows.
  await search('p0960');
  await waitFirst('p0960000');
  await clickIn('#partition-chart', 'p0960000:');
  await session.page.waitForSelector('#partition-list button[aria-label^="p0960000:"][aria-current="true"]');
  await session.page.waitForFunction(() => document.querySelector('#row-count').textContent === '26 rows match');
  // One partition's grid has no partition column: the row key comes second.
  const keys = await cells(1);
  assert.deepEqual([keys.length, keys[0], keys.at(-1)], [25, 'r0000000', 'r0000024']);
});

scenario('a filtered count that stops at its budget shows "at least" and a pager without a last page', async () => {
  await clickIn('#partition-list', 'All partitions:');
  await session.page.waitForSelector('#partition-list button[aria-label^="All partitions:"][aria-current="true"]');
  await session.page.waitForFunction((n) => document.querySelector('#row-count').textContent === `${n} rows match`, {}, shown(TOTAL_ROWS));
  assert.equal(await session.page.$eval('#page-number', (n) => n.textContent), `Page 1 of ${shown(Math.ceil(TOTAL_ROWS / 25))}`);

  // Every row holds n = 1: the count passes its budget of a million rows.
  await session.page.click('#filter-add');
  const row = '#filter-rows .filter-row:last-child';
  await session.page.type(`${row} .f-name`, 'n');
  await session.page.select(`${row} .f-type`, '1');
  await session.page.type(`${row} .f-value`, '1');
  await session.page.click('#filter-apply');
  await session.page.waitForFunction(() => document.querySelector('#row-count').textContent === 'at least 1,000,000 rows match');
  assert.equal(await session.page.$eval('#page-number', (n) => n.textContent), 'Page 1');
  assert.equal(await session.page.$eval('#page-next', (b) => b.disabled), false);
  await session.page.click('#page-next');
  await session.page.waitForFunction(() => document.querySelector('#page-number').textContent === 'Page 2'
    && document.querySelector('#row-count').textContent === 'at least 1,000,000 rows match');

  // No row holds n = 2: the count stops at its budget with none, but the
  // scan went through the whole table, so the count is exact.
  await session.page.$eval(`${row} .f-value`, (input) => { input.value = ''; });
  await session.page.type(`${row} .f-value`, '2');
  await session.page.click('#filter-apply');
  await session.page.waitForFunction(() => document.querySelector('#row-count').textContent === '0 rows match'
    && document.querySelector('#grid .empty')?.textContent.startsWith('No rows')
    && document.querySelector('#page-number').textContent === 'Page 1 of 1');

  // Without the filter the count is whole again.
  await session.page.click('#filter-clear');
  await session.page.waitForFunction((n) => document.querySelector('#row-count').textContent === `${n} rows match`, {}, shown(TOTAL_ROWS));
  assert.equal(await session.page.$eval('#page-number', (n) => n.textContent), `Page 1 of ${shown(Math.ceil(TOTAL_ROWS / 25))}`);
});

scenario('goes to the last page in one step, and to a partition by its name', async () => {
  const pages = shown(Math.ceil(TOTAL_ROWS / 25));
  const at = (label, partition, rowKey) => session.page.waitForFunction((l, p, r) => document.querySelector('#page-number').textContent === l
    && document.querySelector('#grid tbody tr:first-child td:nth-child(2)')?.textContent === p
    && document.querySelector('#grid tbody tr:first-child td:nth-child(3)')?.textContent === r, {}, label, partition, rowKey);
  await session.page.click('#page-last');
  await at(`Page ${pages} of ${pages}`, 'p0999975', 'r0000000');
  assert.equal((await cells(1)).at(-1), 'p0999999');
  await session.page.click('#page-prev');
  await at(`Page ${shown(Math.ceil(TOTAL_ROWS / 25) - 1)} of ${pages}`, 'p0999950', 'r0000000');

  await session.page.type('#page-jump-key', 'p0960000');
  await session.page.keyboard.press('Enter');
  await at('Page 1 from partition "p0960000"', 'p0960000', 'r0000000');
  await session.page.click('#page-next');
  // p0960000 holds 26 rows: the second page starts with its last.
  await at('Page 2 from partition "p0960000"', 'p0960000', 'r0000025');
  await session.page.click('#page-first');
  await at(`Page 1 of ${pages}`, 'p0000000', 'r0000000');
});
