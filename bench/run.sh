#!/usr/bin/env bash
# The speed tables of bench/README.md:
#   bench/run.sh [--kernels] [--public] [--files] [--batch] [--runs=N] [--count=N]
#   --kernels  each kernel's throughput as a fraction of memcpy's on the
#              same buffer (Google Benchmark, bench/kernels_bench.cpp)
#   --public   ZvCharcoalMemory of a 7999x6000 BMP and ZvCharcoalPixels of
#              a 1920x1080 BGRA32 frame, with the default threads and one,
#              as multiples of memcpy of the same bytes: medians of N
#              repetitions, interleaved (bench/public_calls_bench.cpp)
#   --files    bmpcharcoal on a 7999x6000 (144 MB) and a 1920x1080 BMP
#              against cp of the same file and the installed peer tools
#              (ImageMagick, GraphicsMagick, vips, netpbm, Pillow):
#              median of N runs (default 7), each program alternating
#              with cp, and peak memory; and docs/speed.png, the chart of
#              those figures (with gnuplot)
#   --batch    1,000 files of 640x480 (or --count=N) in one call into a
#              directory: -j 1 against cp of the same files into a
#              directory, and -j 4 and the default against -j 1
# With none of them, all four. Builds into build-bench/ (Release). The pictures go
# to ${TMPDIR:-/tmp}/zelvane-bench and are removed at the end. Run it on a
# quiet machine: every figure is a ratio within one run, but other load
# still shifts them.
set -eu
# The comment above, without its "# ", up to the first line that is not one.
usage() { awk 'NR == 1 { next } !/^#/ { exit } { sub(/^# ?/, ""); print }' "$0"; }
top=$(cd "$(dirname "$0")/.." && pwd)
build=$top/build-bench
runs=7
count=1000
kernels=0
public=0
files=0
batch=0
for arg in "$@"; do
  case $arg in
    --kernels) kernels=1 ;;
    --public) public=1 ;;
    --files) files=1 ;;
    --batch) batch=1 ;;
    --runs=*) runs=${arg#--runs=} ;;
    --count=*) count=${arg#--count=} ;;
    -h|--help) usage; exit 0 ;;
    *) echo "run.sh: unknown argument $arg" >&2; exit 2 ;;
  esac
done
for number in "$runs" "$count"; do
  case $number in
    ''|*[!0-9]*|0) echo "run.sh: --runs and --count take a whole number above 0" >&2; exit 2 ;;
  esac
done
if [ $kernels = 0 ] && [ $public = 0 ] && [ $files = 0 ] && [ $batch = 0 ]; then
  kernels=1; public=1; files=1; batch=1
fi

mkdir -p "$build"
cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=Release -DZELVANE_BUILD_TESTS=OFF \
  -DZELVANE_BUILD_BENCH=ON >"$build/configure.log" 2>&1 || { cat "$build/configure.log"; exit 1; }
cmake --build "$build" -j "${ZELVANE_JOBS:-2}" >/dev/null

if [ $kernels = 1 ]; then
  [ -x "$build/bench/zelvane_bench" ] || { echo "run.sh: Google Benchmark is not installed" >&2; exit 1; }
  echo "== Kernels: throughput, and in brackets as a fraction of memcpy of the same buffer"
  "$build/bench/zelvane_bench" --benchmark_format=csv 2>/dev/null | awk -F, '
    /^"/ {
      name = $1; gsub(/"/, "", name); sub(/\/real_time$/, "", name)
      n = split(name, part, "/")
      rate = $6 + 0
      if (part[1] == "memcpy") { copy[part[2]] = rate; if (!(part[2] in seen)) { seen[part[2]] = 1; sizes[++ns] = part[2] } ; next }
      key = part[1] "/" part[2]
      if (!(key in known)) { known[key] = 1; rows[++nr] = key }
      value[key "/" part[3]] = rate
    }
    END {
      printf "| kernel | picture |"; for (s = 1; s <= ns; ++s) printf " %s |", sizes[s]; printf "\n"
      printf "|---|---|"; for (s = 1; s <= ns; ++s) printf "---|"; printf "\n"
      printf "| memcpy | |"; for (s = 1; s <= ns; ++s) printf " %.2f GB/s |", copy[sizes[s]] / 1e9; printf "\n"
      for (r = 1; r <= nr; ++r) {
        split(rows[r], kp, "/"); printf "| %s | %s |", kp[1], kp[2]
        for (s = 1; s <= ns; ++s) { v = value[rows[r] "/" sizes[s]]; printf " %.2f GB/s (%.2f) |", v / 1e9, v / copy[sizes[s]] }
        printf "\n"
      }
    }'
