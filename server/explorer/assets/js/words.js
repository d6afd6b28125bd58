// Counts as a reader wants them: thousands separated, the noun agreeing.
export function count(n) {
  return Number(n).toLocaleString('en-US');
}

// "1 row", "400,001 rows"; plural defaults to the noun with an s.
export function counted(n, noun, plural = `${noun}s`) {
  return `${count(n)} ${Number(n) === 1 ? noun : plural}`;
}
