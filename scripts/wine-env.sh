# The Wine set-up that the scripts and the tests' wrapper (cmake/wine-run.in) share; sourced
# (. scripts/wine-env.sh).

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
