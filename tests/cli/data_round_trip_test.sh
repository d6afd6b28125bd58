#!/usr/bin/env bash
# Data through velatable and a real local service, unchanged: doubles in
# their exact text through put, get, export and import in every format;
# import from a pipe, with a byte order mark, other delimiters, rejects, a
# dry run and a resume; whole-table scans; stdout for data, stderr for
# summaries, -q for silence.
#   data_round_trip_test.sh VELATABLE VELATABLE_SERVER
set -uo pipefail
# shellcheck source=server_fixture.sh
source "$(dirname "$0")/server_fixture.sh" "$@"
start_server
export VELATABLE_OWNER=round-trip

# same "what" EXPECTED ACTUAL
same() { [ "$2" == "$3" ] || { fail "$1"; printf '  expected: %s\n  got:      %s\n' "$2" "$3"; }; }
# Rows without their entity tags, which a new write changes.
untagged() { sed 's/"etag":"[^"]*",//'; }
fresh_table() { velatable -q table delete demo "$1" 2>/dev/null; velatable -q table create demo "$1" || fail "create $1"; }

velatable -q ns create demo || fail "create demo"
fresh_table exact

# Doubles and a Long past 2^53, as the shortest texts that read back exactly.
exact='{"partition":"p","rowKey":"r","tiny":1e-07,"pi":3.141592653589793,"big":1e+300,"neg":-0.0,"long":9007199254740993}'
echo '{"partition":"p","rowKey":"r","tiny":1e-7,"pi":3.141592653589793,"big":1e300,"neg":-0.0,"long":9007199254740993}' |
  velatable -q row put demo exact || fail "row put"
same "row get" "$exact" "$(velatable row get demo exact p r -o jsonl | untagged)"
for format in jsonl json csv tsv; do
  velatable -q export demo exact --file "$workdir/exact.$format" || fail "export $format"
  fresh_table "back_$format"
  velatable -q import demo "back_$format" "$workdir/exact.$format" || fail "import $format"
  same "round trip through $format" "$exact" "$(velatable export demo "back_$format" p 2>/dev/null | untagged)"
done

# A pipe is read once, as it comes: three rows of ten.
fresh_table piped
for i in $(seq 10); do echo "{\"partition\":\"p$((i % 2))\",\"rowKey\":\"r$i\",\"n\":$i}"; done >"$workdir/ten.jsonl"
head -3 "$workdir/ten.jsonl" | velatable import demo piped - 2>"$workdir/piped.err" >"$workdir/piped.out" ||
  fail "import from a pipe"
same "rows from the pipe" "3" "$(velatable count demo piped)"
same "the import's summary goes to stderr" "" "$(cat "$workdir/piped.out")"
grep -q '^imported 3 rows into demo/piped in .* s; 0 rejected, 0 skipped$' "$workdir/piped.err" ||
  fail "summary: $(cat "$workdir/piped.err")"

# Whole tables: no partition, or --all-partitions, in (partition, row key) order.
fresh_table whole
velatable -q import demo whole "$workdir/ten.jsonl" || fail "import ten"
same "count of the table" "10" "$(velatable count demo whole)"
same "count of a partition, filtered" "3" "$(velatable count demo whole p0 --where 'n>5')"
same "partitions with row counts" "$(printf 'p0  5\np1  5')" "$(velatable table partitions demo whole)"
same "whole-table scan order" "p0/r10 p0/r2 p0/r4 p0/r6 p0/r8 p1/r1 p1/r3 p1/r5 p1/r7 p1/r9" \
  "$(velatable scan demo whole --all --page-size 3 -o csv | tail -n +2 | cut -d, -f1,2 | tr , / | tr '\n' ' ' | sed 's/ $//')"
same "export --all-partitions" "10" "$(velatable export demo whole --all-partitions 2>/dev/null | wc -l)"
same "ns list" "demo" "$(velatable ns list)"

# CSV as spreadsheets write it: a byte order mark, semicolons, CRLF; and TSV.
fresh_table sheets
printf '\xEF\xBB\xBFpartition;rowKey;name;score\r\np;a;"Keller; Jo";1,5\r\np;b;Mia;2.5\r\n' >"$workdir/sheet.csv"
velatable -q import demo sheets "$workdir/sheet.csv" --delimiter ';' || fail "import ; CSV with a BOM"
same "semicolon CSV" '{"partition":"p","rowKey":"a","name":"Keller; Jo","score":"1,5"}' \
  "$(velatable row get demo sheets p a -o jsonl | untagged)"
