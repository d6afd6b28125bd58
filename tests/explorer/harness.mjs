// What the browser tests run against: a real velatable-server started for
// the run, headless Chromium driven by puppeteer-core, the real CLI.
import { spawn, execFile } from 'node:child_process';
import { accessSync, constants, mkdtempSync, mkdirSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { createInterface } from 'node:readline';
import { fileURLToPath } from 'node:url';
import { promisify } from 'node:util';
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import puppeteer from 'puppeteer-core';


const run = promisify(execFile);
const repository = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');

export const settings = {
  server: process.env.VELATABLE_SERVER_BIN,
  // Writes a store of a table of many partitions (partitions_store.cpp).
  partitionsStore: process.env.VELA_PARTITIONS_STORE_BIN,
  cli: process.env.VELATABLE_BIN,
  // A small program that scans through the library (library_scan.cpp).
  libraryScan: process.env.VELA_LIBRARY_SCAN_BIN,
  // Screenshots of failed tests go here (the build folder under CTest).
  artifacts: process.env.VELA_EXPLORER_ARTIFACTS || path.join(repository, 'build', 'tests', 'explorer', 'screenshots'),
  // When set, the README's screenshot is written to this path (relative to
  // the repository).
  readmeScreenshot: process.env.VELA_EXPLORER_SCREENSHOT ? path.resolve(repository, process.env.VELA_EXPLORER_SCREENSHOT) : '',
};

// CHROMIUM names the browser; otherwise the first of the usual names on PATH.
export function findChromium() {
  if (process.env.CHROMIUM) return process.env.CHROMIUM;
  for (const dir of (process.env.PATH || '').split(path.delimiter)) {
    for (const name of ['chromium', 'chromium-browser']) {
      const candidate = path.join(dir, name);
      try { accessSync(candidate, constants.X_OK); return candidate; } catch { /* next */ }
    }
  }
  throw new Error('no chromium on PATH; install Debian chromium (scripts/setup) or set CHROMIUM');
}

// Starts the server on the store db and resolves with its address once it
// says where it listens; explorer: false starts it without --explorer.
export function startServer(extraArgs = [], db = ':memory:', { explorer = true } = {}) {
  return new Promise((resolve, reject) => {
    const child = spawn(settings.server, ['--db', db, '--listen', '127.0.0.1:0', ...(explorer ? ['--explorer'] : []), ...extraArgs],
      { stdio: ['ignore', 'pipe', 'pipe'] });
    let stderr = '';
    child.stderr.on('data', (chunk) => { stderr += chunk; });
    const timer = setTimeout(() => { child.kill(); reject(new Error('velatable-server said nothing within 10 s')); }, 10000);
    child.on('exit', (code) => { clearTimeout(timer); reject(new Error(`velatable-server ended with ${code}: ${stderr}`)); });
    createInterface({ input: child.stdout }).once('line', (line) => {
      clearTimeout(timer);
      const url = line.replace(/^listening on /, '');
      // stop resolves with how the server ended and what it wrote on stderr.
      const stop = () => new Promise((done) => {
        child.removeAllListeners('exit');
        child.once('exit', (code, signal) => done({ code, signal, stderr }));
        child.kill('SIGTERM');
      });
      resolve({ url, stop });
    });
  });
}

// extraArgs: more Chromium switches (--host-resolver-rules to rebind a name).
export async function launchBrowser(extraArgs = []) {
  const userDataDir = mkdtempSync(path.join(tmpdir(), 'velatable-explorer-chromium-'));
  const args = ['--headless', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
    '--disable-component-update', '--disable-sync', `--user-data-dir=${userDataDir}`, ...extraArgs];
  // The sandbox cannot start as root; elsewhere it stays on.
  if (process.getuid?.() === 0) args.push('--no-sandbox');
  const browser = await puppeteer.launch({ executablePath: findChromium(), headless: true, args, defaultViewport: { width: 1400, height: 900 } });
  return {
    browser,
    close: async () => { await browser.close(); rmSync(userDataDir, { recursive: true, force: true }); },
  };
}

// One server and one browser page for the tests of a file, in one hook
// before them and one after (a file's hooks of its own would run beside
// these, not after them). Before: start() (resolving with a started server:
// startServer() unless given), the browser and its page, which fails any
// wait past timeoutMs and collects what its scripts throw in pageErrors,
// then setUp(). After: beforeClose(), the browser closes, the server stops,
// afterStop(); the server must have ended cleanly (no crash, no sanitizer
// report).
export function explorerSession({
  start = () => startServer(), timeoutMs = 10000, setUp = async () => {},
  beforeClose = async () => {}, afterStop = () => {},
} = {}) {
  const session = { server: undefined, chromium: undefined, page: undefined, pageErrors: [] };
  before(async () => {
    session.server = await start();
    session.chromium = await launchBrowser();
    session.page = await session.chromium.browser.newPage();
    session.page.setDefaultTimeout(timeoutMs);
    session.page.on('pageerror', (error) => session.pageErrors.push(error.message));
    await setUp();
  });
  after(async () => {
    await beforeClose();
    await session.chromium?.close();
    const ended = await session.server?.stop();
    afterStop();
    assert.equal(ended?.code, 0, ended?.stderr);
  });
  return session;
}

// A key made by the server's own tool: resolves with the key's text.
export async function makeKey(database, scope) {
  const { stdout } = await run(settings.server, ['keys', 'create', '--db', database, ...scope]);
  return stdout.trim();
}

// The CLI (and so the library) against the server; resolves with its output.
export async function cli(url, owner, args, input) {
  const child = run(settings.cli, ['--url', url, '--owner', owner, ...args]);
  if (input !== undefined) { child.child.stdin.end(input); }
  const { stdout } = await child;
  return stdout;
}

// One scan through the library: FIELD >= MIN as a Long, page 0.
export async function libraryScan(url, owner, namespace, table, partition, field, min, pageSize) {
  const { stdout } = await run(settings.libraryScan, [url, owner, namespace, table, partition, field, String(min), String(pageSize)]);
  return stdout;
}

// scenario(name, body): a test case that leaves a screenshot of the page
// (pageOf() at the time) when it fails.
export function screenshotOnFailure(pageOf) {
  return (name, body) => test(name, async () => {
    try {
      await body();
    } catch (error) {
      await pageOf().screenshot({ path: screenshotPath(name), fullPage: true }).catch(() => {});
      throw error;
    }
  });
}

// A SQLite file in a new folder whose table scale/million (owner "big")
// holds that many partitions; resolves with the file and a remover.
export async function partitionsStore(partitions) {
  const folder = mkdtempSync(path.join(tmpdir(), 'velatable-explorer-store-'));
  const file = path.join(folder, 'million.db');
  await run(settings.partitionsStore, [file, String(partitions)]);
  return { file, remove: () => rmSync(folder, { recursive: true, force: true }) };
}

export function screenshotPath(name) {
  mkdirSync(settings.artifacts, { recursive: true });
  return path.join(settings.artifacts, `${name.replace(/[^A-Za-z0-9_-]+/g, '-')}.png`);
}

// Lets the page save its downloads into dir. ended(name) resolves with how
// the browser reports that download ended ("completed" or "canceled"), and
// saved(name) with the text of a completed one: the file itself appears,
// empty, before its bytes are written into it.
export async function downloadsInto(page, dir, { timeoutMs = 10000 } = {}) {
  const session = await page.createCDPSession();
  const names = new Map();   // download id → file name
  const ends = new Map();    // file name → its end
  const waiting = new Map(); // file name → resolve
  session.on('Browser.downloadWillBegin', ({ guid, suggestedFilename }) => names.set(guid, suggestedFilename));
  session.on('Browser.downloadProgress', ({ guid, state }) => {
    if (state === 'inProgress' || !names.has(guid)) return;
    const name = names.get(guid);
    ends.set(name, state);
    waiting.get(name)?.(state);
  });
  await session.send('Browser.setDownloadBehavior', { behavior: 'allow', downloadPath: dir, eventsEnabled: true });
  const ended = (name) => (ends.has(name) ? Promise.resolve(ends.get(name)) : new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error(`the browser saved no ${name}`)), timeoutMs);
    waiting.set(name, (state) => { clearTimeout(timer); waiting.delete(name); resolve(state); });
  }));
  return {
    ended,
    async saved(name) {
      const state = await ended(name);
      if (state !== 'completed') throw new Error(`the download of ${name} ended ${state}`);
      return readFileSync(path.join(dir, name), 'utf8');
    },
    // Forgets how name's download ended, for the next of that name.
    forget: (name) => ends.delete(name),
    detach: () => session.detach(),
  };
}
