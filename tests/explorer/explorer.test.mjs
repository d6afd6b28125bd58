// The explorer in headless Chromium against a real velatable-server: one
// server and one page for the whole run, the cases in the order a developer
// would go (owner, namespace and table, import, filter, page, edit, delete,
// traffic), then the safety rules. A failed case leaves a screenshot.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, rmSync } from 'node:fs';
import http from 'node:http';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { cli, downloadsInto, launchBrowser, libraryScan, screenshotOnFailure, screenshotPath, settings, startServer } from './harness.mjs';

const OWNER = 'alice';
const NS = 'shop';
const TABLE = 'people';
const XSS = '<img src=x onerror=alert(1)>';

let server;
let chromium;
let page;
const dialogs = [];
const pageErrors = [];

before(async () => {
  server = await startServer(['--enable-fault-injection']);
  chromium = await launchBrowser();
  page = await chromium.browser.newPage();
  // Generous for a loaded machine; a passing run never waits this long.
  page.setDefaultTimeout(10000);
  // alert(), confirm(): the page itself never opens one; a script that a
  // value smuggled in would.
  page.on('dialog', async (dialog) => { dialogs.push(dialog.message()); await dialog.dismiss(); });
  page.on('pageerror', (error) => pageErrors.push(error.message));
  // A policy violation means the page needs something its policy refuses.
  await page.evaluateOnNewDocument(() => {
    document.addEventListener('securitypolicyviolation', (event) => {
      console.error(`policy violation: ${event.violatedDirective} ${event.blockedURI}`);
    });
  });
  page.on('console', (message) => { if (message.text().startsWith('policy violation')) pageErrors.push(message.text()); });
});

after(async () => {
  await chromium?.close();
  const ended = await server?.stop();
  // A clean stop: no crash, no sanitizer report, under any build.
  assert.equal(ended?.code, 0, ended?.stderr);
});

// A case that leaves a screenshot of the page when it fails.
const scenario = screenshotOnFailure(() => page);

const text = (selector) => page.$eval(selector, (node) => node.textContent);
const waitText = (selector, wanted) => page.waitForFunction(
  (s, w) => { const node = document.querySelector(s); return node && !node.hidden && node.textContent.includes(w); },
  {}, selector, wanted);
// The texts of one column of the rows grid, by its header.
const columnValues = (name) => page.$$eval('#grid tr', (rows, n) => {
  const at = [...rows[0].children].findIndex((th) => th.textContent === n);
  return rows.slice(1).map((r) => r.children[at].textContent);
}, name);
// Adds a filter row with the field's name typed in; the row's selector.
async function addFilter(name) {
  await clickButton('Add filter');
  const row = '#filter-rows .filter-row:last-child';
  await page.type(`${row} .f-name`, name);
  return row;
}
async function clickButton(label, within = 'body') {
  const handle = await page.waitForFunction((root, l) => [...document.querySelector(root).querySelectorAll('button')]
    .find((b) => b.textContent.trim() === l && !b.disabled && b.offsetParent !== null), {}, within, label);
  await handle.click();
}
// Clicks the button of that text in a list, found and clicked in one step
// in the page, so that a list drawn anew in between cannot detach it.
async function pick(list, label) {
  await page.waitForFunction((l, t) => [...document.querySelectorAll(`${l} button`)].some((b) => b.textContent === t), {}, list, label);
  await page.$$eval(`${list} button`, (buttons, t) => buttons.find((b) => b.textContent === t).click(), label);
}
// Shows the partition whose bar's label starts with prefix ("p1:", "All
// partitions"); clicked in the page in one step, as the bars are drawn anew.
async function choosePartition(prefix) {
  const selector = `#partition-list button[aria-label^="${prefix}"]`;
  await page.waitForSelector(selector);
  await page.$eval(selector, (button) => button.click());
  await page.waitForSelector(`${selector}[aria-current="true"]`);
}
// Opens a namespace's table the way a user does, and waits for its rows.
async function openTable(namespace, table) {
  await pick('#ns-list', namespace);
  await pick('#table-list', table);
  await waitText('#table-title', `${namespace} / ${table}`);
  await page.waitForSelector('#grid tbody');
}
async function type(selector, value) {
  await page.click(selector, { clickCount: 3 });
  await page.keyboard.press('Backspace');
  await page.type(selector, value);
}
async function waitGridSettled(rows) {
  await page.waitForFunction((n) => [...document.querySelectorAll('#grid tbody tr')].filter((r) => !r.querySelector('.empty')).length === n, {}, rows);
}
// A request to the service from outside the browser, headers as given.
function rawRequest(method, path, headers, body = '') {
  const { hostname, port } = new URL(server.url);
  return new Promise((resolve, reject) => {
    const request = http.request({ hostname, port, method, path, headers }, (response) => {
      let data = '';
      response.on('data', (chunk) => { data += chunk; });
      response.on('end', () => resolve({ status: response.statusCode, headers: response.headers, body: data }));
    });
    request.on('error', reject);
    request.end(body);
  });
}

// What pick finds in the traffic log, once it finds something: an exchange
// is recorded when its answer has been sent, a moment after the client may
// have read it. Gives up after 5 s.
async function trafficUntil(pick) {
  const deadline = Date.now() + 5000;
  for (;;) {
    const entries = JSON.parse((await rawRequest('GET', '/__explorer/traffic?after=0', { Host: 'localhost' })).body).data.entries;
    const found = pick(entries);
    if (found) return found;
    if (Date.now() > deadline) throw new Error('the traffic log never held what the test waits for');
    await new Promise((resolve) => setImmediate(resolve));
  }
}

// Drops a file on the import zone as a user's drag and drop does.
function dropFile(name, content, type) {
  return page.evaluate((n, c, t) => {
    const data = new DataTransfer();
    data.items.add(new File([c], n, { type: t }));
    const zone = document.querySelector('#drop-zone');
    zone.dispatchEvent(new DragEvent('dragover', { dataTransfer: data, bubbles: true, cancelable: true }));
    zone.dispatchEvent(new DragEvent('drop', { dataTransfer: data, bubbles: true, cancelable: true }));
  }, name, content, type);
}

