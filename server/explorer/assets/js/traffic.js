// The service's last exchanges, newest first, followed live while the view
// is open: the request and the answer side by side.
import { $, el } from './dom.js';
import { api } from './api.js';
import { attempt } from './notice.js';
import { service } from './service.js';
import { counted } from './words.js';

const POLL_MS = 1000;
// Deeper levels are drawn at this one: a hostile body of nested brackets
// would otherwise indent itself to gigabytes.
const MOST_INDENT = 32;

// A JSON body laid out two spaces a level, token by token, so that a body
// the log cut at its limit, which no parser takes, shows as laid out as a
// whole one. Text that is not JSON shows as it came.
export function pretty(text) {
  if (text === '') return '(empty)';
  if (!/^\s*[[{]/.test(text)) return text;
  let out = '';
  let depth = 0;
  const newline = () => '\n' + '  '.repeat(Math.min(depth, MOST_INDENT));
  for (let i = 0; i < text.length; i++) {
    const c = text[i];
    if (c === '"') {
      let end = i + 1;
      while (end < text.length && text[end] !== '"') end += text[end] === '\\' ? 2 : 1;
      out += text.slice(i, end + 1);
      i = end;
    } else if (c === '{' || c === '[') {
      const close = c === '{' ? '}' : ']';
      let j = i + 1;
      while (j < text.length && ' \t\r\n'.includes(text[j])) j++;
      if (text[j] === close) { out += c + close; i = j; continue; }
      depth++;
      out += c + newline();
    } else if (c === '}' || c === ']') {
      depth = Math.max(0, depth - 1);
      out += newline() + c;
    } else if (c === ',') {
      out += ',' + newline();
    } else if (c === ':') {
      out += ': ';
    } else if (!' \t\r\n'.includes(c)) {
      out += c;
    }
  }
  return out;
}

export class TrafficView {
  constructor() {
    this.entries = [];  // newest first
    this.last = 0;
    this.visible = false;
    this.timer = null;
    this.polling = false;
    this.chosen = null;
    this.dropped = 0;  // exchanges the service pushed out before the view listed them
  }

  // The operations to filter by, once the page knows them.
  listOperations() {
    $('#traffic-operation').append(...service.operations.map((name) => el('option', { value: name, text: name })));
  }

  wire() {
    for (const id of ['#traffic-owner', '#traffic-operation', '#traffic-hide-explorer']) {
      $(id).addEventListener('input', () => this.render());
    }
    $('#traffic-clear').addEventListener('click', async () => {
      if (await attempt(() => api.clearTraffic()) === undefined) return;
      this.entries = [];
      this.chosen = null;
      this.dropped = 0;
      $('#traffic-dropped').hidden = true;
      $('#traffic-detail').hidden = true;
      this.render();
    });
  }

  setVisible(visible) {
    this.visible = visible;
    clearTimeout(this.timer);
    // A poll still waiting goes on by itself; a second loop beside it would
    // fetch the same exchanges and list them twice.
    if (visible && !this.polling) this.poll();
  }

  // While the service says more exchanges wait, the next poll goes at once:
  // a busy client makes exchanges faster than one page a second lists them.
  async poll() {
    this.polling = true;
    const data = await attempt(() => api.traffic(this.last));
    this.polling = false;
    let more = false;
    if (data) {
      const fresh = data.get('entries').map((e) => Object.fromEntries(e));
      // What was pushed out before the view first looked is not missed.
      const dropped = this.last > 0 && data.has('dropped') ? Number(data.get('dropped').text) : 0;
      this.last = Number(data.get('last').text);
      more = data.get('more') === true;
      if (dropped > 0) {
        this.dropped += dropped;
        $('#traffic-dropped').textContent = `${counted(this.dropped, 'exchange')} ended while the view fell behind and are not listed: `
          + `the service keeps the last ${service.trafficEntries}.`;
        $('#traffic-dropped').hidden = false;
      }
      if (fresh.length) {
        this.entries = [...fresh.reverse(), ...this.entries].slice(0, service.trafficEntries);
        this.render();
      }
    }
    if (this.visible) this.timer = setTimeout(() => this.poll(), more ? 0 : POLL_MS);
  }

  shown() {
    const owner = $('#traffic-owner').value;
    const operation = $('#traffic-operation').value;
    const hideExplorer = $('#traffic-hide-explorer').checked;
    return this.entries.filter((e) => (!owner || e.owner === owner) && (!operation || e.operation === operation) &&
      !(hideExplorer && e.fromExplorer));
  }

  render() {
    const head = el('tr', {}, ['Time', 'Operation', 'Method', 'Path', 'Owner', 'Status', 'Code', 'Message', 'µs']
      .map((name) => el('th', { scope: 'col', text: name })));
    // A click anywhere on a row shows it (the button, for the keyboard,
    // passes its click on to the row); the row shown stays marked.
    const rows = this.shown().map((e) => el('tr', {
      class: [e.code !== null && Number(e.code) !== service.codes.ok ? 'refused' : '', e === this.chosen ? 'chosen' : ''].join(' ').trim(),
      'aria-current': e === this.chosen ? 'true' : null, onclick: () => this.show(e) },
      el('td', { text: e.time.slice(11, 23) }),
      el('td', {}, el('button', { type: 'button', class: 'link', 'aria-label': `Show exchange ${e.id.text}: ${e.operation}`, text: e.operation })),
      el('td', { text: e.method }),
      el('td', { class: 'path', title: e.path, text: e.path }),
      el('td', { text: e.owner ?? '' }),
      el('td', { class: 't-long', text: e.status === null ? '—' : e.status.text }),
      el('td', { class: 't-long', text: e.code === null ? '—' : e.code.text }),
      el('td', { text: e.message }),
      el('td', { class: 't-long', text: e.durationUs.text })));
    $('#traffic-list').replaceChildren(el('thead', {}, head), el('tbody', {}, rows));
  }

  show(entry) {
    this.chosen = entry;
    this.render();
    $('#traffic-detail').hidden = false;
    const cutNote = (shown, bytes) => (Number(bytes.text) > new TextEncoder().encode(shown).length ? ` (cut; ${bytes.text} bytes in all)` : '');
    $('#traffic-request-line').textContent = `${entry.method} ${entry.path}  owner: ${entry.owner ?? '(none)'}${cutNote(entry.request, entry.requestBytes)}`;
    $('#traffic-request').textContent = pretty(entry.request);
    const by = { service: 'the service', explorer: 'the explorer (refused before the service)', admin: 'the admin endpoints', fault: 'a fault rule (the service did not see it)' }[entry.answeredBy];
    $('#traffic-answer-line').textContent = `${entry.status === null ? 'status unknown' : 'HTTP ' + entry.status.text}, answered by ${by}${cutNote(entry.answer, entry.answerBytes)}`;
    $('#traffic-answer').textContent = entry.answeredBy === 'fault' || entry.answeredBy === 'admin' ? '(not recorded)' : pretty(entry.answer);
  }
}
