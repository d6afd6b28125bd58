// The service's own endpoints, as the library and the CLI call them. Every
// call goes through call(): it adds the owner, marks the request as the
// explorer's (so the traffic view can tell it from the application's) and
// turns a refusal into a Refusal that carries the service's code and reason.
import { parseExact, Num } from './exactjson.js';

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

// query: more parameters of the address, { name: value }; an undefined value
// is left out.
export async function call(method, path, { body, owner, query = {} } = {}) {
  const parameters = [];
  for (const [name, value] of Object.entries({ owner, ...query })) {
    if (value !== undefined) parameters.push(`${name}=${segment(String(value))}`);
  }
  const url = parameters.length ? `${path}?${parameters.join('&')}` : path;
  const init = { method, headers: { 'X-Velatable-Client': 'explorer' } };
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
  const text = await response.text();
  let answer;
  try {
    answer = parseExact(text);
  } catch {
    throw new Refusal(response.status, null, `the service answered HTTP ${response.status}: ${text.slice(0, 300)}`);
  }
  const code = answer instanceof Map && answer.get('code') instanceof Num ? Number(answer.get('code').text) : null;
  if (code !== 10000) {
    const message = answer instanceof Map ? answer.get('message') : undefined;
    throw new Refusal(response.status, code, typeof message === 'string' ? message : `HTTP ${response.status}`);
  }
  return answer.get('data');
}

const table = (ns, name) => `/thirdtable/table/${segment(ns)}/${segment(name)}`;
const tools = (ns, name) => `/thirdtable/tools/table/${segment(ns)}/${segment(name)}`;

export const api = {
  listNamespaces: (owner) => call('GET', '/thirdtable/tools/namespaces', { owner }),
  createNamespace: (owner, ns) => call('POST', `/thirdtable/namespace/${segment(ns)}`, { owner, body: 'null' }),
  deleteNamespace: (owner, ns) => call('DELETE', `/thirdtable/namespace/${segment(ns)}`, { owner, body: 'null' }),
  listTables: (owner, ns) => call('GET', `/thirdtable/namespace/${segment(ns)}/tables`, { owner }),
  createTable: (owner, ns, name) => call('POST', table(ns, name), { owner, body: 'null' }),
  deleteTable: (owner, ns, name) => call('DELETE', table(ns, name), { owner, body: 'null' }),
  // page: { after, prefix, limit } or { largest }; members left undefined are not sent.
  partitions: (owner, ns, name, page = {}) => call('GET', `${tools(ns, name)}/partitions`, { owner, query: page }),
  // body: the scan body (scanBody); without a partition the whole table.
  scan: (ns, name, body) =>
    call('POST', body.partition === undefined ? `${tools(ns, name)}/scan` : `${table(ns, name)}/data`, { body }),
  count: (ns, name, body) => call('POST', `${tools(ns, name)}/count`, { body }),
  getRows: (owner, ns, name, partition, rowKeys) =>
    call('POST', `${table(ns, name)}/rowkeys`, { body: { owner, partition, rowKeys } }),
  // body: owner, rows and an optional schemaVersion, made by the caller.
  addRows: (ns, name, body) => call('POST', `${table(ns, name)}/row/batch`, { body }),
  updateRows: (owner, ns, name, rows) =>
    call('PUT', `${table(ns, name)}/data/batch`, { owner, body: { condition: rows, owner } }),
  deleteRows: (owner, ns, name, partition, rowKeys) =>
    call('DELETE', `${table(ns, name)}/row`, { body: { owner, partition, rowKeys } }),
  info: () => call('GET', '/__explorer/info'),
  traffic: (after) => call('GET', `/__explorer/traffic?after=${after}`),
  clearTraffic: () => call('DELETE', '/__explorer/traffic'),
  faults: () => call('GET', '/__admin/faults'),
  addFault: (rule) => call('POST', '/__admin/faults', { body: rule }),
  clearFaults: () => call('DELETE', '/__admin/faults'),
  removeFault: (id) => call('DELETE', `/__admin/faults/${id}`),
};
