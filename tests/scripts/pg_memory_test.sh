#!/usr/bin/env bash
# A PostgreSQL killed with -9, as scripts/ha stop kills its nodes, leaves its
# shared memory to the kernel; what scripts/ha stop reads before the kill
# (scripts/lib/pg_memory.sh) names all of it, and releasing it leaves none:
# no /dev/shm/PostgreSQL.* file and no System V segment of that cluster. On
# a real PostgreSQL of its own (scripts/pg).
#   pg_memory_test.sh SOURCE_DIR
set -uo pipefail
root=$1
state=$(mktemp -d /tmp/vela-pgmem.XXXXXX)
trap '"$root/scripts/pg" stop "$state" >/dev/null 2>&1; rm -rf "$state"' EXIT
failed=0
fail() { echo "FAIL: $*"; failed=1; }
# shellcheck source=../../scripts/lib/pg_memory.sh
. "$root/scripts/lib/pg_memory.sh"

"$root/scripts/pg" start "$state" >/dev/null || { echo "FAIL: no PostgreSQL"; exit 1; }
data="$(cat "$state/dir")/data"
postmaster=$(head -1 "$data/postmaster.pid")
# A backend that maps a segment of its own besides the postmaster's.
uri=$(cat "$state/uri")
psql -X -q "$uri" -c "SET max_parallel_workers_per_gather = 2; SELECT count(*) FROM generate_series(1, 10)" \
  >/dev/null 2>&1 || true
# shellcheck disable=SC2046
memory=$(pg_memory_of "$data" "$postmaster" $(pgrep -P "$postmaster"))
grep -q '^posix /dev/shm/PostgreSQL\.[0-9]*$' <<<"$memory" || fail "no /dev/shm segment found: $memory"
grep -q '^sysv [0-9]*$' <<<"$memory" || fail "no System V segment found: $memory"

# shellcheck disable=SC2046
kill -9 "$postmaster" $(pgrep -P "$postmaster")
for _ in $(seq 100); do kill -0 "$postmaster" 2>/dev/null || break; sleep 0.1; done
while read -r kind what; do
  if [ "$kind" = posix ] && [ ! -e "$what" ]; then fail "$what was gone before the release: the test shows nothing"; fi
done <<<"$memory"

pg_release_memory <<<"$memory"
while read -r kind what; do
  case $kind in
    posix) [ ! -e "$what" ] || fail "$what is left" ;;
    sysv) ! ipcs -m | awk '{ print $2 }' | grep -qx "$what" || fail "System V segment $what is left" ;;
  esac
done <<<"$memory"
exit $failed
