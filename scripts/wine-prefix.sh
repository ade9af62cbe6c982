#!/bin/sh
# Makes a 32-bit Wine prefix for the launcher and its tests, unless it is made already.
# Usage: wine-prefix.sh PREFIX
set -eu
. "$(dirname "$0")/wine-env.sh"
prefix=$1
[ -f "$prefix/.prepared" ] && exit 0
rm -rf "$prefix"
mkdir -p "$prefix"
wine_env "$prefix"
export WINEARCH=win32
wineboot --init >/dev/null 2>&1

# A crash ends the process with its exception code instead of opening a dialog, and the window
# fonts the launcher asks for are drawn with the IPA fonts that Debian ships. regedit reads
# UTF-16 with a byte-order mark.
settings="$prefix/launcher-settings.reg"
printf '\377\376' >"$settings"
iconv -f UTF-8 -t UTF-16LE >>"$settings" <<'REG'
Windows Registry Editor Version 5.00

[HKEY_CURRENT_USER\Software\Wine\WineDbg]
"ShowCrashDialog"=dword:00000000

[HKEY_CURRENT_USER\Software\Wine\Fonts\Replacements]
"ＭＳ Ｐゴシック"="IPAPGothic"
"ＭＳ ゴシック"="IPAGothic"
"MS UI Gothic"="IPAPGothic"
REG
wine regedit /S "$(windows_path "$settings")" >/dev/null 2>&1
wineserver -w
touch "$prefix/.prepared"
