#!/usr/bin/env bash
# An import whose answer to a batch is lost after the service stored it (a
# fault cuts the answer of the third addRows, as a kill -9 of the server
# after its commit would) says which lines may be stored, and the resume it
# advises works: it imports the rest, passes over the stored rows, and
# leaves every row as in the file. A stored row with other fields is still
# refused.
#   import_resume_test.sh VELATABLE VELATABLE_SERVER
set -uo pipefail
# shellcheck source=server_fixture.sh
source "$(dirname "$0")/server_fixture.sh" "$@"
start_server --enable-fault-injection
export VELATABLE_OWNER=resume-test

velatable ns create demo >/dev/null 2>&1 && velatable table create demo t >/dev/null 2>&1 || { echo "FAIL: setup"; exit 1; }
for i in $(seq 1 25); do printf '{"partition":"p","rowKey":"r%02d","n":%d}\n' "$i" "$i"; done >"$workdir/rows.jsonl"
# Two addRows pass (a delay of 0), the third is stored and its answer cut,
# on each of its three attempts (one cut answer alone is mended: the write is
# sent again under its request identity and gets its first answer).
for rule in '{"fault":"delay","method":"POST","pathPrefix":"/thirdtable/table/demo/t/row/batch","count":2}' \
    '{"fault":"reset-after-headers","method":"POST","pathPrefix":"/thirdtable/table/demo/t/row/batch","count":3}'; do
  curl -sf -X POST "$url/__admin/faults" -d "$rule" >/dev/null || fail "fault $rule"
done
stopped=$(velatable import demo t "$workdir/rows.jsonl" --batch-size 10 2>&1 >/dev/null)
status=$?
[ $status -eq 3 ] || fail "the cut import ended with status $status"
grep -qF "20 rows before it imported, and the rows of lines 21 to 25 may have been stored (resume with --skip-lines 20 --skip-stored, which passes over rows stored with the same fields)" <<<"$stopped" ||
  fail "the advice does not say what may be stored and how to resume: $stopped"
[ "$(velatable count demo t p)" = 25 ] || fail "the cut batch was not stored, so the test shows nothing"

# The plain resume is refused, as the issue saw; the advised one works.
velatable import demo t "$workdir/rows.jsonl" --skip-lines 20 >/dev/null 2>&1 && fail "a resume without --skip-stored passed over stored rows"
resumed=$(velatable import demo t "$workdir/rows.jsonl" --skip-lines 20 --skip-stored 2>&1 >/dev/null) ||
  fail "the advised resume failed: $resumed"
grep -q "imported 0 rows into demo/t in .* 20 skipped, 5 stored already" <<<"$resumed" || fail "the resume's summary: $resumed"
[ "$(velatable scan demo t p -o jsonl | sed 's/,"etag":"[^"]*"//' | sort)" = "$(sort "$workdir/rows.jsonl")" ] ||
  fail "the table does not hold the file's rows"

# Rows not stored yet are written; a stored row with other fields is refused.
printf '{"partition":"p","rowKey":"r26","n":26}\n{"partition":"p","rowKey":"r25","n":25}\n' >"$workdir/more.jsonl"
velatable import demo t "$workdir/more.jsonl" --skip-stored >/dev/null 2>&1 || fail "a new row beside a stored one"
[ "$(velatable count demo t p)" = 26 ] || fail "the new row was not written"
printf '{"partition":"p","rowKey":"r01","n":100}\n' >"$workdir/changed.jsonl"
changed=$(velatable import demo t "$workdir/changed.jsonl" --skip-stored 2>&1 >/dev/null)
[ $? -eq 3 ] && grep -qF "row p/r01 exists with other fields (--force overwrites it)" <<<"$changed" ||
  fail "a stored row with other fields was not refused: $changed"
exit $failed
