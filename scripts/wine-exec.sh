#!/usr/bin/env bash
# Runs one Windows program under the project's Wine prefix (CTest's emulator).
here=$(cd "$(dirname "$0")/.." && pwd)
source "$here/scripts/wine-env.sh"
exec "$WINE" "$@"
