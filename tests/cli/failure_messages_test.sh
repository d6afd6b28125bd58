#!/usr/bin/env bash
# Every failure ends with one clear sentence and exit status 1: runs failing
# commands against a real local service and compares what they print.
#   failure_messages_test.sh VELATABLE VELATABLE_SERVER
set -uo pipefail
velatable_bin=$1
server_bin=$2
workdir=$(mktemp -d)
server_pid=""
cleanup() {
  if [ -n "$server_pid" ]; then kill "$server_pid" 2>/dev/null; wait "$server_pid" 2>/dev/null; fi
  rm -rf "$workdir"
}
trap cleanup EXIT

"$server_bin" --db "$workdir/t.db" --listen 127.0.0.1:0 >"$workdir/server.out" 2>"$workdir/server.err" &
server_pid=$!
url=""
for _ in $(seq 100); do
  url=$(sed -n '1s/^listening on //p' "$workdir/server.out")
  [ -n "$url" ] && break
  kill -0 "$server_pid" 2>/dev/null || { cat "$workdir/server.err"; exit 1; }
  sleep 0.1
done
[ -n "$url" ] || { echo "FAIL: the server did not start"; exit 1; }
export VELATABLE_URL=$url VELATABLE_OWNER=failure-test

failed=0
velatable() { "$velatable_bin" "$@"; }
# expect_failure "first line of standard error" command...
expect_failure() {
  local expected=$1; shift
  local stderr status
  stderr=$("$@" 2>&1 >/dev/null)
  status=$?
  local first=${stderr%%$'\n'*}
  if [ $status -ne 1 ] || [ "$first" != "$expected" ]; then
    echo "FAIL: $*"
    echo "  expected (status 1): $expected"
    echo "  got (status $status): $first"
    failed=1
  fi
}
setup() { "$@" >/dev/null || { echo "FAIL: setup step $*"; failed=1; }; }

setup velatable ns create demo
setup velatable table create demo t
echo '{"partition":"p","rowKey":"r","n":1}' >"$workdir/row.jsonl"
setup velatable row put demo t --file "$workdir/row.jsonl"

expect_failure "velatable: error: cannot look up namespace demo: cannot reach the service at http://127.0.0.1:1: Failed to connect to any resolved endpoint" \
  velatable --url http://127.0.0.1:1 ns exists demo
expect_failure "velatable: error: cannot create namespace demo: it already exists" velatable ns create demo
expect_failure "velatable: error: cannot create table nope/t: namespace nope not found" velatable table create nope t
expect_failure "velatable: error: cannot create table demo/t: it already exists" velatable table create demo t
expect_failure "velatable: error: cannot delete table demo/nope: table demo/nope not found" velatable table delete demo nope
expect_failure "velatable: error: cannot delete namespace demo: it still holds 1 table (table delete them first)" \
  velatable ns delete demo
expect_failure "velatable: error: cannot get row p/r: table demo/nope not found" velatable row get demo nope p r
expect_failure "velatable: error: cannot get row p/missing: row p/missing not found in demo/t" velatable row get demo t p missing
expect_failure "velatable: error: cannot put rows into demo/t: row p/r already exists (--force overwrites it)" \
  velatable row put demo t --file "$workdir/row.jsonl"
expect_failure "velatable: error: cannot update rows in demo/t: row p/r has no entity tag (give \"etag\" or use --force)" \
  velatable row update demo t --file "$workdir/row.jsonl"
expect_failure "velatable: error: cannot scan demo/nope partition p: table demo/nope not found" velatable scan demo nope p
expect_failure "velatable: error: bad --where 'n=>1': unknown operator =>, use one of < <= = >= >" \
  velatable scan demo t p --where 'n=>1'
printf '{"partition":"p","rowKey":"a"}\n{"partition":"p"}\n' >"$workdir/bad.jsonl"
expect_failure "velatable: error: line 2: missing \"rowKey\"" velatable import demo t "$workdir/bad.jsonl"
expect_failure "velatable: error: line 2: missing \"rowKey\"" velatable row put demo t --file "$workdir/bad.jsonl"

# The forced write and a clean exists still succeed after all that.
velatable row put demo t --force --file "$workdir/row.jsonl" >/dev/null || { echo "FAIL: row put --force"; failed=1; }
velatable table exists demo t >/dev/null || { echo "FAIL: table exists"; failed=1; }
[ $failed -eq 0 ] && echo "all failure messages as expected"
exit $failed
