# shellcheck shell=bash
# Sourced by every script in scripts/: its --help and its refusal of an
# argument it does not know, said the same way everywhere.

# script_usage FILE: the script's opening comment, without the "# ".
script_usage() {
  awk 'NR == 1 { next } /^#/ { sub(/^# ?/, ""); print; next } { exit }' "$1"
}

# help_or_refuse FILE ARGUMENT: --help (or -h) prints the usage and exits 0;
# anything else is refused with status 2, as a wrong command line.
help_or_refuse() {
  local name
  name="scripts/$(basename "$1")"
  case $2 in
    -h | --help) script_usage "$1"; exit 0 ;;
    *) echo "$name: unknown argument '$2' (see $name --help)" >&2; exit 2 ;;
  esac
}

# cmake_generator DIR: "-G Ninja" for a new build folder where ninja is
# there, nothing for one already configured, so that a folder made with
# another generator (a plain `cmake -S . -B build`) is used as it is.
cmake_generator() {
  if [ ! -f "$1/CMakeCache.txt" ] && command -v ninja >/dev/null; then echo "-G Ninja"; fi
}