fi

if [ $public = 1 ]; then
  [ -x "$build/bench/zelvane_public_bench" ] || { echo "run.sh: Google Benchmark is not installed" >&2; exit 1; }
  echo
  echo "== The public calls on buffers: median ms of $runs repetitions, interleaved, and as a multiple of memcpy of the same bytes"
  "$build/bench/zelvane_public_bench" --benchmark_format=csv --benchmark_repetitions="$runs" \
      --benchmark_enable_random_interleaving=true --benchmark_report_aggregates_only=true 2>/dev/null | awk -F, '
    /_median"/ {
      name = $1; gsub(/"/, "", name); sub(/\/real_time_median$/, "", name)
      split(name, part, "/")
      ms = $3 / 1e6
      if (part[1] == "memcpy") { copy[part[2]] = ms; next }
      value[name] = ms
    }
    END {
      print "| call | picture | median ms | memcpy ms | x memcpy |"
      print "|---|---|---|---|---|"
      # In a fixed order: the repetitions ran in a random one.
      n = split("ZvCharcoalMemory/7999x6000_bmp ZvCharcoalMemory/1920x1080_bmp ZvCharcoalMemory/1024x768_bmp ZvCharcoalMemory/640x480_bmp ZvCharcoalPixels/1920x1080_bgra ZvCharcoalPixels/1280x720_bgra ZvCharcoalPixels/1024x512_bgra ZvCharcoalPixels/640x480_bgra", order, " ")
      for (i = 1; i <= n; ++i) {
        split(order[i], part, "/")
        for (t = 1; t <= 2; ++t) {
          key = part[1] (t == 1 ? "_default_threads" : "_threads_1") "/" part[2]
          if (!(key in value)) continue
          printf "| %s, %s | %s | %.2f | %.2f | %.2f |\n", part[1], t == 1 ? "default threads" : "threads 1",
                 part[2], value[key], copy[part[2]], value[key] / copy[part[2]]
        }
      }
    }'
fi

# The whole-call comparison as a picture: time as a multiple of cp, and
# peak memory, for every program and both pictures (gnuplot; skipped with a
# message without it).
chart=$top/docs/speed.png
draw_chart() {  # results file: size|program|x cp|peak MiB
  if ! command -v gnuplot >/dev/null; then
    echo "run.sh: gnuplot is not installed; $chart was not drawn" >&2
    return
  fi
  data=$work/chart.dat
  awk -F'|' '
    { if (!($2 in seen)) { seen[$2] = 1; order[++n] = $2 }
      ratio[$2, $1] = $3; rss[$2, $1] = $4 }
    END {
      for (i = 1; i <= n; ++i) {
        p = order[i]
        printf "\"%s\" %s %s %s %s\n", p, ratio[p, "7999x6000"], ratio[p, "1920x1080"],
               rss[p, "7999x6000"], rss[p, "1920x1080"]
      }
    }' "$1" >"$data"
  gnuplot <<PLOT
set terminal pngcairo size 1200,520 font "sans,10"
set output "$chart"
set multiplot layout 1,2
set style data histograms
set style histogram clustered gap 1
set style fill solid 0.85 border -1
set boxwidth 0.9
set logscale y
set grid ytics
set xtics rotate by -35 scale 0
set key top left
set title "Time of a whole call, as a multiple of cp (log scale)"
set yrange [0.5:*]
plot "$data" using 2:xtic(1) title "7999x6000, 144 MB" lc rgb "#4a6fa5", \
     "" using 3 title "1920x1080, 6.2 MB" lc rgb "#e09f3e"
set title "Peak resident memory, MiB (log scale)"
set yrange [1:*]
plot "$data" using 4:xtic(1) title "7999x6000, 144 MB" lc rgb "#4a6fa5", \
     "" using 5 title "1920x1080, 6.2 MB" lc rgb "#e09f3e"
unset multiplot
PLOT
  echo "== chart: $chart"
}

