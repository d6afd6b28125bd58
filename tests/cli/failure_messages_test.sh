#!/usr/bin/env bash
# Every failure ends with one clear sentence, the service's own reason and
# code where it refused, and the documented exit status (1 no, 2 a wrong
# command line, 3 refused or failed): a table of failing commands run against a
# real local service (with fault injection, for the slow and busy cases).
#   failure_messages_test.sh VELATABLE VELATABLE_SERVER
set -uo pipefail
# shellcheck source=server_fixture.sh
source "$(dirname "$0")/server_fixture.sh" "$@"
start_server --enable-fault-injection
export VELATABLE_OWNER=failure-test

# expect STATUS "first line of standard error" command...
expect() {
  local status_expected=$1 expected=$2; shift 2
  local stderr status
  stderr=$("$@" 2>&1 >/dev/null)
  status=$?
  local first=${stderr%%$'\n'*}
  if [ $status -ne "$status_expected" ] || [ "$first" != "$expected" ]; then
    echo "FAIL: $*"
    echo "  expected (status $status_expected): $expected"
    echo "  got (status $status): $first"
    failed=1
  fi
}
setup() { "$@" >/dev/null 2>&1 || { echo "FAIL: setup step $*"; failed=1; }; }
fault() { curl -sf -X POST "$url/__admin/faults" -d "$1" >/dev/null || { echo "FAIL: fault $1"; failed=1; }; }

setup velatable ns create demo
setup velatable table create demo t
echo '{"partition":"p","rowKey":"r","n":1}' >"$workdir/row.jsonl"
setup velatable row put demo t --file "$workdir/row.jsonl"
long_name=$(printf 'x%.0s' $(seq 300))
printf '{"partition":"p","rowKey":"a"}\n{"partition":"p"}\n' >"$workdir/bad.jsonl"
cp "$workdir/row.jsonl" "$workdir/rows"
cp "$workdir/row.jsonl" "$workdir/rows.txt"

# A wrong owner is refused, whatever the command.
forbidden="forbidden (code 10006; --owner names someone else)"
expect 3 "velatable: error: cannot scan demo/t partition p: $forbidden" velatable --owner eve scan demo t p
expect 3 "velatable: error: cannot list the tables of demo: $forbidden" velatable --owner eve table list demo
expect 3 "velatable: error: cannot scan demo/t partition p: $forbidden" velatable --owner eve export demo t p
expect 3 "velatable: error: cannot scan demo/t: $forbidden" velatable --owner eve export demo t
expect 3 "velatable: error: cannot count the rows of demo/t: $forbidden" velatable --owner eve count demo t
expect 3 "velatable: error: cannot list the partitions of demo/t: $forbidden" velatable --owner eve table partitions demo t
expect 3 "velatable: error: cannot list the namespaces: owner is empty (code 10001, bad request)" velatable --owner '' ns list
# The service's reasons, as it gave them.
expect 3 "velatable: error: cannot create table demo/$long_name: table name is 300 bytes long; at most 256 (code 10011, too large)" \
  velatable table create demo "$long_name"
expect 3 'velatable: error: cannot create namespace demo: namespace exists: "demo" (code 10003)' velatable ns create demo
expect 3 'velatable: error: cannot create table nope/t: namespace not found: "nope" (code 10002)' velatable table create nope t
expect 3 'velatable: error: cannot create table demo/t: table exists: "t" (code 10005)' velatable table create demo t
expect 3 'velatable: error: cannot delete table demo/nope: table not found: "nope" (code 10004)' velatable table delete demo nope
expect 3 'velatable: error: cannot delete namespace demo: namespace not empty: "demo" still holds tables (code 10010; delete its tables first, or ns delete --recursive)' \
  velatable ns delete demo
expect 3 'velatable: error: cannot get row p/r: table not found: "nope" (code 10004)' velatable row get demo nope p r
expect 1 "velatable: error: cannot get row p/missing: not found in demo/t" velatable row get demo t p missing
expect 3 'velatable: error: cannot put rows into demo/t: row "p"/"r" exists (code 10007, row exists; --force overwrites it)' \
  velatable row put demo t --file "$workdir/row.jsonl"
