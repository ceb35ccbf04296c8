#!/usr/bin/env bash
# Whole-program benchmark: builds the Release binary and measures creating,
# listing and extracting with vorlux beside zip -r / unzip and tar czf /
# tar xzf, in one run on the same files. Prints wall and processor times
# (best of --repeat rounds; in every round the three programs take turns,
# and each round another one goes first), the ratios vorlux / peer, peak resident memory (the maximum resident set
# that wait4 reports, as /usr/bin/time -v does) and archive sizes.
#
#   bench/whole_program.sh [--size MB] [--repeat N] [--only LIST] [--binary PATH]
#
#   --size MB     size of the large text and binary files (default 100)
#   --repeat N    rounds per measurement (default 3)
#   --only LIST   comma-separated workloads (default: all):
#                 tree, text, binary, tiny, small100, small, parent, fresh
#   --binary PATH measure this vorlux instead of building one
#
# Everything is made in one temporary folder, removed at the end.
set -euo pipefail

size_mb=100
repeat=3
only="tree,text,binary,tiny,small100,small,parent,fresh"
binary=""
while [ $# -gt 0 ]; do
  case "$1" in
    --size) size_mb="$2"; shift 2 ;;
    --repeat) repeat="$2"; shift 2 ;;
    --only) only="$2"; shift 2 ;;
    --binary) binary="$2"; shift 2 ;;
    -h|--help) sed -n '2,17p' "$0"; exit 0 ;;
    *) echo "unknown option: $1" >&2; exit 2 ;;
  esac
done

for tool in zip unzip tar gzip python3 /usr/bin/time; do
  command -v "$tool" >/dev/null 2>&1 || { echo "needs $tool (Debian: zip unzip tar gzip python3 time)" >&2; exit 2; }
done

root="$(cd "$(dirname "$0")/.." && pwd)"
if [ -z "$binary" ]; then
  cmake -S "$root" -B "$root/build-release" -DCMAKE_BUILD_TYPE=Release -DVORLUX_TESTS=OFF >/dev/null
  cmake --build "$root/build-release" --target vorlux -j2 >/dev/null
  binary="$root/build-release/vorlux"
fi
binary="$(cd "$(dirname "$binary")" && pwd)/$(basename "$binary")"

work="$(mktemp -d "${TMPDIR:-/tmp}/vorlux-bench.XXXXXX")"
trap 'chmod -R u+w "$work" 2>/dev/null; rm -rf "$work"' EXIT
export LANG=C.UTF-8

wants() { [[ ",$only," == *",$1,"* ]]; }

# ---- Inputs ------------------------------------------------------------------

# Bytes from a list of files, repeated until `bytes` are written.
fill_from() {
  local bytes="$1" out="$2"
  shift 2
  : >"$out"
  while [ "$(stat -c %s "$out")" -lt "$bytes" ]; do
    cat "$@" >>"$out" 2>/dev/null || true
  done
  truncate -s "$bytes" "$out"
}

# `count` files of `bytes` bytes of text each, in folder `dir`. Each file
# is its own slice of the shared text: with copies of one file, tar's single
# gzip stream would find every file after the first as one long repeat, and
# the row would measure that rather than the handling of many files.
small_files() {
  python3 - "$work/words" "$1" "$2" "$3" <<'PY'
import os, sys
words, folder, count, size = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
text = open(words, "rb").read()
os.makedirs(folder, exist_ok=True)
span = len(text) - size
for i in range(count):
    start = (i * size) % span
    with open(os.path.join(folder, "f%d.txt" % i), "wb") as f:
        f.write(text[start:start + size])
PY
}

mkdir -p "$work/in"
# Text the small files are cut from: about 200 KB of C headers, the same
# bytes for every program.
find /usr/include -maxdepth 2 -name '*.h' -size -64k | sort | head -50 | xargs cat >"$work/words.all" 2>/dev/null || true
head -c 200000 "$work/words.all" >"$work/words"

declare -A source_dir title paths
if wants tree; then
  cp -r /usr/include/linux "$work/in/tree"
  find "$work/in/tree" -type l -delete
  source_dir[tree]="$work/in/tree"
  paths[tree]="-v"  # its folders are stored, as zip and tar store them
  title[tree]="source tree (copy of /usr/include/linux)"
fi
if wants text; then
  mkdir -p "$work/in/text"
  mapfile -t headers < <(find /usr/include -name '*.h' -type f | sort)
  fill_from $((size_mb * 1000000)) "$work/in/text/big.txt" "${headers[@]}"
  source_dir[text]="$work/in/text"
  title[text]="text file of $size_mb MB (/usr/include headers)"
fi
if wants binary; then
  mkdir -p "$work/in/binary"
  mapfile -t programs < <(find /usr/bin -type f -size +100k | sort)
  fill_from $((size_mb * 1000000)) "$work/in/binary/big.bin" "${programs[@]}"
  source_dir[binary]="$work/in/binary"
  title[binary]="binary file of $size_mb MB (/usr/bin programs)"
