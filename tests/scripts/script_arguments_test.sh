#!/usr/bin/env bash
# Every script in scripts/ answers --help with its usage and does nothing
# else, and refuses an argument it does not know with a message that names
# it and status 2, also before anything is installed, built or started. The
# commands that would do something (apt-get, cmake, ip, ...) are stand-ins
# here that write down that they were called.
#   script_arguments_test.sh SOURCE_DIR
set -uo pipefail
source_dir=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

mkdir -p "$work/bin"
for command in apt-get sudo dpkg-query cmake ninja npm ip haproxy openssl curl locale-gen runuser \
    nft clang pg_ctl initdb; do
  printf '#!/bin/sh\necho "%s $*" >>"%s/called"\nexit 0\n' "$command" "$work" >"$work/bin/$command"
  chmod +x "$work/bin/$command"
done
export PATH="$work/bin:$PATH" VELA_PG_BIN="$work/bin"

failed=0
fail() { echo "FAIL: $*"; failed=1; }
checked=0
for script in "$source_dir"/scripts/*; do
  [ -f "$script" ] && [ -x "$script" ] || continue
  name=scripts/$(basename "$script")
  checked=$((checked + 1))
  for case in "--help|0" "--no-such-option|2"; do
    argument=${case%|*} expected=${case#*|}
    rm -f "$work/called"
    status=0
    timeout 20 "$script" "$argument" >"$work/out" 2>"$work/err" </dev/null || status=$?
    [ "$status" = "$expected" ] || fail "$name $argument ended with status $status, not $expected: $(cat "$work/err")"
    if [ -f "$work/called" ]; then fail "$name $argument did more than answer: $(tr '\n' ';' <"$work/called")"; fi
    if [ "$argument" = --help ]; then
      grep -q "$name" "$work/out" || fail "$name --help shows no usage on standard output: $(head -3 "$work/out")"
      [ ! -s "$work/err" ] || fail "$name --help wrote to standard error: $(cat "$work/err")"
    else
      grep -qF -- "$argument" "$work/err" || fail "$name $argument does not name the argument it refuses: $(cat "$work/err")"
      grep -qF -- "--help" "$work/err" || fail "$name $argument does not point to --help: $(cat "$work/err")"
    fi
  done
done
[ "$checked" -ge 8 ] || fail "only $checked scripts found in $source_dir/scripts"
exit $failed
