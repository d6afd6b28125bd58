#!/usr/bin/env bash
# Runs scripts/cluster once (three instances and HAProxy) on a fresh
# database of the run's PostgreSQL, or with --ha on a failover cluster of
# its own, or with --rados on a RADOS cluster of its own (either skipped, 77,
# where its network namespaces cannot be made), and checks
# that the quickstart's session went through it; without --ha, once more with
# keys and TLS (VELA_CLUSTER_TLS=1, HAProxy passing TLS through), checking
# the session and the refusals.
#   cluster_test.sh SOURCE_DIR VELATABLE VELATABLE_SERVER [--ha | --rados]
set -uo pipefail
root=$1
out=$(mktemp)
trap 'rm -f "$out"' EXIT

arguments=()
if [ "${4:-}" = --ha ]; then
  "$root/scripts/ha" probe || exit $?
  arguments=(--ha)
elif [ "${4:-}" = --rados ]; then
  "$root/scripts/ceph" probe || exit $?
  arguments=(--rados)
else
  base=$(cat "$VELA_TEST_POSTGRES_URI_FILE")
  database=cluster_$$
  psql -q "$base" -c "CREATE DATABASE $database" || exit 1
  export VELA_POSTGRES_URI="${base%/*}/$database"
fi

VELA_SKIP_BUILD=1 VELA_CLUSTER_ONCE=1 VELATABLE_BIN=$2 VELATABLE_SERVER_BIN=$3 \
  "$root/scripts/cluster" "${arguments[@]}" >"$out" 2>&1
status=$?
cat "$out"
echo "-----"
failed=0
[ $status -eq 0 ] || { echo "FAIL: the cluster exited with status $status"; failed=1; }
expect_text() { grep -qF -- "$1" "$out" || { echo "FAIL: nowhere: $1"; failed=1; }; }
expect_text "instance 3: http://127.0.0.1:"
expect_text "== The cluster listens on http://127.0.0.1:"
expect_text "imported 3000 rows into demo/people in "
expect_text "(13 rows)"
expect_text "refused, as it should be: someone else changed the row since it was read"
expect_text "exported 600 rows of demo/people partition lisbon to "
expect_text "namespace demo does not exist"
expect_text "stopped the cluster"
if [ "${4:-}" = --ha ]; then
  expect_text "database nodes: db1 primary primary;db2 secondary secondary;"
  expect_text "stopped the database nodes"
fi
if [ "${4:-}" = --rados ]; then
  expect_text "database: rados://vela?conf="
  expect_text "stopped the RADOS cluster"
fi
if [ -z "${4:-}" ]; then
  database=cluster_tls_$$
  psql -q "$base" -c "CREATE DATABASE $database" || exit 1
  VELA_SKIP_BUILD=1 VELA_CLUSTER_ONCE=1 VELA_CLUSTER_TLS=1 VELATABLE_BIN=$2 VELATABLE_SERVER_BIN=$3 \
    VELA_POSTGRES_URI="${base%/*}/$database" "$root/scripts/cluster" >"$out" 2>&1
  status=$?
  cat "$out"
  echo "-----"
  [ $status -eq 0 ] || { echo "FAIL: the TLS cluster exited with status $status"; failed=1; }
  expect_text "instance 3: https://127.0.0.1:"
  expect_text "== The cluster listens on https://127.0.0.1:"
  expect_text "imported 3000 rows into demo/people in "
  expect_text "refused, as it should be: someone else changed the row since it was read"
  expect_text '{"code":10013,'
  expect_text '"message":"the path needs an admin key"'
  expect_text "stopped the cluster"
fi
exit $failed
