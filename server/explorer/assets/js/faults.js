// With fault injection on: the waiting fault rules, a form to add one, and
// removal.
import { $, el } from './dom.js';
import { api } from './api.js';
import { stringifyExact } from './exactjson.js';
import { attempt, say } from './notice.js';

const NUMBERS = ['count', 'delayMs', 'status', 'chunkBytes', 'intervalMs'];
// Members that only some faults take.
const ONLY_FOR = { status: ['status'], contentType: ['status'], body: ['status'], chunkBytes: ['trickle'], intervalMs: ['trickle'] };

export class FaultsView {
  wire() {
    $('#fault-add').addEventListener('submit', async (event) => {
      event.preventDefault();
      const form = new FormData(event.target);
      const rule = {};
      for (const [name, value] of form) {
        if (ONLY_FOR[name] && !ONLY_FOR[name].includes(form.get('fault'))) continue;
        if (name === 'pathPrefix' && value === '') continue;
        rule[name] = NUMBERS.includes(name) ? Number(value) : value;
      }
      const added = await attempt(() => api.addFault(rule));
      if (added === undefined) return;
      say(`Added fault rule ${added.get('id').text}.`, 'notice');
      this.refresh();
    });
    $('#faults-refresh').addEventListener('click', () => this.refresh());
    $('#faults-clear').addEventListener('click', async () => {
      if (await attempt(() => api.clearFaults()) === undefined) return;
      say('Removed every fault rule.', 'notice');
      this.refresh();
    });
  }

  async refresh() {
    const rules = await attempt(() => api.faults());
    if (rules === undefined) return;
    const head = el('tr', {}, ['Id', 'Rule', 'Remaining', ''].map((name) => el('th', { scope: 'col', text: name })));
    const rows = rules.map((rule) => {
      const id = rule.get('id').text;
      return el('tr', {},
        el('td', { class: 't-long', text: id }),
        el('td', {}, el('code', { text: stringifyExact(rule) })),
        el('td', { class: 't-long', text: rule.get('remaining') ? rule.get('remaining').text : '' }),
        el('td', {}, el('button', {
          type: 'button', class: 'danger', 'aria-label': `Remove fault rule ${id}`, text: 'Remove',
          onclick: async () => { if (await attempt(() => api.removeFault(id)) !== undefined) this.refresh(); },
        })));
    });
    if (rows.length === 0) rows.push(el('tr', {}, el('td', { colspan: 4, class: 'empty', text: 'No rules wait.' })));
    $('#fault-list').replaceChildren(el('thead', {}, head), el('tbody', {}, rows));
  }
}
