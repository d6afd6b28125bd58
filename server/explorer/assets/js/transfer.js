// Import of a CSV or JSON-lines file dropped on the page, with progress and
// the rejected rows listed, and export of the current view.
import { $, el, download, fragment } from './dom.js';
import { api, Refusal } from './api.js';
import { parseExact, stringifyExact } from './exactjson.js';
import { writtenRow, scanBody } from './rows.js';
import { parseCsv, cellValue, toCsv } from './csv.js';
import { attempt, say } from './notice.js';
import { service } from './service.js';

// Half the service's rows per request, so that a batch of wide rows stays
// under its body limit too.
const batchRows = () => Math.max(1, Math.floor(service.rowsPerBatch / 2));

export class Transfer {
  constructor(tableView) { this.view = tableView; }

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
  }

  resetSummary() {
    $('#import-progress').hidden = true;
    $('#import-summary').textContent = '';
    $('#import-rejects').replaceChildren();
  }

  // [{line, flat}] and [{line, reason}] from the file's text.
  readRows(name, text) {
    const rows = [];
    const rejects = [];
    const fallbackPartition = this.view.partition;
    const keep = (line, flat) => {
      if (!flat.has('partition') && fallbackPartition !== undefined) flat.set('partition', fallbackPartition);
      try {
        rows.push({ line, row: writtenRow(flat, { etag: '' }) });
      } catch (error) {
        rejects.push({ line, reason: error.message });
      }
    };
    if (/\.(csv|tsv)$/i.test(name)) {
      const records = parseCsv(text, /\.tsv$/i.test(name) ? '\t' : ',');
      if (records.length === 0) return { rows, rejects };
      const header = records[0].cells.map((cell) => cell.text);
      const twice = header.find((column, i) => header.indexOf(column) !== i);
      if (twice !== undefined) throw new Error(`the header names the column "${twice}" twice`);
      for (const record of records.slice(1)) {
        if (record.cells.length !== header.length) {
          rejects.push({ line: record.line, reason: `${record.cells.length} cells where the header has ${header.length}` });
          continue;
        }
        const flat = new Map();
        record.cells.forEach((cell, i) => {
          if (header[i] === 'etag') return;
          if (cell.text === '' && !cell.quoted) return;
          flat.set(header[i], ['partition', 'rowKey'].includes(header[i]) ? cell.text : cellValue(cell));
        });
        keep(record.line, flat);
      }
    } else {
      const lines = (text.charCodeAt(0) === 0xfeff ? text.slice(1) : text).split(/\r?\n/);
      lines.forEach((line, i) => {
        if (line.trim() === '') return;
        try {
          const flat = parseExact(line);
          if (!(flat instanceof Map)) throw new Error('not a JSON object');
          keep(i + 1, flat);
        } catch (error) {
          rejects.push({ line: i + 1, reason: `not a row: ${error.message}` });
        }
      });
    }
    return { rows, rejects };
  }

  async importFile(file) {
    const { namespace, table } = this.view;
    const owner = this.view.app.owner;
    this.resetSummary();
    const progress = $('#import-progress');
    const summary = $('#import-summary');
    let parsed;
    try {
      parsed = this.readRows(file.name, await file.text());
    } catch (error) {
      summary.textContent = `${file.name}: ${error.message}; nothing imported.`;
      return;
    }
    const { rows, rejects } = parsed;
    progress.hidden = false;
    progress.max = Math.max(1, rows.length);
    progress.value = 0;
    let imported = 0;
    const add = (batch) => api.addRows(namespace, table, { owner, rows: batch.map((r) => r.row) });
    const size = batchRows();
    for (let start = 0; start < rows.length; start += size) {
      const batch = rows.slice(start, start + size);
      try {
        await add(batch);
        imported += batch.length;
      } catch (error) {
        if (!(error instanceof Refusal) || error.code === null) {
          summary.textContent = `Stopped: ${error.message}`;
          break;
        }
        // A batch is all or nothing: row by row, the good ones go in and
        // each bad one is listed with the service's reason.
        for (const one of batch) {
          try {
            await add([one]);
            imported += 1;
          } catch (rowError) {
            rejects.push({ line: one.line, reason: rowError.message });
          }
        }
      }
      progress.value = Math.min(rows.length, start + batch.length);
      summary.textContent = `Imported ${imported} of ${rows.length} rows…`;
    }
    rejects.sort((a, b) => a.line - b.line);
    summary.textContent = `${file.name}: imported ${imported} rows, rejected ${rejects.length}.`;
    $('#import-rejects').replaceChildren(fragment(rejects.map((r) => el('li', { text: `line ${r.line}: ${r.reason}` }))));
    this.view.refresh();
  }

  async exportView(format) {
    const view = this.view.view();
    const rows = [];
    for (let page = 0; ; page++) {
      const data = await attempt(() => api.scan(this.view.namespace, this.view.table, scanBody({ ...view, page, pageSize: service.maxPageSize })));
      if (!data) return;
      for (const row of data.get('rows')) rows.push(row);
      if (data.get('hasMore') !== true) break;
    }
    const base = `${this.view.namespace}-${this.view.table}${view.partition === undefined ? '' : '-' + view.partition}`.replace(/[^A-Za-z0-9._-]/g, '_');
    if (format === 'csv') download(`${base}.csv`, toCsv(rows), 'text/csv');
    else download(`${base}.jsonl`, rows.map((row) => stringifyExact(row)).join('\n') + (rows.length ? '\n' : ''), 'application/x-ndjson');
    say(`Exported ${rows.length} rows.`, 'notice');
  }
}
