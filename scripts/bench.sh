#!/usr/bin/env bash
# Speed and memory of the one-file conversion against funpack, built from the
# same CFITSIO source, on the same files under the same Wine.
#
#   bash scripts/bench.sh            7 repetitions per kind
#   REPS=9 bash scripts/bench.sh     more repetitions
#   PHASES=1 bash scripts/bench.sh   also print where the conversion's time goes
#
# Builds kv_bench into build-bench/, writes the images once into
# build/bench-data/, then for each image runs, alternately, the conversion
# (kv_bench convert), funpack -C (no checksums: the conversion writes none for
# these files) and the library's own tile-by-tile decompression inside
# kv_bench (kv_bench library). Each run is one Wine process, timed from
# outside; its peak memory is the maximum resident set of that process. Both
# include the start-up of a Windows program under Wine, so each program's own
# start-up (kv_bench noop, funpack -V) is measured too and subtracted. kv_bench
# also reports the time inside the call, without start-up and exit.
#
# The runs use a Wine prefix of their own (build/wineprefix-bench), so that
# the wineserver is not shared with programs run elsewhere at the same time.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
reps=${REPS:-7}
build="$here/build-bench"
data="$here/build/bench-data"

# The machine set up and CFITSIO built (by setup.sh) when they are not yet;
# then kv_bench built from the current sources, or no timing at all.
[ -f "$here/build/deps/cfitsio-win64/bin/Funpack.exe" ] || bash "$here/scripts/setup.sh"
if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S "$here" -B "$build" -DCMAKE_TOOLCHAIN_FILE="$here/cmake/mingw-w64-posix.cmake" \
    -DCMAKE_BUILD_TYPE=Release -DCFITSIO_ROOT="$here/build/deps/cfitsio-win64" >/dev/null
fi
if ! cmake --build "$build" -j"$(nproc)" --target kv_bench >"$build/build.log" 2>&1; then
  tail -n 40 "$build/build.log" >&2
  echo "building kv_bench failed; the whole log is $build/build.log" >&2
  exit 1
fi
# funpack beside the same libcfitsio.dll and zlib1.dll that kv_bench loads.
cp "$here/build/deps/cfitsio-win64/bin/Funpack.exe" "$here/build/deps/cfitsio-win64/bin/libcfitsio.dll" "$build/bin/"
bench="$build/bin/kv_bench.exe"
funpack="$build/bin/Funpack.exe"

source "$here/scripts/wine-env.sh"
wine_prefix bench
wine_start

winpath() { local p="Z:$1"; echo "${p//\//\\}"; }

if [ ! -f "$data/complete" ]; then
  rm -rf "$data"
  mkdir -p "$data"
  echo "writing the images into $data ..."
  wine_run "$bench" generate "$(winpath "$data")" >/dev/null
  touch "$data/complete"
fi

raw="$build/bench-raw.txt"  # every run, kept for a look afterwards
: >"$raw"
tmp=$(mktemp)
said=$(mktemp)
out="$build/bench-out.fits"
trap 'rm -f "$tmp" "$said" "$out"; wine_stop' EXIT  # the private prefix's wineserver

# One run: appends "label kind seconds max_rss_kib seconds_in_call" to the raw
# results (the last is 0 for funpack, which does not report it).
run() {
  local label=$1 kind=$2; shift 2
  local start end code attempt
  # Now and then, after a hundred or more starts, Wine fails to start a
  # program: it exits 1 having printed nothing (the corpus sees the same as
  # error 1359 from CreateProcessW). Such a run did no work; it is run again.
  for attempt in 1 2 3; do
    start=$EPOCHREALTIME
    code=0
    /usr/bin/time -f "%M" -o "$tmp" env LC_ALL="$WINE_LOCALE" "$WINE" "$@" >"$said" 2>&1 || code=$?
    [ "$code" = 1 ] && [ ! -s "$said" ] || break
    echo "run not started by Wine, again: $label $kind" >&2
  done
  if [ "$code" != 0 ]; then
    echo "run failed: $label $kind (exit code $code): $*" >&2
    cat "$said" "$tmp" >&2
    exit 1
  fi
  end=$EPOCHREALTIME
  local inner
  inner=$(sed -n 's/.*seconds=\([0-9.]*\).*/\1/p' "$said" | head -n1)
  echo "$label $kind $(echo "$end - $start" | bc) $(tail -n1 "$tmp") ${inner:-0}" >>"$raw"
}