function peopleCsv() {
  const lines = ['partition,rowKey,name,age,score,active'];
  for (let i = 0; i < 60; i++) {
    lines.push(`${i < 40 ? 'p1' : 'p2'},r${String(i).padStart(2, '0')},Person ${i},${20 + (i % 30)},${i}.5,${i % 2 === 0}`);
  }
  lines.push(`p2,xss,${XSS},1,1.5,true`);
  lines.push('p1,r05,Duplicate,1,1.5,true');  // the key exists: the service refuses it
  lines.push('p1,,No key,1,1.5,true');         // no row key
  return lines.join('\n') + '\n';
}

scenario('asks the owner once, remembers it and shows it', async () => {
  await page.goto(`${server.url}/explorer/`);
  await page.waitForSelector('#owner-dialog[open]');
  await page.type('#owner-input', OWNER);
  await page.keyboard.press('Enter');
  await waitText('#owner-name', OWNER);
  await page.reload();
  await waitText('#owner-name', OWNER);
  assert.equal(await page.$eval('#owner-dialog', (d) => d.open), false);
});

scenario('takes the owner from the address scripts/quickstart prints', async () => {
  // A browser of its own: nothing remembered, as for someone who just ran it.
  const context = await chromium.browser.createBrowserContext();
  try {
    const fresh = await context.newPage();
    await fresh.goto(`${server.url}/explorer/#owner=quick%20start`);
    await fresh.waitForFunction(() => document.querySelector('#owner-name').textContent === 'quick start');
    assert.equal(await fresh.$eval('#owner-dialog', (d) => d.open), false);
    await fresh.waitForFunction(() => document.querySelector('#ns-list li'));
    // Taken once: the address no longer names it, the page remembers it.
    assert.equal(await fresh.evaluate(() => location.hash), '');
    await fresh.reload();
    await fresh.waitForFunction(() => document.querySelector('#owner-name').textContent === 'quick start');
  } finally {
    await context.close();
  }
});

scenario('creates a namespace and a table, each write with a request identity of its own', async () => {
  const identities = new Map();  // path -> Idempotency-Key of the page's request
  const onRequest = (request) => {
    if (request.url().includes('/thirdtable/')) {
      identities.set(new URL(request.url()).pathname + ' ' + request.method(), request.headers()['idempotency-key']);
    }
  };
  page.on('request', onRequest);
  try {
    await page.type('#ns-new', NS);
    await clickButton('Create', '#ns-create');
    await waitText('#ns-list', NS);
    await page.type('#table-new', TABLE);
    await clickButton('Create', '#table-create');
    await waitText('#table-title', `${NS} / ${TABLE}`);
  } finally {
    page.off('request', onRequest);
  }
  const writes = [...identities].filter(([what]) => what.endsWith(' POST') && !what.includes('/tools/'));
  assert.equal(writes.length, 2, JSON.stringify([...identities]));
  for (const [what, identity] of writes) assert.match(identity ?? '', /^[0-9a-f]{32}$/, what);
  assert.notEqual(writes[0][1], writes[1][1]);
  // Reads go without one.
  for (const [what, identity] of identities) {
    if (what.endsWith(' GET')) assert.equal(identity, undefined, what);
  }
  assert.equal(await cli(server.url, OWNER, ['-o', 'json', 'table', 'list', NS]).then((out) => out.includes(TABLE)), true);
  // No rows yet: the size bar is empty, not full.
  await page.waitForSelector('#partition-list button[aria-label="All partitions: 0 rows"]');
  assert.equal(await page.$eval('#partition-list .fill', (fill) => fill.getBoundingClientRect().width), 0);
});

scenario('a refusal shows the service\'s reason and code; another owner sees nothing of it', async () => {
  await page.type('#ns-new', NS);
  await clickButton('Create', '#ns-create');
  await waitText('#message', '(code 10003)');
  assert.match(await text('#message'), /shop/);
  // The banner belongs to the data tab: another tab does not show it, and
  // it is there again on the way back.
  await page.click('#tab-traffic');
  await page.waitForSelector('#message', { hidden: true });
  await page.click('#tab-data');
  await waitText('#message', '(code 10003)');
  // A table name the service refuses: its message next to the field.
  await pick('#ns-list', NS);
  await page.click('#message button[aria-label="Dismiss message"]');
  await page.type('#table-new', TABLE);
  await clickButton('Create', '#table-create');
  await waitText('#table-new-error', '(code 10005)');
  assert.match(await text('#table-new-error'), /people/);
  assert.equal(await page.$eval('#table-new', (input) => input.getAttribute('aria-invalid')), 'true');
  assert.equal(await page.$eval('#message', (box) => box.hidden), true);
  await type('#table-new', '');
  await page.click('#owner-change');
  await type('#owner-input', 'bob');
  await page.keyboard.press('Enter');
  await waitText('#owner-name', 'bob');
  await waitText('#ns-list', '(none for this owner)');
  await page.click('#owner-change');
  await type('#owner-input', OWNER);
  await page.keyboard.press('Enter');
  await openTable(NS, TABLE);
});

scenario('imports a dropped CSV file, lists the rejects and shows partition sizes', async () => {
  await dropFile('people.csv', peopleCsv(), 'text/csv');
  await waitText('#import-summary', 'imported 61 rows, rejected 2');
  const rejects = await page.$$eval('#import-rejects li', (items) => items.map((i) => i.textContent));
  assert.equal(rejects.length, 2);
  assert.match(rejects[0], /^line 63: .*exists.*code 10007/);
  assert.match(rejects[1], /^line 64: "rowKey" must be/);
  assert.equal(await page.$eval('#import-progress', (p) => p.value === p.max), true);
  await waitText('#partition-list', 'p2');
  const bars = await page.$$eval('#partition-list button', (buttons) => buttons.map((b) => b.getAttribute('aria-label')));
  assert.deepEqual(bars, ['All partitions: 61 rows', 'p1: 40 rows', 'p2: 21 rows']);
  const widths = await page.$$eval('#partition-list .fill', (fills) => fills.map((f) => f.getBoundingClientRect().width));
  assert.ok(Math.abs(widths[2] / widths[1] - 21 / 40) < 0.02, `bar widths ${widths}`);
});

