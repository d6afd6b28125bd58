// Rows between the service's two forms: the flat answer row
// ({"partition":…,"rowKey":…,"etag":…, one member per field}) and the written
// row ({"etag":…,"fields":[{"name","type","value"}],"partition":…,"rowKey":…}),
// and the scan body exactly as the library writes it.
import { Num } from './exactjson.js';

export const KEY_MEMBERS = ['partition', 'rowKey', 'etag'];
export const TYPES = [[0, 'String'], [1, 'Long'], [2, 'Double'], [3, 'Bool']];
export const OPERATORS = [
  ['LESS', '<'], ['LESS_OR_EQUAL', '≤'], ['EQUAL', '='], ['GREATER_OR_EQUAL', '≥'], ['GREATER', '>'],
];

// The field's type and value text from its JSON value; throws for a value
// no field can hold.
export function fieldOf(name, value) {
  if (typeof value === 'string') return { name, type: 0, value };
  if (typeof value === 'boolean') return { name, type: 3, value: String(value) };
  if (value instanceof Num) return { name, type: value.isInteger ? 1 : 2, value: value.text };
  throw new Error(`the field ${JSON.stringify(name)} holds ${value === null ? 'null' : 'an object or array'}; a field holds a string, a number or a boolean`);
}

// The field names of answer rows, in order of first appearance.
export function fieldNamesOf(rows) {
  const names = new Set();
  for (const row of rows) for (const name of row.keys()) if (!KEY_MEMBERS.includes(name)) names.add(name);
  return [...names];
}

export function typeOfValue(value) {
  if (typeof value === 'string') return 'String';
  if (typeof value === 'boolean') return 'Bool';
  if (value instanceof Num) return value.isInteger ? 'Long' : 'Double';
  return 'other';
}

// The types each field's values have in these rows, added to into.
export function fieldTypesOf(rows, into = new Map()) {
  for (const row of rows) {
    for (const [name, value] of row) {
      if (KEY_MEMBERS.includes(name)) continue;
      if (!into.has(name)) into.set(name, new Set());
      into.get(name).add(typeOfValue(value));
    }
  }
  return into;
}

// A filter's type by default: the one type of the field's values, else String.
export function defaultTypeOf(types) {
  const only = types && types.size === 1 ? [...types][0] : 'String';
  return (TYPES.find(([, label]) => label === only) ?? TYPES[0])[0];
}

// Why filters may match nothing, as far as the loaded rows tell: a field
// no row has, or a value of another type than the field's.
export function filterHints(filters, fieldTypes) {
  const seen = [...fieldTypes.keys()].join(', ') || 'none';
  return filters.flatMap((filter) => {
    const types = fieldTypes.get(filter.name);
    const label = (TYPES.find(([code]) => code === filter.type) ?? TYPES[0])[1];
    if (!types) return [`no loaded row has a field ${JSON.stringify(filter.name)}; fields seen: ${seen}`];
    if (!types.has(label)) return [`the field ${JSON.stringify(filter.name)} holds ${[...types].join(' and ')} values, the filter compares a ${label}`];
    return [];
  });
}

// A flat row (Map) as the service takes it in addRows and updateRows.
export function writtenRow(flat, { etag } = {}) {
  const partition = flat.get('partition');
  const rowKey = flat.get('rowKey');
  if (typeof partition !== 'string' || partition === '') throw new Error('"partition" must be a text that is not empty');
  if (typeof rowKey !== 'string' || rowKey === '') throw new Error('"rowKey" must be a text that is not empty');
  const fields = [];
  for (const [name, value] of flat) {
    if (!KEY_MEMBERS.includes(name)) fields.push(fieldOf(name, value));
  }
  const tag = etag ?? (typeof flat.get('etag') === 'string' ? flat.get('etag') : '');
  // Members in the library's order (sorted by name).
  return { etag: tag, fields, partition, rowKey };
}

const sortedField = (field) => ({ name: field.name, type: field.type, value: field.value });

// The scan body: the library's members in the library's order. partition
// undefined scans the whole table (a tool extension); after
// ({partition, rowKey}) continues after that key (also a tool extension),
// with page 0.
export function scanBody({ owner, partition, condition, filters, page, pageSize, after }) {
  const body = {
    ...(after === undefined ? {} : { after: { partition: after.partition, rowKey: after.rowKey } }),
    filterConditionList: {
      condition,
      fieldFilters: filters.map((f) => ({ compareOp: f.op, field: sortedField({ name: f.name, type: Number(f.type), value: f.value }) })),
    },
    owner,
    page,
    pageSize,
  };
  if (partition !== undefined) body.partition = partition;
  return body;
}

// The continuation an answer of the tools' scan gives ({partition, rowKey}),
// or undefined when it gives none.
export function nextOf(data) {
  const next = data.get('next');
  return next instanceof Map ? { partition: next.get('partition'), rowKey: next.get('rowKey') } : undefined;
}

// Compares two keys {partition, rowKey} in the service's order: UTF-8 byte
// order, which is code point order.
export function compareKeys(a, b) {
  return compareText(a.partition, b.partition) || compareText(a.rowKey, b.rowKey);
}

function compareText(a, b) {
  const x = [...a];
  const y = [...b];
  for (let i = 0; i < Math.min(x.length, y.length); i++) {
    const d = x[i].codePointAt(0) - y[i].codePointAt(0);
    if (d) return d;
  }
  return x.length - y.length;
}

// A key just before rowKey, to continue after so that the scan starts at
// rowKey: its last character one lower. Keys between the two (that one
// lower character followed by more) come too, and the caller skips them.
export function keyBefore(rowKey) {
  const characters = [...rowKey];
  const last = characters.pop().codePointAt(0);
  if (last === 0) return characters.join('');
  // One below the surrogates' range is the last character before it.
  const lower = last - 1 === 0xdfff ? 0xd7ff : last - 1;
  return characters.join('') + String.fromCodePoint(lower);
}

// The count body for the same view.
export function countBody({ owner, partition, condition, filters }) {
  const body = { owner };
  if (partition !== undefined) body.partition = partition;
  if (filters.length) body.filterConditionList = scanBody({ owner, condition, filters, page: 0, pageSize: 0 }).filterConditionList;
  return body;
}
