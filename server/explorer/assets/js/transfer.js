// Import of a CSV or JSON-lines file dropped on the page, and export of the
// current view, both of any size: the file is read in slices and parsed as
// it comes, the export written to the downloads as each page arrives
// (save.js), so the page holds a batch and a page of rows, never the file.
// Each shows its progress and can be cancelled.
import { $, el, fragment } from './dom.js';
import { api, Refusal } from './api.js';
import { parseExact } from './exactjson.js';
import { writtenRow, scanBody, nextOf, fieldNamesOf, countBody } from './rows.js';
import { CsvReader, cellValue, csvHeader, csvLine } from './csv.js';
import { say } from './notice.js';
import { saveAs } from './save.js';
import { service } from './service.js';
import { count, counted } from './words.js';

// Half the service's rows per request, so that a batch of wide rows stays
// under its body limit too.
const batchRows = () => Math.max(1, Math.floor(service.rowsPerBatch / 2));
const SLICE_BYTES = 1 << 20;
// Rejects listed on the page; the rest are counted.
const LISTED_REJECTS = 1000;

class Cancelled extends Error {}

export class Transfer {
  constructor(tableView) {
    this.view = tableView;
    this.importing = null;  // { cancelled } while an import runs
    this.exporting = null;  // { cancelled } while an export runs
  }

  wire() {
    const zone = $('#drop-zone');
    zone.addEventListener('dragover', (event) => { event.preventDefault(); zone.classList.add('over'); });
    zone.addEventListener('dragleave', () => zone.classList.remove('over'));
    zone.addEventListener('drop', (event) => {
      event.preventDefault();
      zone.classList.remove('over');
      const file = event.dataTransfer.files[0];
      if (file) this.importFile(file);
    });
    $('#import-file').addEventListener('change', (event) => {
      const file = event.target.files[0];
      event.target.value = '';
      if (file) this.importFile(file);
    });
    $('#export-csv').addEventListener('click', () => this.exportView('csv'));
    $('#export-jsonl').addEventListener('click', () => this.exportView('jsonl'));
    $('#import-cancel').addEventListener('click', () => { if (this.importing) this.importing.cancelled = true; });
    $('#export-cancel').addEventListener('click', () => { if (this.exporting) this.exporting.cancelled = true; });
  }

  resetSummary() {
    if (this.importing) this.importing.cancelled = true;
    $('#import-progress').hidden = true;
    $('#import-cancel').hidden = true;
    $('#import-summary').textContent = '';
    $('#import-rejects').replaceChildren();
  }

  // The file's records as they are read, a slice at a time: calls take(line,
  // flat) for each row and reject(line, reason) for each line that is none,
  // and progress(bytes) after each slice. take may wait (a batch sent):
  // the next slice is read only then.
  async readRows(file, { take, reject, progress, stop }) {
    const csv = /\.(csv|tsv)$/i.test(file.name);
    const decoder = new TextDecoder('utf-8');
    const reader = csv ? new CsvReader(/\.tsv$/i.test(file.name) ? '\t' : ',') : null;
    let header = null;
    const onRecord = async (record) => {
      if (header === null) {
        header = record.cells.map((cell) => cell.text);
        const twice = header.find((column, i) => header.indexOf(column) !== i);
        if (twice !== undefined) throw new Error(`the header names the column "${twice}" twice`);
        return;
      }
      if (record.cells.length !== header.length) {
        reject(record.line, `${record.cells.length} cells where the header has ${header.length}`);
        return;
      }
      const flat = new Map();
      record.cells.forEach((cell, i) => {
        if (header[i] === 'etag') return;
        if (cell.text === '' && !cell.quoted) return;
        flat.set(header[i], ['partition', 'rowKey'].includes(header[i]) ? cell.text : cellValue(cell));
      });
      await take(record.line, flat);
    };
    // JSON lines: the text after the last newline waits for the next slice.
    let rest = '';
    let lineNumber = 0;
    const onLine = async (line) => {
      lineNumber += 1;
      if (lineNumber === 1 && line.charCodeAt(0) === 0xfeff) line = line.slice(1);
      if (line.trim() === '') return;
      let flat;
      try {
        flat = parseExact(line);
        if (!(flat instanceof Map)) throw new Error('not a JSON object');
      } catch (error) {
        reject(lineNumber, `not a row: ${error.message}`);
        return;
      }
      await take(lineNumber, flat);
    };
    const consume = async (text, last) => {
      if (csv) {
        for (const record of reader.push(text)) await onRecord(record);
        if (last) for (const record of reader.end()) await onRecord(record);
        return;
      }
      const lines = (rest + text).split('\n');
      rest = last ? '' : lines.pop();
      for (const line of lines) await onLine(line.endsWith('\r') ? line.slice(0, -1) : line);
    };
    for (let at = 0; at < file.size; at += SLICE_BYTES) {
      if (stop()) throw new Cancelled();
      const bytes = await file.slice(at, at + SLICE_BYTES).arrayBuffer();
      const last = at + SLICE_BYTES >= file.size;
      await consume(decoder.decode(bytes, { stream: !last }), last);
      progress(Math.min(file.size, at + SLICE_BYTES));
    }
    if (file.size === 0) await consume('', true);
  }

