// One table: its partitions (partitions.js), the filter builder, the rows
// grid with paging and selection, and the row detail with save by entity tag.
import { $, el, fragment, options, confirmDialog } from './dom.js';
import { api, Refusal } from './api.js';
import { Num, parseExact, stringifyExact } from './exactjson.js';
import { KEY_MEMBERS, OPERATORS, TYPES, compareKeys, defaultTypeOf, fieldNamesOf, fieldTypesOf, filterHints, keyBefore, nextOf, typeOfValue, writtenRow, scanBody, countBody } from './rows.js';
import { count, counted } from './words.js';
import { attempt, say, clearMessage } from './notice.js';
import { Transfer } from './transfer.js';
import { PartitionsView } from './partitions.js';
import { service } from './service.js';

const CUT_CHARACTERS = 60;

export class TableView {
  constructor(app) {
    this.app = app;
    this.transfer = new Transfer(this);
    this.partitions = new PartitionsView(this, (name) => {
      this.partition = name; this.resetPaging(); this.selected.clear(); this.refresh();
    });
    this.rowsLoad = 0;  // which loadRows is the newest
    this.reset();
  }

  reset() {
    this.partition = undefined;  // undefined: every partition
    this.filters = [];
    this.resetPaging();
    this.rows = [];
    this.hasMore = false;
    this.total = null;
    this.totalIsFloor = false;  // the count stopped at its budget: at least total
    this.selected = new Map();  // "partition\0rowKey" → [partition, rowKey]
    this.fieldNames = new Set();
    this.fieldTypes = new Map();  // field name → the types of its values seen
  }

  // Pages go on from the last key of the page before, never by page
  // number, so rows written or deleted meanwhile neither shift nor repeat
  // them. A page is reached from a base: the first page, a page by number
  // (the last page, one jump), or a key the user went to; then by Next,
  // each page's start kept in trail for Previous.
  resetPaging(base = { kind: 'first' }) {
    this.base = base;
    this.trail = [];    // the key each page after the base continues after
    this.next = undefined;
    this.hasMore = false;
  }

  // The page's index from the first, when known (not after a jump to a key).
  pageIndex() {
    if (this.base.kind === 'key') return null;
    return (this.base.kind === 'page' ? this.base.index : 0) + this.trail.length;
  }

  pageCount() {
    if (this.total === null || this.totalIsFloor) return null;
    return Math.max(1, Math.ceil(this.total / Number($('#page-size').value)));
  }

  goTo(base) {
    this.resetPaging(base);
    this.loadRows();
  }

  previous() {
    if (this.trail.length) {
      this.trail.pop();
    } else if (this.base.kind === 'page' && this.base.index > 0) {
      this.base = { kind: 'page', index: this.base.index - 1 };
    } else {
      return;
    }
    this.loadRows();
  }

  following() {
    if (!this.hasMore || !this.next) return;
    this.trail.push(this.next);
    this.loadRows();
  }

  wire() {
    $('#filter-add').addEventListener('click', () => this.addFilterRow());
    $('#filter-apply').addEventListener('click', () => this.goTo({ kind: 'first' }));
    $('#filter-clear').addEventListener('click', () => { $('#filter-rows').replaceChildren(); this.goTo({ kind: 'first' }); });
    $('#page-size').addEventListener('change', () => this.goTo({ kind: 'first' }));
    $('#page-first').addEventListener('click', () => this.goTo({ kind: 'first' }));
    $('#page-prev').addEventListener('click', () => this.previous());
    $('#page-next').addEventListener('click', () => this.following());
    $('#page-last').addEventListener('click', () => {
      const pages = this.pageCount();
      if (pages !== null) this.goTo({ kind: 'page', index: pages - 1 });
    });
    $('#page-jump').addEventListener('submit', (event) => {
      event.preventDefault();
      const key = $('#page-jump-key').value;
      if (key === '') return;
      this.goTo(this.partition === undefined ? { kind: 'key', partition: key, rowKey: '' } : { kind: 'key', partition: this.partition, rowKey: key });
    });
    $('#row-add').addEventListener('click', () => this.openDetail(null));
    $('#row-delete').addEventListener('click', () => this.deleteSelected());
    $('#row-save').addEventListener('click', () => this.saveDetail());
    $('#row-reload').addEventListener('click', () => this.reloadDetail());
    $('#row-reapply').addEventListener('click', () => this.reapplyEdit());
    $('#row-cancel').addEventListener('click', () => $('#row-dialog').close());
    this.transfer.wire();
    this.partitions.wire();
  }

