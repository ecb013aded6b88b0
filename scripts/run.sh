#!/usr/bin/env bash
# Sets the machine up, builds, and opens the dialog program under Wine with
# drive D: mapped to a folder of sample compressed FITS files, so that the
# initial folder "D:\" works at once. Starts a private Xvfb only when there is
# no display (then nothing is visible; use a real display to work with it).
# The build also packs build/Kestravane-win64.zip for Windows users: the
# program and the two libraries it loads from beside itself.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build="$here/build"
bash "$here/scripts/setup.sh"

echo "== for Windows: $build/Kestravane-win64.zip"

source "$here/scripts/wine-env.sh"
# A prefix of its own, whose wineserver is not kept running: the desktop it
# makes belongs to this run's display, whatever ran in the tests' prefix.
export WINEPREFIX="$build/wineprefix-run"
source "$here/scripts/display.sh"
display_start
trap display_stop EXIT
if [ ! -d "$WINEPREFIX/dosdevices" ]; then
  echo "== creating the Wine prefix $WINEPREFIX"
  "$WINE" wineboot </dev/null >/dev/null 2>&1
fi

samples="$build/samples"
if [ ! -d "$samples" ]; then
  echo "== writing sample files into $samples"
  "$WINE" "$build/bin/kestravane_samples.exe" "Z:${samples//\//\\}"
fi
echo "== mapping drive D: to $samples"
ln -sfn "$samples" "$WINEPREFIX/dosdevices/d:"

echo "== opening Kestravane.exe"
"$WINE" "$build/bin/Kestravane.exe"