printf 'partition\trowKey\tn\np\tc\t7\n' >"$workdir/sheet.tsv"
velatable -q import demo sheets "$workdir/sheet.tsv" || fail "import TSV"
same "TSV" '{"partition":"p","rowKey":"c","n":7}' "$(velatable row get demo sheets p c -o jsonl | untagged)"

# Rejects: bad lines and refused rows go to the file, the rest is imported.
fresh_table rejects
velatable -q row put demo rejects <<<'{"partition":"p","rowKey":"taken","n":0}' || fail "put taken"
printf '%s\n' '{"partition":"p","rowKey":"a","n":1}' 'not json' '{"partition":"p","rowKey":"taken","n":2}' \
  '{"partition":"p","rowKey":"b","n":1,"n":3}' '{"partition":"p","rowKey":"c","n":4}' >"$workdir/mixed.jsonl"
velatable import demo rejects "$workdir/mixed.jsonl" --continue-on-error --rejects "$workdir/rejects.jsonl" \
  2>"$workdir/rejects.err"
same "exit status with rejects" "3" "$?"
same "rows imported around the rejects" "3" "$(velatable count demo rejects)"
grep -q '^imported 2 rows into demo/rejects in .* s; 3 rejected (see .*rejects.jsonl), 0 skipped$' "$workdir/rejects.err" ||
  fail "rejects summary: $(cat "$workdir/rejects.err")"
same "rejected lines" "2 3 4" "$(sed 's/^{"line":\([0-9]*\).*/\1/' "$workdir/rejects.jsonl" | sort -n | tr '\n' ' ' | sed 's/ $//')"
grep -qF '{"line":3,"reason":"row \"p\"/\"taken\" exists (code 10007, row exists; --force overwrites it)","input":"{\"partition\":\"p\",\"rowKey\":\"taken\",\"n\":2}"}' \
  "$workdir/rejects.jsonl" || fail "refused row in the rejects: $(cat "$workdir/rejects.jsonl")"

# A dry run reads and checks everything and sends no row.
fresh_table dry
velatable import demo dry "$workdir/ten.jsonl" --dry-run 2>"$workdir/dry.err" || fail "dry run"
same "dry run summary" "dry run: 10 rows would be imported into demo/dry; 0 rejected, 0 skipped; nothing was sent" \
  "$(cat "$workdir/dry.err")"
same "rows after a dry run" "0" "$(velatable count demo dry)"
velatable import demo nope "$workdir/ten.jsonl" --dry-run 2>/dev/null && fail "dry run into a missing table"
same "dry run onto rows that exist" \
  'velatable: error: cannot import into demo/whole: row p0/r2 exists (a write would be refused; --force overwrites it); nothing was imported (--continue-on-error imports the others)' \
  "$(velatable import demo whole "$workdir/ten.jsonl" --dry-run 2>&1)"
velatable import demo whole "$workdir/ten.jsonl" --dry-run --force 2>/dev/null || fail "dry run with --force"

# Resume: a bad line stops the import and names where to go on.
fresh_table resume
{ head -4 "$workdir/ten.jsonl"; echo '{"partition":"p"}'; tail -6 "$workdir/ten.jsonl"; } >"$workdir/broken.jsonl"
message=$(velatable import demo resume "$workdir/broken.jsonl" --batch-size 2 2>&1 >/dev/null)
same "stopped import" 'velatable: error: cannot import line 5: missing "rowKey"; 4 rows before it imported (resume with --skip-lines 4) (--continue-on-error goes on past such rows)' "$message"
velatable import demo resume "$workdir/broken.jsonl" --skip-lines 5 2>"$workdir/resume.err" || fail "resume"
grep -q '; 0 rejected, 5 skipped$' "$workdir/resume.err" || fail "resume summary: $(cat "$workdir/resume.err")"
same "rows after the resume" "10" "$(velatable count demo resume)"

# -q silences summaries; data still goes to stdout.
same "quiet" "" "$(velatable -q export demo whole --file "$workdir/q.jsonl" 2>&1)"
same "quiet export wrote" "10" "$(wc -l <"$workdir/q.jsonl")"