  open(namespace, table) {
    this.namespace = namespace;
    this.table = table;
    this.reset();
    this.partitions.reset();
    $('#partition-prefix').value = '';
    $('#filter-rows').replaceChildren();
    $('#table-title').textContent = `${namespace} / ${table}`;
    $('#table-pane').hidden = false;
    this.transfer.resetSummary();
    this.refresh();
  }

  close() {
    $('#table-pane').hidden = true;
    this.table = null;
  }

  // The partitions and the first rows are asked for together: neither
  // waits for the other.
  async refresh() {
    await Promise.all([this.partitions.show(), this.loadRows()]);
  }

  // The filter rows of the builder, as the scan sends them.
  filtersOfBuilder() {
    return [...$('#filter-rows').children].map((row) => ({
      name: row.querySelector('.f-name').value,
      op: row.querySelector('.f-op').value,
      type: Number(row.querySelector('.f-type').value),
      value: row.querySelector('.f-value').value,
    }));
  }

  addFilterRow() {
    const n = $('#filter-rows').children.length + 1;
    const id = (part) => `filter-${part}-${n}-${Math.random().toString(36).slice(2, 7)}`;
    const ids = { name: id('name'), op: id('op'), type: id('type'), value: id('value') };
    const type = el('select', { id: ids.type, class: 'f-type', onchange: () => { type.dataset.chosen = 'yes'; } },
      options(TYPES.map(([v, l]) => [String(v), l]), '0'));
    const row = el('div', { class: 'filter-row' },
      el('label', { for: ids.name, text: 'Field' }),
      el('input', {
        id: ids.name, class: 'f-name', list: 'field-names', autocomplete: 'off',
        // The type follows the field's values until the user picks one.
        oninput: (event) => { if (!type.dataset.chosen) type.value = String(defaultTypeOf(this.fieldTypes.get(event.target.value))); },
      }),
      el('label', { for: ids.op, text: 'Operator' }),
      el('select', { id: ids.op, class: 'f-op' }, options(OPERATORS, 'EQUAL')),
      el('label', { for: ids.type, text: 'Type' }),
      type,
      el('label', { for: ids.value, text: 'Value' }),
      el('input', { id: ids.value, class: 'f-value', autocomplete: 'off' }),
      el('button', { type: 'button', 'aria-label': `Remove filter ${n}`, text: 'Remove', onclick: () => row.remove() }));
    $('#filter-rows').append(row);
    row.querySelector('.f-name').focus();
  }

  view() {
    return {
      owner: this.app.owner,
      partition: this.partition,
      condition: document.querySelector('input[name="condition"]:checked').value,
      filters: this.filtersOfBuilder(),
      pageSize: Number($('#page-size').value),
    };
  }

