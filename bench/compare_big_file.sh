#!/usr/bin/env bash
# compare_big_file.sh [SIZE_MB]: one large page (default 1,000 MB of 77-byte
# CR LF lines, a marker on every 10th line) replaced by orvane-bench
# replace-files and by sed -i, each on a fresh copy, side by side with
# hyperfine; then the peak memory of each (budget: 64 MB plus the longest
# line) and a check that both give the same bytes.
#   SCRATCH=DIR   where the file and its copies go (default: scratch beside
#                 the repository); needs 3 times the size free
#   BUILD=DIR     build directory with bench/orvane-bench (default: build)
#   RUNS=3
set -euo pipefail
export LC_ALL=C
HERE=$(cd "$(dirname "$0")" && pwd)
REPO=$(dirname "$HERE")
BUILD=${BUILD:-$REPO/build}
SCRATCH=${SCRATCH:-$REPO/../scratch}
SIZE_MB=${1:-1000}
export ENGINE=$BUILD/bench/orvane-bench
for t in hyperfine sed python3 /usr/bin/time; do
  command -v $t >/dev/null || { echo "compare_big_file.sh: $t is missing" >&2; exit 1; }
done
mkdir -p "$SCRATCH"
ORIGINAL=$SCRATCH/big-$SIZE_MB.htm
if [ ! -f "$ORIGINAL" ]; then
  python3 - "$ORIGINAL.tmp" "$SIZE_MB" <<'PY'
import sys
path, size = sys.argv[1], int(sys.argv[2]) * 1000 * 1000
line = b"<tr><td>row %08d</td><td>plain cell text for the large page</td></tr>\r\n"
marked = b"<tr><td>row %08d</td><td>OLDTEXT cell text for the large page</td></tr>\r\n"
with open(path, "wb", buffering=1 << 22) as f:
    written = n = 0
    while written < size:
        chunk = b"".join((marked if (n + i) % 10 == 0 else line) % (n + i) for i in range(10000))
        f.write(chunk)
        written += len(chunk)
        n += 10000
PY
  mv "$ORIGINAL.tmp" "$ORIGINAL"
fi
export W=$(mktemp -d "$SCRATCH/big.XXXXXX")
trap 'rm -rf "$W"' EXIT
export F=$W/page.htm
lines=$(wc -l <"$ORIGINAL")
echo "## One page of $(($(stat -c %s "$ORIGINAL") / 1000000)) MB, $lines lines; $(nproc) cores"
echo
hyperfine --style basic --warmup 0 --runs "${RUNS:-3}" \
  --prepare "rm -f \"\$F\" && cp \"$ORIGINAL\" \"\$F\" && sync" \
  -n 'orvane-bench replace-files' '"$ENGINE" replace-files OLDTEXT NEWTEXT "$F"' \
  -n 'sed -i' 'sed -i "s/OLDTEXT/NEWTEXT/g" "$F"' \
  --export-markdown "$W/times.md" >&2
cat "$W/times.md"
echo
echo "| command | peak RSS MB |"
echo "|---|---:|"
for name in engine sed; do
  cp "$ORIGINAL" "$F"; sync
  if [ $name = engine ]; then
    rss=$(/usr/bin/time -f '%M' "$ENGINE" replace-files OLDTEXT NEWTEXT "$F" 2>&1 >/dev/null | tail -1)
    mv "$F" "$W/engine.out"
  else
    rss=$(/usr/bin/time -f '%M' sed -i "s/OLDTEXT/NEWTEXT/g" "$F" 2>&1 | tail -1)
  fi
  echo "| $name | $((rss / 1024)) |"
done
longest=$(awk '{ if (length($0) > m) m = length($0) } END { print m + 1 }' "$ORIGINAL")
echo
echo "longest line: $longest bytes; budget: 64 MB plus the longest line"
cmp -s "$W/engine.out" "$F" && echo "same bytes as sed -i: yes" || echo "same bytes as sed -i: NO"
