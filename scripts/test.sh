#!/usr/bin/env bash
# Runs the whole test suite under Wine; sets the machine up first when needed.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build="$here/build"
bash "$here/scripts/setup.sh"

source "$here/scripts/wine-env.sh"
source "$here/scripts/display.sh"
display_start
trap display_stop EXIT
echo "== starting Wine ($WINEPREFIX)"
wine_start

echo "== running the tests"
status=0
(cd "$build" && ctest --output-on-failure --timeout 300 -j2 "$@") || status=$?
exit $status
