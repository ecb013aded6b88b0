#!/usr/bin/env bash
# Runs one Windows program under the project's Wine prefix (CTest's emulator).
source "$(dirname "$0")/wine-env.sh"
wine_exec "$@"
