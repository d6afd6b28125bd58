// The explorer of a service with --auth required, in headless Chromium: it
// asks for a key instead of an owner, refuses a wrong one saying why, shows
// the key's owner and scope, keeps the key for the tab only, and the
// service's refusals of what the key may not do reach the page.
import assert from 'node:assert/strict';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { explorerSession, makeKey, screenshotOnFailure, startServer } from './harness.mjs';

let folder;
let writer;
let reader;
let bob;
const session = explorerSession({
  start: async () => {
    folder = mkdtempSync(path.join(tmpdir(), 'velatable-explorer-keys-'));
    const database = path.join(folder, 'keys.db');
    writer = await makeKey(database, ['--owner', 'alice']);
    reader = await makeKey(database, ['--owner', 'alice', '--read-only']);
    // Made before the server starts: one the tool makes on a running
    // server's store works there only within about a second.
    bob = await makeKey(database, ['--owner', 'bob']);
    return startServer(['--auth', 'required'], database);
  },
  setUp: async () => {
    const made = await fetch(`${session.server.url}/thirdtable/namespace/shop?owner=alice`,
      { method: 'POST', body: 'null', headers: { Authorization: `Bearer ${writer}` } });
    assert.equal((await made.json()).code, 10000);
    // Another owner's exchange, which alice's keys must not see in the traffic.
    const bobs = await fetch(`${session.server.url}/thirdtable/namespace/bobs-space?owner=bob`,
      { method: 'POST', body: 'null', headers: { Authorization: `Bearer ${bob}` } });
    assert.equal((await bobs.json()).code, 10000);
  },
  afterStop: () => {
    if (folder) rmSync(folder, { recursive: true, force: true });
  },
});

const scenario = screenshotOnFailure(() => session.page);

const waitText = (selector, wanted) => session.page.waitForFunction(
  (s, w) => { const node = document.querySelector(s); return node && !node.hidden && node.textContent.includes(w); },
  {}, selector, wanted);
const dialogOpen = (selector) => session.page.waitForFunction((s) => document.querySelector(s).open, {}, selector);

async function enterKey(key) {
  await dialogOpen('#key-dialog');
  await session.page.$eval('#key-input', (input) => { input.value = ''; });
  await session.page.type('#key-input', key);
  await session.page.click('#key-use');
}

scenario('asks for a key, not an owner, and says why a wrong one is refused', async () => {
  await session.page.goto(`${session.server.url}/explorer/`);
  await dialogOpen('#key-dialog');
  assert.equal(await session.page.$eval('#owner-dialog', (d) => d.open), false);
  await enterKey(`${writer.slice(0, -1)}${writer.endsWith('0') ? '1' : '0'}`);
  await waitText('#message', 'the key is unknown or its secret is wrong');
  await dialogOpen('#key-dialog');
});

scenario('logs in with a key and shows its owner and scope', async () => {
  await enterKey(reader);
  await waitText('#owner-name', 'alice');
  await waitText('#key-scope', 'read-only');
  await session.page.waitForFunction(() => [...document.querySelectorAll('#ns-list button')].some((b) => b.textContent === 'shop'));
  const stored = await session.page.evaluate(() => ({ session: sessionStorage.getItem('velatable-explorer-key'),
    local: JSON.stringify({ ...localStorage }) }));
  assert.equal(stored.session, reader);
  assert.ok(!stored.local.includes(reader.slice(20)), 'the key is not kept beyond the tab');
});

scenario("the service's refusal of a write reaches the page", async () => {
  await session.page.type('#ns-new', 'more');
  await session.page.click('#ns-create button[type=submit]');
  await waitText('#message', 'the key is read-only');
});

scenario("the traffic view shows the key's owner's exchanges only", async () => {
  await session.page.click('#tab-traffic');
  await session.page.waitForFunction(() => [...document.querySelectorAll('#traffic-list td.path')]
    .some((td) => td.textContent === '/thirdtable/namespace/shop'));
  await session.page.$eval('#traffic-hide-explorer', (box) => box.click());
  await session.page.waitForFunction(() => [...document.querySelectorAll('#traffic-list td.path')]
    .some((td) => td.textContent === '/thirdtable/tools/namespaces'));
  const owners = await session.page.$$eval('#traffic-list tbody tr', (rows) => rows.map((r) => r.children[4].textContent));
  assert.deepEqual([...new Set(owners)].filter((o) => o !== ''), ['alice']);
  await session.page.click('#tab-data');
});

scenario('a reload keeps the key; another tab asks again', async () => {
  await session.page.reload();
  await waitText('#key-scope', 'read-only');
  const other = await session.chromium.browser.newPage();
  await other.goto(`${session.server.url}/explorer/`);
  await other.waitForFunction(() => document.querySelector('#key-dialog').open);
  await other.close();
  assert.deepEqual(session.pageErrors, []);
});
