#!/bin/sh
# Makes a Wine prefix for the launcher and its tests, unless it is made already: 32-bit
# (win32, the default), or 64-bit (win64), where the 32-bit launcher runs under WoW64 as on
# 64-bit Windows. Either has Marlett in its Fonts folder, as Windows has.
# Usage: wine-prefix.sh PREFIX [win32|win64]
set -eu
. "$(dirname "$0")/wine-env.sh"
prefix=$1 arch=${2:-win32}
case $arch in
  win32 | win64) ;;
  *) echo "wine-prefix.sh: no architecture $arch (win32 or win64)" >&2; exit 2 ;;
esac

# Wine draws the caption buttons (close, minimise, maximise) and the scroll bars' arrows with the
# Marlett face, and without it the letters r, 0 and 1. Debian's fonts-wine ships one, but Wine
# reads only fontconfig's folders and the prefix's own Fonts folder; a prefix made before the
# copy gets it too.
marlett() {
  fonts=$prefix/drive_c/windows/Fonts
  [ -f "$fonts/marlett.ttf" ] && return 0
  font=$(dpkg -L fonts-wine 2>/dev/null | grep '/marlett\.ttf$' | head -n 1) || true
  [ -n "$font" ] || { echo "wine-prefix.sh: no marlett.ttf; install fonts-wine" >&2; exit 1; }
  mkdir -p "$fonts"
  cp "$font" "$fonts/marlett.ttf"
}

# .prepared names the architecture (empty: win32, as made before it was named); a prefix of the
# other one is made anew.
if [ -f "$prefix/.prepared" ]; then
  prepared=$(cat "$prefix/.prepared")
  if [ "${prepared:-win32}" = "$arch" ]; then
    marlett
    exit 0
  fi
fi
rm -rf "$prefix"
mkdir -p "$prefix"
wine_env "$prefix"
export WINEARCH=$arch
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
# Wine's conhost writes its defaults into HKCU\Console the first time that it opens a console
# window in the prefix: a console opened once here, so that no test's first console program (the
# launcher's child, say) writes them, where the disk and registry comparison would see it.
if [ -n "${DISPLAY:-}" ]; then wine start /wait /min cmd.exe /c exit >/dev/null 2>&1; fi
wineserver -w
marlett
echo "$arch" >"$prefix/.prepared"
