// JSON that keeps what JSON.parse loses: a number stays the text the service
// wrote (a Long beyond 2^53 stays exact, a Double 2.0 stays a Double), and an
// object stays a Map in the order of its members (a field named "10" is not
// moved first). A member name twice is an error, as it is for the service.
export class Num {
  constructor(text) { this.text = text; }
  get isInteger() { return /^-?\d+$/.test(this.text); }
  toString() { return this.text; }
}

export function parseExact(text) {
  let at = 0;
  const fail = (what) => { throw new SyntaxError(`${what} at character ${at + 1}`); };
  const space = () => { while (at < text.length && ' \t\n\r'.includes(text[at])) at++; };
  const expect = (word, result) => {
    if (text.startsWith(word, at)) { at += word.length; return result; }
    return fail('unexpected text');
  };
  function string() {
    const start = at;
    at++;
    while (at < text.length && text[at] !== '"') {
      if (text[at] === '\\') at++;
      at++;
    }
    if (at >= text.length) fail('unterminated string');
    at++;
    try { return JSON.parse(text.slice(start, at)); } catch { return fail('bad string'); }
  }
  function value() {
    space();
    const c = text[at];
    if (c === '{') {
      at++;
      const object = new Map();
      space();
      if (text[at] === '}') { at++; return object; }
      for (;;) {
        space();
        if (text[at] !== '"') fail('expected a member name');
        const name = string();
        if (object.has(name)) fail(`the member ${JSON.stringify(name)} appears twice`);
        space();
        if (text[at++] !== ':') fail('expected ":"');
        object.set(name, value());
        space();
        if (text[at] === ',') { at++; continue; }
        if (text[at] === '}') { at++; return object; }
        fail('expected "," or "}"');
      }
    }
    if (c === '[') {
      at++;
      const array = [];
      space();
      if (text[at] === ']') { at++; return array; }
      for (;;) {
        array.push(value());
        space();
        if (text[at] === ',') { at++; continue; }
        if (text[at] === ']') { at++; return array; }
        fail('expected "," or "]"');
      }
    }
    if (c === '"') return string();
    if (c === 't') return expect('true', true);
    if (c === 'f') return expect('false', false);
    if (c === 'n') return expect('null', null);
    const number = /^-?(0|[1-9]\d*)(\.\d+)?([eE][+-]?\d+)?/.exec(text.slice(at, at + 400));
    if (!number) fail('unexpected text');
    at += number[0].length;
    return new Num(number[0]);
  }
  const result = value();
  space();
  if (at !== text.length) fail('text after the value');
  return result;
}

// indent: spaces per level, 0 for one line.
export function stringifyExact(value, indent = 0, depth = 0) {
  const pad = indent ? '\n' + ' '.repeat(indent * (depth + 1)) : '';
  const end = indent ? '\n' + ' '.repeat(indent * depth) : '';
  const colon = indent ? ': ' : ':';
  if (value instanceof Num) return value.text;
  if (value instanceof Map) {
    if (value.size === 0) return '{}';
    const members = [...value].map(([k, v]) => pad + JSON.stringify(k) + colon + stringifyExact(v, indent, depth + 1));
    return '{' + members.join(',') + end + '}';
  }
  if (Array.isArray(value)) {
    if (value.length === 0) return '[]';
    return '[' + value.map((v) => pad + stringifyExact(v, indent, depth + 1)).join(',') + end + ']';
  }
  return JSON.stringify(value);
}

// The texts of the members of the array under "rows" in the object under
// "data" ({"code":…,"data":{"rows":[…],…}}), as the service wrote them, and
// the answer with that array emptied: a large page's rows pass on without
// becoming objects. Null when the text has no such array.
export function cutRows(text) {
  let depth = 0;
  let key = null;      // the last member name read at depth 1 or 2
  let dataDepth = 0;   // 2 once inside the object under "data"
  for (let at = 0; at < text.length; at++) {
    const c = text[at];
    if (c === '"') {
      const start = at;
      for (at++; text[at] !== '"'; at++) if (text[at] === '\\') at++;
      if (depth <= 2) key = text.slice(start + 1, at);
    } else if (c === '{' || c === '[') {
      depth++;
      if (depth === 2 && key === 'data' && c === '{') dataDepth = 2;
      if (depth === 3 && dataDepth === 2 && key === 'rows' && c === '[') return splitArray(text, at);
    } else if (c === '}' || c === ']') {
      depth--;
    }
  }
  return null;
}

// The array that opens at text[open]: its members' texts and the text with
// the array emptied.
function splitArray(text, open) {
  const members = [];
  let depth = 0;
  let start = open + 1;
  for (let at = open; at < text.length; at++) {
    const c = text[at];
    if (c === '"') {
      for (at++; text[at] !== '"'; at++) if (text[at] === '\\') at++;
    } else if (c === '{' || c === '[') {
      depth++;
    } else if (c === ',' && depth === 1) {
      members.push(text.slice(start, at).trim());
      start = at + 1;
    } else if (c === '}' || c === ']') {
      depth--;
      if (depth === 0) {
        const last = text.slice(start, at).trim();
        if (last !== '') members.push(last);
        return { rows: members, rest: text.slice(0, open + 1) + text.slice(at) };
      }
    }
  }
  return null;
}
