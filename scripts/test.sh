#!/usr/bin/env bash
# Runs the whole test suite under Wine; sets the machine up first when needed.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build="$here/build"
bash "$here/scripts/setup.sh"

source "$here/scripts/wine-env.sh"
source "$here/scripts/display.sh"

# A drive of 1 MiB for the test of a write that fails on a full drive: a
# tmpfs under build/, linked as a drive letter of the Wine prefix and named
# to the tests in KV_SMALL_DRIVE. Offered only when it can be mounted (as
# root); the test skips otherwise.
small_mount="$build/small-drive"
small_link=""
small_drive_start() {
  [ "$(id -u)" = 0 ] || { echo "== no small drive: mounting needs root"; return 0; }
  mkdir -p "$small_mount"
  if mountpoint -q "$small_mount"; then
    umount "$small_mount" 2>/dev/null || { echo "== no small drive: $small_mount is busy"; return 0; }
  fi
  if ! mount -t tmpfs -o size=1m,mode=0755 tmpfs "$small_mount" 2>/dev/null; then
    echo "== no small drive: cannot mount a tmpfs"
    return 0
  fi
  local letter
  for letter in k l m n o p q r s t u v w x y; do
    if [ ! -e "$WINEPREFIX/dosdevices/$letter:" ] && [ ! -L "$WINEPREFIX/dosdevices/$letter:" ]; then
      ln -s "$small_mount" "$WINEPREFIX/dosdevices/$letter:"
      small_link="$WINEPREFIX/dosdevices/$letter:"
      export KV_SMALL_DRIVE="${letter^^}:\\"
      echo "== small drive $KV_SMALL_DRIVE (1 MiB)"
      return 0
    fi
  done
  echo "== no small drive: no free drive letter"
  umount "$small_mount" 2>/dev/null || true
}
small_drive_stop() {
  if [ -n "$small_link" ]; then
    rm -f "$small_link"
    small_link=""
  fi
  if mountpoint -q "$small_mount" 2>/dev/null; then
    umount "$small_mount" 2>/dev/null || umount -l "$small_mount" 2>/dev/null || true
  fi
}

cleanup() {
  small_drive_stop
  display_stop
}
display_start
trap cleanup EXIT
echo "== starting Wine ($WINEPREFIX)"
wine_start
small_drive_start

echo "== running the tests"
status=0
(cd "$build" && ctest --output-on-failure --timeout 300 -j2 "$@") || status=$?
exit $status
