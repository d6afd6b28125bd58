#!/usr/bin/env bash
# What scripts/cluster --ha (and --rados) ends with works from the user's shell, as far as
# it can be shown without network namespaces: the forwarder it starts
# (scripts/lib/forward.py) carries the CLI's requests to a real service
# through a command that it runs itself with (env here, "scripts/ha app
# STATE" there), and the lines printed name the forwarded address for this
# machine's shell and the command for inside the namespace.
#   cluster_reach_test.sh SOURCE_DIR VELATABLE VELATABLE_SERVER
set -uo pipefail
root=$1 velatable_bin=$2 server_bin=$3
work=$(mktemp -d)
pids=()
trap 'for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null; done; rm -rf "$work"' EXIT
failed=0
fail() { echo "FAIL: $*"; failed=1; }
# wait_for_line FILE: its first line, waited for up to 10 s.
wait_for_line() {
  for _ in $(seq 100); do [ -s "$1" ] && { head -1 "$1"; return 0; }; sleep 0.1; done
  return 1
}

"$server_bin" --db :memory: --listen 127.0.0.1:0 >"$work/server.out" 2>"$work/server.err" &
pids+=($!)
inside=$(wait_for_line "$work/server.out" | sed 's/^listening on //') || { echo "FAIL: no server"; exit 1; }
balancer=${inside#*://}
"$root/scripts/lib/forward.py" "${balancer%:*}" "${balancer##*:}" env >"$work/forward" 2>"$work/forward.err" &
pids+=($!)
port=$(wait_for_line "$work/forward") || { echo "FAIL: the forwarder said no port: $(cat "$work/forward.err")"; exit 1; }
outside="http://127.0.0.1:$port"
[ "$outside" != "$inside" ] || fail "the forwarded port is the service's own"

# Commands of the CLI through the forwarded port.
"$velatable_bin" --url "$outside" --owner reach ns create sales >/dev/null 2>&1 || fail "ns create through the forwarded port"
"$velatable_bin" --url "$outside" --owner reach table create sales orders >/dev/null 2>&1 || fail "table create through it"
[ "$("$velatable_bin" --url "$inside" --owner reach -o jsonl table list sales)" = '"orders"' ] ||
  fail "the service does not hold what was sent through the forwarded port"

# shellcheck source=../../scripts/lib/service.sh
. "$root/scripts/lib/service.sh"
lines=$(reach_lines "$outside" "http://127.0.0.1:35587" /tmp/vela-ha.X build/cli/velatable)
grep -qxF "  VELATABLE_URL=$outside build/cli/velatable ..." <<<"$lines" || fail "no line for this machine's shell: $lines"
grep -qxF "  scripts/ha app /tmp/vela-ha.X env VELATABLE_URL=http://127.0.0.1:35587 build/cli/velatable ..." <<<"$lines" ||
  fail "no command for inside the namespace: $lines"
# Without a forwarded port, no address that works only inside is offered as if it worked here.
lines=$(reach_lines "" "http://127.0.0.1:35587" /tmp/vela-ha.X build/cli/velatable)
grep -q "^  VELATABLE_URL=" <<<"$lines" && fail "an address of the namespace offered for this machine's shell: $lines"
grep -qF "scripts/ha app /tmp/vela-ha.X env VELATABLE_URL=http://127.0.0.1:35587" <<<"$lines" || fail "no command for inside: $lines"
# --rados names its own cluster's tool.
lines=$(reach_lines "$outside" "http://127.0.0.1:35587" /tmp/vela-ceph.X build/cli/velatable ./scripts/ceph)
grep -qxF "  scripts/ceph app /tmp/vela-ceph.X env VELATABLE_URL=http://127.0.0.1:35587 build/cli/velatable ..." <<<"$lines" ||
  fail "no command for inside the RADOS cluster's namespace: $lines"
grep -q "scripts/ha" <<<"$lines" && fail "the RADOS cluster's lines name scripts/ha: $lines"
exit $failed
