# shellcheck shell=bash disable=SC2154  # build_dir and server_bin come from the script
# Sourced by scripts/quickstart and scripts/cluster (from the project's root):
# the build both run first and the start of one velatable-server.
# Expects build_dir and server_bin to be set; build_dir is build-quickstart
# by default, a folder of its own beside the tests' build/.

step() { printf '\n== %s\n' "$*"; }

# build_tools PROFILE: installs what is missing (scripts/setup PROFILE) and
# builds the CLI and the service without the tests, unless VELA_SKIP_BUILD=1
# says they are built already.
build_tools() {
  if [ "${VELA_SKIP_BUILD:-0}" = "1" ]; then return 0; fi
  step "Checking the Debian packages (installing any that are missing)"
  ./scripts/setup "$1"
  step "Building velatable and velatable-server in $build_dir/"
  # shellcheck source=scripts/lib/args.sh
  . scripts/lib/args.sh
  # shellcheck disable=SC2046  # the generator's words are meant to split
  cmake -S . -B "$build_dir" $(cmake_generator "$build_dir") -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DVELA_BUILD_TESTS=OFF >/dev/null
  cmake --build "$build_dir" --target velatable velatable-server -j "${VELA_JOBS:-$(nproc)}"
}

# start_server WHO OUT ERR ARGUMENTS...: starts $server_bin with ARGUMENTS in
# the background, its output into OUT and ERR, and sets server_pid and
# server_url. The server's first line says where it listens; this waits for
# it up to 10 s, and exits the script (WHO names the server in the message)
# when the server stops or says nothing.
start_server() {
  local who=$1 out=$2 err=$3
  shift 3
  # The files exist before the server starts: the background shell opens
  # them only when it runs, which may be after the first look below.
  : >"$out"
  : >"$err"
  "$server_bin" "$@" >>"$out" 2>>"$err" &
  server_pid=$!
  server_url=""
  for _ in $(seq 100); do
    server_url=$(sed -n '1s/^listening on //p' "$out" 2>/dev/null || true)
    if [ -n "$server_url" ]; then return 0; fi
    if ! kill -0 "$server_pid" 2>/dev/null; then
      echo "$who did not start:" >&2
      cat "$err" >&2
      exit 1
    fi
    sleep 0.1
  done
  kill "$server_pid" 2>/dev/null || true
  echo "$who said nothing within 10 s" >&2
  exit 1
}

# reach_lines OUTSIDE INSIDE STATE VELATABLE [TOOL]: how a shell reaches the
# balancer of scripts/cluster --ha or --rados, which listens at INSIDE in the
# app namespace of TOOL's cluster in STATE (scripts/ha unless given): at
# OUTSIDE, a port of this machine's loopback forwarded to it ("" when none
# could be made), or from inside the namespace.
reach_lines() {
  local outside=$1 inside=$2 state=$3 velatable=$4 tool=${5:-./scripts/ha}
  if [ -n "$outside" ]; then
    echo "From this machine's shell (a port forwarded to the balancer in the app namespace):"
    echo "  VELATABLE_URL=$outside $velatable ..."
    echo "or inside the app namespace, where the balancer listens:"
  else
    echo "The balancer listens in the app namespace only; reach it from there:"
  fi
  echo "  ${tool#./} app $state env VELATABLE_URL=$inside $velatable ..."
}