  async importFile(file) {
    const { namespace, table } = this.view;
    const owner = this.view.app.owner;
    this.resetSummary();
    const run = { cancelled: false };
    this.importing = run;
    const progress = $('#import-progress');
    const summary = $('#import-summary');
    progress.hidden = false;
    progress.max = Math.max(1, file.size);
    progress.value = 0;
    $('#import-cancel').hidden = false;
    const fallbackPartition = this.view.partition;
    const rejects = [];
    let rejected = 0;
    let imported = 0;
    let read = 0;
    const reject = (line, reason) => {
      rejected += 1;
      if (rejects.length < LISTED_REJECTS) rejects.push({ line, reason });
    };
    const add = (batch) => api.addRows(namespace, table, { owner, rows: batch.map((r) => r.row) });
    // A batch goes while the next is read; one at most waits for its answer.
    let sending = Promise.resolve();
    let failed = null;
    const send = async (batch) => {
      try {
        await add(batch);
        imported += batch.length;
      } catch (error) {
        if (!(error instanceof Refusal) || error.code === null) {
          failed = error;
          return;
        }
        // A batch is all or nothing: row by row, the good ones go in and
        // each bad one is listed with the service's reason.
        for (const one of batch) {
          try {
            await add([one]);
            imported += 1;
          } catch (rowError) {
            reject(one.line, rowError.message);
          }
        }
      }
    };
    let batch = [];
    const flush = async () => {
      await sending;
      if (failed) throw failed;
      if (run.cancelled) throw new Cancelled();
      const full = batch;
      batch = [];
      if (full.length) sending = send(full);
    };
    const take = async (line, flat) => {
      read += 1;
      if (!flat.has('partition') && fallbackPartition !== undefined) flat.set('partition', fallbackPartition);
      try {
        batch.push({ line, row: writtenRow(flat, { etag: '' }) });
      } catch (error) {
        reject(line, error.message);
      }
      if (batch.length >= batchRows()) await flush();
    };
    const show = (bytes) => {
      progress.value = bytes;
      summary.textContent = `Imported ${count(imported)} of ${counted(read, 'row')} read (${percent(bytes, file.size)} of ${file.name})…`;
    };
    let ending = '';
    try {
      await this.readRows(file, { take, reject, progress: show, stop: () => run.cancelled });
      await flush();
      await sending;
      if (failed) throw failed;
      ending = `${file.name}: imported ${counted(imported, 'row')}, rejected ${count(rejected)}.`;
    } catch (error) {
      await sending;
      const done = `imported ${counted(imported, 'row')}, rejected ${count(rejected)}`;
      ending = error instanceof Cancelled ? `${file.name}: cancelled; ${done} before it stopped.`
        : imported || rejected ? `${file.name}: stopped: ${(failed ?? error).message}; ${done} before it.`
          : `${file.name}: ${(failed ?? error).message}; nothing imported.`;
    }
    // A file dropped meanwhile cancelled this one and owns the summary now.
    if (this.importing !== run) return;
    this.importing = null;
    $('#import-cancel').hidden = true;
    rejects.sort((a, b) => a.line - b.line);
    const items = rejects.map((r) => el('li', { text: `line ${r.line}: ${r.reason}` }));
    if (rejected > rejects.length) items.push(el('li', { text: `and ${counted(rejected - rejects.length, 'more line')} not listed` }));
    summary.textContent = ending;
    $('#import-rejects').replaceChildren(fragment(items));
    this.view.refresh();
  }

