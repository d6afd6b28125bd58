// What the page knows of the service, as GET /__explorer/info answers it when
// the page starts: its bounds, its operations' names, methods and paths, and
// its result codes, never written here a second time.
export const service = {
  rowsPerBatch: null,    // rows of one addRows, updateRows or deleteRows
  maxPageSize: null,     // rows of one scan page
  trafficEntries: null,  // exchanges the traffic log keeps
  operations: [],        // as the traffic log names them
  routes: null,          // operation name → { method, path } ("{namespace}", "{table}" for names)
  codes: null,           // code name ("ok", "entity tag mismatch", …) → number
};

// The codes an answer of /__explorer/info carries: read before the page
// knows them, to tell whether that answer itself succeeded.
export function codesOf(info) {
  const codes = info instanceof Map ? info.get('codes') : undefined;
  return codes instanceof Map ? Object.fromEntries([...codes].map(([name, code]) => [name, Number(code.text)])) : null;
}

// info: the "data" of /__explorer/info, as parseExact reads it.
export function takeServiceInfo(info) {
  for (const name of ['rowsPerBatch', 'maxPageSize', 'trafficEntries']) service[name] = Number(info.get(name).text);
  service.operations = info.get('operations');
  service.routes = Object.fromEntries([...info.get('routes')].map(([name, route]) => [name, Object.fromEntries(route)]));
  service.codes = codesOf(info);
}