# Partitions come page by page (10000 a time), printed as they come, in
# order, each once; --prefix narrows them.
fresh_table many
seq -f '{"partition":"k%05g","rowKey":"r","n":1}' 1 25000 >"$workdir/many.jsonl"
velatable -q import demo many "$workdir/many.jsonl" --batch-size 1000 || fail "import many"
velatable -v table partitions demo many -o csv >"$workdir/parts.csv" 2>"$workdir/parts.err"
same "partition pages asked" "3" "$(grep -c '^> GET .*/partitions?owner=round-trip.*limit=10000' "$workdir/parts.err")"
same "partitions listed" "$(seq -f 'k%05g,1' 1 25000)" "$(tail -n +2 "$workdir/parts.csv")"
same "partitions by prefix" '{"partition":"k25000","rows":1}' \
  "$(velatable table partitions demo many --prefix k2500 -o jsonl)"
same "partitions by prefix, table" "$(printf 'k02490  1\nk02491  1')" \
  "$(velatable table partitions demo many --prefix k0249 | head -2)"
# -v shows each request and answer with its body.
grep -q '^< 200 {"code":10000,"data":{"partitions":\[{"partition":"k00001","rows":1}' "$workdir/parts.err" ||
  fail "-v shows no answer body: $(head -c 300 "$workdir/parts.err")"
velatable -v row get demo many k00001 r 2>"$workdir/get.err" >/dev/null
grep -qxF '> {"owner":"round-trip","partition":"k00001","rowKeys":["r"]}' "$workdir/get.err" ||
  fail "-v shows no request body"

# Names that would read ambiguously are quoted in tables, exact in JSON.
velatable -q table create demo 'two words' || fail "create 'two words'"
velatable -q table create demo 'a/b' || fail "create a/b"
same "quoted names" "$(printf '"a/b"\n"two words"')" "$(velatable table list demo | grep -e '"')"
velatable table list demo -o jsonl | grep -qxF '"two words"' || fail "exact name in jsonl"

# Export keeps every cell as stored unless asked to defuse formulas.
fresh_table formulas
echo '{"partition":"p","rowKey":"r","f":"=HYPERLINK(\"x\")","m":"-2","n":-3,"a":"@x","s":"safe"}' |
  velatable -q row put demo formulas || fail "put formulas"
same "exact csv" 'p,r,"=HYPERLINK(""x"")","-2",-3,@x,safe' \
  "$(velatable export demo formulas -o csv | tail -1 | cut -d, -f1,2,4-)"
same "defused csv" "p,r,\"'=HYPERLINK(\"\"x\"\")\",'-2,-3,'@x,safe" \
  "$(velatable export demo formulas -o csv --neutralize-formulas | tail -1 | cut -d, -f1,2,4-)"

# An export continues after the last row it got, so rows written behind it
# or ahead of it while it runs shift nothing: every row that stays comes
# once. The reader holds the export up (a full pipe) after the first page,
# deletes rows of that page (behind), adds rows before it (behind) and
# deletes rows 4001 to 5000 (ahead).
fresh_table moving
pad=$(printf 'x%.0s' $(seq 100))
seq -f "{\"partition\":\"p\",\"rowKey\":\"r%05g\",\"pad\":\"$pad\"}" 1 6000 >"$workdir/moving.jsonl"
velatable -q import demo moving "$workdir/moving.jsonl" --batch-size 1000 || fail "import moving"
velatable export demo moving p --page-size 100 -o jsonl 2>"$workdir/moving.err" | {
  IFS= read -r first
  echo "$first"
  # shellcheck disable=SC2046
  velatable -q row delete demo moving p $(seq -f 'r%05g' 2 100) || echo "delete behind failed" >&2
  seq -f '{"partition":"p","rowKey":"r0000%g+"}' 1 50 | velatable -q row put demo moving ||
    echo "put behind failed" >&2
  # shellcheck disable=SC2046
  velatable -q row delete demo moving p $(seq -f 'r%05g' 4001 5000) || echo "delete ahead failed" >&2
  cat
} | sed 's/.*"rowKey":"\([^"]*\)".*/\1/' >"$workdir/moving.keys"
same "rows exported while rows behind and ahead changed" \
  "$(seq -f 'r%05g' 1 4000; seq -f 'r%05g' 5001 6000)" "$(cat "$workdir/moving.keys")"
same "export summary" "exported 5000 rows of demo/moving partition p" "$(cat "$workdir/moving.err")"

[ $failed -eq 0 ] && echo "all data round trips as expected"
exit $failed
