# Sourced by the CLI's shell tests with the test's own arguments:
#   source server_fixture.sh VELATABLE VELATABLE_SERVER
# sets velatable_bin and server_bin, and gives what every test uses: failed
# (0 until a check fails), fail MESSAGE, velatable ARGS (the tool under test;
# a test may define it or fail again), and start_server, which starts
# velatable-server on a database in a fresh folder and a free port, waits (up
# to 10 s) for its address, exports VELATABLE_URL and stops it on exit.
#   start_server [SERVER_OPTION...]
# Sets workdir (removed on exit) and url.
velatable_bin=$1
server_bin=$2
failed=0
fail() { echo "FAIL: $*"; failed=1; }
velatable() { "$velatable_bin" "$@"; }

workdir=$(mktemp -d)
server_pid=""
stop_server() {
  if [ -n "$server_pid" ]; then kill "$server_pid" 2>/dev/null; wait "$server_pid" 2>/dev/null; fi
  rm -rf "$workdir"
}
trap stop_server EXIT

start_server() {
  "$server_bin" --db "$workdir/t.db" --listen 127.0.0.1:0 "$@" >"$workdir/server.out" 2>"$workdir/server.err" &
  server_pid=$!
  url=""
  for _ in $(seq 100); do
    url=$(sed -n '1s/^listening on //p' "$workdir/server.out")
    [ -n "$url" ] && break
    kill -0 "$server_pid" 2>/dev/null || { cat "$workdir/server.err"; exit 1; }
    sleep 0.1
  done
  [ -n "$url" ] || { echo "FAIL: the server did not start"; exit 1; }
  export VELATABLE_URL=$url
}
