// The explorer's shell: the owner (or, with authentication on, the key and
// the owner it speaks for), the message line, the tabs and the tree of
// namespaces and tables.
import { $, el, confirmDialog } from './dom.js';
import { api, presentKey } from './api.js';
import { takeServiceInfo } from './service.js';
import { attempt, attemptFor, clearFieldNote, clearMessage, showMessagesOf } from './notice.js';
import { TableView } from './table.js';
import { TrafficView } from './traffic.js';
import { FaultsView } from './faults.js';

const OWNER_KEY = 'velatable-explorer-owner';
// The key lives in sessionStorage: this tab only, gone when it closes.
const KEY_KEY = 'velatable-explorer-key';

const app = {
  owner: localStorage.getItem(OWNER_KEY) || '',
  namespace: null,
  table: null,
  auth: false,
  // With a key limited to some namespaces: those (the key may not list all).
  keyNamespaces: null,
};

// The owner an address names (scripts/quickstart prints
// /explorer/#owner=NAME): in the fragment, it never reaches the service.
function ownerOfAddress() {
  return new URLSearchParams(location.hash.slice(1)).get('owner') || '';
}

function askOwner() {
  const dialog = $('#owner-dialog');
  $('#owner-input').value = app.owner;
  dialog.showModal();
}

function askKey() {
  $('#key-input').value = '';
  $('#key-dialog').showModal();
}

function scopeText(key) {
  if (key.get('admin')) return 'admin key: keys, faults and traffic, no data';
  const parts = [key.get('readOnly') ? 'read-only' : 'read-write'];
  const namespaces = key.get('namespaces');
  parts.push(namespaces.length ? `namespaces ${namespaces.join(', ')}` : 'every namespace');
  if (key.get('expiresAt')) parts.push(`expires ${key.get('expiresAt')}`);
  return parts.join(', ');
}

// Presents the key and shows whose it is; a refused key is forgotten and
// asked for again.
async function useKey(text) {
  presentKey(text);
  const key = await attempt(() => api.ownKey());
  if (!key) {
    presentKey(null);
    sessionStorage.removeItem(KEY_KEY);
    askKey();
    return;
  }
  sessionStorage.setItem(KEY_KEY, text);
  $('#key-scope').textContent = `key ${key.get('id')}: ${scopeText(key)}`;
  $('#key-scope').hidden = false;
  const owner = key.get('owner');
  app.keyNamespaces = key.get('namespaces').length ? key.get('namespaces') : null;
  if (typeof owner === 'string') {
    useOwner(owner, false);
  } else {
    $('#owner-name').textContent = '(none: admin key)';
    $('#ns-list').replaceChildren();
  }
}

function useOwner(owner, remember = true) {
  app.owner = owner;
  if (remember) localStorage.setItem(OWNER_KEY, owner);
  $('#owner-name').textContent = owner;
  app.namespace = null;
  app.table = null;
  tableView.close();
  $('#ns-list').replaceChildren();
  $('#ns-tools').hidden = true;
  loadNamespaces();
}

// A list of the tree: a button per name, the current one marked. names
// null (the list could not be read) leaves it empty.
function showPicks(list, names, current, none, open) {
  list.replaceChildren();
  if (!names) return;
  if (names.length === 0) list.append(el('li', { class: 'empty', text: none }));
  for (const name of names) {
    list.append(el('li', {}, el('button', {
      type: 'button', class: name === current ? 'current' : '', 'aria-current': name === current ? 'true' : null,
      text: name, onclick: () => open(name),
    })));
  }
}

async function loadNamespaces() {
  const data = app.keyNamespaces ? new Map([['namespaces', app.keyNamespaces]])
    : await attempt(() => api.listNamespaces(app.owner));
  showPicks($('#ns-list'), data && data.get('namespaces'), app.namespace, '(none for this owner)', openNamespace);
  if (data) $('#ns-tools').hidden = app.namespace === null;
}

async function openNamespace(name) {
  app.namespace = name;
  app.table = null;
  tableView.close();
  // The other namespace's tables go at once, not when the new list comes.
  $('#table-list').replaceChildren();
  $('#ns-current').textContent = name;
  clearFieldNote($('#table-new'));
  await loadNamespaces();
  await loadTables();
}

