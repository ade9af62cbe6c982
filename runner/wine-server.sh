# The Wine server of a prefix, as the runner and the tests' wrapper (runner/wine-run.in) see it;
# sourced (. runner/wine-server.sh), with runner/processes.sh.

# Usage: prefix_server
# Prints the pid of the Wine server of the prefix WINEPREFIX, if one runs: the process that holds
# the lock in the server's folder, which Wine names after the prefix's device and inode, in the
# folder that the prefix's file wineserver names (Debian's Wine), or else in /tmp/.wine-UID.
prefix_server() {
  tmp=/tmp/.wine-$(id -u)
  if [ -f "$WINEPREFIX/wineserver" ]; then tmp=/tmp/$(cat "$WINEPREFIX/wineserver"); fi
  # shellcheck disable=SC2046,SC2183
  lock=$tmp/$(printf 'server-%x-%x' $(stat -c '%d %i' "$WINEPREFIX"))/lock
  # shellcheck disable=SC2046
  set -- $(stat -c '%d %i' "$lock" 2>/dev/null) || return 0
  [ $# -eq 2 ] || return 0
  # /proc/locks names the file as MAJOR:MINOR:INODE, the device numbers in hexadecimal.
  file=$(printf '%02x:%02x:%s' $(($1 >> 8 & 0xfff)) $(($1 & 0xff | ($1 >> 12 & 0xfff00))) "$2")
  awk -v file="$file" '$2 != "->" && $6 == file { print $5; exit }' /proc/locks
}

# Usage: server_gone_within TENTHS
# Whether no server of the prefix WINEPREFIX runs, now or within TENTHS tenths of a second.
server_gone_within() {
  for _ in $(seq "$1"); do
    [ -n "$(prefix_server)" ] || return 0
    sleep 0.1
  done
  [ -z "$(prefix_server)" ]
}

# Usage: outlast_server LOG
# Returns once no server of the prefix WINEPREFIX runs. Wine keeps a prefix's server up for a few
# seconds after its last program ends, so one may still run from a program before this one: it is
# waited out, for at most ten seconds, and then ended with its programs, never taken for a server
# that the caller started. LOG says which; fails when the server outlives even that.
outlast_server() {
  left=$(prefix_server)
  [ -n "$left" ] || return 0
  if server_gone_within 100; then
    echo "wine-server: the server that ran before, pid $left, ended by itself" >>"$1"
    return 0
  fi
  wineserver -k 2>/dev/null || true
  if server_gone_within 50; then
    echo "wine-server: the server that ran before, pid $left, was ended after ten seconds" >>"$1"
    return 0
  fi
  echo "wine-server: the server that ran before, pid $left, does not end" | tee -a "$1" >&2
  return 1
}

# Usage: watch_server PID LOG
# A program whose server dies stops with exit code 0 and no word from Wine (docs/testing.md): from
# now until unwatch_server, LOG says so when the server PID goes away, once. The watcher runs
# until unwatch_server ends it, or until this shell has ended, so that the pid that this shell
# signals is still the watcher's, never a process that took the pid over once the watcher had
# ended and been reaped.
watch_server() {
  watched=$1 watched_log=$2
  gone="wine-run: Wine's server for the prefix (pid $watched) went away during the run"
  (
    exec 3>>"$watched_log"
    said=false
    while kill -0 $$ 2>/dev/null; do
      if ! $said && ! running "$watched"; then
        echo "$gone" >&3
        said=true
      fi
      sleep 1
    done
  ) </dev/null >/dev/null 2>&1 &
  watcher=$!
}

# Usage: unwatch_server
unwatch_server() {
  end_child "$watcher"
  if ! running "$watched" && ! grep -qxF "$gone" "$watched_log"; then echo "$gone" >>"$watched_log"; fi
}