  // The view's rows, a page at a time, each page continuing after the last
  // key of the one before; calls page(rows) for each. texts: each row the
  // text the service wrote, else an object.
  async scanView(view, run, page, { texts = false } = {}) {
    let after;
    const scan = texts ? api.scanTexts : api.scan;
    for (;;) {
      if (run.cancelled) throw new Cancelled();
      const data = await scan(this.view.namespace, this.view.table,
        scanBody({ ...view, page: 0, pageSize: service.maxPageSize, after }));
      if (run.cancelled) throw new Cancelled();
      await page(data.get('rows'));
      if (data.get('hasMore') !== true) return;
      after = nextOf(data);
      if (!after) throw new Error('the service gave no key to continue after');
    }
  }

  async exportView(format) {
    if (this.exporting) return;
    const view = this.view.view();
    const run = { cancelled: false };
    this.exporting = run;
    const base = `${this.view.namespace}-${this.view.table}${view.partition === undefined ? '' : '-' + view.partition}`.replace(/[^A-Za-z0-9._-]/g, '_');
    const status = $('#export-status');
    const progress = $('#export-progress');
    const line = $('#export-summary');
    status.hidden = false;
    $('#export-cancel').hidden = false;
    for (const id of ['#export-csv', '#export-jsonl']) $(id).disabled = true;
    const counting = api.count(this.view.namespace, this.view.table, countBody(view)).catch(() => null);
    let total = null;
    counting.then((answer) => { if (answer && answer.get('atLeast') !== true) total = Number(answer.get('rows').text); });
    let written = 0;
    const show = (what) => {
      if (total) { progress.max = total; progress.value = Math.min(written, total); } else progress.removeAttribute('value');
      line.textContent = `${what} ${count(written)}${total === null ? '' : ` of ${count(total)}`} rows…`;
    };
    progress.value = 0;
    show('Exporting');
    let file = null;
    try {
      let columns = null;
      let unlisted = 0;
      if (format === 'csv') {
        // A CSV's header comes first: one pass to learn the columns (fields
        // in order of first appearance), a second to write the rows.
        const names = new Set();
        await this.scanView(view, run, async (rows) => {
          for (const name of fieldNamesOf(rows)) names.add(name);
          written += rows.length;
          show('Reading the columns:');
        });
        columns = ['partition', 'rowKey', ...names, 'etag'];
        written = 0;
      }
      file = await saveAs(`${base}.${format}`, format === 'csv' ? 'text/csv' : 'application/x-ndjson');
      if (columns) await file.write(csvHeader(columns));
      const known = columns ? new Set(columns) : null;
      await this.scanView(view, run, async (rows) => {
        let text = '';
        for (const row of rows) {
          if (columns) {
            if ([...row.keys()].some((name) => !known.has(name))) unlisted += 1;
            text += csvLine(row, columns);
          } else {
            text += row + '\n';
          }
        }
        await file.write(text);
        written += rows.length;
        show('Exporting');
      }, { texts: !columns });
      await file.close();
      const late = unlisted ? `; ${counted(unlisted, 'row')} written meanwhile had fields the header does not name, left out` : '';
      line.textContent = `Exported ${counted(written, 'row')} to ${base}.${format}${late}.`;
      say(`Exported ${counted(written, 'row')}.`, 'notice');
    } catch (error) {
      await file?.abort(error.message);
      const cancelled = error instanceof Cancelled;
      line.textContent = cancelled ? `Export cancelled after ${counted(written, 'row')}; no file was saved.`
        : `Export stopped after ${counted(written, 'row')}: ${error.message}`;
      if (!cancelled) say(`Export stopped: ${error.message}`);
    } finally {
      this.exporting = null;
      $('#export-cancel').hidden = true;
      for (const id of ['#export-csv', '#export-jsonl']) $(id).disabled = false;
    }
  }
}

function percent(part, whole) {
  return `${whole ? Math.floor((100 * part) / whole) : 100}%`;
}
