# Sourced by the scripts that run Windows programs: Wine prefixes inside
# build/, chosen by name, the Chinese locale (code page 936) for the Wine
# commands only, and a persistent wineserver so that each program start is
# cheap. Needs nothing from the sourcing script.
#
#   wine_prefix [NAME]  uses build/wineprefix-NAME (no name: build/wineprefix,
#                       the tests' shared prefix, chosen when this file is sourced)
#   wine_run ARGS...    runs a Wine command in the Chinese locale
#   wine_exec ARGS...   the same, in place of the calling script
#   wine_boot           creates or updates the prefix; on failure prints
#                       wineboot's log and returns non-zero
#   wine_start          starts the wineserver, then wine_boot
#   wine_stop           stops the prefix's wineserver
#   wine_caption_glyphs makes Wine's Marlett font found in the prefix
kv_wine_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
export WINEARCH=win64
export WINEDEBUG=${WINEDEBUG:--all}
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
WINE=/usr/lib/wine/wine64
WINESERVER=/usr/lib/wine/wineserver
WINE_LOCALE=zh_CN.UTF-8

# Called once below for the default, and by each script with a prefix of its own.
wine_prefix() {
  export WINEPREFIX="$kv_wine_root/build/wineprefix${1:+-$1}"
}
wine_prefix

# Called for every Windows program and Wine tool the scripts run.
wine_run() {
  LC_ALL=$WINE_LOCALE "$WINE" "$@"
}

# Called by the emulator scripts, whose process becomes the Wine program.
wine_exec() {
  exec env LC_ALL="$WINE_LOCALE" "$WINE" "$@"
}

# Called before the first program of a prefix runs. wineboot's output goes
# to a log beside the prefix, shown only when it fails.
wine_boot() {
  mkdir -p "$WINEPREFIX"
  local log="$WINEPREFIX.wineboot.log"
  if ! wine_run wineboot </dev/null >"$log" 2>&1; then
    echo "wineboot failed for $WINEPREFIX; its log ($log):" >&2
    tail -n 40 "$log" >&2
    return 1
  fi
}

# Called by the scripts that keep one wineserver for many programs.
wine_start() {
  mkdir -p "$WINEPREFIX"
  # Detached stdio: Wine's own services must not hold the caller's pipes.
  "$WINESERVER" -p </dev/null >/dev/null 2>&1 || true  # already running is fine
  wine_boot
}

# Called by the scripts whose windows people look at, once the prefix exists.
# Wine draws the caption buttons' glyphs with Marlett; fonts-wine installs it
# where this Wine does not look for fonts, so the prefix's Fonts folder links it.
wine_caption_glyphs() {
  local fonts="$WINEPREFIX/drive_c/windows/Fonts"
  mkdir -p "$fonts"
  ln -sfn /usr/share/wine/fonts/marlett.ttf "$fonts/marlett.ttf"
}

# Called when the scripts' programs are done.
wine_stop() {
  "$WINESERVER" -k </dev/null >/dev/null 2>&1 || true
}
