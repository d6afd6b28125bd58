#!/usr/bin/env bash
# scripts/test on a project in miniature whose suites each hold failing
# tests, one that fails only its first run and one that is skipped: every
# build's suite still runs, and the run closes by naming the test that passed
# only when run again, then each failed suite and its failing tests, with a
# status that is not zero, and counts the skipped test apart from the passed.
set -euo pipefail
source_dir=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

mkdir -p "$work/scripts"
cp "$source_dir/scripts/test" "$work/scripts/"
mkdir -p "$work/scripts/lib"
cp "$source_dir/scripts/lib/args.sh" "$work/scripts/lib/"
# Nothing to install and nothing to fuzz in the miniature.
printf '#!/bin/sh\nexit 0\n' >"$work/scripts/setup"
printf '#!/bin/sh\nexit 0\n' >"$work/scripts/fuzz"
chmod +x "$work/scripts/setup" "$work/scripts/fuzz"
cat >"$work/CMakeLists.txt" <<'CMAKE'
cmake_minimum_required(VERSION 3.16)
project(Miniature NONE)
enable_testing()
add_test(NAME passes COMMAND true)
add_test(NAME breaks.first COMMAND false)
add_test(NAME breaks.second COMMAND false)
add_test(NAME flaky COMMAND sh -c "if [ -e flaky.ran ]; then exit 0; fi; touch flaky.ran; exit 1")
add_test(NAME skips COMMAND sh -c "exit 77")
set_tests_properties(skips PROPERTIES SKIP_RETURN_CODE 77)
set_tests_properties(passes breaks.first breaks.second flaky skips PROPERTIES LABELS concurrency)
CMAKE

# build/ made already by another generator, as the README's embedding build
# with CMake's default does: the run uses it as it is.
cmake -S "$work" -B "$work/build" -G "Unix Makefiles" >/dev/null || { echo "FAIL: the miniature's configure"; exit 1; }

status=0
output=$(cd "$work" && env -u VELA_QUICK ./scripts/test 2>&1) || status=$?
fail() { printf '%s\n--- scripts/test said:\n%s\n' "$1" "$output" >&2; exit 1; }

[ "$status" -ne 0 ] || fail "scripts/test ended with status 0 although tests failed"
for dir in build build-asan build-tsan; do
  grep -qx "== test $dir" <<<"$output" || fail "the suite of $dir did not run"
  grep -qx "failed suite $dir: breaks.first (Failed); breaks.second (Failed)" <<<"$output" ||
    fail "the summary does not name $dir and its failing tests"
  grep -qx "failed once (run again) $dir: flaky" <<<"$output" ||
    fail "the summary does not name the test of $dir that passed only when run again"
done
[ "$(tail -n 1 <<<"$output")" = "suite: 6 passed, 6 failed, 3 skipped" ] || fail "the closing line is not the run's count"
