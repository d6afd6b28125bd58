# shellcheck shell=bash
# Sourced by scripts/ha: the shared memory of PostgreSQL nodes that are
# killed with -9, which the kernel keeps, in memory, until a reboot. Each
# postmaster has a small System V segment (its id on line 7 of
# postmaster.pid, after the key) and dynamic segments in /dev/shm named
# PostgreSQL.<handle>, which its processes map; a postmaster started again on
# the same folder removes what its predecessor left, so only the last
# run's are left when the folders are removed.

# pg_memory_of DATADIR PID...: the segments of the cluster in DATADIR whose
# processes are PID..., one a line: "sysv ID" and "posix PATH". Read them
# before the processes are killed.
pg_memory_of() {
  local data=$1 pid id
  shift
  id=$(sed -n '7s/^ *[0-9-]* *\([0-9][0-9]*\).*/\1/p' "$data/postmaster.pid" 2>/dev/null || true)
  [ -z "$id" ] || echo "sysv $id"
  for pid in "$@"; do
    grep -o '/dev/shm/PostgreSQL\.[0-9]*' "/proc/$pid/maps" 2>/dev/null || true
  done | sort -u | sed 's/^/posix /'
}

# pg_release_memory < LINES: removes the segments pg_memory_of listed, once
# their processes are gone: a System V segment only while no process has it
# attached.
pg_release_memory() {
  local kind what
  while read -r kind what; do
    case $kind in
      posix) rm -f -- "$what" ;;
      sysv)
        if ipcs -m 2>/dev/null | awk -v id="$what" '$2 == id && $6 == 0 { found = 1 } END { exit !found }'; then
          ipcrm -m "$what" 2>/dev/null || true
        fi ;;
    esac
  done
}
