# The Wine set-up that the scripts and the tests' wrapper (runner/wine-run.in) share; sourced
# (. runner/wine-env.sh).

# Usage: wine_env PREFIX
# Exports WINEPREFIX, WINEDEBUG (-all unless set) and WINEDLLOVERRIDES (unless set): no Mono or
# Gecko install prompts, and no menu entries or file associations on the host.
wine_env() {
  WINEPREFIX=$1
  WINEDEBUG=${WINEDEBUG:--all}
  WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=;winemenubuilder.exe=d}
  export WINEPREFIX WINEDEBUG WINEDLLOVERRIDES
}

# Usage: wine_and_end_server PROGRAM [ARGUMENTS...]
# Runs a Windows program, then ends the prefix's Wine server with whatever is left in it (Wine's
# background programs, which would otherwise outlive a display that ends with the program);
# returns the program's exit code.
wine_and_end_server() {
  wine_status=0
  wine "$@" || wine_status=$?
  wineserver -k 2>/dev/null || true
  return $wine_status
}

# Usage: windows_path PATH...
# Prints each path as Windows programs in the prefix see it, one a line.
windows_path() {
  winepath -w "$@" 2>/dev/null
}

# Usage: start_server_with_cores LOG
# Starts the prefix's Wine server with core dumps on, its messages added to LOG: Wine's server
# installs its SIGSEGV handler, which only says "wineserver crashed", while they are off. WINESERVER
# names another server, one built with symbols for instance (docs/testing.md). A server that runs
# already keeps the prefix, and the new one ends at once.
start_server_with_cores() {
  sh -c 'ulimit -c unlimited && exec "$@"' sh "${WINESERVER:-wineserver}" -p0 \
    </dev/null 2>>"$1" || true
}

# Usage: core_file PID
# Prints where the kernel puts a core of Wine's server PID (core(5)): its core_pattern, relative
# to the server's folder, where it holds its lock and works but while it reads or writes a file,
# %p its pid and %e its name; with core_uses_pid, and no %p, ".PID" after it. A pattern that
# pipes the core to a program, or has other specifiers, is printed as it stands.
core_file() {
  core_pattern=$(cat /proc/sys/kernel/core_pattern)
  case $core_pattern in
    '|'*) echo "$core_pattern"; return ;;
    /*) ;;
    *)
      for fd in /proc/"$1"/fd/*; do
        held=$(readlink "$fd") || continue
        case $held in */server-*/lock) core_pattern=${held%/lock}/$core_pattern ;; esac
      done
      ;;
  esac
  case $core_pattern in
    *%p*) ;;
    *) if [ "$(cat /proc/sys/kernel/core_uses_pid)" = 1 ]; then core_pattern=$core_pattern.%p; fi ;;
  esac
  printf '%s\n' "$core_pattern" |
    sed -e "s/%p/$1/g" -e "s/%e/$(cat "/proc/$1/comm")/g" -e 's/%%/%/g'
}

# Usage: keep_core CORE DESTINATION
# Moves the core CORE, if a server left one, to DESTINATION and prints a line that names it: the
# next server of the prefix that crashes would replace it.
keep_core() {
  if [ -f "$1" ]; then
    mv -f "$1" "$2"
    echo "wineserver crashed: its core is $2"
  fi
}
