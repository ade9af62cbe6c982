# Functions for a script that ends what it started and nothing else; sourced (. runner/processes.sh).

# Makes the calling script, run again by exec, the subreaper (PR_SET_CHILD_SUBREAPER) of what it
# starts: the programs that Wine detaches (docs/testing.md) stay its descendants, not init's.
# Usage: become_subreaper "$0" "$@"   (first thing in the script)
become_subreaper() {
  [ "${LAUNCHER_SUBREAPER:-}" = "$$" ] && return 0
  LAUNCHER_SUBREAPER=$$ exec perl -e 'require "syscall.ph"; syscall(&SYS_prctl, 36, 1, 0, 0, 0) == 0
    or die "$ARGV[1]: prctl: $!\n"; exec { $ARGV[0] } @ARGV or die "$ARGV[1]: $!\n"' sh "$@"
}

# The live processes that descend from this shell, from the parents that /proc gives.
descendants() {
  for stat in /proc/[0-9]*/stat; do
    read -r line 2>/dev/null <"$stat" || continue
    # shellcheck disable=SC2086
    set -- ${line##*) }
    echo "${line%% *} ${2:-0} ${1:-Z}"
  done | awk -v run=$$ '{ parent[$1] = $2; state[$1] = $3 }
    END {
      ours[run] = 1
      do { more = 0
        for (p in parent) if (!(p in ours) && (parent[p] in ours)) { ours[p] = 1; more = 1 }
      } while (more)
      for (p in ours) if (p != run && state[p] != "Z") print p
    }'
}

# Ends, by their pids, the processes that still descend from this shell: Wine's programs that a
# crashed server left hanging (wineserver -k no longer reaches them), and whatever else it started.
end_descendants() {
  for _ in 1 2 3; do
    pids=$(descendants)
    [ -n "$pids" ] || return 0
    # shellcheck disable=SC2086
    kill -9 $pids 2>/dev/null || true
  done
}

# Ends a process that this shell started in the background, by its pid, and waits for it: only
# while the pid names a child of this shell, which it does until this shell has waited for it.
# Once the child has ended and the shell has reaped it, as it reaps any ended child while it waits
# for another, the pid may name another process, even another run's, and it is not signalled.
# Usage: end_child PID
end_child() {
  read -r stat 2>/dev/null <"/proc/$1/stat" || return 0
  # shellcheck disable=SC2086
  set -- "$1" ${stat##*) }
  [ "$3" = "$$" ] || return 0
  kill "$1" 2>/dev/null || true
  wait "$1" 2>/dev/null || true
}

# Whether a process still runs (a zombie does not).
# Usage: running PID
running() {
  read -r stat 2>/dev/null <"/proc/$1/stat" || return 1
  # shellcheck disable=SC2086
  set -- ${stat##*) }
  [ "$1" != Z ]
}
