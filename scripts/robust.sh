#!/usr/bin/env bash
# Runs the whole bad-input corpus (several thousand cases) through the
# one-file conversion under Wine and prints the table of outcomes.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
bash "$here/scripts/setup.sh"
source "$here/scripts/wine-env.sh"
wine_start
rm -rf "$here/build/robust-full"
wine_run "$here/build/bin/kv_robust.exe" --full "Z:$here/build/robust-full"
