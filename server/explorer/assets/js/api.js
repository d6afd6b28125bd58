// The service's own endpoints, as the library and the CLI call them. Every
// call goes through call(): it adds the owner and, with authentication on,
// the key, marks the request as the explorer's (so the traffic view can tell
// it from the application's) and turns a refusal into a Refusal that carries
// the service's code and reason.
import { cutRows, parseExact, Num } from './exactjson.js';
import { service, codesOf } from './service.js';

export class Refusal extends Error {
  constructor(status, code, reason) {
    super(code ? `${reason} (code ${code}${status !== 200 ? `, HTTP ${status}` : ''})` : reason);
    this.status = status;
    this.code = code;
    this.reason = reason;
  }
}

// One path segment, percent-encoded as the library does: RFC 3986's
// unreserved characters stand, every other UTF-8 byte is %XX.
export function segment(text) {
  let out = '';
  for (const byte of new TextEncoder().encode(text)) {
    const c = String.fromCharCode(byte);
    out += /[A-Za-z0-9\-._~]/.test(c) ? c : '%' + byte.toString(16).toUpperCase().padStart(2, '0');
  }
  return out;
}

// The key every call presents, or null; kept by main.js for the tab only.
let bearerKey = null;
export function presentKey(key) {
  bearerKey = key;
}

// query: more parameters of the address, { name: value }; an undefined value
// is left out. rowTexts: the data's "rows" come as the texts the service
// wrote (data.get('rows') an array of strings), not as objects.
// identity: the write's request identity (Idempotency-Key), when it has one.
export async function call(method, path, { body, owner, query = {}, rowTexts = false, identity } = {}) {
  const parameters = [];
  for (const [name, value] of Object.entries({ owner, ...query })) {
    if (value !== undefined) parameters.push(`${name}=${segment(String(value))}`);
  }
  const url = parameters.length ? `${path}?${parameters.join('&')}` : path;
  const init = { method, headers: { 'X-Velatable-Client': 'explorer' } };
  if (bearerKey) init.headers.Authorization = `Bearer ${bearerKey}`;
  if (identity) init.headers['Idempotency-Key'] = identity;
  if (body !== undefined) {
    init.body = typeof body === 'string' ? body : JSON.stringify(body);
    init.headers['Content-Type'] = 'application/json';
  }
  let response;
  try {
    response = await fetch(url, init);
  } catch (error) {
    throw new Refusal(0, null, `cannot reach the service: ${error.message}`);
  }
  let text = await response.text();
  const cut = rowTexts ? cutRows(text) : null;
  if (cut) text = cut.rest;
  let answer;
  try {
    answer = parseExact(text);
  } catch {
    throw new Refusal(response.status, null, `the service answered HTTP ${response.status}: ${text.slice(0, 300)}`);
  }
  const code = answer instanceof Map && answer.get('code') instanceof Num ? Number(answer.get('code').text) : null;
  // Until the page has the service's info, the info's answer carries the codes.
  const codes = service.codes ?? codesOf(answer instanceof Map ? answer.get('data') : undefined);
  if (code === null || code !== codes?.ok) {
    const message = answer instanceof Map ? answer.get('message') : undefined;
    throw new Refusal(response.status, code, typeof message === 'string' ? message : `HTTP ${response.status}`);
  }
  const data = answer.get('data');
  if (cut && data instanceof Map) data.set('rows', cut.rows);
  return data;
}

// A fresh request identity: 32 hex digits from the browser's random source
// (which, unlike randomUUID, a page on a plain http address has too).
function newIdentity() {
  const bytes = crypto.getRandomValues(new Uint8Array(16));
  return Array.from(bytes, (byte) => byte.toString(16).padStart(2, '0')).join('');
}

// One operation of the service, by its name in the service's table: its
// method, and its path with the names put in as segments. A write the service
// keeps answers for goes with a request identity of its own, so that the
// browser's re-send of it on a dropped connection is answered, not applied
// again.
function operation(name, names, options) {
  const route = service.routes?.[name];
  if (!route) return Promise.reject(new Refusal(0, null, 'the service did not say how to ask for ' + name));
  const path = route.path.replace(/\{(namespace|table)\}/g, (_, which) => segment(names[which]));
  return call(route.method, path, route.identified ? { ...options, identity: newIdentity() } : options);
}

export const api = {
  listNamespaces: (owner) => operation('listNamespaces', {}, { owner }),
  createNamespace: (owner, namespace) => operation('createNamespace', { namespace }, { owner, body: 'null' }),
  deleteNamespace: (owner, namespace) => operation('deleteNamespace', { namespace }, { owner, body: 'null' }),
  listTables: (owner, namespace) => operation('listTables', { namespace }, { owner }),
  createTable: (owner, namespace, table) => operation('createTable', { namespace, table }, { owner, body: 'null' }),
  deleteTable: (owner, namespace, table) => operation('deleteTable', { namespace, table }, { owner, body: 'null' }),
  // page: { after, prefix, limit } or { largest }; members left undefined are not sent.
  partitions: (owner, namespace, table, page = {}) =>
    operation('listPartitions', { namespace, table }, { owner, query: page }),
  // body: the scan body (scanBody); without a partition the whole table.
  // The tools' scan, with or without one: it answers the key to continue after.
  scan: (namespace, table, body) => operation('scanTable', { namespace, table }, { body }),
  // The same, each row the text the service wrote: for an export that passes
  // them on.
  scanTexts: (namespace, table, body) => operation('scanTable', { namespace, table }, { body, rowTexts: true }),
  count: (namespace, table, body) => operation('countRows', { namespace, table }, { body }),
  getRows: (owner, namespace, table, partition, rowKeys) =>
    operation('getRow', { namespace, table }, { body: { owner, partition, rowKeys } }),
  // body: owner, rows and an optional schemaVersion, made by the caller.
  addRows: (namespace, table, body) => operation('addRows', { namespace, table }, { body }),
  updateRows: (owner, namespace, table, rows) =>
    operation('updateRows', { namespace, table }, { owner, body: { condition: rows, owner } }),
  deleteRows: (owner, namespace, table, partition, rowKeys) =>
    operation('deleteRows', { namespace, table }, { body: { owner, partition, rowKeys } }),
  info: () => call('GET', '/__explorer/info'),
  ownKey: () => call('GET', '/__auth/key'),
  traffic: (after) => call('GET', `/__explorer/traffic?after=${after}`),
  clearTraffic: () => call('DELETE', '/__explorer/traffic'),
  faults: () => call('GET', '/__admin/faults'),
  addFault: (rule) => call('POST', '/__admin/faults', { body: rule }),
  clearFaults: () => call('DELETE', '/__admin/faults'),
  removeFault: (id) => call('DELETE', `/__admin/faults/${id}`),
};
