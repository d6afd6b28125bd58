// The service's bounds that the page works within, as GET /__explorer/info
// answers them when the page starts: never written here a second time.
export const limits = {
  rowsPerBatch: null,    // rows of one addRows, updateRows or deleteRows
  maxPageSize: null,     // rows of one scan page
  trafficEntries: null,  // exchanges the traffic log keeps
};

// info: the "data" of /__explorer/info, as parseExact reads it.
export function takeLimits(info) {
  for (const name of Object.keys(limits)) limits[name] = Number(info.get(name).text);
}