  // A later load supersedes one still waiting for its answers: an answer
  // that arrives after a newer request was sent is dropped, so the grid
  // never shows a page of an older view.
  async loadRows() {
    const load = ++this.rowsLoad;
    const view = this.view();
    const { base } = this;
    let after = this.trail.at(-1);
    let page = 0;
    // A key gone to: the scan starts just before it, and rows before it that
    // come first are passed over.
    let from;
    if (after === undefined && base.kind === 'page') page = base.index;
    if (after === undefined && base.kind === 'key') {
      from = { partition: base.partition, rowKey: base.rowKey };
      after = base.rowKey === '' ? from : { partition: base.partition, rowKey: keyBefore(base.rowKey) };
    }
    const ask = (continueAfter) => {
      const body = scanBody({ ...view, page: continueAfter === undefined ? page : 0, after: continueAfter });
      $('#scan-body').textContent = JSON.stringify(body);
      return attempt(() => api.scan(this.namespace, this.table, body));
    };
    let data = await ask(after);
    let rows = data ? data.get('rows') : [];
    if (from) {
      for (;;) {
        if (load !== this.rowsLoad || !data) return;
        rows = rows.filter((row) => compareKeys({ partition: row.get('partition'), rowKey: row.get('rowKey') }, from) >= 0);
        if (rows.length || data.get('hasMore') !== true) break;
        data = await ask(nextOf(data));
        rows = data ? data.get('rows') : [];
      }
    }
    if (load !== this.rowsLoad || !data) return;
    this.rows = rows;
    this.filters = view.filters;
    this.hasMore = data.get('hasMore') === true;
    this.next = nextOf(data);
    this.total = null;
    this.renderGrid();
    this.renderPager();
    const answer = await api.count(this.namespace, this.table, countBody(view)).catch(() => null);
    if (load !== this.rowsLoad) return;
    if (answer) {
      this.total = Number(answer.get('rows').text);
      this.totalIsFloor = answer.get('atLeast') === true;
      // A count that stopped at its budget, where the scan reached the end
      // from a page whose place is known: the rows before it and its own.
      const index = this.pageIndex();
      if (this.totalIsFloor && !this.hasMore && index !== null) {
        this.total = index * Number($('#page-size').value) + this.rows.length;
        this.totalIsFloor = false;
      }
    }
    this.renderPager();
  }

  renderPager() {
    const index = this.pageIndex();
    // A count that stopped early gives no last page: next follows hasMore alone.
    const pages = this.pageCount();
    const base = this.base;
    let where;
    if (index === null) {
      const key = base.rowKey === '' ? `partition "${base.partition}"` : `"${base.rowKey}"`;
      where = `Page ${count(this.trail.length + 1)} from ${key}`;
    } else {
      where = pages === null ? `Page ${count(index + 1)}` : `Page ${count(index + 1)} of ${count(pages)}`;
    }
    $('#page-number').textContent = where;
    $('#row-count').textContent = this.total === null ? ''
      : this.totalIsFloor ? `at least ${counted(this.total, 'row')} match`
        : this.total === 1 ? '1 row matches' : `${counted(this.total, 'row')} match`;
    $('#page-first').disabled = base.kind === 'first' && this.trail.length === 0;
    $('#page-prev').disabled = this.trail.length === 0 && !(base.kind === 'page' && base.index > 0);
    $('#page-next').disabled = !this.hasMore || !this.next;
    $('#page-last').disabled = pages === null || index === pages - 1 || (index === null && !this.hasMore);
    $('#page-jump-label').textContent = this.partition === undefined ? 'Go to partition' : 'Go to row key';
  }

  columns() {
    const names = fieldNamesOf(this.rows);
    for (const name of names) this.fieldNames.add(name);
    fieldTypesOf(this.rows, this.fieldTypes);
    return names;
  }

