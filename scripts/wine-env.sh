# Sourced by the scripts that run Windows programs: a private Wine prefix
# inside build/, the Chinese locale (code page 936) and a persistent
# wineserver so that each program start is cheap.
here=${here:-$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)}
export WINEPREFIX="$here/build/wineprefix"
export WINEARCH=win64
export LC_ALL=zh_CN.UTF-8
export WINEDEBUG=${WINEDEBUG:--all}
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
WINE=/usr/lib/wine/wine64
WINESERVER=/usr/lib/wine/wineserver

wine_start() {
  mkdir -p "$WINEPREFIX"
  # Detached stdio: Wine's own services must not hold the caller's pipes.
  "$WINESERVER" -p </dev/null >/dev/null 2>&1 || true  # already running is fine
  "$WINE" wineboot </dev/null >/dev/null 2>&1
}

wine_stop() {
  "$WINESERVER" -k </dev/null >/dev/null 2>&1 || true
}