scenario('the filter builder sends the scan the library sends', async () => {
  await choosePartition('p1:');
  await waitGridSettled(25);
  const row = await addFilter('age');
  await page.select(`${row} .f-op`, 'GREATER_OR_EQUAL');
  await page.select(`${row} .f-type`, '1');
  await page.type(`${row} .f-value`, '40');
  await clickButton('Apply');
  await waitGridSettled(10);
  await waitText('#row-count', '10 rows match');
  const ages = await columnValues('age');
  assert.ok(ages.every((age) => age >= 40), `ages ${ages}`);
  const sent = await text('#scan-body');

  // The same scan through the library, as a host application sends it; the
  // traffic log holds both bodies as they arrived.
  assert.equal(await libraryScan(server.url, OWNER, NS, TABLE, 'p1', 'age', 40, 25), '10 rows\n');
  // The page asks the tools' scan, which answers the key to continue after;
  // its first page's body is the library's scanRows body.
  const scans = await trafficUntil((entries) => {
    const found = entries.filter((e) => [`/thirdtable/table/${NS}/${TABLE}/data`, `/thirdtable/tools/table/${NS}/${TABLE}/scan`].includes(e.path)
      && e.request.includes('"age"'));
    return found.some((e) => e.fromExplorer) && found.some((e) => !e.fromExplorer) ? found : null;
  });
  const fromLibrary = scans.filter((e) => !e.fromExplorer).at(-1);
  const fromExplorer = scans.filter((e) => e.fromExplorer).at(-1);
  assert.equal(fromExplorer.request, sent);
  assert.equal(fromExplorer.request, fromLibrary.request);
  assert.equal(sent, '{"filterConditionList":{"condition":"MUST_PASS_ALL","fieldFilters":[{"compareOp":"GREATER_OR_EQUAL",'
    + '"field":{"name":"age","type":1,"value":"40"}}]},"owner":"alice","page":0,"pageSize":25,"partition":"p1"}');

  // Any of two filters: 40 or older, or younger than 21.
  await clickButton('Add filter');
  await page.type(`${row} .f-name`, 'age');
  await page.select(`${row} .f-op`, 'LESS');
  await page.select(`${row} .f-type`, '1');
  await page.type(`${row} .f-value`, '21');
  await page.click('input[name=condition][value=MUST_PASS_ONE]');
  await clickButton('Apply');
  await waitText('#row-count', '12 rows match');
  assert.match(await text('#scan-body'), /^\{"filterConditionList":\{"condition":"MUST_PASS_ONE","fieldFilters":\[\{[^\]]*"value":"40"\}\},\{"compareOp":"LESS",/);
  await page.click('input[name=condition][value=MUST_PASS_ALL]');
});

scenario('a filter takes its type from the field\'s values and says why it matches nothing', async () => {
  await clickButton('Clear filters');
  await waitGridSettled(25);
  const row = await addFilter('age');
  assert.equal(await page.$eval(`${row} .f-type`, (s) => s.value), '1');
  await page.select(`${row} .f-op`, 'GREATER_OR_EQUAL');
  await page.type(`${row} .f-value`, '40');
  await clickButton('Apply');
  await waitText('#row-count', '10 rows match');

  // The user's own type stays, and a scan that finds nothing says why.
  const cases = [
    { type: '0', name: 'age', hint: /^the field "age" holds Long values, the filter compares a String$/ },
    { type: null, name: 'agee', hint: /^no loaded row has a field "agee"; fields seen: .*\bage\b/ },
  ];
  for (const c of cases) {
    if (c.type) await page.select(`${row} .f-type`, c.type);
    await page.$eval(`${row} .f-name`, (input) => { input.value = ''; });
    await page.type(`${row} .f-name`, c.name);
    assert.equal(await page.$eval(`${row} .f-type`, (s) => s.value), '0', c.name);
    await clickButton('Apply');
    await page.waitForFunction((h) => [...document.querySelectorAll('#grid .empty .filter-hint')]
      .some((p) => new RegExp(h).test(p.textContent)), {}, c.hint.source);
    const hints = await page.$$eval('#grid .filter-hint', (ps) => ps.map((p) => p.textContent));
    assert.equal(hints.length, 1, c.name);
    assert.match(hints[0], c.hint);
  }
});

scenario('pages through the rows with the page size chosen', async () => {
  await clickButton('Clear filters');
  await page.select('#page-size', '10');
  await waitGridSettled(10);
  await waitText('#page-number', 'Page 1 of 4');
  const first = await columnValues('rowKey');
  await page.click('#page-next');
  await waitText('#page-number', 'Page 2 of 4');
  const second = await columnValues('rowKey');
  assert.equal(first[0], 'r00');
  assert.equal(second[0], 'r10');
  assert.equal(second.length, 10);
  await page.click('#page-prev');
  await waitText('#page-number', 'Page 1 of 4');

  // The second page continued after the first page's last key, not by number.
  const sent = JSON.parse(await text('#scan-body'));
  assert.equal(sent.after, undefined);
  await page.click('#page-next');
  await waitText('#page-number', 'Page 2 of 4');
  assert.deepEqual(JSON.parse(await text('#scan-body')).after, { partition: 'p1', rowKey: 'r09' });

  // The last page in one step, back from it, and to the first again.
  const pager = (state) => page.waitForFunction((want) => document.querySelector('#page-number').textContent === want.label
    && document.querySelector('#grid tbody tr:first-child button.link')?.textContent === want.first, {}, state);
  await page.click('#page-last');
  await pager({ label: 'Page 4 of 4', first: 'r30' });
  assert.equal(await page.$eval('#page-next', (b) => b.disabled), true);
  await page.click('#page-prev');
  await pager({ label: 'Page 3 of 4', first: 'r20' });
  await page.click('#page-first');
  await pager({ label: 'Page 1 of 4', first: 'r00' });

  // To a row key: the page starts at it, or at the next key when it is not
  // there (r15x sorts after r15 and before r16); then on from there.
  for (const [key, first] of [['r15', 'r15'], ['r15x', 'r16'], ['r0', 'r00']]) {
    await type('#page-jump-key', key);
    await page.keyboard.press('Enter');
    await pager({ label: `Page 1 from "${key}"`, first });
  }
  await page.click('#page-next');
  await pager({ label: 'Page 2 from "r0"', first: 'r10' });
  await page.click('#page-first');
  await pager({ label: 'Page 1 of 4', first: 'r00' });
});

scenario('counts are exact where the scan reached the end, with thousands separated and the noun agreeing', async () => {
  const cases = [
    // [filter value, the count shown]: age 49 is one row of p1.
    ['49', '1 row matches'],
    ['1000', '0 rows match'],
  ];
  const row = await addFilter('age');
  await page.select(`${row} .f-type`, '1');
  for (const [value, shown] of cases) {
    await type(`${row} .f-value`, value);
    await clickButton('Apply');
    await waitText('#row-count', shown);
  }
  await clickButton('Clear filters');
  await waitText('#row-count', '40 rows match');
});

scenario('a save with a stale entity tag shows both tags and reloads the stored row', async () => {
  await page.click('#grid tbody tr:first-child button.link');
  await page.waitForSelector('#row-dialog[open]');
  // A stored row keeps its schema version: the field for a new row is not offered.
  assert.equal(await page.$eval('#row-schema-label', (l) => l.offsetParent === null), true);
  const loaded = JSON.parse(await page.$eval('#row-json', (t) => t.value));
  // Another client writes the row meanwhile (the CLI, through the library):
  // it changes age, adds nickname and drops score.
  await cli(server.url, OWNER, ['row', 'put', '--force', NS, TABLE],
    JSON.stringify({ partition: 'p1', rowKey: 'r00', name: 'Changed elsewhere', age: 99, active: true, nickname: 'added elsewhere' }) + '\n');
  // The user changes name and removes active.
  const edited = { ...loaded, name: 'Changed here' };
  delete edited.active;
  await page.$eval('#row-json', (t, v) => { t.value = v; }, JSON.stringify(edited, null, 2));
  await clickButton('Save', '#row-dialog');
  await page.waitForSelector('#row-message .tag-stored');
  const yours = await text('#row-message .tag-yours');
  const stored = await text('#row-message .tag-stored');
  assert.equal(yours, loaded.etag);
  assert.notEqual(stored, loaded.etag);
  assert.match(await text('#row-message'), /entity tag mismatch, code 10009/);
  await clickButton('Reload the stored row', '#row-dialog');
  const reloaded = JSON.parse(await page.$eval('#row-json', (t) => t.value));
  assert.equal(reloaded.etag, stored);
  assert.equal(reloaded.name, 'Changed elsewhere');
  // The refused edit stays beside the stored row; reapplied, only what the
  // user changed goes onto the stored row: the other writer's age and
  // nickname stay, its removal of score too. Saved so, it goes through.
  assert.deepEqual(JSON.parse(await page.$eval('#row-yours', (t) => t.value)), edited);
  await clickButton('Reapply my edit to the stored row', '#row-dialog');
  assert.deepEqual(JSON.parse(await page.$eval('#row-json', (t) => t.value)),
    { partition: 'p1', rowKey: 'r00', etag: stored, name: 'Changed here', age: 99, nickname: 'added elsewhere' });
  await clickButton('Save', '#row-dialog');
  await page.waitForSelector('#row-dialog:not([open])');
  await waitText('#grid', 'Changed here');
});

scenario('adds a row with a schema version', async () => {
  await clickButton('Add row');
  await page.waitForSelector('#row-dialog[open]');
  const row = { partition: 'p1', rowKey: 'added', name: 'New', big: 9007199254740993, ratio: 2.0, ok: false };
  // 2^53+1 and 2.0 as written: JSON.stringify would make them 2^53 and 2.
  const json = JSON.stringify(row, null, 2).replace('9007199254740992', '9007199254740993').replace('"ratio": 2', '"ratio": 2.0');
  await page.$eval('#row-json', (t, v) => { t.value = v; }, json);
  await page.type('#row-schema', '3');
  await clickButton('Save', '#row-dialog');
  await page.waitForSelector('#row-dialog:not([open])');
  const stored = JSON.parse(await cli(server.url, OWNER, ['-o', 'jsonl', 'row', 'get', NS, TABLE, 'p1', 'added']));
  assert.equal(stored.name, 'New');
  assert.equal(stored.ok, false);
  const traffic = await trafficUntil((entries) => entries.find((e) => e.fromExplorer && e.path.endsWith('/row/batch') && e.request.includes('"added"')));
  assert.equal(traffic.request, '{"owner":"alice","rows":[{"etag":"","fields":[{"name":"name","type":0,"value":"New"},'
    + '{"name":"big","type":1,"value":"9007199254740993"},{"name":"ratio","type":2,"value":"2.0"},{"name":"ok","type":3,"value":"false"}],'
    + '"partition":"p1","rowKey":"added"}],"schemaVersion":3}');
});

scenario('exports the view as JSON lines and CSV, and the export imports into another table', async () => {
  const downloads = mkdtempSync(path.join(tmpdir(), 'velatable-explorer-downloads-'));
  try {
    const saving = await downloadsInto(page, downloads);
    await choosePartition('All partitions');
    await waitText('#row-count', '62 rows match');
    await page.click('#export-jsonl');
    const jsonl = await saving.saved(`${NS}-${TABLE}.jsonl`);
    await page.click('#export-csv');
    const csv = await saving.saved(`${NS}-${TABLE}.csv`);
    await saving.detach();
    const lines = jsonl.trim().split('\n');
    assert.equal(lines.length, 62);
    const added = lines.find((l) => l.includes('"added"'));
    for (const member of ['"big":9007199254740993', '"ratio":2.0', '"ok":false']) assert.ok(added.includes(member), added);
    // Columns in order of first appearance; the row "added" comes first.
    const header = csv.split('\n')[0].split(',');
    assert.deepEqual([header[0], header[1], header.at(-1)], ['partition', 'rowKey', 'etag']);
    assert.deepEqual([...header].sort(), ['active', 'age', 'big', 'etag', 'name', 'nickname', 'ok', 'partition', 'ratio', 'rowKey', 'score']);
    const r03 = csv.split('\n').find((l) => l.startsWith('"p1","r03"')).split(',');
    const cellOf = (name) => r03[header.indexOf(name)];
    assert.deepEqual(['name', 'age', 'score', 'active', 'big'].map(cellOf), ['"Person 3"', '23', '3.5', 'false', '']);

    await page.type('#table-new', 'copy');
    await clickButton('Create', '#table-create');
    await waitText('#table-title', `${NS} / copy`);
    // This time through the file chooser, the way without a mouse.
    const chooser = await page.$('#import-file');
    await chooser.uploadFile(path.join(downloads, `${NS}-${TABLE}.jsonl`));
    await waitText('#import-summary', 'imported 62 rows, rejected 0');
    const strip = (out) => out.trim().split('\n').map((l) => l.replace(/"etag":"[^"]*",?/, '')).sort();
    const original = await cli(server.url, OWNER, ['-o', 'jsonl', 'scan', NS, TABLE, 'p1', '--all']);
    const copied = await cli(server.url, OWNER, ['-o', 'jsonl', 'scan', NS, 'copy', 'p1', '--all']);
    assert.deepEqual(strip(copied), strip(original));
  } finally {
    rmSync(downloads, { recursive: true, force: true });
  }
  await pick('#table-list', TABLE);
  await waitText('#table-title', `${NS} / ${TABLE}`);
  await choosePartition('p1:');
  await waitText('#row-count', '41 rows match');
});

scenario('deletes several rows after confirmation', async () => {
  await page.click('#grid tbody tr:nth-child(2) input[type=checkbox]');
  await page.click('#grid tbody tr:nth-child(3) input[type=checkbox]');
  await clickButton('Delete selected (2)');
  await page.waitForSelector('dialog.confirm[open]');
  await clickButton('Delete', 'dialog.confirm');
  await waitText('#message', 'Deleted 2 rows');
  await waitText('#row-count', '39 rows match');
  const out = await cli(server.url, OWNER, ['-o', 'jsonl', 'row', 'get', NS, TABLE, 'p1', 'r01']).catch((e) => e.stdout ?? '');
  assert.equal(out.includes('"r01"'), false);
});

scenario('a value that looks like markup is shown as text', async () => {
  await page.select('#page-size', '50');
  await choosePartition('p2:');
  await waitText('#grid', XSS);
  const cell = await page.$$eval('#grid td', (cells, x) => cells.filter((c) => c.textContent === x).length, XSS);
  assert.equal(cell, 1);
  assert.equal(await page.$$eval('#grid img', (images) => images.length), 0);
  assert.deepEqual(dialogs, []);
});

scenario('cells show their type; a long text is cut with the whole on hover', async () => {
  const long = 'word '.repeat(40).trim();
  await cli(server.url, OWNER, ['row', 'put', NS, TABLE], JSON.stringify({ partition: 'p2', rowKey: 'long', name: long, age: 7 }) + '\n');
  await choosePartition('p2:');
  await waitText('#grid', 'word word');
  const cell = await page.$$eval('#grid td span[title]', (spans, l) => spans.filter((s) => s.title === l).map((s) => s.textContent), long);
  assert.equal(cell.length, 1);
  assert.ok(cell[0].endsWith('…') && cell[0].length < long.length, cell[0]);
  const aligned = await page.$$eval('#grid td', (cells) => [...new Set(cells.filter((c) => /^t-(long|double|bool|string)$/.test(c.className))
    .map((c) => `${c.className}:${getComputedStyle(c).textAlign}`))].sort());
  assert.deepEqual(aligned, ['t-bool:left', 't-double:right', 't-long:right', 't-string:left']);
});

scenario('Japanese and Chinese text is drawn with its own glyphs', async () => {
  const words = '東京の天気予報、北京烤鸭';
  await cli(server.url, OWNER, ['row', 'put', NS, TABLE], JSON.stringify({ partition: 'p2', rowKey: 'cjk', name: words, age: 8 }) + '\n');
  await choosePartition('p2:');
  await waitText('#grid', words);
  const { width, size } = await page.$$eval('#grid td span', (spans, w) => {
    const span = spans.find((s) => s.textContent === w);
    return { width: span.getBoundingClientRect().width, size: parseFloat(getComputedStyle(span).fontSize) };
  }, words);
  // An ideograph is as wide as the font is high; a missing glyph's box is
  // about half of that.
  assert.ok(width > 0 && width / [...words].length >= 0.9 * size, `width ${width} for ${[...words].length} characters of ${size}px`);
});

scenario('an exchange of the library appears in the traffic view, newest first', async () => {
  // Twice in one task: the second opening comes while the first poll waits.
  await page.$eval('#tab-traffic', (tab) => { tab.click(); tab.click(); });
  // A host application's scan, through the library itself.
  await libraryScan(server.url, OWNER, NS, TABLE, 'p2', 'age', 0, 5);
  await page.waitForFunction(() => {
    const first = document.querySelector('#traffic-list tbody tr');
    return first && first.children[1].textContent === 'scanRows' && first.children[4].textContent === 'alice';
  });
  await cli(server.url, OWNER, ['table', 'list', NS]);
  await page.waitForFunction(() => [...document.querySelectorAll('#traffic-list tbody tr')]
    .some((r) => r.children[1].textContent === 'listTables' && r.children[4].textContent === 'alice'));
  const ids = await page.$$eval('#traffic-list tbody tr button', (buttons) => buttons.map((b) => Number(/exchange (\d+)/.exec(b.getAttribute('aria-label'))[1])));
  assert.deepEqual(ids, [...ids].sort((a, b) => b - a));
  assert.equal(new Set(ids).size, ids.length, `an exchange listed twice: ${ids}`);
  // Filter by operation and owner, then look at one exchange side by side.
  await page.select('#traffic-operation', 'addRows');
  await page.waitForFunction(() => [...document.querySelectorAll('#traffic-list tbody tr td:nth-child(2)')].every((c) => c.textContent === 'addRows'));
  await type('#traffic-owner', 'nobody');
  await page.waitForFunction(() => document.querySelectorAll('#traffic-list tbody tr').length === 0);
  await type('#traffic-owner', OWNER);
  await page.select('#traffic-operation', 'listTables');
  // A click anywhere on the row opens it, not only on its operation.
  await page.click('#traffic-list tbody tr:first-child td.path');
  await waitText('#traffic-answer-line', 'HTTP 200, answered by the service');
  assert.match(await text('#traffic-request-line'), /^GET \/thirdtable\/namespace\/shop\/tables {2}owner: alice/);
  assert.match(await text('#traffic-answer'), /"people"/);
  // The row shown stays marked while newer exchanges arrive above it.
  const marked = () => page.$$eval('#traffic-list tbody tr[aria-current="true"]', (rows) => rows.map((r) => r.querySelector('button').getAttribute('aria-label')));
  const chosen = await marked();
  assert.equal(chosen.length, 1);
  await cli(server.url, OWNER, ['table', 'list', NS]);
  await page.waitForFunction((label) => {
    const rows = [...document.querySelectorAll('#traffic-list tbody tr')];
    return rows.length > 1 && rows[0].querySelector('button').getAttribute('aria-label') !== label;
  }, {}, chosen[0]);
  assert.deepEqual(await marked(), chosen);
  assert.equal(await page.$eval('#traffic-list tr.chosen', (row) => getComputedStyle(row.children[0]).backgroundColor), 'rgb(232, 239, 251)');
  await page.click('#tab-data');
});

scenario('the traffic view keeps up with a burst, lays out cut bodies and says what it missed', async () => {
  // The view polls, then is left: exchanges pile up meanwhile.
  await page.click('#tab-traffic');
  await page.select('#traffic-operation', '');
  await type('#traffic-owner', '');
  await page.waitForSelector('#traffic-list tbody tr');
  await page.click('#tab-data');
  // 150 exchanges of 80 KB bodies: about three listings of 4 MiB.
  const burst = 150;
  const body = (i) => JSON.stringify({ owner: OWNER, rows: [{ etag: '', fields: [{ name: 'f', type: 0, value: 'x'.repeat(80000) }], partition: 'p', rowKey: `burst${i}` }] });
  for (let i = 0; i < burst; i++) await rawRequest('POST', `/thirdtable/table/${NS}/burst${i}/row/batch`, { 'Content-Type': 'application/json' }, body(i));
  const polls = [];
  const onRequest = (request) => { if (request.url().includes('/__explorer/traffic?')) polls.push({ sent: Date.now(), url: request.url() }); };
  const onResponse = async (response) => {
    if (!response.url().includes('/__explorer/traffic?')) return;
    const poll = polls.find((p) => p.url === response.url() && p.more === undefined);
    const data = JSON.parse(await response.text()).data;
    Object.assign(poll, { answered: Date.now(), more: data.more, last: data.last });
  };
  page.on('request', onRequest);
  page.on('response', onResponse);
  try {
    await page.click('#tab-traffic');
    await page.waitForFunction((n) => [...document.querySelectorAll('#traffic-list tbody td.path')]
      .filter((td) => /\/burst\d+\/row\/batch$/.test(td.textContent)).length === n, {}, burst);
  } finally {
    page.off('request', onRequest);
    page.off('response', onResponse);
  }
  // Each listing that said more was followed by the next at once, from its
  // last, not after the pause of an idle view (a second).
  const chained = polls.filter((p) => p.more === true);
  assert.ok(chained.length >= 2, `${chained.length} listings said more`);
  for (const p of chained) {
    const next = polls[polls.indexOf(p) + 1];
    assert.ok(next, 'no listing followed one that said more');
    assert.ok(next.url.endsWith(`after=${p.last}`), next.url);
    assert.ok(next.sent - p.answered < 500, `the next listing went ${next.sent - p.answered} ms later`);
  }

  // A cut request body is laid out as an answer is.
  await page.$$eval('#traffic-list tbody td.path', (cells) => cells.find((td) => td.textContent.endsWith('/burst7/row/batch')).click());
  await waitText('#traffic-request-line', 'bytes in all)');
  const shown = await text('#traffic-request');
  assert.ok(shown.startsWith('{\n  "owner": "alice",\n  "rows": [\n    {\n      "etag": "",\n      "fields": [\n        {\n          "name": "f",'), shown.slice(0, 200));

  // More exchanges than the service keeps, while the view is away: it says
  // how many it never saw.
  await page.click('#tab-data');
  for (let i = 0; i < 600; i++) await rawRequest('GET', `/thirdtable/namespace/${NS}/exist`, {});
  await page.click('#tab-traffic');
  await page.waitForFunction(() => /^[\d,]+ exchanges ended while the view fell behind and are not listed: the service keeps the last 500\.$/
    .test(document.querySelector('#traffic-dropped:not([hidden])')?.textContent));
  const dropped = Number((await text('#traffic-dropped')).split(' ')[0].replaceAll(',', ''));
  assert.ok(dropped >= 100 && dropped <= 750, `${dropped} dropped`);
  // Cleared, the log's first listing holds what the next cases look for.
  await clickButton('Clear', '#traffic-view');
  await page.waitForSelector('#traffic-dropped', { hidden: true });
  await page.click('#tab-data');
});

scenario('a page of another origin cannot write, and the explorer answers only its own host names', async () => {
  // A real cross-origin page in the same browser: a simple POST needs no
  // permission from the service, so only the Origin check stops it.
  const evil = http.createServer((request, response) => {
    response.setHeader('Content-Type', 'text/html');
    response.end('<!doctype html><title>other site</title>');
  });
  await new Promise((resolve) => evil.listen(0, '127.0.0.1', resolve));
  const other = await chromium.browser.newPage();
  try {
    await other.goto(`http://127.0.0.1:${evil.address().port}/`);
    await other.evaluate(async (target) => {
      await fetch(`${target}/thirdtable/namespace/planted?owner=alice`, { method: 'POST', mode: 'no-cors', body: 'null' });
    }, server.url);
  } finally {
    await other.close();
    evil.close();
  }
  const exists = await rawRequest('GET', '/thirdtable/namespace/planted/exist', {});
  assert.equal(JSON.parse(exists.body).data, false);
  const refused = await trafficUntil((entries) => entries.find((e) => e.path === '/thirdtable/namespace/planted'));
  assert.equal(refused.status, 403);
  assert.equal(refused.code, 10006);
  assert.equal(refused.answeredBy, 'service');

  const cases = [
    // [what, method, path, headers, status]
    ['a rebound name reads no traffic', 'GET', '/__explorer/traffic', { Host: 'attacker.example:80' }, 403],
    ['a rebound name gets no page', 'GET', '/explorer/', { Host: 'attacker.example' }, 403],
    ['localhost gets the page', 'GET', '/explorer/', { Host: 'localhost' }, 200],
    ['the explorer takes no change without an Origin', 'DELETE', '/__explorer/traffic', { Host: 'localhost' }, 403],
    ['nor from another origin', 'DELETE', '/__explorer/traffic', { Host: 'localhost', Origin: 'http://localhost:1' }, 403],
    ['an opaque origin cannot write to the service', 'POST', '/thirdtable/namespace/x?owner=alice', { Origin: 'null' }, 403],
    ['a browser under a rebound name reads no data', 'GET', '/thirdtable/tools/namespaces?owner=alice', { Host: 'attacker.example', 'Sec-Fetch-Site': 'same-origin' }, 403],
    ['nor a client that sends no Sec-Fetch-Site', 'GET', '/thirdtable/tools/namespaces?owner=alice', { Host: 'attacker.example' }, 403],
    ['nor reads the fault rules', 'GET', '/__admin/faults', { Host: 'attacker.example' }, 403],
    ['a client without an Origin writes as before', 'POST', '/thirdtable/namespace/cli-made?owner=alice', {}, 200],
  ];
  for (const [what, method, path, headers, status] of cases) {
    const answer = await rawRequest(method, path, headers, method === 'GET' ? '' : 'null');
    assert.equal(answer.status, status, what);
  }
  const page200 = await rawRequest('GET', '/explorer/', { Host: 'localhost' });
  assert.match(page200.headers['content-security-policy'], /default-src 'none'/);
  assert.doesNotMatch(page200.headers['content-security-policy'], /https?:|\*/);
});

// A real browser against a service with and without --explorer: a page of
// another site writes with a no-cors POST, and a page under a name that
// rebinds to 127.0.0.1 reads; both are refused, fault rules included.
for (const explorer of [true, false]) {
  test(`a page of another site neither writes nor reads through a rebound name (${explorer ? 'with' : 'without'} --explorer)`, async () => {
    const target = await startServer(['--enable-fault-injection'], ':memory:', { explorer });
    const { port } = new URL(target.url);
    const browser = await launchBrowser(['--host-resolver-rules=MAP rebind.example 127.0.0.1']);
    const evil = http.createServer((request, response) => {
      response.setHeader('Content-Type', 'text/html');
      response.end('<!doctype html><title>other site</title>');
    });
    await new Promise((resolve) => evil.listen(0, '127.0.0.1', resolve));
    const direct = (method, path, body = '') => new Promise((resolve, reject) => {
      const request = http.request({ hostname: '127.0.0.1', port, method, path }, (response) => {
        let data = '';
        response.on('data', (chunk) => { data += chunk; });
        response.on('end', () => resolve({ status: response.statusCode, body: data }));
      });
      request.on('error', reject);
      request.end(body);
    });
    try {
      assert.equal((await direct('POST', '/thirdtable/namespace/secretns?owner=app1', 'null')).status, 200);
      const other = await browser.browser.newPage();
      await other.goto(`http://127.0.0.1:${evil.address().port}/`);
      await other.evaluate(async (url) => {
        const rule = JSON.stringify({ fault: 'status', status: 200, contentType: 'text/html', body: '<script>1</script>' });
        await fetch(`${url}/thirdtable/namespace/planted?owner=app1`, { method: 'POST', mode: 'no-cors', body: 'null' }).catch(() => {});
        await fetch(`${url}/__admin/faults`, { method: 'POST', mode: 'no-cors', body: rule }).catch(() => {});
      }, target.url);
      assert.equal(JSON.parse((await direct('GET', '/thirdtable/namespace/planted/exist')).body).data, false);
      assert.equal(JSON.parse((await direct('GET', '/__admin/faults')).body).data.length, 0);

      // The page's own origin once its name resolves to the service.
      for (const path of ['/thirdtable/tools/namespaces?owner=app1', '/thirdtable/namespace/secretns/tables?owner=app1', '/__admin/faults']) {
        const answer = await other.goto(`http://rebind.example:${port}${path}`);
        assert.equal(answer.status(), 403, path);
        const shown = await other.evaluate(() => document.body.innerText);
        assert.doesNotMatch(shown, /secretns/, path);
        assert.match(shown, /names neither this service's address/, path);
        assert.equal(answer.headers()['x-content-type-options'], 'nosniff');
      }
      await other.close();
    } finally {
      await browser.close();
      evil.close();
      await target.stop();
    }
  });
}

scenario('lists, adds and removes fault rules', async () => {
  await page.click('#tab-faults');
  await page.waitForSelector('#fault-list tbody');
  await page.select('#fault-add select[name=fault]', 'status');
  await type('#fault-add input[name=pathPrefix]', '/thirdtable/table/shop/');
  await type('#fault-add input[name=count]', '3');
  await clickButton('Add rule');
  await waitText('#fault-list', '/thirdtable/table/shop/');
  assert.match(await text('#fault-list'), /"fault":"status".*"status":503/);
  await page.select('#fault-add select[name=fault]', 'delay');
  await type('#fault-add input[name=delayMs]', '10');
  await clickButton('Add rule');
  await page.waitForFunction(() => document.querySelectorAll('#fault-list tbody tr').length === 2);
  const first = await page.$eval('#fault-list tbody tr td', (td) => td.textContent);
  await page.click(`#fault-list button[aria-label="Remove fault rule ${first}"]`);
  await page.waitForFunction(() => document.querySelectorAll('#fault-list tbody tr').length === 1);
  assert.match(await text('#fault-list'), /"fault":"delay"/);
  assert.equal((await rawRequest('DELETE', `/__admin/faults/${first}`, {})).status, 404);
  await clickButton('Remove all rules');
  await waitText('#fault-list', 'No rules wait.');
  await page.click('#tab-data');
});

scenario('at a phone\'s width every view fits the screen and the table pane takes its width', async () => {
  // Width alone: a change of isMobile would reload the page.
  await page.setViewport({ width: 390, height: 844 });
  try {
    const widths = () => page.evaluate(() => ({
      page: document.documentElement.scrollWidth,
      // Any visible element reaching past the right edge.
      wider: [...document.querySelectorAll('body *')].filter((n) => n.offsetParent !== null
        && !n.closest('.grid-wrap') && n.getBoundingClientRect().right > innerWidth + 0.5).map((n) => n.id || n.className || n.tagName).slice(0, 5),
    }));
    await openTable(NS, TABLE);
    await waitGridSettled(50);
    const pane = await page.$eval('#table-pane', (n) => n.getBoundingClientRect().width);
    assert.ok(pane >= 340, `the table pane is ${pane} px wide`);
    assert.deepEqual(await widths(), { page: 390, wider: [] }, 'data');
    await page.screenshot({ path: screenshotPath('phone-data'), fullPage: true });
    await page.click('#grid tbody tr:first-child button.link');
    await page.waitForSelector('#row-dialog[open]');
    assert.ok(await page.$eval('#row-dialog', (d) => d.getBoundingClientRect().right) <= 390);
    await clickButton('Close', '#row-dialog');
    for (const tab of ['traffic', 'faults']) {
      await page.click(`#tab-${tab}`);
      await page.waitForSelector(`#${tab}-view:not([hidden])`);
      assert.deepEqual(await widths(), { page: 390, wider: [] }, tab);
      await page.screenshot({ path: screenshotPath(`phone-${tab}`), fullPage: false });
    }
    await page.click('#tab-data');
  } finally {
    await page.setViewport({ width: 1400, height: 900 });
  }
});

scenario('deletes a table, and the namespace once it is empty', async () => {
  await page.click('#ns-delete');
  await clickButton('Delete', 'dialog.confirm');
  await waitText('#message', '(code 10010)');
  await pick('#table-list', 'copy');
  await waitText('#table-title', `${NS} / copy`);
  await page.click('#table-delete');
  await clickButton('Delete', 'dialog.confirm');
  await page.waitForFunction(() => ![...document.querySelectorAll('#table-list button')].some((b) => b.textContent === 'copy'));
  assert.equal(JSON.parse((await rawRequest('GET', `/thirdtable/namespace/${NS}/table/copy`, {})).body).data, false);
  await page.type('#ns-new', 'scratch');
  await clickButton('Create', '#ns-create');
  await waitText('#ns-current', 'scratch');
  await page.click('#ns-delete');
  await clickButton('Delete', 'dialog.confirm');
  await page.waitForFunction(() => ![...document.querySelectorAll('#ns-list button')].some((b) => b.textContent === 'scratch'));
  assert.equal(JSON.parse((await rawRequest('GET', '/thirdtable/namespace/scratch/exist', {})).body).data, false);
  await openTable(NS, TABLE);
});

scenario('every control can be reached by keyboard and has a label', async () => {
  const unnamed = await page.$$eval('button, input, select, textarea, [tabindex]', (nodes) => nodes
    .filter((n) => n.offsetParent !== null && !n.closest('[hidden]'))
    .filter((n) => n.tabIndex < 0 || !((n.getAttribute('aria-label') || '').trim() || (n.labels && n.labels.length)
      || (n.tagName === 'BUTTON' && n.textContent.trim()) || n.getAttribute('aria-labelledby')))
    .map((n) => n.outerHTML.slice(0, 80)));
  assert.deepEqual(unnamed, []);
  // Tab moves from the first control onward without getting stuck.
  await page.focus('#tab-data');
  const visited = new Set();
  for (let i = 0; i < 12; i++) {
    await page.keyboard.press('Tab');
    visited.add(await page.evaluate(() => document.activeElement.id || document.activeElement.textContent.trim().slice(0, 20)));
  }
  assert.ok(visited.has('owner-change') && visited.has('ns-new'), [...visited].join(', '));
});

scenario('the page ran without script errors or policy violations', async () => {
  assert.deepEqual(pageErrors, []);
});

if (settings.readmeScreenshot) {
  scenario('writes the README screenshot', async () => {
    await page.select('#page-size', '10');
    await choosePartition('p1:');
    await waitGridSettled(10);
    await clickButton('Add filter');
    const row = '#filter-rows .filter-row:last-child';
    await page.type(`${row} .f-name`, 'active');
    await page.select(`${row} .f-type`, '3');
    await page.type(`${row} .f-value`, 'true');
    const before = await text('#row-count');
    await clickButton('Apply');
    await page.waitForFunction((b) => document.querySelector('#row-count').textContent !== b, {}, before);
    await page.$eval('#message', (box) => { box.hidden = true; });
    await page.screenshot({ path: settings.readmeScreenshot, fullPage: true });
  });
}
