// CSV as the CLI reads and writes it: a header row names the columns
// ("partition", "rowKey", optional "etag", then one per field); an unquoted
// cell is typed (integer → Long, decimal → Double, true/false → Bool, else
// String), a quoted cell is always a String, an empty unquoted cell leaves
// the field out of that row.
import { Num } from './exactjson.js';

// Reads CSV as it comes, a piece of text at a time, so that a file of any
// size is parsed in slices: push gives the records each piece completes,
// end the last one. Records are {cells: [{text, quoted}], line}.
export class CsvReader {
  constructor(delimiter = ',') {
    this.delimiter = delimiter;
    this.record = [];
    this.cellText = '';
    this.quoted = false;
    this.inQuotes = false;
    this.quoteSeen = false;  // a quote inside quotes: closing, or the first of ""
    this.afterCR = false;    // the piece before ended with \r: a \n next is its pair
    this.line = 1;
    this.recordLine = 1;
    this.first = true;
    this.sawAnything = false;
  }

  endCell() {
    this.record.push({ text: this.cellText, quoted: this.quoted });
    this.cellText = '';
    this.quoted = false;
  }

  endRecord(out) {
    this.endCell();
    const record = this.record;
    if (!(record.length === 1 && record[0].text === '' && !record[0].quoted)) out.push({ cells: record, line: this.recordLine });
    this.record = [];
    this.recordLine = this.line;
  }

  push(text) {
    const out = [];
    let i = 0;
    if (this.first && text.length) {
      this.first = false;
      if (text.charCodeAt(0) === 0xfeff) i = 1;
    }
    const { delimiter } = this;
    // Runs of plain characters are appended whole: a character at a time
    // would make a string per character of the file.
    const plain = new RegExp(`[^"\r\n${delimiter === '\t' ? '\\t' : delimiter}]+`, 'y');
    while (i < text.length) {
      const c = text[i];
      if (this.afterCR) {
        this.afterCR = false;
        if (c === '\n') { i++; continue; }
      }
      this.sawAnything = true;
      if (this.quoteSeen) {
        this.quoteSeen = false;
        if (c === '"') { this.cellText += '"'; i++; continue; }
        this.inQuotes = false;
      }
      if (this.inQuotes) {
        const close = text.indexOf('"', i);
        const end = close === -1 ? text.length : close;
        const run = text.slice(i, end);
        for (let at = run.indexOf('\n'); at !== -1; at = run.indexOf('\n', at + 1)) this.line++;
        this.cellText += run;
        if (close !== -1) this.quoteSeen = true;
        i = end + (close === -1 ? 0 : 1);
        continue;
      }
      if (c === '"' && this.cellText === '' && !this.quoted) {
        this.inQuotes = true;
        this.quoted = true;
      } else if (c === delimiter) {
        this.endCell();
      } else if (c === '\n' || c === '\r') {
        this.afterCR = c === '\r';
        this.line++;
        this.endRecord(out);
      } else if (c === '"') {
        this.cellText += c;
      } else {
        plain.lastIndex = i;
        plain.exec(text);
        this.cellText += text.slice(i, plain.lastIndex);
        i = plain.lastIndex;
        continue;
      }
      i++;
    }
    return out;
  }

  // The last record; throws for a quoted cell left open.
  end() {
    const out = [];
    if (this.quoteSeen) { this.quoteSeen = false; this.inQuotes = false; }
    if (this.inQuotes) throw new Error(`line ${this.recordLine}: a quoted cell is not closed`);
    if (this.sawAnything && (this.cellText !== '' || this.quoted || this.record.length)) this.endRecord(out);
    return out;
  }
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

// The header line of these columns, and a row's line under it; each ends
// with a newline.
export function csvHeader(columns) {
  return columns.map((name) => (/[",\n\r]/.test(name) ? csvCell(name) : name)).join(',') + '\n';
}

export function csvLine(row, columns) {
  return columns.map((name) => csvCell(row.get(name))).join(',') + '\n';
}