expect 3 'velatable: error: cannot update rows in demo/t: row "p"/"r": entity tag "" is not the stored one (code 10009, entity tag mismatch; read the row again for its entity tag, or --force)' \
  velatable row update demo t --file "$workdir/row.jsonl"
expect 3 'velatable: error: cannot scan demo/nope partition p: table not found: "nope" (code 10004)' velatable scan demo nope p
# Bad input (a --where is part of the command line; a file names its line).
expect 2 "velatable: error: bad --where 'n=>1': unknown operator =>, use one of < <= = >= >" \
  velatable scan demo t p --where 'n=>1'
expect 3 'velatable: error: cannot import line 2: missing "rowKey"; 1 row before it imported (resume with --skip-lines 1) (--continue-on-error goes on past such rows)' \
  velatable import demo t "$workdir/bad.jsonl" --batch-size 1
expect 3 'velatable: error: line 2: missing "rowKey"' velatable row put demo t --file "$workdir/bad.jsonl"
# File names that do not say their format: the command line must.
expect 2 "velatable: error: cannot tell the format of $workdir/rows from its name: give --format jsonl|json|csv|tsv, or name the file .jsonl, .json, .csv or .tsv" \
  velatable import demo t "$workdir/rows"
expect 2 "velatable: error: unknown file extension .txt in $workdir/rows.txt: give --format jsonl|json|csv|tsv, or name the file .jsonl, .json, .csv or .tsv" \
  velatable export demo t p --file "$workdir/rows.txt"
expect 3 "velatable: error: cannot open $workdir/none.jsonl: No such file or directory" velatable import demo t "$workdir/none.jsonl"
# Wrong command lines: status 2.
expect 2 "velatable: error: unknown command 'nsx'; did you mean ns? the commands are ns, table, row, scan, count, import, export, keys (velatable --help)" \
  velatable nsx create
expect 2 "velatable: error: velatable ns needs a command: list, create, exists, delete (velatable ns --help)" velatable ns
expect 2 "velatable: error: --delimiter takes one character (such as ';' or '|'), or tab; not '::'" \
  velatable export demo t --format csv --delimiter '::'
expect 2 "velatable: error: --page: page numbers are whole numbers from 0 (the first page) to 2147483647, not -1 (velatable scan --help)" velatable scan demo t p --page -1
# No answer: unreachable, slow, busy. Reads are tried again; so are writes,
# under their request identity, after no answer or a 503, and applied once.
expect 3 "velatable: error: cannot look up namespace demo: cannot reach the service at http://127.0.0.1:1: Failed to connect to any resolved endpoint (3 attempts)" \
  velatable --url http://127.0.0.1:1 ns exists demo
fault '{"fault":"delay","delayMs":2000,"count":1}'
expect 3 "velatable: error: cannot look up namespace demo: no answer from the service at $url within 200 ms (1 attempt; --timeout gives more time)" \
  velatable --timeout 0.2 --retries 0 ns exists demo
fault '{"fault":"delay","method":"POST","delayMs":2000,"count":1}'
expect 3 "velatable: error: cannot create namespace slow: no answer from the service at $url within 200 ms (1 attempt; --timeout gives more time); the request may have been carried out" \
  velatable --timeout 0.2 ns create slow
fault '{"fault":"status","method":"POST","status":503,"contentType":"text/plain","body":"busy","count":3}'
expect 3 "velatable: error: cannot create namespace busy: the service answered HTTP 503 without a result code: busy" \
  velatable ns create busy
