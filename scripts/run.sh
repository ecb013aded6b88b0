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
wine_prefix run
source "$here/scripts/display.sh"
display_start
trap display_stop EXIT
if [ ! -d "$WINEPREFIX/dosdevices" ]; then
  echo "== creating the Wine prefix $WINEPREFIX"
  wine_boot
fi
wine_caption_glyphs

# The marker beside the folder is written last, so that a first run cut
# short is redone; inside, it would show on drive D:.
samples="$build/samples"
if [ ! -f "$samples.complete" ]; then
  echo "== writing sample files into $samples"
  rm -rf "$samples"
  mkdir -p "$samples"
  wine_run "$build/bin/kestravane_samples.exe" "Z:${samples//\//\\}"
  touch "$samples.complete"
fi
echo "== mapping drive D: to $samples"
ln -sfn "$samples" "$WINEPREFIX/dosdevices/d:"

echo "== opening Kestravane.exe"
wine_run "$build/bin/Kestravane.exe"