fi
if wants tiny; then
  small_files "$work/in/tiny" 1000 100
  source_dir[tiny]="$work/in/tiny"
  title[tiny]="1,000 files of 100 bytes"
fi
if wants small100; then
  small_files "$work/in/small100" 100 1000
  source_dir[small100]="$work/in/small100"
  title[small100]="100 files of 1,000 bytes"
fi
if wants small; then
  small_files "$work/in/small" 1571 1000
  source_dir[small]="$work/in/small"
  title[small]="1,571 files of 1,000 bytes"
fi
if wants parent; then
  # The folder and the extraction's target lie in a parent of 5,000 entries.
  mkdir -p "$work/big"
  for ((i = 0; i < 5000; i++)); do : >"$work/big/entry$i.dat"; done
  small_files "$work/big/files" 1571 1000
  source_dir[parent]="$work/big/files"
  title[parent]="1,571 files of 1,000 bytes in a parent folder of 5,000 entries"
fi
if wants fresh; then
  small_files "$work/in/fresh" 1000 100
  source_dir[fresh]="$work/in/fresh"
  title[fresh]="1,000 files of 100 bytes, folder changed just before"
fi
# Let the inputs settle, so that only the fresh case is fresh.
sleep 3

# ---- Measuring -----------------------------------------------------------------

# Runs a command in a folder; appends "wall cpu maxrss_kb" to the named
# result list. Wall and processor time come from wait4 at microsecond
# resolution; the peak resident memory from GNU time (as /usr/bin/time -v
# shows it), which starts the program from its own small process.
declare -A results
measure() {
  local key="$1" dir="$2"
  shift 2
  local figures
  figures="$(cd "$dir" && python3 -c '
import os, sys, time
start = time.perf_counter()
pid = os.fork()
if pid == 0:
    devnull = os.open(os.devnull, os.O_RDWR)
    os.dup2(devnull, 0)
    os.dup2(devnull, 1)
    os.execv("/usr/bin/time", ["/usr/bin/time", "-q", "-f", "%M", "-o", sys.argv[1]] + sys.argv[2:])
_, status, usage = os.wait4(pid, 0)
wall = time.perf_counter() - start
code = os.waitstatus_to_exitcode(status)
with open(sys.argv[1]) as f:
    rss = int(f.read().split()[-1])
print("%.6f %.6f %d %d" % (wall, usage.ru_utime + usage.ru_stime, rss, code))
' "$work/rss" "$@")"
  read -r wall cpu rss code <<<"$figures"
  if [ "$code" != 0 ]; then echo "failed ($code): $* (in $dir)" >&2; exit 1; fi
  results[$key]+="$wall $cpu $rss;"
}

# Best wall time, best processor time and highest peak memory of a list.
best() {
  echo "${results[$1]}" | tr ';' '\n' | awk 'NF == 3 {
      if (n == 0 || $1 < w) w = $1; if (n == 0 || $2 < c) c = $2; if ($3 > m) m = $3; n++ }
    END { printf "%.3f %.3f %d", w, c, m }'
}

fresh_out() {
  chmod -R u+w "$work/out" 2>/dev/null || true
  rm -rf "$work/out" "$work/big/out"
  if [ "$1" = parent ]; then
    mkdir -p "$work/big/out"
    echo "$work/big/out"
  else
    mkdir -p "$work/out"
    echo "$work/out"
  fi
}

touch_folder() { : >"$1/.touched" && rm -f "$1/.touched"; }

# One program's creation, listing or extraction in workload `w`.
run_step() {
  local w="$1" step="$2" program="$3" src="${source_dir[$1]}" arc="$work/arc" dir
  local -a command
  case "$step.$program" in
    create.vorlux) command=("$binary" "$arc/a" -r ${paths[$w]:-}) ;;
    create.zip) command=(zip -q -r "$arc/a.zip" .) ;;
    create.tar) command=(tar czf "$arc/a.tgz" .) ;;
    list.vorlux) command=("$binary" "$arc/a" -i) ;;
    list.zip) command=(unzip -l "$arc/a.zip") ;;
    list.tar) command=(tar tzf "$arc/a.tgz") ;;
    extract.vorlux) command=("$binary" "$arc/a" -e) ;;
    extract.zip) command=(unzip -q "$arc/a.zip") ;;
    extract.tar) command=(tar xzf "$arc/a.tgz") ;;
  esac
  case "$step" in
    create)
      dir="$src"
      if [ "$w" = fresh ]; then touch_folder "$src"; fi
      ;;
    list) dir="$arc" ;;
    extract) dir="$(fresh_out "$w")" ;;
  esac
  measure "$w.$step.$program" "$dir" "${command[@]}"
}