// The tables of the namespace open now; a list that comes after another
// namespace was opened (or this one deleted) is dropped.
async function loadTables() {
  const namespace = app.namespace;
  if (namespace === null) return;
  const names = await attempt(() => api.listTables(app.owner, namespace));
  if (app.namespace !== namespace) return;
  showPicks($('#table-list'), names, app.table, '(no tables)', openTable);
}

async function openTable(name) {
  const namespace = app.namespace;
  app.table = name;
  await loadTables();
  if (app.namespace !== namespace || app.table !== name) return;
  tableView.open(namespace, name);
}

const tableView = new TableView(app);
const trafficView = new TrafficView();
const faultsView = new FaultsView();

function showTab(name) {
  for (const tab of ['data', 'traffic', 'faults']) {
    $(`#tab-${tab}`).setAttribute('aria-pressed', String(tab === name));
    $(`#${tab}-view`).hidden = tab !== name;
  }
  showMessagesOf(name);
  trafficView.setVisible(name === 'traffic');
  if (name === 'faults') faultsView.refresh();
}

function wire() {
  $('#owner-change').addEventListener('click', () => (app.auth ? askKey() : askOwner()));
  $('#key-form').addEventListener('submit', () => useKey($('#key-input').value.trim()));
  $('#key-dialog').addEventListener('cancel', (event) => { if (!sessionStorage.getItem(KEY_KEY)) event.preventDefault(); });
  $('#owner-form').addEventListener('submit', () => useOwner($('#owner-input').value));
  $('#owner-dialog').addEventListener('cancel', (event) => { if (!app.owner) event.preventDefault(); });
  for (const tab of ['data', 'traffic', 'faults']) $(`#tab-${tab}`).addEventListener('click', () => showTab(tab));

  $('#ns-create').addEventListener('submit', async (event) => {
    event.preventDefault();
    const name = $('#ns-new').value;
    if (await attempt(() => api.createNamespace(app.owner, name)) === undefined) return;
    $('#ns-new').value = '';
    clearMessage();
    await openNamespace(name);
  });
  $('#ns-delete').addEventListener('click', async () => {
    const name = app.namespace;
    if (!(await confirmDialog(`Delete the namespace "${name}"? The service refuses while it holds tables.`))) return;
    if (await attempt(() => api.deleteNamespace(app.owner, name)) === undefined) return;
    // The user may have opened another namespace meanwhile.
    if (app.namespace === name) app.namespace = null;
    clearMessage();
    await loadNamespaces();
  });
  $('#table-create').addEventListener('submit', async (event) => {
    event.preventDefault();
    const name = $('#table-new').value;
    if (await attemptFor($('#table-new'), () => api.createTable(app.owner, app.namespace, name)) === undefined) return;
    $('#table-new').value = '';
    clearMessage();
    await openTable(name);
  });
  $('#table-delete').addEventListener('click', async () => {
    const { namespace, table: name } = app;
    if (!(await confirmDialog(`Delete the table "${name}" and all its rows?`))) return;
    if (await attempt(() => api.deleteTable(app.owner, namespace, name)) === undefined) return;
    if (app.namespace === namespace && app.table === name) {
      app.table = null;
      tableView.close();
    }
    clearMessage();
    await loadTables();
  });
}

async function start() {
  wire();
  tableView.wire();
  trafficView.wire();
  faultsView.wire();
  const info = await attempt(() => api.info());
  if (info) {
    takeServiceInfo(info);
    trafficView.listOperations();
  }
  $('#tab-faults').hidden = !(info && info.get('faultInjection'));
  app.auth = Boolean(info && info.get('auth'));
  const given = ownerOfAddress();
  if (app.auth) {
    // The key decides the owner; an owner in the address is passed over.
    $('#owner-change').textContent = 'Change key';
    const saved = sessionStorage.getItem(KEY_KEY);
    if (saved) {
      useKey(saved);
    } else {
      askKey();
    }
  } else if (given) {
    // Taken once: a later reload keeps the owner the user may have changed.
    history.replaceState(null, '', location.pathname + location.search);
    useOwner(given);
  } else if (app.owner) {
    $('#owner-name').textContent = app.owner;
    loadNamespaces();
  } else {
    askOwner();
  }
}

start();
