#!/bin/sh
# Makes a Wine prefix for the launcher and its tests, unless it is made already: 32-bit
# (win32, the default), or 64-bit (win64), where the 32-bit launcher runs under WoW64 as on
# 64-bit Windows. Either has Marlett in its Fonts folder, as Windows has.
# Each prefix is a copy of a prefix that is made once for the architecture, its template, in
# LAUNCHER_WINE_TEMPLATES (or wine-templates/ beside the prefix): its own registry, drive_c and
# all else, but for the folders of Wine's own DLLs and programs, which Wine writes only as it makes
# or updates a prefix, and which are hard links of the template's, stored once (docs/testing.md).
# A prefix made by another Wine, as its .made-by says, is made anew, and so is its template.
# Usage: wine-prefix.sh PREFIX [win32|win64]
#        wine-prefix.sh --template TEMPLATE [win32|win64]   (makes the template, unless made)
set -eu
. "$(dirname "$0")/wine-env.sh"
template_only=false
if [ "${1:-}" = --template ]; then template_only=true && shift; fi
prefix=$1 arch=${2:-win32}
# The folders that the prefixes share with their template.
shared="system32 syswow64 winsxs"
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

# Usage: made FOLDER
# Whether FOLDER is a prefix of this architecture made by this Wine: .prepared names the
# architecture (empty: win32, as made before it was named), .made-by the Wine, by the checksum of
# its server, which every release of Wine changes.
made() {
  [ -f "$1/.prepared" ] && [ -f "$1/.made-by" ] || return 1
  prepared=$(cat "$1/.prepared")
  [ "${prepared:-win32}" = "$arch" ] && [ "$(cat "$1/.made-by")" = "$made_by" ]
}
made_by=$(cksum <"$(readlink -f "$(command -v wineserver)")")

if made "$prefix"; then
  marlett
  exit 0
fi
rm -rf "$prefix"
if ! $template_only; then
  template=${LAUNCHER_WINE_TEMPLATES:-$(dirname "$prefix")/wine-templates}/$arch
  mkdir -p "$(dirname "$template")"
  # The copy is taken while the template is held, so that it is never made anew under it. The
  # file wineserver, which names the folder of the prefix's server, is the prefix's own, written
  # by its server.
  flock "$template.lock" sh -c '
    sh "$1" --template "$2" "$3" || exit 1
    mkdir -p "$4"
    exclude="--exclude=./wineserver --exclude=./.prepared"
    for folder in $5; do exclude="$exclude --exclude=./drive_c/windows/$folder"; done
    (cd "$2" && tar -cf - $exclude .) | (cd "$4" && tar -xf -)
    for folder in $5; do
      if [ -d "$2/drive_c/windows/$folder" ]; then
        cp -al "$2/drive_c/windows/$folder" "$4/drive_c/windows/"
      fi
    done
    cp "$2/.prepared" "$4/.prepared"' sh "$0" "$template" "$arch" "$prefix" "$shared"
  exit 0
fi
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
echo "$made_by" >"$prefix/.made-by"
echo "$arch" >"$prefix/.prepared"
