#!/usr/bin/env bash
# Runs one Windows test program that opens windows (CTest's emulator for the
# dialog tests). It uses a Wine prefix of its own, whose wineserver is not
# kept running: each run then gets a desktop on the caller's current display,
# whatever display an earlier run of the shared prefix had.
source "$(dirname "$0")/wine-env.sh"
wine_prefix gui
wine_exec "$@"
