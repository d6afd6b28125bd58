#!/usr/bin/env bash
# Runs the quickstart session with the binaries already built and checks the
# key lines of what it prints.
#   quickstart_test.sh SOURCE_DIR VELATABLE VELATABLE_SERVER
set -uo pipefail
root=$1
out=$(mktemp)
trap 'rm -f "$out"' EXIT

VELA_SKIP_BUILD=1 VELATABLE_BIN=$2 VELATABLE_SERVER_BIN=$3 "$root/scripts/quickstart" >"$out" 2>&1
status=$?
cat "$out"
echo "-----"
failed=0
if [ $status -ne 0 ]; then
  echo "FAIL: the quickstart exited with status $status"
  failed=1
fi
# A whole line of the output.
expect_line() {
  grep -qxF -- "$1" "$out" || { echo "FAIL: no line: $1"; failed=1; }
}
# Text somewhere in a line.
expect_text() {
  grep -qF -- "$1" "$out" || { echo "FAIL: nowhere: $1"; failed=1; }
}

# The explorer's address carries the session's owner for the page to take.
grep -qxE -- 'explorer: http://127\.0\.0\.1:[0-9]+/explorer/#owner=quickstart' "$out" ||
  { echo "FAIL: no explorer address with the owner"; failed=1; }
expect_line "created namespace demo"
expect_line "created table demo/people"
expect_line "people"
expect_text "imported 3000 rows into demo/people in "
# The sample data is generated deterministically: 13 people pass the filter.
expect_line "(13 rows)"
expect_line "updated 1 row in demo/people"
expect_text 'velatable: error: cannot update rows in demo/people: row "berlin"/"u0000": entity tag "'
expect_text "(code 10009, entity tag mismatch; read the row again for its entity tag, or --force)"
expect_line "refused, as it should be: someone else changed the row since it was read"
expect_text "exported 600 rows of demo/people partition lisbon to "
expect_line "deleted table demo/people"
expect_line "deleted namespace demo"
expect_line "namespace demo does not exist"
expect_line "stopped velatable-server"
exit $failed
