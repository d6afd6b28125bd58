// A table's partitions, however many it holds: the list a page at a time in
// name order (with a prefix search), the largest partitions as a chart and
// the table's total. Every answer is a page the service bounds, so a table
// of a million partitions draws as fast as one of ten.
import { $, el, fragment } from './dom.js';
import { api } from './api.js';
import { attempt } from './notice.js';
import { count, counted } from './words.js';

const PAGE = 100;        // partitions of the list at a time
const LARGEST = 20;      // bars of the chart
const SEARCH_WAIT_MS = 150;

export class PartitionsView {
  // table: the TableView; pick(name) shows a partition (undefined: all).
  constructor(table, pick) {
    this.table = table;
    this.pick = pick;
    this.load = 0;  // which show is the newest
    this.reset();
  }

  reset() {
    this.prefix = '';
    this.starts = [undefined];  // the "after" of each page shown so far
    this.more = false;
  }

  wire() {
    let timer;
    $('#partition-prefix').addEventListener('input', () => {
      clearTimeout(timer);
      timer = setTimeout(() => {
        this.prefix = $('#partition-prefix').value;
        this.starts = [undefined];
        this.show();
      }, SEARCH_WAIT_MS);
    });
    $('#partitions-prev').addEventListener('click', () => {
      if (this.starts.length > 1) { this.starts.pop(); this.show(); }
    });
    $('#partitions-next').addEventListener('click', () => {
      if (this.more && this.last !== undefined) { this.starts.push(this.last); this.show(); }
    });
  }

  // The page, the chart and the total, asked for together; an answer that
  // comes after a newer show was asked for is dropped.
  async show() {
    const load = ++this.load;
    const { owner } = this.table.app;
    const { namespace, table } = this.table;
    const query = { limit: PAGE, after: this.starts.at(-1), prefix: this.prefix || undefined };
    const [page, largest, total] = await Promise.all([
      attempt(() => api.partitions(owner, namespace, table, query)),
      attempt(() => api.partitions(owner, namespace, table, { largest: LARGEST })),
      attempt(() => api.count(namespace, table, { owner })),
    ]);
    if (load !== this.load) return;
    const chart = largest ? sizesOf(largest) : [];
    const rows = page ? sizesOf(page) : [];
    // Bars compare with the table's largest partition, whichever page shows.
    let most = chart.length ? chart[0].rows : 0;
    for (const p of rows) most = Math.max(most, p.rows);
    this.more = Boolean(page && page.get('more') === true);
    this.last = rows.length ? rows[rows.length - 1].name : undefined;
    this.drawList(page ? rows : null, total ? Number(total.get('rows').text) : null, most);
    this.drawChart(chart, largest && largest.get('more') === true, total);
  }

  bar(label, name, rows, most) {
    const current = name === this.table.partition;
    return el('li', {},
      el('button', {
        type: 'button', class: current ? 'current' : '', 'aria-current': current ? 'true' : null,
        'aria-label': `${label}: ${counted(rows, 'row')}`, onclick: () => this.pick(name),
      },
      el('span', { class: 'bar-label', text: label }),
      el('span', { class: 'bar', 'aria-hidden': 'true' }, el('span', { class: 'fill', style: { width: `${(100 * rows) / Math.max(1, most)}%` } })),
      el('span', { class: 'bar-count', text: count(rows) })));
  }

  // rows null: the page could not be read; total null: nor the total.
  drawList(rows, total, most) {
    const items = [];
    if (total !== null) items.push(this.bar('All partitions', undefined, total, total));
    for (const p of rows ?? []) items.push(this.bar(p.name, p.name, p.rows, most));
    if (rows && rows.length === 0) {
      items.push(el('li', { class: 'empty', text: this.prefix ? `No partition starts with "${this.prefix}"` : 'No partitions' }));
    }
    $('#partition-list').replaceChildren(fragment(items));
    const first = (this.starts.length - 1) * PAGE;
    $('#partitions-range').textContent = rows && rows.length ? `${count(first + 1)}–${count(first + rows.length)}` : '';
    $('#partitions-prev').disabled = this.starts.length === 1;
    $('#partitions-next').disabled = !this.more;
  }

  drawChart(chart, more, total) {
    const most = chart.length ? chart[0].rows : 0;
    $('#partition-chart').replaceChildren(fragment(chart.map((p) => this.bar(p.name, p.name, p.rows, most))));
    const rows = total ? `${counted(total.get('rows').text, 'row')} in the table` : '';
    const which = more ? `the ${chart.length} largest of its partitions` : `its ${counted(chart.length, 'partition')}`;
    $('#partition-total').textContent = [rows, chart.length ? which : ''].filter(Boolean).join('; ');
  }
}

// The sizes of a partitions answer, as numbers.
function sizesOf(answer) {
  return answer.get('partitions').map((p) => ({ name: p.get('partition'), rows: Number(p.get('rows').text) }));
}