fault '{"fault":"status","method":"POST","status":503,"contentType":"text/plain","body":"busy","count":1}'
velatable ns create busy2 >/dev/null 2>&1 || { echo "FAIL: a write is not tried again after a 503"; failed=1; }
fault '{"fault":"status","method":"GET","status":503,"contentType":"text/plain","body":"busy","count":2}'
velatable table exists demo t >/dev/null || { echo "FAIL: a read is not tried again after two 503 answers"; failed=1; }
fault '{"fault":"reset-after-headers","method":"POST","count":3}'
expect 3 "velatable: error: cannot create namespace cut: the exchange with the service at $url broke off: Failed to read response body (3 attempts); the request may have been carried out" \
  velatable ns create cut
velatable ns exists cut >/dev/null || { echo "FAIL: the cut-off create was not carried out"; failed=1; }
# Carried out, its answer cut off: sent again, it gets its first answer.
fault '{"fault":"reset-after-headers","method":"POST","count":1}'
velatable ns create cut2 >/dev/null 2>&1 || { echo "FAIL: a write whose answer was cut off failed"; failed=1; }
fault '{"fault":"close-mid-body","method":"GET","count":1}'
velatable ns exists cut >/dev/null || { echo "FAIL: a read is not tried again after an answer cut off"; failed=1; }

# A read that gets no answer is not tried again past the time-out the user
# gave (before, three attempts took three time-outs).
fault '{"fault":"delay","method":"GET","delayMs":2000,"count":3}'
expect 3 "velatable: error: cannot look up namespace demo: no answer from the service at $url within 300 ms (1 attempt; --timeout gives more time)" \
  velatable --timeout 0.3 ns exists demo
curl -sf -X DELETE "$url/__admin/faults" >/dev/null

# Messages in the tool's words: CLI11's own, the nearest command, names
# that would read as nothing, an address without its scheme, a key filter.
expect 2 "velatable: error: TABLE is required (velatable table create --help)" velatable table create demo
expect 2 "velatable: error: --owner is given 2 times; give it once (velatable ns list --help)" \
  velatable --owner a --owner b ns list
expect 2 "velatable: error: unknown table command 'lst'; did you mean list? the table commands are list, create, exists, delete, partitions (velatable table --help)" \
  velatable table lst demo
expect 3 'velatable: error: cannot create namespace "": namespace name is empty (code 10001, bad request)' velatable ns create ''
expect 2 "velatable: error: --url 127.0.0.1:1 names no scheme: the address needs http:// or https:// in front, as in --url http://127.0.0.1:1" \
  velatable --url 127.0.0.1:1 ns list
expect 3 "velatable: error: cannot list the namespaces: cannot reach the service at http://[::1]:${url##*:}: Error resolving address (3 attempts); is the service listening on IPv6? try its IPv4 address (such as 127.0.0.1)" \
  velatable --url "http://[::1]:${url##*:}" ns list
expect 2 "velatable: error: bad --where 'rowKey=\"r\"': rowKey is a key, not a field, and filters compare fields only (choose the partition with PARTITION; read a row by its key with row get)" \
  velatable scan demo t p --where 'rowKey="r"'
"$velatable_bin" -V | grep -q '^velatable ' || { echo "FAIL: -V shows no version"; failed=1; }

# Yes, no and trouble: 0, 1 and 3 (2 is a wrong command line).
velatable ns exists demo >/dev/null; [ $? -eq 0 ] || { echo "FAIL: ns exists demo is not 0"; failed=1; }
velatable ns exists nope >/dev/null; [ $? -eq 1 ] || { echo "FAIL: ns exists nope is not 1"; failed=1; }
velatable table exists demo nope >/dev/null; [ $? -eq 1 ] || { echo "FAIL: table exists demo nope is not 1"; failed=1; }
velatable --url http://127.0.0.1:1 --retries 0 table exists demo t >/dev/null 2>&1
[ $? -eq 3 ] || { echo "FAIL: table exists without a service is not 3"; failed=1; }
# A delete says what the service knows: the row is not there now.
expect 0 "demo/t holds no row p/missing now (deleted where there was one; the service does not say whether there was)" \
  velatable row delete demo t p missing

