#!/usr/bin/env bash
# Installs what the build needs on a Debian 12 machine, fetches and builds
# CFITSIO for Windows, then configures and builds the project into build/.
# Safe to run again: every step checks whether its work is already done.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build="$here/build"
deps="$build/deps"
say() { printf '== %s\n' "$*"; }

# fitsverify is the format's own verifier, which the tests run over written outputs.
packages=(
  g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64
  libz-mingw-w64-dev wine64 fonts-wine xvfb xauth x11-utils imagemagick fonts-wqy-microhei
  dpkg-dev cmake make patch zip googletest python3 locales time bc fitsverify
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done

sudo_=""
[ "$(id -u)" = 0 ] || sudo_="sudo"

# apt-get source needs a deb-src entry; derive it from the machine's own
# Debian main entry, so no mirror is named here.
src_list=/etc/apt/sources.list.d/kestravane-deb-src.sources
need_update=""
if [ ! -f "$src_list" ] && ! grep -rqs '^Types:.*deb-src\|^deb-src ' /etc/apt/sources.list /etc/apt/sources.list.d/; then
  say "adding a deb-src entry derived from the Debian entry"
  if [ -f /etc/apt/sources.list.d/debian.sources ]; then
    # First stanza only (the main archive), with its type changed.
    awk 'BEGIN{RS="";ORS="\n\n"} NR==1{sub(/Types:[^\n]*/,"Types: deb-src"); print}' \
      /etc/apt/sources.list.d/debian.sources | $sudo_ tee "$src_list" >/dev/null
  else
    grep -m1 '^deb .*debian' /etc/apt/sources.list | sed 's/^deb /deb-src /' |
      $sudo_ tee /etc/apt/sources.list.d/kestravane-deb-src.list >/dev/null
    src_list=/etc/apt/sources.list.d/kestravane-deb-src.list
  fi
  need_update=1
fi

if [ ${#missing[@]} -gt 0 ] || [ -n "$need_update" ]; then
  say "apt-get update"
  $sudo_ env DEBIAN_FRONTEND=noninteractive apt-get update -q
fi
if [ ${#missing[@]} -gt 0 ]; then
  say "installing: ${missing[*]}"
  $sudo_ env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

# The zh_CN.UTF-8 locale makes Wine use code page 936, as the users' machines do.
if ! locale -a 2>/dev/null | grep -qi '^zh_CN\.utf-\?8$'; then
  say "generating the zh_CN.UTF-8 locale"
  if [ -f /etc/locale.gen ]; then
    $sudo_ sed -i 's/^# *\(zh_CN.UTF-8 UTF-8\)/\1/' /etc/locale.gen
    grep -q '^zh_CN.UTF-8 UTF-8' /etc/locale.gen || echo 'zh_CN.UTF-8 UTF-8' | $sudo_ tee -a /etc/locale.gen >/dev/null
    $sudo_ locale-gen
  else
    $sudo_ localedef -i zh_CN -f UTF-8 zh_CN.UTF-8
  fi
fi

# CFITSIO's upstream tarball through Debian's source package; apt checks it
# against the signed index, and we check it against the pinned digest too.
mkdir -p "$deps"
pin=$(cat "$here/third_party/cfitsio.sha256")
tarball=$(ls "$deps"/cfitsio_*.orig.tar.* 2>/dev/null | head -n1 || true)
if [ -z "$tarball" ]; then
  say "fetching the CFITSIO source package"
  (cd "$deps" && apt-get source --tar-only --download-only cfitsio)
  tarball=$(ls "$deps"/cfitsio_*.orig.tar.* | head -n1)
fi
if ! echo "$pin  $tarball" | sha256sum -c --quiet - 2>/dev/null; then
  cat >&2 <<MSG
The CFITSIO tarball $tarball does not have the digest pinned in
third_party/cfitsio.sha256 ($pin).
- A download cut short or a damaged file: delete the tarball and run this script again.
- A new upstream version on purpose: check that third_party/cfitsio-*.patch still
  apply, then put the tarball's digest (sha256sum) into third_party/cfitsio.sha256.
  The build stamp covers the tarball, the patches and the flags, so CFITSIO is rebuilt.
MSG
  exit 1
fi

# Our patches to the library (third_party/*.patch) are applied before the
# build; a stamp of tarball, patches and compiler flags tells when a rebuild
# is due. Without 64-bit file offsets the library's file driver seeks with a
# 32-bit offset, and files of 2 GiB or more are read and written wrongly.
patches=("$here"/third_party/cfitsio-*.patch)
cfitsio_cflags="-O2 -D_FILE_OFFSET_BITS=64"
stamp_want=$( (cat "$tarball" "${patches[@]}"; echo "$cfitsio_cflags") | sha256sum | cut -d' ' -f1)
stamp="$deps/cfitsio-win64/.stamp"
if [ ! -f "$deps/cfitsio-win64/bin/libcfitsio.dll" ] || [ "$(cat "$stamp" 2>/dev/null)" != "$stamp_want" ]; then
  say "building CFITSIO for Windows"
  rm -rf "$deps/cfitsio-src" "$deps/cfitsio-build" "$deps/cfitsio-win64"
  mkdir -p "$deps/cfitsio-src"
  tar -xf "$tarball" -C "$deps/cfitsio-src" --strip-components=1
  for p in "${patches[@]}"; do
    say "applying $(basename "$p")"
    patch -d "$deps/cfitsio-src" -p1 --quiet < "$p"
  done
  cmake -S "$deps/cfitsio-src" -B "$deps/cfitsio-build" \
    -DCMAKE_TOOLCHAIN_FILE="$here/cmake/mingw-w64-posix.cmake" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$deps/cfitsio-win64" \
    -DBUILD_SHARED_LIBS=ON -DUSE_CURL=OFF -DUSE_PTHREADS=OFF -DTESTS=OFF \
    -DUTILS=ON -DCMAKE_C_FLAGS="$cfitsio_cflags" \
    "-DCMAKE_C_STANDARD_LIBRARIES=-static-libgcc -Wl,-Bstatic -lwinpthread -Wl,-Bdynamic -lws2_32 -ladvapi32 -lkernel32" \
    >"$deps/cfitsio-build.log" 2>&1 || { tail -n 30 "$deps/cfitsio-build.log"; exit 1; }
  { cmake --build "$deps/cfitsio-build" -j"$(nproc)" && cmake --install "$deps/cfitsio-build"; } \
    >>"$deps/cfitsio-build.log" 2>&1 || { tail -n 30 "$deps/cfitsio-build.log"; exit 1; }
  echo "$stamp_want" > "$stamp"
fi

say "configuring and building the project"
cmake -S "$here" -B "$build" -DCMAKE_TOOLCHAIN_FILE="$here/cmake/mingw-w64-posix.cmake" \
  -DCMAKE_BUILD_TYPE=Release -DCFITSIO_ROOT="$deps/cfitsio-win64" >/dev/null
cmake --build "$build" -j"$(nproc)"
say "setup done"