run_workload() {
  local w="$1" src="${source_dir[$1]}"
  local arc="$work/arc"
  mkdir -p "$arc"
  local round step program
  local -a programs=(vorlux zip tar)
  for ((round = 0; round < repeat; round++)); do
    rm -f "$arc"/*
    # Each round starts with another program, so that none always runs
    # right after the same one (the file system may still be busy with the
    # files the one before removed).
    local -a order=("${programs[@]:round % 3}" "${programs[@]:0:round % 3}")
    for step in create list extract; do
      for program in "${order[@]}"; do run_step "$w" "$step" "$program"; done
    done
  done
  local vlx
  vlx="$(find "$arc" -maxdepth 1 -iname 'a.vlx' | head -1)"
  sizes[$w]="$(stat -c %s "$vlx") $(stat -c %s "$arc/a.zip") $(stat -c %s "$arc/a.tgz")"
  files[$w]="$(find "$src" -type f | wc -l) $(du -sb "$src" | cut -f1)"
  fresh_out "$w" >/dev/null
  rm -f "$arc"/*
}

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.2f", a / b; else printf "-" }'; }

declare -A sizes files
report() {
  local w="$1"
  read -r count bytes <<<"${files[$w]}"
  printf '\n== %s: %d files, %.1f MB\n' "${title[$w]}" "$count" "$(awk -v b="$bytes" 'BEGIN { print b / 1e6 }')"
  printf '%-8s %9s %9s %9s %7s %7s   %9s %9s %9s %7s\n' "" "vorlux" "zip" "tar" "v/zip" "v/tar" "cpu v" "cpu zip" "cpu tar" "v/zip"
  local step
  for step in create list extract; do
    read -r vw vc vm <<<"$(best "$w.$step.vorlux")"
    read -r zw zc zm <<<"$(best "$w.$step.zip")"
    read -r tw tc tm <<<"$(best "$w.$step.tar")"
    printf '%-8s %8.4fs %8.4fs %8.4fs %7s %7s   %8.4fs %8.4fs %8.4fs %7s\n' "$step" "$vw" "$zw" "$tw" \
      "$(ratio "$vw" "$zw")" "$(ratio "$vw" "$tw")" "$vc" "$zc" "$tc" "$(ratio "$vc" "$zc")"
    mem[$step]="$vm $zm $tm"
  done
  printf '%-8s %7.1fMB %7.1fMB %7.1fMB   (peak resident: create, list and extract, highest)\n' "memory" \
    "$(echo "${mem[create]} ${mem[list]} ${mem[extract]}" | awk '{ m = $1; if ($4 > m) m = $4; if ($7 > m) m = $7; print m / 1024 }')" \
    "$(echo "${mem[create]} ${mem[list]} ${mem[extract]}" | awk '{ m = $2; if ($5 > m) m = $5; if ($8 > m) m = $8; print m / 1024 }')" \
    "$(echo "${mem[create]} ${mem[list]} ${mem[extract]}" | awk '{ m = $3; if ($6 > m) m = $6; if ($9 > m) m = $9; print m / 1024 }')"
  read -r sv sz st <<<"${sizes[$w]}"
  printf '%-8s %7.2fMB %7.2fMB %7.2fMB\n' "archive" "$(awk -v b="$sv" 'BEGIN { print b / 1e6 }')" \
    "$(awk -v b="$sz" 'BEGIN { print b / 1e6 }')" "$(awk -v b="$st" 'BEGIN { print b / 1e6 }')"
}

declare -A mem
echo "vorlux: $binary"
echo "machine: $(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg); best of $repeat rounds, programs taking turns, each round another first"
for w in tree text binary tiny small100 small parent fresh; do
  wants "$w" || continue
  run_workload "$w"
  report "$w"
done

# Scaling: time per file, and the cases that used to grow with folder sizes.
per_file() { awk -v t="$1" -v n="$2" 'BEGIN { printf "%.1f", t / n * 1e6 }'; }
if wants small100 && wants small; then
  echo
  echo "== scaling (wall time per file, microseconds)"
  for step in create extract; do
    read -r a _ _ <<<"$(best "small100.$step.vorlux")"
    read -r b _ _ <<<"$(best "small.$step.vorlux")"
    printf '%-8s 100 files %7s   1,571 files %7s   ratio %s (target <= 1.5)\n' "$step" \
      "$(per_file "$a" 100)" "$(per_file "$b" 1571)" "$(ratio "$(per_file "$b" 1571)" "$(per_file "$a" 100)")"
  done
fi
if wants small && wants parent; then
  for step in create extract; do
    read -r a _ _ <<<"$(best "small.$step.vorlux")"
    read -r b _ _ <<<"$(best "parent.$step.vorlux")"
    printf '%-8s parent of 5,000 entries / settled small case: %s (target <= 1.5)\n' "$step" "$(ratio "$b" "$a")"
  done
fi
if wants tiny && wants fresh; then
  read -r a _ _ <<<"$(best "tiny.create.vorlux")"
  read -r b _ _ <<<"$(best "fresh.create.vorlux")"
  printf '%-8s folder changed just before / settled: %s (target <= 1.5)\n' "create" "$(ratio "$b" "$a")"
fi
