#!/usr/bin/env bash
# Every failure ends with one clear sentence, the service's own reason and
# code where it refused, and the documented exit status (1 refused or
# failed, 2 a wrong command line): a table of failing commands run against a
# real local service (with fault injection, for the slow and busy cases).
#   failure_messages_test.sh VELATABLE VELATABLE_SERVER
set -uo pipefail
velatable_bin=$1
server_bin=$2
# shellcheck source=server_fixture.sh
source "$(dirname "$0")/server_fixture.sh"
start_server "$server_bin" --enable-fault-injection
export VELATABLE_OWNER=failure-test

failed=0
velatable() { "$velatable_bin" "$@"; }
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
expect 1 "velatable: error: cannot scan demo/t partition p: $forbidden" velatable --owner eve scan demo t p
expect 1 "velatable: error: cannot list the tables of demo: $forbidden" velatable --owner eve table list demo
expect 1 "velatable: error: cannot scan demo/t partition p: $forbidden" velatable --owner eve export demo t p
expect 1 "velatable: error: cannot scan demo/t: $forbidden" velatable --owner eve export demo t
expect 1 "velatable: error: cannot count the rows of demo/t: $forbidden" velatable --owner eve count demo t
expect 1 "velatable: error: cannot list the partitions of demo/t: $forbidden" velatable --owner eve table partitions demo t
expect 1 "velatable: error: cannot list the namespaces: owner is empty (code 10001, bad request)" velatable --owner '' ns list
# The service's reasons, as it gave them.
expect 1 "velatable: error: cannot create table demo/$long_name: table name is 300 bytes long; at most 256 (code 10011, too large)" \
  velatable table create demo "$long_name"
expect 1 'velatable: error: cannot create namespace demo: namespace exists: "demo" (code 10003)' velatable ns create demo
expect 1 'velatable: error: cannot create table nope/t: namespace not found: "nope" (code 10002)' velatable table create nope t
expect 1 'velatable: error: cannot create table demo/t: table exists: "t" (code 10005)' velatable table create demo t
expect 1 'velatable: error: cannot delete table demo/nope: table not found: "nope" (code 10004)' velatable table delete demo nope
expect 1 'velatable: error: cannot delete namespace demo: namespace not empty: "demo" still holds tables (code 10010; delete its tables first)' \
  velatable ns delete demo
expect 1 'velatable: error: cannot get row p/r: table not found: "nope" (code 10004)' velatable row get demo nope p r
expect 1 "velatable: error: cannot get row p/missing: not found in demo/t" velatable row get demo t p missing
expect 1 'velatable: error: cannot put rows into demo/t: row "p"/"r" exists (code 10007, row exists; --force overwrites it)' \
  velatable row put demo t --file "$workdir/row.jsonl"
expect 1 'velatable: error: cannot update rows in demo/t: row "p"/"r": entity tag "" is not the stored one (code 10009, entity tag mismatch; read the row again for its entity tag, or --force)' \
  velatable row update demo t --file "$workdir/row.jsonl"
expect 1 'velatable: error: cannot scan demo/nope partition p: table not found: "nope" (code 10004)' velatable scan demo nope p
# Bad input (a --where is part of the command line; a file names its line).
expect 2 "velatable: error: bad --where 'n=>1': unknown operator =>, use one of < <= = >= >" \
  velatable scan demo t p --where 'n=>1'
expect 1 'velatable: error: cannot import line 2: missing "rowKey"; 1 row before it imported (resume with --skip-lines 1) (--continue-on-error goes on past such rows)' \
  velatable import demo t "$workdir/bad.jsonl" --batch-size 1
expect 1 'velatable: error: line 2: missing "rowKey"' velatable row put demo t --file "$workdir/bad.jsonl"
# File names that do not say their format: the command line must.
expect 2 "velatable: error: cannot tell the format of $workdir/rows from its name: give --format jsonl|json|csv|tsv, or name the file .jsonl, .json, .csv or .tsv" \
  velatable import demo t "$workdir/rows"
expect 2 "velatable: error: unknown file extension .txt in $workdir/rows.txt: give --format jsonl|json|csv|tsv, or name the file .jsonl, .json, .csv or .tsv" \
  velatable export demo t p --file "$workdir/rows.txt"
expect 1 "velatable: error: cannot open $workdir/none.jsonl" velatable import demo t "$workdir/none.jsonl"
# Wrong command lines: status 2.
expect 2 "velatable: error: unknown command 'nsx'; the commands are ns, table, row, scan, count, import, export (velatable --help)" \
  velatable nsx create
expect 2 "velatable: error: velatable ns needs a command: list, create, exists, delete (velatable ns --help)" velatable ns
expect 2 "velatable: error: --delimiter takes one character (such as ';' or '|'), or tab; not '::'" \
  velatable export demo t --format csv --delimiter '::'
expect 2 "--page: page numbers are whole numbers from 0 (the first page) to 2147483647, not -1" velatable scan demo t p --page -1
# No answer: unreachable, slow, busy. Reads are tried again, writes never.
expect 1 "velatable: error: cannot look up namespace demo: cannot reach the service at http://127.0.0.1:1: Failed to connect to any resolved endpoint (3 attempts)" \
  velatable --url http://127.0.0.1:1 ns exists demo
fault '{"fault":"delay","delayMs":2000,"count":1}'
expect 1 "velatable: error: cannot look up namespace demo: no answer from the service at $url within 200 ms (--timeout)" \
  velatable --timeout 0.2 --retries 0 ns exists demo
fault '{"fault":"delay","method":"POST","delayMs":2000,"count":1}'
expect 1 "velatable: error: cannot create namespace slow: no answer from the service at $url within 200 ms (--timeout); the request may have been carried out" \
  velatable --timeout 0.2 ns create slow
fault '{"fault":"status","method":"POST","status":503,"contentType":"text/plain","body":"busy","count":1}'
expect 1 "velatable: error: cannot create namespace busy: the service answered HTTP 503 without a result code: busy" \
  velatable ns create busy
fault '{"fault":"status","method":"GET","status":503,"contentType":"text/plain","body":"busy","count":2}'
velatable table exists demo t >/dev/null || { echo "FAIL: a read is not tried again after two 503 answers"; failed=1; }
fault '{"fault":"reset-after-headers","method":"POST","count":1}'
expect 1 "velatable: error: cannot create namespace cut: the exchange with the service at $url broke off: Failed to read response body; the request may have been carried out" \
  velatable ns create cut
velatable ns exists cut >/dev/null || { echo "FAIL: the cut-off create was not carried out"; failed=1; }
fault '{"fault":"close-mid-body","method":"GET","count":1}'
velatable ns exists cut >/dev/null || { echo "FAIL: a read is not tried again after an answer cut off"; failed=1; }

# The forced write and a clean exists still succeed after all that.
velatable row put demo t --force --file "$workdir/row.jsonl" 2>/dev/null || { echo "FAIL: row put --force"; failed=1; }
velatable table exists demo t >/dev/null || { echo "FAIL: table exists"; failed=1; }
velatable ns exists busy >/dev/null && { echo "FAIL: a refused write was sent again"; failed=1; }
[ $failed -eq 0 ] && echo "all failure messages as expected"
exit $failed
