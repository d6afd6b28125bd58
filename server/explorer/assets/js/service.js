// What the page knows of the service, as GET /__explorer/info answers it when
// the page starts: its bounds and its operations' names, never written here
// a second time.
export const service = {
  rowsPerBatch: null,    // rows of one addRows, updateRows or deleteRows
  maxPageSize: null,     // rows of one scan page
  trafficEntries: null,  // exchanges the traffic log keeps
  operations: [],        // as the traffic log names them
};

// info: the "data" of /__explorer/info, as parseExact reads it.
export function takeServiceInfo(info) {
  for (const name of ['rowsPerBatch', 'maxPageSize', 'trafficEntries']) service[name] = Number(info.get(name).text);
  service.operations = info.get('operations');
}