if [ $files = 1 ]; then
  work=${TMPDIR:-/tmp}/zelvane-bench
  mkdir -p "$work"
  trap 'rm -rf "$work"' EXIT
  tool=$build/tools/bmpcharcoal
  # cp as people run it, which on ext4 copies inside the kernel
  # (copy_file_range); but where the file system can share the blocks
  # instead (btrfs, XFS), a copy that really copies.
  cp_options=()
  printf x >"$work/reflink-probe"
  if cp --reflink=always "$work/reflink-probe" "$work/reflink-copy" 2>/dev/null; then
    cp_options=(--reflink=never)
  fi
  rm -f "$work/reflink-probe" "$work/reflink-copy"
  # Every contender is a function that runs its programs on IN, OUT and the
  # other files named below; its arguments go before each program (nothing
  # when it is timed, /usr/bin/time when its memory is measured). Paths stay
  # data, whatever characters they hold.
  run_cp() { "$@" cp "${cp_options[@]}" "$IN" "$OUT.bmp"; }
  run_tool() { "$@" "$tool" "$IN" "$OUT.bmp"; }
  # Replacing an existing output ($REPLACE is never removed between runs)
  # costs what a new file costs: it is not synced. Replacing the input with
  # its own result ($INPLACE, a copy of the input, each run taking the last
  # one's output) syncs the file and its folder; a copy made as durable is
  # the fair yardstick for that.
  run_tool_replacing() { "$@" "$tool" "$IN" "$REPLACE"; }
  run_tool_in_place() { "$@" "$tool" "$INPLACE" "$INPLACE"; }
  # Replacing a file frees the old one's blocks, which cp pays too when it
  # writes over a file ($CPREPLACE, never removed): the yardstick there.
  run_cp_replacing() { "$@" cp "${cp_options[@]}" "$IN" "$CPREPLACE"; }
  run_cp_sync() { "$@" cp "${cp_options[@]}" "$IN" "$OUT.bmp" && "$@" sync "$OUT.bmp"; }
  run_imagemagick() { "$@" "$im" "$IN" -colorspace Gray -negate "$OUT.bmp"; }
  run_graphicsmagick() { "$@" gm convert "$IN" -colorspace Gray -negate "$OUT.bmp"; }
  run_vips() { "$@" vips colourspace "$IN" "$OUT.v" b-w && "$@" vips invert "$OUT.v" "$OUT.pgm"; }
  run_netpbm() {
    "$@" bmptopnm "$IN" 2>/dev/null | "$@" ppmtopgm | "$@" pnminvert |
      "$@" ppmtobmp -bpp=24 >"$OUT.bmp" 2>/dev/null
  }
  run_pillow() {
    "$@" "$py" -c 'import sys; from PIL import Image, ImageOps; ImageOps.invert(Image.open(sys.argv[1]).convert("L")).save(sys.argv[2])' \
      "$IN" "$OUT.bmp"
  }
  # Each peer: a name, and its function.
  peers=()
  # A program named convert may be another one: only ImageMagick counts.
  im=
  for candidate in magick convert; do
    if "$candidate" -version 2>/dev/null | grep -q ImageMagick; then im=$(command -v "$candidate"); break; fi
  done
  [ -n "$im" ] && peers+=("ImageMagick|run_imagemagick")
  command -v gm >/dev/null && peers+=("GraphicsMagick|run_graphicsmagick")
  command -v vips >/dev/null && peers+=("vips|run_vips")
  command -v bmptopnm >/dev/null && command -v ppmtobmp >/dev/null && peers+=("netpbm|run_netpbm")
  py=
  for candidate in python3 /usr/bin/python3; do
    if "$candidate" -c 'import PIL' 2>/dev/null; then
      py=$candidate
      peers+=("Pillow|run_pillow")
      break
    fi
  done
  names=("cp" "bmpcharcoal")
  commands=(run_cp run_tool)
  names+=("bmpcharcoal, replacing an existing output")
  commands+=(run_tool_replacing)
  names+=("bmpcharcoal, the input replaced by its result (synced)")
  commands+=(run_tool_in_place)
  names+=("cp, over an existing file")
  commands+=(run_cp_replacing)
  first_peer=5
  if sync --help 2>/dev/null | grep -q FILE; then
    names+=("cp, then sync of the copy")
    commands+=(run_cp_sync)
    first_peer=6
  fi
  for p in "${peers[@]}"; do names+=("${p%%|*}"); commands+=("${p#*|}"); done
  # Short names for the chart, in the same order.
  labels=("cp" "Zelvane, new output" "Zelvane, replacing" "Zelvane, in place (synced)"
          "cp, replacing")
  [ $first_peer = 6 ] && labels+=("cp + sync")
  for p in "${peers[@]}"; do labels+=("${p%%|*}"); done
  havetime=0
  declare -a times
  [ -x /usr/bin/time ] && havetime=1

  median() { tr ' ' '\n' <<<"$1" | grep . | sort -n | awk '{ a[NR] = $1 } END { print a[int((NR + 1) / 2)] }'; }
  peak() {  # MiB of the largest of the contender's processes, or - without /usr/bin/time
    [ $havetime = 1 ] || { echo -; return; }
    rm -f "$OUT".* "$work/peak"
    "${commands[$1]}" /usr/bin/time -a -o "$work/peak" -f %M >/dev/null 2>&1
    sort -n "$work/peak" | tail -1 | awk '{ printf "%.1f", $1 / 1024 }'
  }
  # Each contender alternates with cp, run by run, in a round of its own.
  results=$work/results.txt
  : >"$results"
  race() {  # index of the contender; cp is index 0
    times=()
    for ((r = 0; r < runs; ++r)); do
      for i in 0 "$1"; do
        rm -f "$OUT".*
        start=$EPOCHREALTIME
        "${commands[$i]}" >/dev/null
        end=$EPOCHREALTIME
        times[$i]+="$(awk -v s="$start" -v e="$end" 'BEGIN { printf "%.3f", (e - s) * 1000 }') "
      done
    done
    m=$(median "${times[$1]}")
    c=$(median "${times[0]}")
    rss=$(peak "$1")
    awk -v n="${names[$1]}" -v m="$m" -v c="$c" -v rss="$rss" \
      'BEGIN { printf "| %s | %.1f | %.1f | %.2f | %s |\n", n, m, c, m / c, rss }'
    awk -v n="${labels[$1]}" -v s="$size" -v m="$m" -v c="$c" -v rss="$rss" \
      'BEGIN { printf "%s|%s|%.3f|%s\n", s, n, m / c, rss }' >>"$results"
  }
  # bmpcharcoal first, for both sizes, and the peers after it: their large
  # allocations must not land between cp and bmpcharcoal (on a virtual
  # machine, memory another process has just given back can be slow to
  # touch again).
  OUT=$work/out
  export OUT
  for phase in bmpcharcoal peers; do
    for size in 7999x6000 1920x1080; do
      IN=$work/in-$size.bmp
      REPLACE=$work/replace-$size.bmp
      INPLACE=$work/inplace-$size.bmp
      CPREPLACE=$work/cp-replace-$size.bmp
      export IN REPLACE INPLACE CPREPLACE
      [ -f "$IN" ] || "$build/bench/zelvane_make_bmp" "${size%x*}" "${size#*x}" random "$IN"
      cat "$IN" >/dev/null  # in the page cache, as for cp
      cp "$IN" "$REPLACE"
      cp "$IN" "$INPLACE"
      cp "$IN" "$CPREPLACE"
      bytes=$(wc -c <"$IN")
      echo
      echo "== $phase, $size random picture ($(awk -v b="$bytes" 'BEGIN { printf "%.1f MB, %.1f MiB", b / 1e6, b / 1048576 }')): median of $runs runs alternating with cp"
      echo "| program | median ms | cp, ms | x cp | peak RSS MiB |"
      echo "|---|---|---|---|---|"
      if [ $phase = bmpcharcoal ]; then
        rss=$(peak 0)
        printf '| cp | | | 1.00 | %s |\n' "$rss"
        printf '%s|cp|1|%s\n' "$size" "$rss" >>"$results"
        for ((i = 1; i < first_peer; ++i)); do race $i; done
        echo "(memory budget: 16 MiB for any picture)"
      else
        [ ${#names[@]} -gt $first_peer ] || echo "| (no peer tool installed) | | | | |"
        for ((i = first_peer; i < ${#names[@]}; ++i)); do race $i; done
      fi
    done
  done
  rm -f "$OUT".*
  draw_chart "$results"
  rm -rf "$work"
  trap - EXIT
fi

if [ $batch = 1 ]; then
  work=${TMPDIR:-/tmp}/zelvane-bench-batch
  rm -rf "$work"
  mkdir -p "$work/in" "$work/out"
  trap 'rm -rf "$work"' EXIT
  tool=$build/tools/bmpcharcoal
  "$build/bench/zelvane_make_bmp" 640 480 random "$work/one.bmp"
  for ((i = 0; i < count; ++i)); do cp "$work/one.bmp" "$work/in/$i.bmp"; done
  cat "$work"/in/*.bmp >/dev/null
  processors=$(nproc 2>/dev/null || echo 1)
  batch_cp() { cp "$work"/in/*.bmp "$work/out/"; }
  batch_tool() { "$tool" "$@" -o "$work/out" "$work"/in/*.bmp; }  # its options
  batch_j1() { batch_tool -j 1; }
  batch_j4() { batch_tool -j 4; }
  batch_default() { batch_tool; }
  # Each contender alternates with its yardstick, run by run, into an
  # emptied directory.
  pair() {  # name, yardstick name, yardstick function, function
    local a=() b=()
    for ((r = 0; r < runs; ++r)); do
      for k in 0 1; do
        rm -rf "$work/out" && mkdir "$work/out"
        start=$EPOCHREALTIME
        if [ $k = 0 ]; then "$3" >/dev/null; else "$4" >/dev/null; fi
        end=$EPOCHREALTIME
        t=$(awk -v s="$start" -v e="$end" 'BEGIN { printf "%.3f", (e - s) * 1000 }')
        if [ $k = 0 ]; then a+=("$t"); else b+=("$t"); fi
      done
    done
    ma=$(printf '%s\n' "${a[@]}" | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }')
    mb=$(printf '%s\n' "${b[@]}" | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }')
    awk -v n="$1" -v y="$2" -v a="$ma" -v b="$mb" \
      'BEGIN { printf "| %s | %.0f | %s | %.0f | %.2f |\n", n, b, y, a, b / a }'
  }
  echo
  echo "== batch: $count files of 640x480 ($(wc -c <"$work/one.bmp") bytes each), one call, $processors processors: median of $runs runs"
  echo "| program | median ms | yardstick | its ms | x yardstick |"
  echo "|---|---|---|---|---|"
  pair "bmpcharcoal -j 1 -o DIR" "cp FILES DIR" batch_cp batch_j1
  pair "bmpcharcoal -j 4 -o DIR" "-j 1" batch_j1 batch_j4
  pair "bmpcharcoal -o DIR ($processors jobs)" "-j 1" batch_j1 batch_default
fi