startup() {
  for ((i = 0; i < reps; i++)); do
    run ours startup "$bench" noop
    run funpack startup "$funpack" -V
  done
}
# The first programs after the wineserver starts are slow: not counted.
for ((i = 0; i < 3; i++)); do
  wine_run "$bench" noop >/dev/null
  wine_run "$funpack" -V >/dev/null
done
startup

kinds=$(cd "$data" && ls *.fits.fz | sort)
for name in $kinds; do
  kind=${name%.fits.fz}
  input=$(winpath "$data/$name")
  converted="$data/DecompressFits/${kind}.fits_Decompress.fits"
  for ((i = 0; i < reps; i++)); do
    rm -f "$converted" "$out"
    run ours "$kind" "$bench" convert "$input"
    # Again over the output just written: replacing it first flushes the new
    # file to disk.
    run replace "$kind" "$bench" convert "$input"
    rm -f "$converted" "$out"
    run funpack "$kind" "$funpack" -C -O "$(winpath "$out")" "$input"
    rm -f "$converted" "$out"
    run library "$kind" "$bench" library "$input" "$(winpath "$out")"
  done
  rm -f "$converted" "$out"
  if [ "${PHASES:-0}" = 1 ]; then
    echo "$kind: $(wine_run "$bench" phases "$input" "$(winpath "$out")" | head -n3 | tr '\n' ' ')"
  fi
done

startup  # once more at the end: the median covers both

python3 - "$raw" "$reps" <<'EOF'
import statistics, sys
from collections import defaultdict

runs = defaultdict(list)
for line in open(sys.argv[1]):
    label, kind, seconds, rss, inner = line.split()
    runs[(label, kind)].append((float(seconds), int(rss) / 1024.0, float(inner)))

def median(label, kind, index):
    return statistics.median(r[index] for r in runs[(label, kind)])

def image_mib(kind):
    # <side>_b<bitpix>_<method> or cube<side>x<planes>_b<bitpix>_<method>
    size, bitpix = kind.split("_")[:2]
    width = int(bitpix[1:]) // 8
    if size.startswith("cube"):
        side, planes = size[4:].split("x")
        return int(side) ** 2 * int(planes) * width / 1048576.0
    return int(size) ** 2 * width / 1048576.0

start = {label: (median(label, "startup", 0), median(label, "startup", 1)) for label in ("ours", "funpack")}
print(f"Medians of {sys.argv[2]} runs. Start-up (before and after), subtracted below: kv_bench {start['ours'][0]:.3f} s, "
      f"{start['ours'][1]:.1f} MiB; funpack {start['funpack'][0]:.3f} s, {start['funpack'][1]:.1f} MiB.")
print()
print("| image | pixels MiB | conversion s | funpack s | ratio | in-call conversion s | in-call library s | ratio "
      "| replacing an output s | conversion peak MiB | funpack peak MiB | goals |")
print("|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---|")
ratios = []
kinds = sorted({k for (_, k) in runs if k != "startup"},
               key=lambda k: (k.startswith("cube"), len(k.split("_")[0]), k))
for kind in kinds:
    ours = median("ours", kind, 0) - start["ours"][0]
    theirs = median("funpack", kind, 0) - start["funpack"][0]
    inner_ours = median("ours", kind, 2)
    inner_library = median("library", kind, 2)
    ours_mem = median("ours", kind, 1) - start["ours"][1]
    theirs_mem = median("funpack", kind, 1) - start["funpack"][1]
    replacing = median("replace", kind, 0) - start["ours"][0]
    pixels = image_mib(kind)
    ratio = ours / theirs
    ratios.append(ratio)
    goals = ["time ok" if ratio <= 1.05 else "time MISS", "memory ok" if ours_mem <= 16 else "memory MISS"]
    print(f"| {kind} | {pixels:.0f} | {ours:.3f} | {theirs:.3f} | {ratio:.2f} | {inner_ours:.3f} | "
          f"{inner_library:.3f} | {inner_ours / inner_library:.2f} | {replacing:.3f} | {ours_mem:.1f} | "
          f"{theirs_mem:.1f} | {', '.join(goals)} |")
mean = statistics.mean(ratios)
print()
print(f"Mean ratio to funpack: {mean:.3f} ({'ok' if mean <= 1.00 else 'MISS'}: at most 1.00).")
EOF
