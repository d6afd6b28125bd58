#!/usr/bin/env bash
# velatable keys against a real service with --auth required: started with
# no key it says how to make the first admin key; an admin key makes, lists and revokes keys; the key made works for its owner only and
# within its scope; refusals say why in the service's words (the --owner
# hint only where the owner is what is wrong); no output holds a secret.
#   keys_test.sh VELATABLE VELATABLE_SERVER
set -uo pipefail
# shellcheck source=server_fixture.sh
source "$(dirname "$0")/server_fixture.sh" "$@"
# Started with no key, the service says the exact command that makes the
# first admin key; the key made so is the admin key of the whole test, and
# started again, the service no longer says it.
start_server --auth required
advised=$(sed -n 's/^  \(velatable-server keys create .*\)$/\1/p' "$workdir/server.err")
[ -n "$advised" ] || { echo "FAIL: no advice on the first admin key: $(cat "$workdir/server.err")"; exit 1; }
kill "$server_pid"; wait "$server_pid"
admin=$(eval "\"\$server_bin\" ${advised#velatable-server }" 2>/dev/null)
start_server --auth required
if grep -q "keys create" "$workdir/server.err"; then
  echo "FAIL: the advice on the first admin key stays once one exists"; exit 1
fi

# A failure names the keys by id only.
masked() { sed -E 's/(vk_[0-9a-f]{16}_)[0-9a-f]+/\1***/g' <<<"$*"; }
fail() { echo "FAIL: $(masked "$*")"; failed=1; }
# Every output of the tool, to be searched for secrets at the end.
outputs="$workdir/outputs"
velatable() { "$velatable_bin" "$@" 2>>"$outputs.err"; }
# expect STATUS "first line of standard error" velatable ARGUMENT...
expect() {
  local status_expected=$1 expected=$2; shift 3
  local stderr status
  stderr=$("$velatable_bin" "$@" 2>&1 >>"$outputs")
  status=$?
  echo "$stderr" >>"$outputs"
  local first=${stderr%%$'\n'*}
  if [ $status -ne "$status_expected" ] || [ "$first" != "$expected" ]; then
    echo "FAIL: velatable $(masked "$*")"
    echo "  expected (status $status_expected): $expected"
    echo "  got (status $status): $first"
    failed=1
  fi
}
secret_of() { echo "${1##*_}"; }
id_of() { local rest=${1#vk_}; echo "${rest%%_*}"; }

# create: the key alone on standard output (-v shows the exchange, masked).
key=$(velatable --key "$admin" -v keys create --owner app1 --namespace sales)
[[ $key =~ ^vk_[0-9a-f]{16}_[0-9a-f]{64}$ ]] || fail "keys create printed '$key', not a key"
reader=$(velatable --key "$admin" keys create --owner app1 --read-only --expires-in 1d)
[[ $reader =~ ^vk_ ]] || fail "keys create --read-only printed '$reader'"
grep -q "\"key\":\"vk_$(id_of "$key")_\*\*\*\"" "$outputs.err" || fail "-v does not show the made key masked"

# The new key works for its owner, within its scope.
velatable --key "$key" --owner app1 ns create sales >>"$outputs" || fail "the new key cannot create its namespace"
velatable --key "$reader" --owner app1 ns exists sales >>"$outputs" || fail "the read-only key cannot read"
# Without --owner, a key speaks for its own owner.
velatable --key "$reader" ns exists sales >>"$outputs" || fail "without --owner the key's owner is not the owner"
[ "$(velatable --key "$reader" -o jsonl ns list)" == '"sales"' ] || fail "ns list with the key's owner"

# list: every key with its scope, never a secret.
listed=$(velatable --key "$admin" keys list)
echo "$listed" >>"$outputs"
grep -q "^$(id_of "$key")  owner \"app1\", read-write, namespaces \[\"sales\"\], no expiry, made " <<<"$listed" ||
  fail "keys list does not show the key: $listed"
[ "$(velatable --key "$admin" keys list -o jsonl | grep -c '"admin":true')" == 1 ] || fail "keys list -o jsonl"
velatable --key "$admin" keys list -o json >>"$outputs" || fail "keys list -o json"

# Refusals: the owner hint only when the owner is what is wrong.
forbidden="code 10006, forbidden, HTTP 403"
expect 3 "velatable: error: cannot list the namespaces: the key is for another owner ($forbidden; --owner names someone else)" \
  velatable --key "$key" --owner bob ns list
bob=$(velatable --key "$admin" keys create --owner bob)
velatable --key "$bob" --owner bob ns create bobs >>"$outputs" || fail "bob's key cannot create bob's namespace"
expect 3 "velatable: error: cannot list the tables of bobs: forbidden (code 10006; --owner names someone else)" \
  velatable --key "$reader" --owner app1 table list bobs
expect 3 "velatable: error: cannot create namespace other: the key is not for namespace \"other\" ($forbidden)" \
  velatable --key "$key" --owner app1 ns create other
expect 3 "velatable: error: cannot create table sales/t: the key is read-only ($forbidden)" \
  velatable --key "$reader" --owner app1 table create sales t
expect 3 "velatable: error: cannot list the keys: the path needs an admin key ($forbidden)" \
  velatable --key "$key" keys list
expect 3 "velatable: error: cannot create a key: the path needs an admin key ($forbidden)" \
  velatable --key "$key" keys create --admin
expect 3 'velatable: error: cannot revoke key 00000000000000ff: no key of id "00000000000000ff" (code 10001, bad request, HTTP 404)' \
  velatable --key "$admin" keys revoke 00000000000000ff

# Wrong command lines: status 2, nothing sent.
expect 2 "velatable: error: keys create needs either --owner NAME or --admin (velatable keys create --help)" \
  velatable --key "$admin" keys create
expect 2 "velatable: error: keys create needs either --owner NAME or --admin (velatable keys create --help)" \
  velatable --key "$admin" keys create --owner app1 --admin
expect 2 "velatable: error: --expires-in takes a count and a unit: 90s, 30m, 12h, 30d; not '30 days'" \
  velatable --key "$admin" keys create --owner app1 --expires-in '30 days'
expect 2 "velatable: error: ID is required (velatable keys revoke --help)" velatable --key "$admin" keys revoke
[ "$(velatable --key "$admin" keys list -o jsonl | wc -l)" == 4 ] || fail "a refused create made a key"

# A key is not sent in clear to an address that is not loopback: refused
# before anything is sent (a name that does not resolve; 0.0.0.0, which
# Linux connects to this machine), unless --insecure; loopback addresses and
# names pass, and so does an address without a key.
port=${url##*:}
insecure="over http:// anyone on the way can read it and use it; use an https:// address, or --insecure if that network is yours alone"
expect 2 "velatable: error: not sending the key to http://no-such-host.invalid:$port: $insecure" \
  velatable --url "http://no-such-host.invalid:$port" --key "$reader" ns list
expect 2 "velatable: error: not sending the key to http://0.0.0.0:$port: $insecure" \
  velatable --url "http://0.0.0.0:$port" --key "$reader" ns list
expect 2 "velatable: error: not sending the key to http://user@[::ffff:7f00:1]:$port/: $insecure" \
  velatable --url "http://user@[::ffff:7f00:1]:$port/" --key "$reader" ns list
# With --insecure the key is sent and taken (the key is checked before the
# Host, which the service does not answer to).
expect 3 "velatable: error: cannot list the namespaces: the Host header \"0.0.0.0:$port\" names neither this service's address, localhost nor a name given by --allow-host (code 10006, forbidden, HTTP 403)" \
  velatable --url "http://0.0.0.0:$port" --key "$reader" --insecure ns list
for loopback in "http://localhost:$port" "http://127.0.0.1:$port/" "http://127.8.9.10:$port" "http://[::1]:$port"; do
  # [::1] has no listener (the service listens on 127.0.0.1): refused by the system, not by the tool.
  out=$("$velatable_bin" --url "$loopback" --key "$reader" -o jsonl ns list 2>&1)
  echo "$out" >>"$outputs"
  [[ $out == '"sales"' || $out == *"cannot reach the service"* ]] || fail "$loopback is not taken for loopback: $out"
done
expect 3 "velatable: error: cannot list the namespaces: the request carries no key: send \"Authorization: Bearer <key>\" (code 10013, unauthorized, HTTP 401)" \
  velatable --url "http://0.0.0.0:$port" ns list

# revoke: refused on every instance within the documented 2 s; poll up to 4.
velatable --key "$admin" keys revoke "$(id_of "$key")" || fail "keys revoke"
refused=""
for _ in $(seq 40); do
  if ! velatable --key "$key" --owner app1 ns exists sales >/dev/null; then refused=yes; break; fi
  sleep 0.1
done
[ -n "$refused" ] || fail "the revoked key still works after 4 s"
expect 3 "velatable: error: cannot look up namespace sales: the key is revoked (code 10013, unauthorized, HTTP 401)" \
  velatable --key "$key" --owner app1 ns exists sales
velatable --key "$admin" keys list | grep -q "^$(id_of "$key") .*, REVOKED " || fail "keys list does not show the revocation"

# No output of the tool nor of the service holds a secret it did not print as the key.
for secret in "$(secret_of "$key")" "$(secret_of "$reader")" "$(secret_of "$bob")" "$(secret_of "$admin")"; do
  grep -q "$secret" "$outputs" "$outputs.err" "$workdir/server.out" "$workdir/server.err" &&
    fail "a secret is in an output: $(grep -l "$secret" "$outputs" "$outputs.err" "$workdir"/server.*)"
done
[ $failed -eq 0 ] && echo "keys managed as expected"
exit $failed
