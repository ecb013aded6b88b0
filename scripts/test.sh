#!/usr/bin/env bash
# Runs the whole test suite under Wine; sets the machine up first when needed.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build="$here/build"
bash "$here/scripts/setup.sh"

source "$here/scripts/wine-env.sh"
source "$here/scripts/display.sh"

# Drives of our own for the tests of what a drive refuses: tmpfs mounts under
# build/, linked as drive letters of the Wine prefix and named to the tests
# in environment variables. Offered only when they can be mounted (as root);
# the tests skip otherwise.
#   KV_SMALL_DRIVE      1 MiB, for a write that fails on a full drive
#   KV_READ_ONLY_DRIVE  mounted read-only, where nothing can be created
drive_mounts=()
drive_links=()
drive_start() {  # mount point, mount options, variable, description
  local mount_point=$1 options=$2 variable=$3 what=$4
  [ "$(id -u)" = 0 ] || { echo "== no $what: mounting needs root"; return 0; }
  mkdir -p "$mount_point"
  if mountpoint -q "$mount_point"; then
    umount "$mount_point" 2>/dev/null || { echo "== no $what: $mount_point is busy"; return 0; }
  fi
  if ! mount -t tmpfs -o "$options" tmpfs "$mount_point" 2>/dev/null; then
    echo "== no $what: cannot mount a tmpfs"
    return 0
  fi
  drive_mounts+=("$mount_point")
  local letter
  for letter in k l m n o p q r s t u v w x y; do
    if [ ! -e "$WINEPREFIX/dosdevices/$letter:" ] && [ ! -L "$WINEPREFIX/dosdevices/$letter:" ]; then
      ln -s "$mount_point" "$WINEPREFIX/dosdevices/$letter:"
      drive_links+=("$WINEPREFIX/dosdevices/$letter:")
      export "$variable=${letter^^}:\\"
      echo "== $what ${letter^^}:\\"
      return 0
    fi
  done
  echo "== no $what: no free drive letter"
}
drives_stop() {
  local link mount_point
  for link in "${drive_links[@]}"; do rm -f "$link"; done
  drive_links=()
  for mount_point in "${drive_mounts[@]}"; do
    if mountpoint -q "$mount_point" 2>/dev/null; then
      umount "$mount_point" 2>/dev/null || umount -l "$mount_point" 2>/dev/null || true
    fi
  done
  drive_mounts=()
}

cleanup() {
  drives_stop
  display_stop
}
display_start
trap cleanup EXIT
echo "== starting Wine ($WINEPREFIX)"
wine_start
drive_start "$build/small-drive" size=1m,mode=0755 KV_SMALL_DRIVE "small drive (1 MiB)"
drive_start "$build/read-only-drive" ro,size=64k,mode=0755 KV_READ_ONLY_DRIVE "read-only drive"

echo "== running the tests"
status=0
(cd "$build" && ctest --output-on-failure --timeout 300 -j2 "$@") || status=$?
exit $status