# A failed export or import leaves the files it would write as they were.
printf 'kept\n' >"$workdir/out.csv"
printf 'kept\n' >"$workdir/rejects.jsonl"
expect 3 "velatable: error: cannot scan demo/t: $forbidden" velatable --owner eve export demo t --file "$workdir/out.csv"
expect 3 "velatable: error: cannot import into demo/t: cannot reach the service at http://127.0.0.1:1: Failed to connect to any resolved endpoint (3 attempts); nothing was imported" \
  velatable --url http://127.0.0.1:1 import demo t "$workdir/bad.jsonl" --continue-on-error --rejects "$workdir/rejects.jsonl"
[ "$(cat "$workdir/out.csv")" == kept ] || { echo "FAIL: a failed export emptied its file"; failed=1; }
expect 3 "velatable: error: cannot scan demo/t: cannot reach the service at http://127.0.0.1:1: Failed to connect to any resolved endpoint" \
  velatable --url http://127.0.0.1:1 --retries 0 export demo t --file "$workdir/out.csv"
[ "$(cat "$workdir/out.csv")" == kept ] || { echo "FAIL: an export without a service emptied its file"; failed=1; }
[ "$(cat "$workdir/rejects.jsonl")" == kept ] || { echo "FAIL: a failed import emptied its rejects"; failed=1; }
[ -z "$(find "$workdir" -name '*.partial-*')" ] || { echo "FAIL: a temporary file was left"; failed=1; }
# A format that contradicts the file's name is refused.
expect 2 "velatable: error: --output contradicts the name of $workdir/x.csv: name the file for its format, or leave out --output" \
  velatable export demo t --file "$workdir/x.csv" -o json
[ -e "$workdir/x.csv" ] && { echo "FAIL: the refused export wrote its file"; failed=1; }

# A filter that cannot match says why, from a sample of the rows.
expect 0 "velatable: no row passes the --where: no row has a field agee (fields seen in 2 rows: n); check the field's name" \
  velatable scan demo t --where 'agee>=30'
expect 0 "velatable: no row passes the --where: field n holds long values, and --where compares it with a string; write the value as a long (a text in quotes, a number or true/false without) or give --type long" \
  velatable count demo t p --where 'n="1"'
# A filtered count that the service stopped at its budget is a lower bound.
fault '{"fault":"status","pathPrefix":"/thirdtable/tools/table/demo/t/count","status":200,"body":"{\"code\":10000,\"data\":{\"rows\":7,\"atLeast\":true}}","count":2}'
[ "$(velatable count demo t --where 'n>0')" == "at least 7" ] || { echo "FAIL: count says no 'at least'"; failed=1; }
[ "$(velatable count demo t --where 'n>0' -o json 2>/dev/null)" == "7" ] || { echo "FAIL: count -o json is no number"; failed=1; }

# ns delete --recursive: confirmed with --yes, refused without a terminal.
setup velatable ns create gone
setup velatable table create gone a
setup velatable table create gone b
expect 2 "velatable: error: ns delete --recursive would delete namespace gone and its 2 tables; standard input is no terminal to confirm on: give --yes" \
  velatable ns delete gone --recursive </dev/null
velatable -q ns delete gone --recursive --yes || { echo "FAIL: ns delete --recursive --yes"; failed=1; }
velatable ns exists gone >/dev/null; [ $? -eq 1 ] || { echo "FAIL: the namespace is still there"; failed=1; }

# The forced write and a clean exists still succeed after all that.
velatable row put demo t --force --file "$workdir/row.jsonl" 2>/dev/null || { echo "FAIL: row put --force"; failed=1; }
velatable table exists demo t >/dev/null || { echo "FAIL: table exists"; failed=1; }
velatable ns exists busy >/dev/null && { echo "FAIL: a refused write was sent again"; failed=1; }
velatable ns exists busy2 >/dev/null || { echo "FAIL: the write tried again after a 503 is missing"; failed=1; }
[ $failed -eq 0 ] && echo "all failure messages as expected"
exit $failed
