#!/bin/sh
# Runs a command with a virtual X display of its own, which ends with it.
# Usage: with-display.sh [-s WIDTHxHEIGHT] COMMAND...
set -eu
. "$(dirname "$0")/processes.sh"
size=1920x1080
if [ "${1:-}" = "-s" ]; then size=$2; shift 2; fi
fifo=$(mktemp -u)
mkfifo "$fifo"
Xvfb -displayfd 3 -screen 0 "${size}x24" -nolisten tcp 3>"$fifo" >/dev/null 2>&1 &
xvfb=$!
read -r display <"$fifo"
rm -f "$fifo"
trap 'end_child "$xvfb"' EXIT INT TERM
DISPLAY=":$display" "$@"
