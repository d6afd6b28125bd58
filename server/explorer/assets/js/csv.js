// CSV as the CLI reads and writes it: a header row names the columns
// ("partition", "rowKey", optional "etag", then one per field); an unquoted
// cell is typed (integer → Long, decimal → Double, true/false → Bool, else
// String), a quoted cell is always a String, an empty unquoted cell leaves
// the field out of that row.
import { Num } from './exactjson.js';
import { fieldNamesOf } from './rows.js';

// Records of cells {text, quoted, line}; throws for an open quote.
export function parseCsv(text, delimiter = ',') {
  if (text.charCodeAt(0) === 0xfeff) text = text.slice(1);
  const records = [];
  let record = [];
  let cellText = '';
  let quoted = false;
  let inQuotes = false;
  let line = 1;
  let recordLine = 1;
  let sawAnything = false;
  const endCell = () => { record.push({ text: cellText, quoted }); cellText = ''; quoted = false; };
  const endRecord = () => {
    endCell();
    if (!(record.length === 1 && record[0].text === '' && !record[0].quoted)) records.push({ cells: record, line: recordLine });
    record = [];
    recordLine = line;
  };
  for (let i = 0; i < text.length; i++) {
    const c = text[i];
    sawAnything = true;
    if (inQuotes) {
      if (c === '"') {
        if (text[i + 1] === '"') { cellText += '"'; i++; } else inQuotes = false;
      } else {
        if (c === '\n') line++;
        cellText += c;
      }
    } else if (c === '"' && cellText === '' && !quoted) {
      inQuotes = true;
      quoted = true;
    } else if (c === delimiter) {
      endCell();
    } else if (c === '\n' || c === '\r') {
      if (c === '\r' && text[i + 1] === '\n') i++;
      line++;
      endRecord();
    } else {
      cellText += c;
    }
  }
  if (inQuotes) throw new Error(`line ${recordLine}: a quoted cell is not closed`);
  if (sawAnything && (cellText !== '' || quoted || record.length)) endRecord();
  return records;
}

export function cellValue({ text, quoted }) {
  if (quoted) return text;
  if (/^[+-]?\d+$/.test(text)) {
    const big = BigInt(text);
    if (big >= -(2n ** 63n) && big < 2n ** 63n) return new Num(text.replace(/^\+/, ""));
  }
  if (/^[+-]?(\d+\.\d*|\.\d+|\d+)([eE][+-]?\d+)?$/.test(text) && Number.isFinite(Number(text))) {
    const canonical = text.replace(/^\+/, '');
    return new Num(/[.eE]/.test(canonical) ? canonical : `${canonical}.0`);
  }
  if (text === 'true') return true;
  if (text === 'false') return false;
  return text;
}

function csvCell(value) {
  if (value === undefined) return '';
  if (value instanceof Num || typeof value === 'boolean') return String(value);
  return '"' + String(value).replaceAll('"', '""') + '"';
}

// rows: answer rows (Maps). Columns: partition, rowKey, the fields in order
// of first appearance, etag.
export function toCsv(rows) {
  const columns = ['partition', 'rowKey', ...fieldNamesOf(rows), 'etag'];
  const lines = [columns.map((name) => (/[",\n\r]/.test(name) ? csvCell(name) : name)).join(',')];
  for (const row of rows) lines.push(columns.map((name) => csvCell(row.get(name))).join(','));
  return lines.join('\n') + '\n';
}
