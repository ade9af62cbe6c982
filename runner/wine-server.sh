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

# Usage: watch_server PID LOG
# A program whose server dies stops with exit code 0 and no word from Wine (docs/testing.md): from
# now until unwatch_server, LOG says so when the server PID goes away, once.
watch_server() {
  watched=$1 watched_log=$2
  gone="wine-run: Wine's server for the prefix (pid $watched) went away during the run"
  (
    exec 3>>"$watched_log"
    while kill -0 $$ 2>/dev/null; do
      if ! running "$watched"; then
        echo "$gone" >&3
        exit
      fi
      sleep 1
    done
  ) </dev/null >/dev/null 2>&1 &
  watcher=$!
}

# Usage: unwatch_server
unwatch_server() {
  kill "$watcher" 2>/dev/null
  if ! running "$watched" && ! grep -qxF "$gone" "$watched_log"; then echo "$gone" >>"$watched_log"; fi
}