  renderGrid() {
    const fields = this.columns();
    const grid = $('#grid');
    const showPartition = this.partition === undefined;
    const head = el('tr', {},
      el('th', { scope: 'col' }, el('span', { class: 'sr-only', text: 'Select' })),
      showPartition ? el('th', { scope: 'col', text: 'partition' }) : null,
      el('th', { scope: 'col', text: 'rowKey' }),
      fields.map((name) => el('th', { scope: 'col', text: name })),
      el('th', { scope: 'col', text: 'etag' }));
    const body = this.rows.map((row) => {
      const partition = row.get('partition');
      const rowKey = row.get('rowKey');
      const key = `${partition}\u0000${rowKey}`;
      return el('tr', {},
        el('td', {}, el('input', {
          type: 'checkbox', 'aria-label': `Select row ${rowKey}`, checked: this.selected.has(key),
          onchange: (event) => { if (event.target.checked) this.selected.set(key, [partition, rowKey]); else this.selected.delete(key); this.renderSelection(); },
        })),
        showPartition ? el('td', {}, cell(partition)) : null,
        el('td', {}, el('button', { type: 'button', class: 'link', title: `Open row ${rowKey}`, text: cut(rowKey), onclick: () => this.openDetail(row) })),
        fields.map((name) => el('td', { class: `t-${typeOfValue(row.get(name)).toLowerCase()}` }, row.has(name) ? cell(row.get(name)) : el('span', { class: 'missing', 'aria-label': 'no field', text: '—' }))),
        el('td', { class: 'etag' }, cell(row.get('etag'))));
    });
    if (this.rows.length === 0) {
      const hints = filterHints(this.filters, this.fieldTypes).map((hint) => el('p', { class: 'filter-hint', text: hint }));
      body.push(el('tr', {}, el('td', { colspan: fields.length + 4, class: 'empty' }, 'No rows', hints)));
    }
    grid.replaceChildren(el('thead', {}, head), el('tbody', {}, body));
    const list = document.getElementById('field-names') || document.body.appendChild(el('datalist', { id: 'field-names' }));
    list.replaceChildren(fragment([...this.fieldNames].map((name) => el('option', { value: name }))));
    this.renderSelection();
  }

  renderSelection() {
    const button = $('#row-delete');
    button.disabled = this.selected.size === 0;
    button.textContent = this.selected.size ? `Delete selected (${this.selected.size})` : 'Delete selected';
  }

  async deleteSelected() {
    const keys = [...this.selected.values()];
    if (!(await confirmDialog(`Delete ${keys.length} row${keys.length === 1 ? '' : 's'}?`))) return;
    const byPartition = new Map();
    for (const [partition, rowKey] of keys) {
      if (!byPartition.has(partition)) byPartition.set(partition, []);
      byPartition.get(partition).push(rowKey);
    }
    for (const [partition, rowKeys] of byPartition) {
      for (let i = 0; i < rowKeys.length; i += service.rowsPerBatch) {
        const done = await attempt(() => api.deleteRows(this.app.owner, this.namespace, this.table, partition, rowKeys.slice(i, i + service.rowsPerBatch)));
        if (done === undefined) return;
      }
    }
    this.selected.clear();
    say(`Deleted ${keys.length} row${keys.length === 1 ? '' : 's'}.`, 'notice');
    this.refresh();
  }

  // row: the answer row (a Map), or null for a new row.
  openDetail(row) {
    this.detail = row;
    const dialog = $('#row-dialog');
    $('#row-title').textContent = row ? `Row ${row.get('partition')} / ${row.get('rowKey')}` : 'New row';
    const template = new Map([['partition', this.partition ?? ''], ['rowKey', ''], ['name', 'value']]);
    $('#row-json').value = stringifyExact(row ?? template, 2);
    $('#row-schema').value = '';
    $('#row-schema').hidden = row !== null;
    $('#row-schema-label').hidden = row !== null;
    $('#row-message').replaceChildren();
    $('#row-reload').hidden = true;
    this.showEdit(null);
    dialog.showModal();
    $('#row-json').focus();
  }

  detailMessage(text) {
    $('#row-message').replaceChildren(el('p', { text }));
  }

