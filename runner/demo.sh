#!/bin/sh
# The launcher's main job, clicked through on the current X display, with a screenshot of each
# step in the folder given. Runs in Wine's virtual desktop, which draws the window frames.
# Usage: demo.sh EXE FOLDER   (WINEPREFIX and DISPLAY set, the stand-in installed)
set -eu
launcher=$1 out=$2
# The X tools match window names in UTF-8.
export LC_ALL=C.UTF-8
mkdir -p "$out"

# The stand-in closes itself after a few seconds, as if the user had closed it.
HELPER_SLEEP_MS=3000 LANG=${LAUNCHER_LANG:-$LANG} wine explorer /desktop=Launcher,1280x800 "$launcher" &
desktop=$!

form=$(xdotool search --sync --onlyvisible --name '^Form1$' | head -n 1)
sleep 1
import -window root "$out/idle-desktop.png"
# xwininfo, not xdotool: the window is a child of the desktop's, and only xwininfo gives its
# place on the screen.
geometry() { xwininfo -id "$form" | awk -v key="$1" -F: '$1 ~ key { gsub(/ /, "", $2); print $2 }'; }
X=$(geometry 'Absolute upper-left X') Y=$(geometry 'Absolute upper-left Y')
WIDTH=$(geometry 'Width') HEIGHT=$(geometry 'Height')
# The window itself, frame included, for the README.
import -window root -crop "${WIDTH}x${HEIGHT}+${X}+${Y}" +repage "$out/idle.png"

# Button1's middle: the client area is 334 x 112 at the bottom of the frame, borders alike.
border=$(( (WIDTH - 334) / 2 ))
client_x=$(( X + border ))
client_y=$(( Y + HEIGHT - 112 - border ))
xdotool mousemove $(( client_x + 76 + 87 )) $(( client_y + 26 + 13 )) click 1
xdotool search --sync --onlyvisible --name 'EXCEL.EXE' >/dev/null
sleep 1
import -window root "$out/waiting.png"

box=$(xdotool search --sync --onlyvisible --name '^結果$' | head -n 1)
sleep 1
import -window root "$out/result.png"
xdotool windowactivate --sync "$box" key Return 2>/dev/null || xdotool key Return
sleep 1
import -window root "$out/after.png"

# Button2 closes the launcher, and with it the desktop.
xdotool mousemove $(( client_x + 77 + 87 )) $(( client_y + 54 + 13 )) click 1
wait "$desktop"
echo "screenshots in $out: idle.png idle-desktop.png waiting.png result.png after.png"
