#!/usr/bin/env bash
# Takes PNG pictures of the dialog program under Wine: idle, a batch
# running, the batch's summary box and the about box. The program runs in a
# Wine virtual desktop, which draws the window captions itself, on the
# caller's display or on a private Xvfb. Sets up and builds first.
#
#   bash scripts/screenshots.sh [--docs] [output folder]   (default build/screenshots)
#
# --docs (or KV_DOCS=1) also copies the idle picture to
# docs/screenshot-idle.png, the README's picture; without it docs/ is left alone.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
docs=${KV_DOCS:-0}
if [ "${1:-}" = --docs ]; then
  docs=1
  shift
fi
out=${1:-$here/build/screenshots}
bin="$here/build/bin"
bash "$here/scripts/setup.sh"

source "$here/scripts/wine-env.sh"
# A prefix of its own, whose default desktop is a virtual one.
wine_prefix shots
source "$here/scripts/display.sh"
display_start
trap display_stop EXIT

width=900 height=420
wine_run reg add 'HKCU\Software\Wine\Explorer' /v Desktop /d Default /f >/dev/null 2>&1
wine_run reg add 'HKCU\Software\Wine\Explorer\Desktops' /v Default /d "${width}x${height}" /f >/dev/null 2>&1
wine_caption_glyphs
# The desktop is made when the first program of a wineserver starts: let the
# one of the settings above go, so that the next makes the virtual desktop.
"$WINESERVER" -w

mkdir -p "$out"
samples=$(mktemp -d)
trap 'rm -rf "$samples"; display_stop' EXIT

# The helper prints each state's name and waits for a line before it goes on.
coproc SHOTS { wine_run "$bin/kestravane_shots.exe" "Z:${samples//\//\\}" 2>/dev/null; }
while read -r state <&"${SHOTS[0]}"; do
  state=${state%$'\r'}
  [ "$state" = done ] && break
  sleep 0.5
  # The virtual desktop is the X window named after it; fall back to the root.
  desktop=$(xwininfo -root -tree 2>/dev/null | awk '/"Default - Wine desktop"|"Wine desktop"/ {print $1; exit}')
  import -window "${desktop:-root}" "$out/$state.png"
  echo "== $out/$state.png"
  echo >&"${SHOTS[1]}"
done
[ -n "${SHOTS_PID:-}" ] && wait "$SHOTS_PID" 2>/dev/null || true
if [ "$docs" = 1 ]; then
  mkdir -p "$here/docs"
  cp "$out/idle.png" "$here/docs/screenshot-idle.png"
  echo "== $here/docs/screenshot-idle.png"
fi
