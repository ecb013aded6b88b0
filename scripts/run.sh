#!/usr/bin/env bash
# Sets the machine up, builds, and opens the dialog program under Wine with
# drive D: mapped to a folder of sample compressed FITS files, so that the
# initial folder "D:\" works at once. Starts a private Xvfb only when there is
# no display (then nothing is visible; use a real display to work with it).
# Also packs build/Kestravane-win64.zip for Windows users: the program and
# the two libraries it loads from beside itself.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build="$here/build"
bash "$here/scripts/setup.sh"

echo "== packing $build/Kestravane-win64.zip"
rm -f "$build/Kestravane-win64.zip"
(cd "$build/bin" && zip -q -X "$build/Kestravane-win64.zip" Kestravane.exe libcfitsio.dll zlib1.dll)

source "$here/scripts/wine-env.sh"
source "$here/scripts/display.sh"
display_start
trap display_stop EXIT
wine_start

samples="$build/samples"
if [ ! -d "$samples" ]; then
  echo "== writing sample files into $samples"
  "$WINE" "$build/bin/kestravane_samples.exe" "Z:${samples//\//\\}"
fi
echo "== mapping drive D: to $samples"
ln -sfn "$samples" "$WINEPREFIX/dosdevices/d:"

echo "== opening Kestravane.exe"
"$WINE" "$build/bin/Kestravane.exe"