  async saveDetail() {
    let edited;
    try {
      edited = parseExact($('#row-json').value);
      if (!(edited instanceof Map)) throw new Error('the row must be a JSON object');
    } catch (error) {
      return this.detailMessage(`Not a row: ${error.message}`);
    }
    const original = this.detail;
    try {
      if (original === null) {
        const schema = $('#row-schema').value;
        const body = { owner: this.app.owner, rows: [writtenRow(edited, { etag: '' })] };
        if (schema !== '') body.schemaVersion = Number(schema);
        await api.addRows(this.namespace, this.table, body);
      } else {
        if (edited.get('partition') !== original.get('partition') || edited.get('rowKey') !== original.get('rowKey')) {
          return this.detailMessage('The partition and row key name the row and cannot change here; add a new row instead.');
        }
        await api.updateRows(this.app.owner, this.namespace, this.table, [writtenRow(edited)]);
      }
    } catch (error) {
      if (error instanceof Refusal && error.code === service.codes['entity tag mismatch'] && original) return this.showStale(edited, original);
      return this.detailMessage(error.message);
    }
    $('#row-dialog').close();
    clearMessage();
    say(original ? 'Saved the row.' : 'Added the row.', 'notice');
    this.refresh();
  }

  // edited: the refused row; loaded: the row as it was when the edit began.
  async showStale(edited, loaded) {
    const yours = edited.get('etag');
    this.stored = null;
    this.edited = edited;
    this.loaded = loaded;
    let stored = '(the row is gone)';
    try {
      const data = await api.getRows(this.app.owner, this.namespace, this.table, edited.get('partition'), [edited.get('rowKey')]);
      const rows = data.get('rows');
      if (rows.length) { this.stored = rows[0]; stored = rows[0].get('etag'); }
    } catch (error) {
      stored = `(cannot read it: ${error.message})`;
    }
    $('#row-message').replaceChildren(
      el('p', { text: `The row changed since it was loaded (entity tag mismatch, code ${service.codes['entity tag mismatch']}); nothing was saved.` }),
      el('p', {}, 'Your entity tag: ', el('code', { class: 'tag-yours', text: String(yours) })),
      el('p', {}, 'Stored entity tag: ', el('code', { class: 'tag-stored', text: String(stored) })));
    $('#row-reload').hidden = !this.stored;
  }

  // The stored row replaces the refused one in the editor; the user's edit
  // stays beside it, to be applied again on top of the stored entity tag.
  reloadDetail() {
    if (!this.stored) return;
    const edited = this.edited;
    this.openDetail(this.stored);
    this.showEdit(edited);
    this.stored = null;
  }

  // edited: the refused row (a Map) to show beside the stored one, or null.
  showEdit(edited) {
    this.edited = edited;
    $('#row-yours-box').hidden = !edited;
    $('#row-versions').classList.toggle('two', Boolean(edited));
    $('#row-yours').value = edited ? stringifyExact(edited, 2) : '';
  }

  // Only what the user changed goes onto the stored row: the fields set or
  // changed since the row was loaded, and those removed; whatever another
  // writer did to the other fields stays.
  reapplyEdit() {
    const again = new Map(this.detail);
    for (const [name, value] of this.edited) {
      if (KEY_MEMBERS.includes(name)) continue;
      if (!this.loaded.has(name) || !sameValue(this.loaded.get(name), value)) again.set(name, value);
    }
    for (const name of this.loaded.keys()) {
      if (!KEY_MEMBERS.includes(name) && !this.edited.has(name)) again.delete(name);
    }
    $('#row-json').value = stringifyExact(again, 2);
  }
}

function sameValue(a, b) {
  if (a instanceof Num || b instanceof Num) return a instanceof Num && b instanceof Num && a.text === b.text;
  return a === b;
}

function cut(text) {
  return text.length > CUT_CHARACTERS ? text.slice(0, CUT_CHARACTERS) + '…' : text;
}

// A typed value as text: numbers as written, booleans as true/false, long
// texts cut with the whole value on hover.
function cell(value) {
  if (value instanceof Num) return el('span', { text: value.text });
  if (typeof value === 'boolean') return el('span', { class: value ? 'yes' : 'no', text: String(value) });
  const text = String(value);
  return el('span', { title: text.length > CUT_CHARACTERS ? text : null, text: cut(text) });
}
